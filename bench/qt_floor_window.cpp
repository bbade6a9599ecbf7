// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmarks' floor for the Qt program: MainWindow and all its gadgets
// built straight from the gadget table with the widgets, palette, texts and
// fonts that the Qt front end gives them, in creation order, and nothing else:
// no event queue, no handler chain, no serial port. What the panel takes over
// this is the panel's own; what this takes over the empty window is Qt's.
// It quits once its first frame is on the screen (bench/qt_first_frame.h);
// with the argument "stay" it stays open until it is ended by a signal.
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstring>

#include "app/panel_table.h"
#include "bench/qt_first_frame.h"

namespace {

using namespace kelvor;

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor toQColor(Rgb colour) { return {colour.red, colour.green, colour.blue}; }

// The port status line as the panel's start-up leaves it on this machine:
// its benchmark copy leaves COM1 alone, so the first opening fails.
constexpr std::string_view PortStatusText = "Не удалось открыть порт COM1";

// The default GUI font the panel's boxes were measured for: Arial's widths
// at 8 points, as the front end narrows the toolkit's default font.
QFont defaultGadgetFont() {
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Arial"), font.family()});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(fontPixelHeight(8, LayoutDotsPerInch));
    return font;
}

QWidget* makeGadget(const Gadget& gadget, QWidget* window) {
    switch (gadget.kind) {
        case GadgetKind::Text:
        case GadgetKind::BorderedText: {
            auto* label = new QLabel(window);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            label->setMargin(0);
            label->setIndent(0);
            if (gadget.kind == GadgetKind::BorderedText)
                label->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
            label->setText(fromUtf8(gadget.number == gid::PortStatus ? PortStatusText : gadget.text));
            if (gadget.number == gid::PortStatus || gadget.number == gid::LinkStatus) {
                QPalette palette = label->palette();
                palette.setColor(QPalette::WindowText, toQColor(LinkRed));
                label->setPalette(palette);
                label->setAutoFillBackground(true);
            }
            return label;
        }
        case GadgetKind::Button: {
            auto* button = new QPushButton(window);
            button->setAutoDefault(false);
            button->setDefault(false);
            button->setText(fromUtf8(gadget.text).replace(u'&', QStringLiteral("&&")));
            return button;
        }
        case GadgetKind::PortList: {
            auto* box = new QComboBox(window);
            box->setEditable(true);
            box->setInsertPolicy(QComboBox::NoInsert);
            box->setCompleter(nullptr);
            box->setDuplicatesEnabled(true);
            box->lineEdit()->setText(fromUtf8(gadget.text));
            const int rowHeight = box->fontMetrics().height() + 4;
            box->setMaxVisibleItems(std::max(1, (PortListDroppedHeight - gadget.rect.height) / rowHeight));
            for (int k = 1; k <= 20; ++k) box->addItem(QStringLiteral("COM%1").arg(k));
            box->setCurrentIndex(0);
            return box;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    bool stay = false;
    for (int k = 1; k < argc; ++k) stay = stay || std::strcmp(argv[k], "stay") == 0;
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    kelvor::bench::FirstFrame firstFrame(static_cast<int>(Gadgets.size()), [stay] {
        if (!stay) QCoreApplication::quit();
    });

    QWidget window;
    window.setWindowTitle(fromUtf8(MainWindow.caption));
    QPalette palette = window.palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Window, palette.color(group, QPalette::Button));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.setFont(defaultGadgetFont());
    window.resize(MainWindow.clientWidth, MainWindow.clientHeight);
    window.move(MainWindow.outerX, MainWindow.outerY);
    window.show();

    std::array<QFont, Fonts.size()> fonts;
    for (const FontDefinition& font : Fonts) {
        QFont& made = fonts[static_cast<std::size_t>(font.number - 1)];
        made = QFont(fromUtf8(font.face));
        made.setPixelSize(fontPixelHeight(font.points, LayoutDotsPerInch));
        made.setWeight(QFont::Normal);
    }
    for (const Gadget& gadget : Gadgets) {
        QWidget* widget = makeGadget(gadget, &window);
        if (gadget.font != DefaultFont) widget->setFont(fonts[static_cast<std::size_t>(gadget.font - 1)]);
        widget->setGeometry(gadget.rect.x, gadget.rect.y, gadget.rect.width, gadget.rect.height);
        widget->show();
    }
    return application.exec();
}
