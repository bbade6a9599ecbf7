// SPDX-License-Identifier: GPL-3.0-or-later
// The moment that the Qt start-up benchmarks time: the first frame on the
// screen in which a window and the given number of its child widgets have all
// been drawn. A paint event arrives before the widget draws; Qt paints every
// widget that is due in one pass and then flushes the window's backing store
// to the X server, and an event posted from inside that pass is delivered
// only after it has returned. So the time is taken there, once the frame has
// been handed to the screen.
//
// The programs print "painted" and the monotonic clock's nanoseconds at that
// moment. With KELVOR_BENCH_HOLD set they then print "frame X Y W H" (the
// window's client area on the screen) and wait, drawing nothing more, until
// their standard input ends, so that a capture of the screen shows what was
// on it at the moment timed.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QPoint>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <functional>
#include <set>
#include <utility>

namespace kelvor::bench {

class FirstFrame final : public QObject {
public:
    // Watches every paint of the application; `shown` runs once the window
    // and `children` of its direct children are on the screen.
    FirstFrame(int children, std::function<void()> shown) : children_(children), shown_(std::move(shown)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || window_ != nullptr || !object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        QWidget* window = widget->window();
        if (widget == window || widget->parentWidget() == window) painted_.insert(widget);
        int children = 0;
        for (QObject* child : window->children())
            if (painted_.count(child) != 0) ++children;
        if (painted_.count(window) != 0 && children >= children_) {
            window_ = window;
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        }
        return false;
    }

    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("painted %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        if (qEnvironmentVariableIsSet("KELVOR_BENCH_HOLD")) {
            const QPoint origin = window_->mapToGlobal(QPoint(0, 0));
            std::printf("frame %d %d %d %d\n", origin.x(), origin.y(), window_->width(), window_->height());
            std::fflush(stdout);
            while (std::getchar() != EOF) {
            }
        }
        std::fflush(stdout);
        shown_();
        return true;
    }

private:
    int children_;
    std::function<void()> shown_;
    std::set<QObject*> painted_;
    QWidget* window_ = nullptr;
};

}  // namespace kelvor::bench
