// SPDX-License-Identifier: GPL-3.0-or-later
// MainWindow and its gadgets as standard Qt widgets placed by the gadget
// table, and the blocking wait of the panel's event loop.
#include "ui/qt/qt_panel_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

#include "linux/utf8_locale.h"

namespace kelvor::qt {
namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// A button shows its text as it stands: an ampersand marks no mnemonic.
QString buttonCaption(std::string_view text) { return fromUtf8(text).replace(u'&', QStringLiteral("&&")); }

// The point size of the default GUI font on the window system the panel was
// designed on.
constexpr int DefaultFontPoints = 8;

QRect toQRect(const Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// Gadget events are queued, not handled, while Qt delivers the input that
// raised them; the loop takes them once that input has been handled.
void post(EventQueue& events, int gadget, GadgetSignal signal) {
    events.post(Event::gadgetEvent(gadget, signal));
}

// A push button that only a click and the Space key press. Platform themes
// may add keys that press a focused button (GTK's theme adds Enter and
// Return); here those do nothing.
class PanelButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (pressesNothing(event)) return event->ignore();
        QPushButton::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (pressesNothing(event)) return event->ignore();
        QPushButton::keyReleaseEvent(event);
    }

private:
    static bool pressesNothing(const QKeyEvent* event) {
        return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    }
};

// The port list: an editable drop-down whose every focus change of its own
// is a gadget event. Opening the drop-down hands Qt's focus to the list in
// the popup and closing it hands it back (a focus-out with the popup reason,
// then another without a reason while the popup is up, and a focus-in with
// the popup reason): no focus change of the port list as the user sees it,
// so only changes while no popup is up count, and each only once.
//
// In the dropped-down list each move with the arrow keys is a selection
// change: the edit field shows the item and the port is reopened; Escape, or
// Enter, closes the list on the item last moved to. The mouse wheel changes
// the selection only while the port list has the focus.
class PortListBox final : public QComboBox {
public:
    PortListBox(QWidget* parent, EventQueue& events) : QComboBox(parent), events_(events) {
        view()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The wheel over the edit field is the port list's.
        if (watched == lineEdit() && event->type() == QEvent::Wheel) {
            wheelEvent(static_cast<QWheelEvent*>(event));
            return true;
        }
        const bool keyPress = event->type() == QEvent::KeyPress;
        if (watched != view() || !(keyPress || event->type() == QEvent::ShortcutOverride) || movingInList_)
            return QComboBox::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter on the item already selected closes the list and, the
        // selection being unchanged, raises nothing. (The list takes Enter
        // as a shortcut override.)
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            view()->currentIndex().row() == currentIndex()) {
            event->accept();
            hidePopup();
            return true;
        }
        const bool move =
            key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
        if (!keyPress || !move) return QComboBox::eventFilter(watched, event);
        // The list moves its highlight as usual; a new item is selected.
        movingInList_ = true;
        QCoreApplication::sendEvent(view(), event);
        movingInList_ = false;
        const int row = view()->currentIndex().row();
        if (row >= 0 && row != currentIndex()) {
            setCurrentIndex(row);
            post(events_, gid::PortList, GadgetSignal::Change);
        }
        return true;
    }
    void wheelEvent(QWheelEvent* event) override {
        if (hasFocus() || (lineEdit() != nullptr && lineEdit()->hasFocus())) {
            QComboBox::wheelEvent(event);
        } else {
            event->ignore();
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        QComboBox::focusInEvent(event);
        if (isPopupFocusChange(event) || focused_) return;
        focused_ = true;
        post(events_, gid::PortList, GadgetSignal::Focus);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QComboBox::focusOutEvent(event);
        if (isPopupFocusChange(event) || !focused_) return;
        focused_ = false;
        post(events_, gid::PortList, GadgetSignal::LostFocus);
    }

private:
    // The window system reports the drop-down's keyboard grab as the list's
    // window gaining the focus and MainWindow getting it back. Those reports
    // can come after the list has closed again (a busy program, a slow
    // display connection): Qt then activates the closed list's window for a
    // moment, which is no focus change of the port list either.
    bool isPopupFocusChange(const QFocusEvent* event) const {
        return event->reason() == Qt::PopupFocusReason || QApplication::activePopupWidget() != nullptr ||
               (event->reason() == Qt::ActiveWindowFocusReason &&
                QApplication::activeWindow() == view()->window());
    }
    EventQueue& events_;
    bool focused_ = false;
    bool movingInList_ = false;
};

// The font of the gadgets without one of fonts 1 to 4: the toolkit's default
// font, narrowed to the default GUI font that the panel's boxes were measured
// for, a sans-serif face of Arial's widths at 8 points. The toolkit's own
// choice (DejaVu Sans at 9 points and up) no longer fits the button captions
// and the separator lines into their boxes. Where no such face is installed,
// fontconfig falls back to the toolkit's default face. Like every font of the
// panel it keeps its pixel height at every resolution of the display.
QFont defaultGadgetFont() {
    // The toolkit's face as it was before the panel made this font the
    // application's own.
    static const QString toolkitFamily = QApplication::font().family();
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Arial"), toolkitFamily});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(fontPixelHeight(DefaultFontPoints, LayoutDotsPerInch));
    return font;
}

