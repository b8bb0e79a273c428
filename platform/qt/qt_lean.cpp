#include "qt/qt_lean.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QProxyStyle>
#include <fontconfig/fontconfig.h>
#include <locale.h>
#include <malloc.h>

#include <cstdlib>
#include <optional>

namespace platform::qt {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void put(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// No input method and no session manager while Qt starts; Restore gives the environment back.
class LeanEnvironment {
public:
    LeanEnvironment() : inputMethod_(variable("QT_IM_MODULE")), sessionManager_(variable("SESSION_MANAGER")) {
        setenv("QT_IM_MODULE", "none", 1);
        unsetenv("SESSION_MANAGER");
    }
    // Qt's own threads by then (the X event reader) read no environment.
    void Restore() {
        put("QT_IM_MODULE", inputMethod_);
        put("SESSION_MANAGER", sessionManager_);
    }

private:
    std::optional<std::string> inputMethod_, sessionManager_;
};

}  // namespace

FontsAhead::FontsAhead() {
    // Qt takes the launcher's notice out of the environment as it connects, and removing an entry
    // moves every later one down a place under the reader. Put back, it is the last (glibc adds
    // at the end), and nothing the reader looks for comes after it.
    for (const char* notice : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
        if (const auto value = variable(notice)) {
            unsetenv(notice);
            setenv(notice, value->c_str(), 1);
        }
    // One heap for every thread: the configuration read here is what Qt keeps, and in a heap of
    // the reader's own it would hold that heap's pages apart for good. The threads that come
    // later (Qt's X reader, the sound's) allocate little, and gain nothing from heaps of theirs.
    mallopt(M_ARENA_MAX, 1);
    reader_ = std::thread([] {
        // Qt sets the program's locale meanwhile; the configuration's numbers are read in C's.
        const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        const locale_t before = c ? uselocale(c) : nullptr;
        FcInit();
        if (c) {
            uselocale(before);
            freelocale(c);
        }
    });
}

void FontsAhead::Wait() {
    if (reader_.joinable()) reader_.join();
}

namespace {

// An icon that asks the style for itself only when something wants its pixels.
class LazyIconEngine : public QIconEngine {
public:
    LazyIconEngine(const QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        : style_(style), which_(which), widget_(widget) {}

    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(p, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    QString key() const override { return QStringLiteral("kavelo-lazy"); }
    QIconEngine* clone() const override { return new LazyIconEngine(*this); }

private:
    const QIcon& icon() {
        if (!made_) icon_ = style_->standardIcon(which_, nullptr, widget_);
        made_ = true;
        return icon_;
    }

    const QStyle* style_;  // the application's, for the whole run
    QStyle::StandardPixmap which_;
    const QWidget* widget_;  // the button's bar, which outlives the button
    QIcon icon_;
    bool made_ = false;
};

class LazyIconStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
        if (!option && (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton))
            return QIcon(new LazyIconEngine(baseStyle(), which, widget));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

}  // namespace

LeanApplication::LeanApplication(const char* programName)
    : name_(programName ? programName : ""), argv_{name_.data(), nullptr} {
    LeanEnvironment environment;
    FontsAhead fonts;
    app_ = std::make_unique<QApplication>(argc_, argv_);
    fonts.Wait();
    environment.Restore();
    QApplication::setStyle(new LazyIconStyle(QApplication::style()));
}

LeanApplication::~LeanApplication() = default;

}  // namespace platform::qt
