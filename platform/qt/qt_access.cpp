// The board's accessibility through Qt (AT-SPI on Linux): maps the core's AccessibleBoard
// onto QAccessibleInterface, and the core's reader events onto Qt's. The children, words,
// events, states, bounds and when a press runs are the core's; here only which style the
// desktop's reader needs.
#include "qt/qt_access.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QVariant>
#include <QVersionNumber>
#include <QWidget>
#include <QWindow>

#include <vector>

#include "core/accessible.h"
#include "core/form.h"

namespace platform::qt {

namespace {

const char* const kBoardProperty = "kaveloBoard";

AccessibleBoard* boardOf(const QObject* canvas) {
    return canvas ? static_cast<AccessibleBoard*>(canvas->property(kBoardProperty).value<void*>()) : nullptr;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

class CardAccessible;

// The label's words are its text, not its name: Orca 43 keeps names it has seen, but asks
// for text afresh each time.
class CardLabelAccessible : public QAccessibleInterface, public QAccessibleTextInterface {
public:
    explicit CardLabelAccessible(CardAccessible* card) : card_(card) {}
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
    }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override;
    int characterCount() const override;
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = *end = 0;
        return {};
    }
    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    void setText(QAccessible::Text, const QString&) override {}
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override;
    QRect rect() const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override;

private:
    CardAccessible* card_;
};

// One child of the board as a push button. It has no QObject of its own: it lives while its
// canvas does, and is told apart by the canvas and the child's place.
class CardAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CardAccessible(QWidget* canvas, int child) : canvas_(canvas), child_(child) {}
    ~CardAccessible() override {
        if (label_) QAccessible::deleteAccessibleInterface(label_);
    }

    AccessibleBoard* board() const { return boardOf(canvas_); }

    QAccessibleInterface* label() const {
        if (!label_)
            label_ =
                QAccessible::registerAccessibleInterface(new CardLabelAccessible(const_cast<CardAccessible*>(this)));
        return QAccessible::accessibleInterface(label_);
    }
    QString labelText() const { return isValid() ? qs(board()->Words(child_).label) : QString(); }
    bool labelled() const { return board() && HasLabel(board()->Style()); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        if (!labelled() || !(match & QAccessible::Label)) return {};
        return {{label(), QAccessible::Label}};
    }

    bool isValid() const override { return board() && board()->Card(child_); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return canvas_ ? canvas_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(canvas_); }
    QAccessibleInterface* child(int i) const override { return labelled() && i == 0 ? label() : nullptr; }
    int childCount() const override { return labelled() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* c) const override { return labelled() && c == label() ? 0 : -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const ReaderWords words = board()->Words(child_);
        if (t == QAccessible::Name) return qs(words.name);
        if (t == QAccessible::Description) return qs(words.description);
        return {};
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const AccessibleState now = board()->State(child_);
        s.focusable = now.focusable;
        s.disabled = !now.available;
        s.invisible = !now.visible;
        s.focused = now.focused;
        return s;
    }

    QRect rect() const override {
        if (!isValid()) return {};
        // Logical pixels: Qt makes the device's itself.
        const PixelRect r = board()->Bounds(child_);
        return QRect(canvas_->mapToGlobal(QPoint(r.left, r.top)), QSize(r.width, r.height));
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QString localizedActionName(const QString& action) const override {
        return action == pressAction() ? qs(PressActionName())
                                       : QAccessibleActionInterface::localizedActionName(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        return action == pressAction() ? QStringList{qs(PressActionKey())} : QStringList{};
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && board()) board()->Press(child_);
    }

private:
    QPointer<QWidget> canvas_;
    int child_;
    mutable QAccessible::Id label_ = 0;
};

bool CardLabelAccessible::isValid() const { return card_->isValid(); }
QWindow* CardLabelAccessible::window() const { return card_->window(); }
QAccessibleInterface* CardLabelAccessible::parent() const { return card_; }
QString CardLabelAccessible::text(int start, int end) const {
    const QString all = card_->labelText();
    start = qBound(0, start, int(all.size()));
    end = end < 0 ? int(all.size()) : qBound(start, end, int(all.size()));
    return all.mid(start, end - start);
}
int CardLabelAccessible::characterCount() const { return int(card_->labelText().size()); }
QAccessible::State CardLabelAccessible::state() const {
    QAccessible::State s;
    s.invisible = card_->state().invisible;
    return s;
}
QRect CardLabelAccessible::rect() const { return card_->rect(); }
QList<QPair<QAccessibleInterface*, QAccessible::Relation>> CardLabelAccessible::relations(
    QAccessible::Relation match) const {
    if (!(match & QAccessible::Labelled)) return {};
    return {{card_, QAccessible::Labelled}};
}

// The canvas, with the board's children as its own.
class BoardAccessible : public QAccessibleWidget {
public:
    explicit BoardAccessible(QWidget* canvas) : QAccessibleWidget(canvas, QAccessible::Client) {}
    ~BoardAccessible() {
        for (QAccessible::Id id : cards_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return board() ? board()->ChildCount() : 0; }
    QAccessibleInterface* child(int i) const override {
        if (i < 0 || i >= childCount()) return nullptr;
        if (cards_.size() < size_t(childCount())) cards_.resize(childCount(), 0);
        if (!cards_[i]) cards_[i] = QAccessible::registerAccessibleInterface(new CardAccessible(widget(), i));
        return QAccessible::accessibleInterface(cards_[i]);
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        for (int i = 0; i < childCount(); ++i)
            if (child(i) == c) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!board()) return nullptr;
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        return child(board()->ChildAt(local.x(), local.y()));
    }
    QAccessibleInterface* focusChild() const override { return board() ? child(board()->FocusChild()) : nullptr; }