// On Wayland the toolkit draws a window's title bar itself: the title in the
// application's face at 14 pixels, placed as if centred at the application
// font's size, and cut off 77 pixels before the right edge of the frame,
// where its three buttons begin (the frame adds 3 pixels on either side).
// A message box is as wide as its text and buttons need, which cuts a title
// longer than the text ("Ошибка данных" shows "Ошибка да"); so its row of
// buttons is widened until the title fits. Elsewhere the window manager
// draws the title bar and the box stays as it is.
void makeRoomForTitle(QMessageBox& box) {
    if (!QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) return;
    auto* buttons = box.findChild<QDialogButtonBox*>();
    if (buttons == nullptr || box.layout() == nullptr) return;
    QFont drawn = QApplication::font();
    drawn.setPixelSize(14);
    const int drawnWidth = QFontMetrics(drawn).horizontalAdvance(box.windowTitle());
    const int centredWidth = QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle());
    constexpr int ButtonsAndFrame = 2 * 77 - 2 * 3;
    const QMargins margins = box.layout()->contentsMargins();
    buttons->setMinimumWidth(2 * drawnWidth - centredWidth + ButtonsAndFrame - margins.left() -
                             margins.right());
}

}  // namespace

// MainWindow itself. A close request (close box, the window manager's Close,
// Alt+F4) only raises the close event; the window stays until shutdown.
class PanelWidget final : public QWidget {
public:
    explicit PanelWidget(EventQueue& events) : events_(events) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        events_.post(Event::close());
    }

private:
    EventQueue& events_;
};

void QtPanelWindow::prepareApplication() {
    gnulinux::useUtf8CharacterType();
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
}

QtPanelWindow::QtPanelWindow(EventQueue& events) : events_(events) {}

QtPanelWindow::~QtPanelWindow() = default;

// Qt's application object is made by main(); the toolkit needs nothing more.
void QtPanelWindow::prepare() {}

bool QtPanelWindow::openMainWindow(const MainWindowLayout& layout) {
    if (QGuiApplication::primaryScreen() == nullptr) return false;
    window_ = std::make_unique<PanelWidget>(events_);
    window_->setWindowTitle(fromUtf8(layout.caption));
    // The button-face colour behind everything, coloured texts included.
    QPalette palette = window_->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, palette.color(group, QPalette::Button));
    }
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
    // The message box and the dropped-down list too keep the pixel heights.
    const QFont font = defaultGadgetFont();
    QApplication::setFont(font);
    window_->setFont(font);
    // The widget's own size is the client area; move() places the frame's
    // outer corner.
    window_->resize(layout.clientWidth, layout.clientHeight);
    window_->move(layout.outerX, layout.outerY);
    // No gadget has the keyboard focus until the user gives it one: the
    // window itself holds it (it is no tab stop), so Qt does not hand it to
    // the first button when the window is activated.
    window_->setFocus(Qt::OtherFocusReason);
    window_->show();
    return true;
}

void QtPanelWindow::createFont(const FontDefinition& font) {
    if (font.number < 1 || font.number > static_cast<int>(fonts_.size())) return;
    // The character height in pixels that the point size has at the layout's
    // resolution, whatever the display's: the gadgets' rectangles are pixels
    // too, so every text keeps its box. Faces missing here are replaced by
    // fontconfig with their metric-compatible counterparts.
    auto made = std::make_unique<QFont>(fromUtf8(font.face));
    made->setPixelSize(fontPixelHeight(font.points, LayoutDotsPerInch));
    made->setWeight(QFont::Normal);
    made->setItalic(false);
    made->setUnderline(false);
    made->setStrikeOut(false);
    fonts_[static_cast<std::size_t>(font.number - 1)] = std::move(made);
}

