// The Qt host: shows a form in a QMainWindow and is the desktop's services (pumps, boxes,
// colours) on Linux. It only translates: Qt's mouse, key, focus and close events become
// FormInput calls, and it does what the form's observer asks (repaint, hide, menus, capture,
// the reader's events). Which press clicks, which keys play the board, held keys, the sound
// warm-up, close handling, start-up and shut-down are decided in core/, never here.
#include "core/application.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEngine>
#include <QPalette>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <algorithm>
#include <map>
#include <optional>

#include "core/accessible.h"
#include "core/catalogue.h"
#include "core/form.h"
#include "core/input.h"
#include "core/scale.h"
#include "core/services.h"
#include "core/shortcut.h"
#include "core/system.h"
#include "qt/desktop_probe.h"
#include "qt/qt_access.h"
#include "qt/qt_lean.h"
#include "qt/x11_frame.h"

namespace platform {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QKeySequence keys(const Shortcut& s) {
    const int key = s.function        ? Qt::Key_F1 + s.function - 1
                    : s.letter >= 'A' ? Qt::Key_A + (s.letter - 'A')
                                      : Qt::Key_0 + (s.letter - '0');
    Qt::KeyboardModifiers mods;
    if (s.modifiers & kControlKey) mods |= Qt::ControlModifier;
    if (s.modifiers & kAltKey) mods |= Qt::AltModifier;
    if (s.modifiers & kShiftKey) mods |= Qt::ShiftModifier;
    if (s.modifiers & kMetaKey) mods |= Qt::MetaModifier;
    return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(key)));
}

// The composed board is opaque: as RGB32 it is drawn by plain copies, with no conversion to
// premultiplied alpha on the way. Pictures with transparent parts (the icon) keep their alpha.
QImage wrap(const Bitmap& b, QImage::Format format = QImage::Format_ARGB32) {
    return QImage(reinterpret_cast<const uchar*>(b.pixels.data()), b.width, b.height, b.width * 4, format);
}

// The client area: the persistent image, then every visible widget's picture in creation order.
class Canvas : public QWidget {
public:
    Canvas(Form& form, FormInput& input, AccessibleBoard& board) : form_(form), input_(input) {
        setFixedSize(form.PixelWidth(), form.PixelHeight());
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);  // the board keys come here
        qt::MarkBoard(this, board);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!shown_) {
            shown_ = true;
            QTimer::singleShot(0, this, [this] { input_.Shown(); });
        }
        const Color face = GetSysColor(COLOR_BTNFACE);
        QPainter p(this);
        const qreal ratio = devicePixelRatioF();
        if (ratio == 1) {
            const QRect dirty = event->rect();
            for (int top = dirty.top(); top <= dirty.bottom(); top += Form::kBandRows) {
                const int rows = std::min(Form::kBandRows, dirty.bottom() + 1 - top);
                p.drawImage(0, top, wrap(form_.Render(face, top, rows), QImage::Format_RGB32));
            }
            return;
        }
        const Bitmap frame = form_.Render(face);
        // Other densities: we make the device pixels ourselves (ToDevicePixels says how) for the
        // whole device pixels Qt gives this widget: it rounds each edge, so at 1.5 a menu bar 19
        // pixels high puts the area's top at 29, not 28.5, and it ends where the window does.
        const QTransform toDevice = p.deviceTransform();
        QRect owned = toDevice.mapRect(rect());
        if (const QPaintDevice* target = p.paintEngine()->paintDevice();
            target && target->devType() == QInternal::Image)
            owned &= QRect(0, 0, target->width(), target->height());
        const Bitmap device =
            ToDevicePixels(frame, DeviceArea{0, 0, double(owned.width()), double(owned.height())}, ToArgb(face));
        // Draw them one for one: undo the painter's scale.
        const qreal sx = toDevice.m11(), sy = toDevice.m22();
        p.setWorldTransform(
            QTransform(1 / sx, 0, 0, 1 / sy, (owned.left() - toDevice.dx()) / sx, (owned.top() - toDevice.dy()) / sy));
        p.drawImage(0, 0, wrap(device, QImage::Format_RGB32));
    }
    void mousePressEvent(QMouseEvent* e) override {
        const QPoint at = e->position().toPoint();
        input_.PointerDown(at.x(), at.y(), button(e->button()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const QPoint at = e->position().toPoint();
        input_.PointerUp(at.x(), at.y(), button(e->button()));
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!input_.KeyDown(key(*e), modifiers(*e), e->isAutoRepeat(), e->timestamp())) QWidget::keyPressEvent(e);
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        input_.KeyUp(key(*e), e->isAutoRepeat(), e->timestamp());
        QWidget::keyReleaseEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        input_.FocusChanged(false);
        QWidget::focusOutEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        QWidget::focusInEvent(e);
        input_.FocusChanged(true);
    }

private:
    static PointerButton button(Qt::MouseButton b) {
        switch (b) {
            case Qt::LeftButton: return PointerButton::Left;
            case Qt::MiddleButton: return PointerButton::Middle;
            case Qt::RightButton: return PointerButton::Right;
            default: return PointerButton::Other;
        }
    }
    static Key key(const QKeyEvent& e) {
        switch (e.key()) {
            case Qt::Key_Left: return Key::Left;
            case Qt::Key_Right: return Key::Right;
            case Qt::Key_Up: return Key::Up;
            case Qt::Key_Down: return Key::Down;
            case Qt::Key_Home: return Key::Home;
            case Qt::Key_End: return Key::End;
            case Qt::Key_Space: return Key::Space;
            case Qt::Key_Return:
            case Qt::Key_Enter: return Key::Enter;
            default: return Key::Other;
        }
    }
    static unsigned modifiers(const QKeyEvent& e) {
        const Qt::KeyboardModifiers m = e.modifiers();
        return (m & Qt::ShiftModifier ? kShiftKey : 0u) | (m & Qt::ControlModifier ? kControlKey : 0u) |
               (m & Qt::AltModifier ? kAltKey : 0u) | (m & Qt::MetaModifier ? kMetaKey : 0u);
    }

    Form& form_;
    FormInput& input_;
    bool shown_ = false;  // the first frame has been painted
};