    QAccessibleInterface* cardOf(const Image& card) const { return board() ? child(board()->ChildOf(card)) : nullptr; }

private:
    AccessibleBoard* board() const { return boardOf(widget()); }
    mutable std::vector<QAccessible::Id> cards_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (object && object->isWidgetType() && boardOf(object)) return new BoardAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

QAccessibleInterface* cardInterface(QWidget* canvas, const Image& card) {
    auto* board = dynamic_cast<BoardAccessible*>(QAccessible::queryAccessibleInterface(canvas));
    return board ? board->cardOf(card) : nullptr;
}

// Qt 6.4 sends a name or description change with the object where the new text belongs,
// and Orca then says nothing. Sent here as AT-SPI defines it, on the very connection
// Qt's bridge opened to the accessibility bus, so the reader knows the sender.
bool sendPropertyChange(QAccessibleInterface* iface, const char* property, const QString& text) {
    QDBusConnection bus(QStringLiteral("a11y"));
    if (!iface || !bus.isConnected()) return false;
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(iface));
    QDBusMessage m = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                QStringLiteral("PropertyChange"));
    m << QString::fromLatin1(property) << 0 << 0 << QVariant::fromValue(QDBusVariant(text)) << QVariantMap{};
    return bus.send(m);
}

}  // namespace

void InstallAccessibility() { QAccessible::installFactory(factory); }

bool Listening() { return QAccessible::isActive(); }

ReaderStyle DesktopReaderStyle() {
    // What decides is how the reader keeps what it has heard. Orca 43 says a label before a
    // button's name and speaks a change of the focus's description. Orca 48 keeps a label's
    // text for good and a description for two seconds, so it would say "face down" of a card
    // just turned; a name it reads afresh, and says the focus again whole when its name
    // changes. Orca 48 comes with the desktops that bring Qt 6.8, whose bridge also sends a
    // change with its text: the Qt this process runs on, not the one it was built with, is
    // the sign of the desktop it runs in.
    static const bool newer = QVersionNumber::fromString(QString::fromLatin1(qVersion())) >= QVersionNumber(6, 8);
    return newer ? ReaderStyle::StateInName : ReaderStyle::LabelThenDescription;
}

void MarkBoard(QWidget* canvas, AccessibleBoard& board) {
    canvas->setProperty(kBoardProperty, QVariant::fromValue<void*>(&board));
}

void DescribeBoxButton(QMessageBox& box) {
    // Orca reads a box's loose text as the box's window comes up, and any key it takes in after
    // that cuts it off; Orca 48 may take in the very key that opened the box only then. What it
    // says of the focus, the button, comes after, with the button's description, so the message
    // is heard whatever the order. Tied to the button, the text is no longer loose, so it is
    // said once.
    auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QPushButton* button = box.defaultButton();
    if (!message || !button) return;
    button->setAccessibleDescription(message->text());
    message->setText(message->text().replace(u'&', QStringLiteral("&&")));  // a buddy's "&" marks a key
    message->setBuddy(button);
}

void Tell(QWidget* canvas, Image& card, ReaderEvent event) {
    QAccessibleInterface* iface = cardInterface(canvas, card);
    if (!iface) return;
    if (event == ReaderEvent::StateChanged) {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent ev(iface, changed);
        QAccessible::updateAccessibility(&ev);
        return;
    }
    if (event == ReaderEvent::DescriptionChanged &&
        sendPropertyChange(iface, "accessible-description", iface->text(QAccessible::Description)))
        return;
    QAccessibleEvent ev(iface, event == ReaderEvent::Focus         ? QAccessible::Focus
                               : event == ReaderEvent::NameChanged ? QAccessible::NameChanged
                                                                   : QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&ev);
}

}  // namespace platform::qt