void QtPanelWindow::createGadget(const Gadget& gadget) {
    if (!window_) return;
    QWidget* widget = nullptr;
    switch (gadget.kind) {
        case GadgetKind::Text:
        case GadgetKind::BorderedText: {
            auto* label = new QLabel(window_.get());
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            label->setMargin(0);
            label->setIndent(0);
            if (gadget.kind == GadgetKind::BorderedText) {
                label->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);  // the sunken 2-pixel edge
            }
            label->setText(fromUtf8(gadget.text));
            widget = label;
            break;
        }
        case GadgetKind::Button: {
            auto* button = new PanelButton(window_.get());
            button->setAutoDefault(false);  // Enter presses no button
            button->setDefault(false);
            button->setText(buttonCaption(gadget.text));
            const int number = gadget.number;
            QObject::connect(button, &QPushButton::clicked, button,
                             [this, number] { post(events_, number, GadgetSignal::Click); });
            widget = button;
            break;
        }
        case GadgetKind::PortList: {
            auto* box = new PortListBox(window_.get(), events_);
            box->setEditable(true);
            box->setInsertPolicy(QComboBox::NoInsert);  // typed text never becomes an item
            box->setCompleter(nullptr);                 // and is never completed from them
            box->setDuplicatesEnabled(true);
            QLineEdit* edit = box->lineEdit();
            edit->installEventFilter(box);
            edit->setMaxLength(std::numeric_limits<int>::max());
            edit->setText(fromUtf8(gadget.text));
            // The drop-down list is bounded by the control's total height.
            const int rowHeight = box->fontMetrics().height() + 4;
            box->setMaxVisibleItems(std::max(1, (PortListDroppedHeight - gadget.rect.height) / rowHeight));
            const int number = gadget.number;
            // The user's choice of an item, with the mouse or the arrow keys;
            // selecting by the program emits no activated().
            QObject::connect(box, &QComboBox::activated, box,
                             [this, number] { post(events_, number, GadgetSignal::Change); });
            // The user's edits only; setText() by the program emits no textEdited().
            QObject::connect(edit, &QLineEdit::textEdited, box,
                             [this, number] { post(events_, number, GadgetSignal::Change); });
            // Leaving the edit field or pressing Enter makes QComboBox select
            // an item whose text was typed, and report that as the user's
            // choice; the window system this panel was designed on does not,
            // and neither does this one.
            QObject::disconnect(edit, &QLineEdit::editingFinished, box, nullptr);
            QObject::disconnect(edit, &QLineEdit::returnPressed, box, nullptr);
            widget = box;
            break;
        }
    }
    widget->setObjectName(QStringLiteral("gadget%1").arg(gadget.number));
    widget->setGeometry(toQRect(gadget.rect));
    widget->show();
    gadgets_[gadget.number] = widget;
}

// Blocks in Qt's event dispatcher until an event is posted: no timer and no
// polling. Objects that Qt's widgets delete later are deleted here, as the
// toolkit's own loop would.
void QtPanelWindow::waitForEvents() {
    while (events_.empty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void QtPanelWindow::destroyMainWindow() {
    gadgets_.clear();
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void QtPanelWindow::deleteFonts() {
    for (auto& font : fonts_) font.reset();
}

void QtPanelWindow::setText(int gadget, std::string_view text) {
    QWidget* widget = gadgetWidget(gadget);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(fromUtf8(text));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(buttonCaption(text));
    } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
        box->setEditText(fromUtf8(text));
    }
}

std::string QtPanelWindow::readText(int gadget) {
    QWidget* widget = gadgetWidget(gadget);
    if (auto* label = qobject_cast<QLabel*>(widget)) return toUtf8(label->text());
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return toUtf8(button->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
    if (auto* box = qobject_cast<QComboBox*>(widget)) return toUtf8(box->currentText());
    return {};
}

void QtPanelWindow::applyFont(int gadget, int font) {
    QWidget* widget = gadgetWidget(gadget);
    if (widget == nullptr || font < 1 || font > static_cast<int>(fonts_.size())) return;
    const auto& made = fonts_[static_cast<std::size_t>(font - 1)];
    // A font that was never made is applied as no font: the default one.
    widget->setFont(made ? *made : defaultGadgetFont());
    widget->update();
}

void QtPanelWindow::setTextColour(int gadget, Rgb colour) {
    auto* label = qobject_cast<QLabel*>(gadgetWidget(gadget));
    if (label == nullptr) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(colour.red, colour.green, colour.blue));
    label->setPalette(palette);
    label->setAutoFillBackground(true);  // its whole box on the button-face colour
    label->repaint();
}

void QtPanelWindow::appendItem(int gadget, std::string_view text) {
    if (auto* box = qobject_cast<QComboBox*>(gadgetWidget(gadget))) box->addItem(fromUtf8(text));
}

void QtPanelWindow::selectItem(int gadget, int index) {
    auto* box = qobject_cast<QComboBox*>(gadgetWidget(gadget));
    if (box != nullptr && index >= 0 && index < box->count()) box->setCurrentIndex(index);
}

void QtPanelWindow::showMessageBox(std::string_view title, std::string_view text) {
    QMessageBox box(QMessageBox::NoIcon, fromUtf8(title), fromUtf8(text), QMessageBox::Ok, window_.get());
    box.setTextFormat(Qt::PlainText);
    makeRoomForTitle(box);
    box.setWindowModality(Qt::ApplicationModal);
    messageBox_ = &box;
    box.exec();
    messageBox_ = nullptr;
}

// While the message box is up the window takes no close request, so the
// box is dismissed as its OK button would be; the pass then goes on and the
// loop ends at the close event.
void QtPanelWindow::requestClose() {
    events_.post(Event::close());
    if (messageBox_ != nullptr) messageBox_->reject();
}

QWidget* QtPanelWindow::mainWindow() const { return window_.get(); }

QWidget* QtPanelWindow::gadgetWidget(int number) const {
    const auto it = gadgets_.find(number);
    return it == gadgets_.end() ? nullptr : it->second.data();
}

QComboBox* QtPanelWindow::portList() const { return qobject_cast<QComboBox*>(gadgetWidget(gid::PortList)); }

}  // namespace kelvor::qt