class FormWindow : public QMainWindow, public FormObserver, public HostWindow, public QAccessible::ActivationObserver {
public:
    explicit FormWindow(Form& form) : form_(form), input_(form), board_(form, qt::DesktopReaderStyle()) {
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        setWindowTitle(qs(form.Caption()));
        QIcon icon;
        for (const Bitmap& b : form.Icon().images()) icon.addPixmap(QPixmap::fromImage(wrap(b).copy()));
        if (!icon.isNull()) setWindowIcon(icon);
        canvas_ = new Canvas(form, input_, board_);
        setCentralWidget(canvas_);
        for (const auto& top : form.Menus()) {
            QMenu* menu = menuBar()->addMenu(qs(top->Caption()));
            for (const auto& item : top->Items()) addItem(menu, *item);
        }
        addMenuBarKey();
        form.SetObserver(this);
        QAccessible::installActivationObserver(this);
    }
    ~FormWindow() override {
        QAccessible::removeActivationObserver(this);
        form_.SetObserver(nullptr);
    }

    void Invalidate() override { canvas_->update(); }
    void MenuChanged(MenuItem& item) override {
        auto it = actions_.find(&item);
        if (it == actions_.end()) return;
        it->second->setText(qs(item.Caption()));
        it->second->setEnabled(item.Enabled());
    }
    void Hide() override { hide(); }
    void RunLater() override {
        QTimer::singleShot(0, canvas_, [this] { board_.RunQueued(); });
    }
    void FocusMoved(Image& card) override { qt::Tell(canvas_, card, ReaderEvent::Focus); }
    void AccessibleChanged(Image& card, unsigned changes) override {
        for (ReaderEvent event : board_.Events(changes)) qt::Tell(canvas_, card, event);
    }
    bool AccessibilityListening() const override { return qt::Listening(); }
    // Qt's bridge comes up on its own time, at times after the last event of the start: without a
    // refresh now, the player's first turn would be the baseline, and never spoken.
    void accessibilityActiveChanged(bool active) override {
        if (active) form_.RefreshAccessible();
    }

    // The size is final from here on, so the window manager can be asked for the frame it will
    // draw; it answers while the form loads.
    void FixSize() {
        setFixedSize(sizeHint());  // a fixed single border: no resizing, no maximising
        frame_.emplace(*this);
    }

    void ShowCentred() override {
        if (!frame_) FixSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // Centre the window with its frame, which is only known once the window manager has
            // said how it will draw it; then place the client area inside it.
            QMargins frame;
            if (const auto device = frame_->Answer()) {
                const qreal ratio = devicePixelRatioF();
                frame = QMargins(qRound(device->left() / ratio), qRound(device->top() / ratio),
                                 qRound(device->right() / ratio), qRound(device->bottom() / ratio));
            }
            const QSize outer = size().grownBy(frame);
            const QRect area = screen->availableGeometry();
            const QPoint client(area.x() + (area.width() - outer.width()) / 2 + frame.left(),
                                area.y() + (area.height() - outer.height()) / 2 + frame.top());
            winId();  // the native window, and with it windowHandle()
            windowHandle()->setPosition(client);
        }
        show();
        raise();
        activateWindow();
        canvas_->setFocus();
    }

