// The benchmarks' baseline for the Qt program: an empty QWidget of the
// panel's client size and place, started as the program is, that quits after
// its first paint, printing "painted" and the monotonic clock's time in
// nanoseconds then. With the argument "stay" it stays open after that paint
// until it is ended by a signal; with "text" it also shows one line of text
// in the toolkit's default font.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

class FirstPaint final : public QObject {
public:
    explicit FirstPaint(bool stay) : stay_(stay) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("painted %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            if (!stay_) QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
        }
        return false;
    }

private:
    bool stay_;
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    bool stay = false;
    bool text = false;
    for (int k = 1; k < argc; ++k) {
        stay = stay || std::strcmp(argv[k], "stay") == 0;
        text = text || std::strcmp(argv[k], "text") == 0;
    }
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    QWidget window;
    FirstPaint watch(stay);
    window.installEventFilter(&watch);
    window.resize(635, 400);
    window.move(100, 100);
    if (text) (new QLabel(QStringLiteral("Управление контроллером"), &window))->setGeometry(10, 10, 300, 20);
    window.show();
    return application.exec();
}
