// The benchmarks' baseline for the Qt program: an empty QWidget of the
// panel's client size and place, started as the program is, that quits after
// its first paint. With the argument "stay" it prints "painted" after that
// paint and stays open until it is ended by a signal; "stay text" also shows
// one line of text in the toolkit's default font.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

class FirstPaint final : public QObject {
public:
    explicit FirstPaint(bool stay) : stay_(stay) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            if (stay_) {
                std::puts("painted");
                std::fflush(stdout);
            } else {
                QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
            }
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
    const bool stay = argc >= 2 && std::strcmp(argv[1], "stay") == 0;
    const bool text = stay && argc == 3 && std::strcmp(argv[2], "text") == 0;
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
