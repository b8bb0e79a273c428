#include "application.h"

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
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <map>

#include "catalogue.h"
#include "form.h"
#include "qt_access.h"
#include "scale.h"
#include "services.h"
#include "sound.h"
#include "system.h"
#include "x11_frame.h"

namespace platform {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QImage wrap(const Bitmap& b) {
    return QImage(reinterpret_cast<const uchar*>(b.pixels.data()), b.width, b.height, b.width * 4,
                  QImage::Format_ARGB32);
}

// The client area: the persistent image, then every visible widget's picture in creation order.
class Canvas : public QWidget {
public:
    explicit Canvas(Form& form) : form_(form) {
        setFixedSize(form.PixelWidth(), form.PixelHeight());
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);  // the board keys come here
        qt::MarkBoard(this, form);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Color face = GetSysColor(COLOR_BTNFACE);
        const Bitmap frame = form_.Render(face);
        QPainter p(this);
        const qreal ratio = devicePixelRatioF();
        if (ratio == 1) {
            p.drawImage(0, 0, wrap(frame));
            return;
        }
        // Other densities: we make the device pixels ourselves (ToDevicePixels says how) for the
        // whole device pixels Qt gives this widget: it rounds each edge, so at 1.5 a menu bar 19
        // pixels high puts the area's top at 29, not 28.5, and it ends where the window does.
        const QTransform toDevice = p.deviceTransform();
        QRect owned = toDevice.mapRect(rect());
        if (const QPaintDevice* target = p.paintEngine()->paintDevice(); target && target->devType() == QInternal::Image)
            owned &= QRect(0, 0, target->width(), target->height());
        const Bitmap device = ToDevicePixels(frame, DeviceArea{0, 0, double(owned.width()), double(owned.height())}, ToArgb(face));
        // Draw them one for one: undo the painter's scale.
        const qreal sx = toDevice.m11(), sy = toDevice.m22();
        p.setWorldTransform(QTransform(1 / sx, 0, 0, 1 / sy, (owned.left() - toDevice.dx()) / sx, (owned.top() - toDevice.dy()) / sy));
        p.drawImage(0, 0, wrap(device));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const QPoint at = e->position().toPoint();
        pressed_ = form_.HitTest(at.x(), at.y());
        // A click may want a sound: have the device ready by the time the button comes up.
        WarmUpSound();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        Image* pressed = pressed_;
        pressed_ = nullptr;
        const QPoint at = e->position().toPoint();
        if (pressed && form_.HitTest(at.x(), at.y()) == pressed) form_.PointerClick(*pressed);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!qt::BoardKeyPress(form_, *e)) QWidget::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        QWidget::focusInEvent(e);
        qt::BoardFocusIn(this, form_);
    }

private:
    Form& form_;
    Image* pressed_ = nullptr;
};

class FormWindow : public QMainWindow, public FormObserver {
public:
    explicit FormWindow(Form& form) : form_(form) {
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        setWindowTitle(qs(form.Caption()));
        QIcon icon;
        for (const Bitmap& b : form.Icon().images()) icon.addPixmap(QPixmap::fromImage(wrap(b).copy()));
        if (!icon.isNull()) setWindowIcon(icon);
        canvas_ = new Canvas(form);
        setCentralWidget(canvas_);
        for (const auto& top : form.Menus()) {
            QMenu* menu = menuBar()->addMenu(qs(top->Caption()));
            for (const auto& item : top->Items()) addItem(menu, *item);
        }
        qt::AddMenuBarKey(this);
        form.SetObserver(this);
    }
    ~FormWindow() override { form_.SetObserver(nullptr); }

    void Invalidate() override { canvas_->update(); }
    void MenuChanged(MenuItem& item) override {
        auto it = actions_.find(&item);
        if (it == actions_.end()) return;
        it->second->setText(qs(item.Caption()));
        it->second->setEnabled(item.Enabled());
    }
    void Hide() override { hide(); }
    void FocusMoved(Image& card) override { qt::AnnounceFocus(canvas_, card); }
    void AccessibleChanged(Image& card, unsigned changes) override { qt::AnnounceChange(canvas_, card, changes); }

