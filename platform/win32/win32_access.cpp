// What Windows' own assistive technology (Active Accessibility, and UI Automation through
// its bridge) is told of the board: each card a push button with the form's own words.
#include "form.h"
#include "wide.h"

// After our own headers: the system's macros (RGB) must not rewrite them.
#include "win32_access.h"

#include <cmath>

#include <oleacc.h>

namespace platform::win32 {

namespace {

constexpr long kSelf = CHILDID_SELF;

BSTR bstr(const std::string& utf8) {
    const std::wstring w = win::Widen(utf8);
    return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// The card of a child id (1-based position in the grid), or null.
Image* cardOf(Form& form, const VARIANT& child) {
    ImageArray* grid = form.KeyboardGrid();
    if (!grid || child.vt != VT_I4 || child.lVal < 1) return nullptr;
    const int index = grid->LBound() + child.lVal - 1;
    if (index > grid->UBound()) return nullptr;
    try {
        return &(*grid)(index);
    } catch (...) {
        return nullptr;
    }
}

class Board final : public IAccessible {
public:
    Board(HWND hwnd, Form& form, double& scale) : hwnd_(hwnd), form_(form), scale_(scale) {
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
        ImageArray* grid = form_.KeyboardGrid();
        *n = grid ? grid->UBound() - grid->LBound() + 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** out) override {
        *out = nullptr;  // the cards are simple elements of this object
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
        *out = nullptr;
        if (child.vt == VT_I4 && child.lVal == kSelf) {
            *out = bstr(form_.Caption());
            return S_OK;
        }
        Image* card = cardOf(form_, child);
        if (!card) return E_INVALIDARG;
        *out = bstr(form_.Accessible(*card).name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT, BSTR* out) override {
        *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
        *out = nullptr;
        if (child.vt == VT_I4 && child.lVal == kSelf) return S_FALSE;
        Image* card = cardOf(form_, child);
        if (!card) return E_INVALIDARG;
        *out = bstr(form_.Accessible(*card).description);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
        VariantInit(out);
        out->vt = VT_I4;
        if (child.vt == VT_I4 && child.lVal == kSelf) {
            out->lVal = ROLE_SYSTEM_CLIENT;
            return S_OK;
        }
        if (!cardOf(form_, child)) return E_INVALIDARG;
        out->lVal = ROLE_SYSTEM_PUSHBUTTON;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
        VariantInit(out);
        out->vt = VT_I4;
        if (child.vt == VT_I4 && child.lVal == kSelf) {
            out->lVal = STATE_SYSTEM_FOCUSABLE | (GetFocus() == hwnd_ ? STATE_SYSTEM_FOCUSED : 0);
            return S_OK;
        }
        Image* card = cardOf(form_, child);
        if (!card) return E_INVALIDARG;
        long state = STATE_SYSTEM_FOCUSABLE;
        if (!form_.Accessible(*card).available) state |= STATE_SYSTEM_UNAVAILABLE;
        if (form_.Focused() == card && GetFocus() == hwnd_) state |= STATE_SYSTEM_FOCUSED;
        out->lVal = state;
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
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* out) override {
        *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
        VariantInit(out);
        if (GetFocus() != hwnd_) return S_FALSE;
        out->vt = VT_I4;
        out->lVal = kSelf;
        if (Image* f = form_.Focused()) out->lVal = childOf(*f);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
        VariantInit(out);
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
        *out = nullptr;
        if (!cardOf(form_, child)) return S_FALSE;
        *out = SysAllocString(L"Press");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h, VARIANT child) override {
        if (child.vt == VT_I4 && child.lVal == kSelf)
            return std_ ? std_->accLocation(x, y, w, h, child) : E_NOTIMPL;
        Image* card = cardOf(form_, child);
        if (!card) return E_INVALIDARG;
        const auto device = [&](int v) { return static_cast<long>(std::lround(v * scale_)); };
        POINT p{device(card->PixelLeft()), device(card->PixelTop())};
        ClientToScreen(hwnd_, &p);
        *x = p.x;
        *y = p.y;
        *w = device(card->PixelLeft() + card->PixelWidth()) - device(card->PixelLeft());
        *h = device(card->PixelTop() + card->PixelHeight()) - device(card->PixelTop());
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
        if (!PtInRect(&client, p)) return S_FALSE;
        out->vt = VT_I4;
        out->lVal = kSelf;
        Image* hit = form_.HitTest(static_cast<int>(std::floor(p.x / scale_)), static_cast<int>(std::floor(p.y / scale_)));
        if (hit && hit->Array() == form_.KeyboardGrid()) out->lVal = childOf(*hit);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        Image* card = cardOf(form_, child);
        if (!card) return E_INVALIDARG;
        // Pressed from the window's own queue, as a click arrives: the handler never runs
        // inside a call from another process.
        PostMessageW(hwnd_, kPressMessage, static_cast<WPARAM>(card->Index()), 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

    long childOf(const Image& card) const { return card.Index() - form_.KeyboardGrid()->LBound() + 1; }

private:
    LONG refs_ = 1;
    HWND hwnd_;
    Form& form_;
    double& scale_;
    IAccessible* std_ = nullptr;
};

}  // namespace

LRESULT Accessibility::Reply(HWND hwnd, Form& form, double& scale, WPARAM wp, LPARAM lp) {
    if (static_cast<long>(lp) != OBJID_CLIENT || !form.KeyboardGrid()) return DefWindowProcW(hwnd, WM_GETOBJECT, wp, lp);
    if (!board_) board_ = new Board(hwnd, form, scale);
    return LresultFromObject(__uuidof(IAccessible), wp, board_);
}

void Accessibility::Announce(HWND hwnd, Form& form, Image& card, DWORD event) {
    ImageArray* grid = form.KeyboardGrid();
    if (!grid || card.Array() != grid) return;
    NotifyWinEvent(event, hwnd, OBJID_CLIENT, card.Index() - grid->LBound() + 1);
}

Accessibility::~Accessibility() {
    if (!board_) return;
    // Clients that still hold the board are cut off: the form it speaks of is going.
    CoDisconnectObject(board_, 0);
    board_->Release();
}

}  // namespace platform::win32
