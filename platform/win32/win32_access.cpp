// What Windows' own assistive technology (Active Accessibility, and UI Automation through
// its bridge) is told of the board: the core's AccessibleBoard mapped onto IAccessible, child
// ids counting from 1. The children, words, events, states, bounds and when a press runs are the
// core's.
#include "core/accessible.h"
#include "windows/wide.h"

// After our own headers: the system's macros (RGB) must not rewrite them.
#include "win32/win32_access.h"

#include <oleacc.h>

namespace platform::win32 {

namespace {

constexpr long kSelf = CHILDID_SELF;

// Returns a new string that the receiver of the out parameter frees, as COM requires.
BSTR bstr(const std::string& utf8) {
    const std::wstring w = win::Widen(utf8);
    return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// The board's child of a child id (1-based), or -1 for the board itself or none.
int childOf(const VARIANT& id) { return id.vt == VT_I4 && id.lVal >= 1 ? static_cast<int>(id.lVal) - 1 : -1; }
// A variant of another type than VT_I4 is neither the board nor a card, so it fails both this test
// and childOf.
bool isSelf(const VARIANT& id) { return id.vt == VT_I4 && id.lVal == kSelf; }

// One COM object speaks for the whole canvas. Cards have no objects of their own: a client passes
// a child id, and childOf turns it into the core's index, so id 3 is card 2. Most methods answer
// for the board first, then use Card() to turn away ids that name no card, then ask the core
// afresh, so nothing about the cards is cached here.
class Board final : public IAccessible {
public:
    Board(HWND hwnd, AccessibleBoard& board, double& scale) : hwnd_(hwnd), board_(board), scale_(scale) {
        // The system's standard object for the client area answers for the parent and for the
        // board's own location. It stays null if this fails, so its users check it.
        CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&std_));
    }
    ~Board() {
        if (std_) std_->Release();
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // No enumerator interface is offered, so clients walk the cards by count and id.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because refs_ is gone once the object deletes itself.
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }

    // IDispatch: clients of this object call IAccessible directly.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override {
        *out = nullptr;
        return std_ ? std_->get_accParent(out) : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* n) override {
        *n = board_.ChildCount();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** out) override {
        *out = nullptr;  // the cards are simple elements of this object
        // S_FALSE with a null object tells the client to keep asking this object, with the child's
        // id.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
        *out = nullptr;
        if (isSelf(child)) {
            *out = bstr(board_.Owner().Caption());
            return S_OK;
        }
        // The board itself was handled above, so a -1 from childOf here means a bad id.
        if (!board_.Card(childOf(child))) return E_INVALIDARG;
        *out = bstr(board_.Words(childOf(child)).name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT, BSTR* out) override {
        *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
        *out = nullptr;
        if (isSelf(child)) return S_FALSE;
        if (!board_.Card(childOf(child))) return E_INVALIDARG;
        *out = bstr(board_.Words(childOf(child)).description);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
        VariantInit(out);
        out->vt = VT_I4;
        if (isSelf(child)) {
            out->lVal = ROLE_SYSTEM_CLIENT;
            return S_OK;
        }
        if (!board_.Card(childOf(child))) return E_INVALIDARG;
        out->lVal = ROLE_SYSTEM_PUSHBUTTON;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
        VariantInit(out);
        out->vt = VT_I4;
        if (isSelf(child)) {
            out->lVal = STATE_SYSTEM_FOCUSABLE | (board_.Owner().WindowFocused() ? STATE_SYSTEM_FOCUSED : 0);
            return S_OK;
        }
        if (!board_.Card(childOf(child))) return E_INVALIDARG;
        const AccessibleState now = board_.State(childOf(child));
        // The unavailable bit is the reverse of the core's flag: a card that is focusable, focused
        // and not available gets all three bits.
        out->lVal = (now.focusable ? STATE_SYSTEM_FOCUSABLE : 0) | (now.available ? 0 : STATE_SYSTEM_UNAVAILABLE) |
                    (now.focused ? STATE_SYSTEM_FOCUSED : 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* out) override {
        *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
        *file = nullptr;
        *topic = 0;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
        *out = nullptr;
        // The board itself also lands here, since childOf gives -1 for it: only cards have a key.
        if (!board_.Card(childOf(child))) return S_FALSE;
        *out = bstr(PressActionKey());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
        VariantInit(out);
        // The result stays VT_EMPTY, which says that nothing in this object has the focus.
        if (!board_.Owner().WindowFocused()) return S_FALSE;
        out->vt = VT_I4;
        const int focused = board_.FocusChild();
        // Back from index to id: focused card 0 is reported as 1, and a negative index as the
        // board itself.
        out->lVal = focused < 0 ? kSelf : focused + 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
        VariantInit(out);
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
        *out = nullptr;
        if (!board_.Card(childOf(child))) return S_FALSE;
        *out = bstr(PressActionName());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h, VARIANT child) override {
        if (isSelf(child)) return std_ ? std_->accLocation(x, y, w, h, child) : E_NOTIMPL;
        if (!board_.Card(childOf(child))) return E_INVALIDARG;
        // Bounds come in client pixels at the current scale. Only the corner needs moving to
        // screen coordinates; width and height stay as they are.
        const PixelRect r = board_.Bounds(childOf(child), scale_);
        POINT p{r.left, r.top};
        ClientToScreen(hwnd_, &p);
        *x = p.x;
        *y = p.y;
        *w = r.width;
        *h = r.height;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long, VARIANT, VARIANT* out) override {
        VariantInit(out);
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* out) override {
        VariantInit(out);
        POINT p{x, y};
        ScreenToClient(hwnd_, &p);
        RECT client;
        GetClientRect(hwnd_, &client);
        // PtInRect leaves out the right and bottom edges, so in a client area 300 wide x = 299 is
        // inside and x = 300 is not.
        if (!PtInRect(&client, p)) return S_FALSE;
        out->vt = VT_I4;
        // A point between cards belongs to the board, so it is answered with the board's own id
        // and not with a failure.
        const int hit = board_.ChildAt(p.x, p.y, scale_);
        out->lVal = hit < 0 ? kSelf : hit + 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return board_.Press(childOf(child)) ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    // Starts at 1 for the reference held by Accessibility, which gives it up in its destructor.
    // Clients add their own.
    LONG refs_ = 1;
    HWND hwnd_;
    AccessibleBoard& board_;
    // A reference, so that a later change of the window's scale reaches Bounds and ChildAt without
    // telling this object.
    double& scale_;
    IAccessible* std_ = nullptr;
};

}  // namespace

// Answers WM_GETOBJECT. The Board is made at the first request that concerns it and reused
// afterwards, so hwnd, board and scale must stay valid as long as it does.
LRESULT Accessibility::Reply(HWND hwnd, AccessibleBoard& board, double& scale, WPARAM wp, LPARAM lp) {
    // The object id is a 32-bit negative number. The cast drops the upper half of a 64-bit lParam,
    // so the comparison holds however it was extended.
    if (static_cast<long>(lp) != OBJID_CLIENT || !board.Owner().KeyboardGrid())
        return DefWindowProcW(hwnd, WM_GETOBJECT, wp, lp);
    if (!board_) board_ = new Board(hwnd, board, scale);
    // The reference this takes for the client is separate from ours, so board_ stays valid after
    // the client lets go.
    return LresultFromObject(__uuidof(IAccessible), wp, board_);
}

// Sends only the event and the id. A client that wants the new name or state then asks the Board
// for it, so the core must already hold the new values.
void Accessibility::Tell(HWND hwnd, const AccessibleBoard& board, const Image& card, ReaderEvent event) {
    const int child = board.ChildOf(card);
    if (child < 0) return;
    const DWORD winEvent = event == ReaderEvent::Focus                ? EVENT_OBJECT_FOCUS
                           : event == ReaderEvent::NameChanged        ? EVENT_OBJECT_NAMECHANGE
                           : event == ReaderEvent::DescriptionChanged ? EVENT_OBJECT_DESCRIPTIONCHANGE
                                                                      : EVENT_OBJECT_STATECHANGE;
    // Ids are one above the core's index, matching what childOf undoes: card 0 is announced as
    // child 1.
    NotifyWinEvent(winEvent, hwnd, OBJID_CLIENT, child + 1);
}

Accessibility::~Accessibility() {
    if (!board_) return;
    // Clients that still hold the board are cut off: the form it speaks of is going.
    CoDisconnectObject(board_, 0);
    // Gives up the creator's reference; the object deletes itself when the count reaches 0.
    board_->Release();
}

namespace {

// The message box being shown on this thread, and whether an alert for it was seen. One at a
// time: the boxes are modal, and only the interface thread shows them.
struct BoxWatch {
    // Null until the first activation after the hook is set, which is taken to be the box.
    HWND box = nullptr;
    bool alerted = false;
    HHOOK activation = nullptr;
    HWINEVENTHOOK alerts = nullptr;
};
BoxWatch watch;

void CALLBACK sawAlert(HWINEVENTHOOK, DWORD, HWND hwnd, LONG object, LONG, DWORD, DWORD) {
    // An alert that comes before the box is known counts as its own; after that the window must
    // match.
    if (object == OBJID_ALERT && (!watch.box || hwnd == watch.box)) watch.alerted = true;
}

// A timer's turn comes after the messages queued before it, the system's own alert among them.
void CALLBACK alertIfUntold(HWND, UINT, UINT_PTR timer, DWORD) {
    // Thread timers repeat until killed, and this one must run once.
    KillTimer(nullptr, timer);
    if (watch.box && !watch.alerted) {
        NotifyWinEvent(EVENT_SYSTEM_ALERT, watch.box, OBJID_ALERT, ALERT_SYSTEM_INFORMATIONAL);
        watch.alerted = true;
    }
}

LRESULT CALLBACK onActivate(int code, WPARAM wp, LPARAM lp) {
    // Only the first activation is taken, so switching away and back neither changes the box nor
    // starts another timer.
    if (code == HCBT_ACTIVATE && !watch.box) {
        watch.box = reinterpret_cast<HWND>(wp);
        // With no window, the timer reaches its callback through the message loop that MessageBoxW
        // runs.
        SetTimer(nullptr, 0, 0, alertIfUntold);
    }
    // The next hook's result is passed on, since a nonzero value would prevent the activation.
    return CallNextHookEx(nullptr, code, wp, lp);
}

}  // namespace

// Shows the box and makes sure an alert is raised for it once. The activation hook learns its
// window and starts a timer, the event hook notes an alert that the system sends, and the timer
// raises one if none was seen.
int AlertingMessageBox(HWND owner, const wchar_t* text, const wchar_t* title, UINT type) {
    watch = BoxWatch{};
    const DWORD thread = GetCurrentThreadId();
    // Out of context, so sawAlert is called on this thread from its message loop and can share
    // watch without a lock.
    watch.alerts = SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_SYSTEM_ALERT, nullptr, sawAlert, GetCurrentProcessId(),
                                   thread, WINEVENT_OUTOFCONTEXT);
    watch.activation = SetWindowsHookExW(WH_CBT, onActivate, nullptr, thread);
    const int pressed = MessageBoxW(owner, text, title, type);
    // Either hook may have failed to install; the box is shown all the same.
    if (watch.activation) UnhookWindowsHookEx(watch.activation);
    if (watch.alerts) UnhookWinEvent(watch.alerts);
    // With box null again, a timer that fires late only kills itself.
    watch = BoxWatch{};
    return pressed;
}

}  // namespace platform::win32