protected:
    void changeEvent(QEvent* e) override {
        // Whatever held the keys when the window went inactive (the menu bar, a box),
        // the board has them again when it comes back.
        if (e->type() == QEvent::ActivationChange && isActiveWindow()) canvas_->setFocus();
        QMainWindow::changeEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        e->accept();
        input_.CloseRequested();
    }

private:
    // F10 opens the window's first menu, as on other desktops.
    void addMenuBarKey() {
        auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
        QObject::connect(f10, &QShortcut::activated, this, [this] {
            QMenuBar* bar = menuBar();
            if (!bar->actions().isEmpty()) bar->setActiveAction(bar->actions().first());
        });
    }
    void addItem(QMenu* menu, MenuItem& item) {
        if (item.IsSeparator()) {
            menu->addSeparator();
            return;
        }
        auto* action = menu->addAction(qs(item.Caption()));
        if (const auto shortcut = Shortcut::Parse(item.Shortcut())) action->setShortcut(keys(*shortcut));
        action->setEnabled(item.Enabled());
        MenuItem* target = &item;
        QObject::connect(action, &QAction::triggered, action, [target] { target->Click(); });
        actions_[&item] = action;
    }

    Form& form_;
    FormInput input_;
    AccessibleBoard board_;
    Canvas* canvas_;
    std::map<MenuItem*, QAction*> actions_;
    std::optional<FrameRequest> frame_;
};

class QtHost : public Host {
public:
    QtHost(const char* name, const std::string& version) : app_(name) {
        QCoreApplication::setApplicationName(qs(App::Title()));
        QCoreApplication::setApplicationVersion(qs(version));
        QGuiApplication::setDesktopFileName(qs(App::EXEName()));  // its desktop entry bears its name
        QApplication::setQuitOnLastWindowClosed(false);           // the forms decide when the program ends
        qt::InstallAccessibility();
        // Qt's own words (the box's button, key names in the menus) in the language the game speaks.
        if (const std::string language = Language();
            !language.empty() &&
            qtTexts_.load(qs("qtbase_" + language), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&qtTexts_);
    }

    std::unique_ptr<HostWindow> OpenWindow(Form& form) override {
        auto window = std::make_unique<FormWindow>(form);
        window->FixSize();  // the frame request then goes out while the form loads
        return window;
    }
    int RunLoop() override { return QCoreApplication::exec(); }
    void DoEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    void WaitEvents(std::uint32_t ms) override {
        // A timer wakes the dispatcher at the deadline if no input comes first.
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        wake.start(static_cast<int>(ms));  // never above kLongestWait
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    void MsgBox(const std::string& prompt, int, const std::string& title) override {
        QString text = qs(prompt);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QMessageBox box(QMessageBox::Information, qs(title), text, QMessageBox::Ok, QApplication::activeWindow());
        box.setTextInteractionFlags(Qt::NoTextInteraction);  // a stray drag would swallow Return
        box.setDefaultButton(QMessageBox::Ok);
        qt::DescribeBoxButton(box);
        box.exec();
    }
    Color SysColor(int index) override {
        const QPalette pal = QGuiApplication::palette();
        QColor c;
        switch (index) {
            case COLOR_BTNHIGHLIGHT: c = pal.color(QPalette::Active, QPalette::Light); break;
            case COLOR_BTNSHADOW: c = pal.color(QPalette::Active, QPalette::Dark); break;
            case COLOR_BTNTEXT: c = pal.color(QPalette::Active, QPalette::ButtonText); break;
            default: c = pal.color(QPalette::Active, QPalette::Button); break;
        }
        return RGB(c.red(), c.green(), c.blue());
    }
    void Quit() override { QCoreApplication::exit(0); }

private:
    qt::LeanApplication app_;
    QTranslator qtTexts_;
};

}  // namespace

std::unique_ptr<Host> MakeHost(int argc, char** argv, const std::string& version) {
    qt::RequireDesktop(App::EXEName());  // before Qt picks a platform: it aborts where none answers
    return std::make_unique<QtHost>(argc > 0 ? argv[0] : nullptr, version);
}

}  // namespace platform