    void ShowCentred() {
        setFixedSize(sizeHint());  // a fixed single border: no resizing, no maximising
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // Centre the window with its frame, which is only known once the window manager has
            // said how it will draw it; then place the client area inside it.
            QMargins frame;
            if (const auto device = ExpectedFrame(*this)) {
                const qreal ratio = devicePixelRatioF();
                frame = QMargins(qRound(device->left() / ratio), qRound(device->top() / ratio), qRound(device->right() / ratio),
                                 qRound(device->bottom() / ratio));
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
        // The desktop's close command unloads the form; nothing asks first.
        e->accept();
        EventScope scope;
        Unload(form_);
    }

private:
    void addItem(QMenu* menu, MenuItem& item) {
        if (item.IsSeparator()) {
            menu->addSeparator();
            return;
        }
        auto* action = menu->addAction(qs(item.Caption()));
        if (!item.Shortcut().empty())
            action->setShortcut(QKeySequence::fromString(qs(item.Shortcut()), QKeySequence::PortableText));
        action->setEnabled(item.Enabled());
        MenuItem* target = &item;
        QObject::connect(action, &QAction::triggered, action, [target] { target->Click(); });
        actions_[&item] = action;
    }

    Form& form_;
    Canvas* canvas_;
    std::map<MenuItem*, QAction*> actions_;
};

class QtBackend : public Backend {
public:
    void DoEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    void WaitEvents(std::uint32_t ms) override {
        // A timer wakes the dispatcher at the deadline if no input comes first.
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        wake.start(static_cast<int>(std::min<std::uint32_t>(ms, 60000)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    void MsgBox(const std::string& prompt, int, const std::string& title) override {
        QString text = qs(prompt);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QMessageBox box(QMessageBox::Information, qs(title), text, QMessageBox::Ok, QApplication::activeWindow());
        box.setTextInteractionFlags(Qt::NoTextInteraction);  // a stray drag would swallow Return
        box.exec();
    }
    Color SysColor(int index) override {
        const QPalette pal = QGuiApplication::palette();
        QColor c;
        switch (index) {
            case COLOR_BTNHIGHLIGHT: c = pal.color(QPalette::Active, QPalette::Light); break;
            case COLOR_BTNSHADOW: c = pal.color(QPalette::Active, QPalette::Dark); break;
            default: c = pal.color(QPalette::Active, QPalette::Button); break;
        }
        return RGB(c.red(), c.green(), c.blue());
    }
    void Quit() override { QCoreApplication::exit(0); }
};

}  // namespace

struct Application::Impl {
    // The game reads no command line: Qt gets the program's name only, so no -style, -reverse
    // or -qwindowtitle can change the window. Qt keeps these for the whole run.
    explicit Impl(const char* name) : name(name ? name : "kavelo"), argv{this->name.data(), nullptr}, app(argc, argv) {}
    std::string name;
    int argc = 1;
    char* argv[2];
    QApplication app;
    QtBackend backend;
    QTranslator qtTexts;
};

Application::Application(int argc, char** argv, const std::string& version)
    : impl_(std::make_unique<Impl>(argc > 0 ? argv[0] : nullptr)) {
    QCoreApplication::setApplicationName(qs(App::Title()));
    QCoreApplication::setApplicationVersion(qs(version));
    QGuiApplication::setDesktopFileName(QStringLiteral("kavelo"));
    QApplication::setQuitOnLastWindowClosed(false);  // the forms decide when the program ends
    qt::InstallAccessibility();
    // Qt's own words (the box's button, key names in the menus) in the language the game speaks.
    if (const std::string language = Language(); !language.empty() &&
        impl_->qtTexts.load(qs("qtbase_" + language), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&impl_->qtTexts);
    SetBackend(&impl_->backend);
}

Application::~Application() {
    ShutdownSound();
    SetBackend(nullptr);
}

int Application::Run(Form& startup) {
    FormWindow window(startup);
    Load(startup);
    if (!startup.Loaded()) return 0;
    window.ShowCentred();
    const int code = QCoreApplication::exec();
    startup.SetObserver(nullptr);
    return code;
}

}  // namespace platform
