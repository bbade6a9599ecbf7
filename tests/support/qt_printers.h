// SPDX-License-Identifier: GPL-3.0-or-later
// How a failing expectation shows Qt's geometry, colour and text types, which
// GoogleTest would otherwise print as bytes. Qt's types live in the global
// namespace, so their printers do too, for argument-dependent lookup.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <ostream>

inline void PrintTo(const QSize& s, std::ostream* os) {
    *os << "QSize(" << s.width() << " x " << s.height() << ")";
}

inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "QPoint(" << p.x() << ", " << p.y() << ")"; }

inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(x " << r.x() << ", y " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

inline void PrintTo(const QColor& c, std::ostream* os) {
    *os << "QColor(" << c.red() << ", " << c.green() << ", " << c.blue();
    if (c.alpha() != 255) *os << ", alpha " << c.alpha();
    *os << ")";
}

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
