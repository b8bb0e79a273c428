// The Win32 host: shows a form in a native window and is the desktop's services (pumps, boxes,
// colours) on Windows. It only translates: window messages become FormInput calls (lParam bit
// 30 is the repeat flag, GetKeyState the modifiers), and it does what the form's observer asks
// (repaint, hide, menus, capture, the reader's events). Which press clicks, which keys play
// the board, held keys, the sound warm-up, close handling, start-up and shut-down are decided
// in core/, never here.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "core/accessible.h"
#include "core/application.h"
#include "core/form.h"
#include "core/input.h"
#include "core/scale.h"
#include "core/scheme.h"
#include "core/services.h"
#include "core/shortcut.h"
#include "core/system.h"
#include "win32/no_window.h"
#include "win32/win32_access.h"
#include "windows/wide.h"

// After our own headers: the system's macros (RGB, COLOR_*) must not rewrite them.
#include <windows.h>
#include <objbase.h>
#include <windowsx.h>

namespace platform {

namespace {

constexpr wchar_t kWindowClass[] = L"PlatformForm";
constexpr UINT kFirstCommand = 100;
constexpr int kIconResource = 1;
// A fixed single border with a minimise button and no maximise.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

using win::Widen;

// Functions newer than the oldest Windows we start on, looked up once.
template <typename F>
F user32(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The desktop window manager, from the system's own folder only: it is no DLL every process
// loads, so one beside the game would be taken first.
template <typename F>
F dwmapi(const char* name) {
    static const HMODULE module = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

bool wantsDarkTitleBar() {
    std::optional<std::uint32_t> appsUseLightTheme;
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS)
        appsUseLightTheme = value;
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    const bool high = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                      (contrast.dwFlags & HCF_HIGHCONTRASTON);
    return DarkTitleBar(appsUseLightTheme, high);
}

UINT windowDpi(HWND hwnd) {
    static const auto getDpiForWindow = user32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    if (getDpiForWindow) {
        if (const UINT dpi = getDpiForWindow(hwnd)) return dpi;
    }
    HDC dc = GetDC(hwnd);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(hwnd, dc);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT systemDpi() {
    static const auto getDpiForSystem = user32<UINT(WINAPI*)()>("GetDpiForSystem");
    return getDpiForSystem ? getDpiForSystem() : windowDpi(nullptr);
}

// The whole device pixels the client area gets for n logical pixels; the board is fitted to
// them, so no device pixel is left half covered at the edge.
int devicePixels(int n, double scale) { return static_cast<int>(std::lround(n * scale)); }

// The logical pixel under a device pixel, of `logical` pixels shown on `device` ones.
int logicalPixel(int at, int logical, int device) {
    return static_cast<int>(std::floor(static_cast<double>(at) * logical / device));
}

// An accelerator entry; none for Meta, which Windows keeps for itself.
bool toAccel(const Shortcut& s, WORD command, ACCEL& out) {
    if (s.modifiers & kMetaKey) return false;
    out = ACCEL{FVIRTKEY, static_cast<WORD>(s.function ? VK_F1 + s.function - 1 : s.letter), command};
    if (s.modifiers & kControlKey) out.fVirt |= FCONTROL;
    if (s.modifiers & kShiftKey) out.fVirt |= FSHIFT;
    if (s.modifiers & kAltKey) out.fVirt |= FALT;
    return true;
}

// "&" and a tab mean in a Win32 menu what they mean in the model; an accelerator shows
// no hint of its own, so a shortcut becomes one unless the caption brings its own.
std::wstring menuText(const MenuItem& item) {
    std::string text = item.Caption();
    const auto shortcut = Shortcut::Parse(item.Shortcut());
    if (shortcut && text.find('\t') == std::string::npos) text.append("\t").append(shortcut->Text());
    return Widen(text);
}

class FormWindow : public FormObserver, public HostWindow {
public:
    explicit FormWindow(Form& form) : form_(form), input_(form), board_(form, ReaderStyle::NameThenDescription) {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        menu_ = CreateMenu();
        std::vector<ACCEL> accels;
        for (const auto& top : form.Menus()) {
            HMENU popup = CreatePopupMenu();
            for (const auto& item : top->Items()) {
                if (item->IsSeparator()) {
                    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
                    continue;
                }
                const UINT id = kFirstCommand + static_cast<UINT>(commands_.size());
                commands_.push_back(item.get());
                places_[item.get()] = popup;
                AppendMenuW(popup, MF_STRING | (item->Enabled() ? MF_ENABLED : MF_GRAYED), id, menuText(*item).c_str());
                ACCEL a;
                const auto shortcut = Shortcut::Parse(item->Shortcut());
                if (shortcut && toAccel(*shortcut, static_cast<WORD>(id), a)) accels.push_back(a);
            }
            AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), Widen(top->Caption()).c_str());
        }
        if (!accels.empty()) accel_ = CreateAcceleratorTableW(accels.data(), static_cast<int>(accels.size()));

        // Made at its final size from the start, so that nothing ever shows it at another.
        setScale(systemDpi());
        RECT r{0, 0, devicePixels(form.PixelWidth(), scale_), devicePixels(form.PixelHeight(), scale_)};
        AdjustWindowRectEx(&r, kStyle, TRUE, 0);
        hwnd_ = CreateWindowExW(0, kWindowClass, Widen(form.Caption()).c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                r.right - r.left, r.bottom - r.top, nullptr, menu_, instance, this);
        if (!hwnd_) return;  // Run says so, with the reason this call left
        setScale(windowDpi(hwnd_));
        setIcons();
        followAppsTheme();
        fitClient();
        form.SetObserver(this);
    }
    ~FormWindow() override {
        form_.SetObserver(nullptr);
        if (hwnd_) DestroyWindow(hwnd_);
        if (accel_) DestroyAcceleratorTable(accel_);
        for (HICON icon : icons_) DestroyIcon(icon);
    }
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    HWND Handle() const { return hwnd_; }
    HACCEL Accelerators() const { return accel_; }

    void Invalidate() override { InvalidateRect(hwnd_, nullptr, FALSE); }
    void MenuChanged(MenuItem& item) override {
        const auto place = places_.find(&item);
        if (place == places_.end()) return;
        const UINT id =
            kFirstCommand + static_cast<UINT>(std::find(commands_.begin(), commands_.end(), &item) - commands_.begin());
        ModifyMenuW(place->second, id, MF_BYCOMMAND | MF_STRING | (item.Enabled() ? MF_ENABLED : MF_GRAYED), id,
                    menuText(item).c_str());
        DrawMenuBar(hwnd_);
    }
    void Hide() override { ShowWindow(hwnd_, SW_HIDE); }
    // From the window's own queue, as a click arrives: a handler never runs inside a call
    // from another process.
    void RunLater() override { PostMessageW(hwnd_, win32::kRunQueuedMessage, 0, 0); }
    void CapturePointer(bool on) override {
        if (on)
            SetCapture(hwnd_);
        else
            ReleaseCapture();
    }
    void FocusMoved(Image& card) override { win32::Accessibility::Tell(hwnd_, board_, card, ReaderEvent::Focus); }
    void AccessibleChanged(Image& card, unsigned changes) override {
        for (ReaderEvent event : board_.Events(changes)) win32::Accessibility::Tell(hwnd_, board_, card, event);
    }

    void ShowCentred() override {
        HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(monitor, &info);
        RECT r;
        GetWindowRect(hwnd_, &r);
        const RECT& area = info.rcWork;
        const int w = r.right - r.left, h = r.bottom - r.top;
        SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - w) / 2,
                     area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ShowWindow(hwnd_, SW_SHOWNORMAL);
        UpdateWindow(hwnd_);
        SetForegroundWindow(hwnd_);
    }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            static const auto enableScaling = user32<BOOL(WINAPI*)(HWND)>("EnableNonClientDpiScaling");
            if (enableScaling) enableScaling(hwnd);
        }
        auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && self->hwnd_ == hwnd) return self->handle(msg, wp, lp);
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

private:
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
        switch (msg) {
            case WM_PAINT: paint(); return 0;
            case WM_ERASEBKGND: return 1;  // the paint covers every pixel
            case WM_LBUTTONDOWN:
            case WM_MBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_MBUTTONUP:
            case WM_RBUTTONUP: {
                const bool down = msg == WM_LBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_RBUTTONDOWN;
                const bool taken = down ? input_.PointerDown(logicalX(lp), logicalY(lp), button(msg))
                                        : input_.PointerUp(logicalX(lp), logicalY(lp), button(msg));
                if (taken) return 0;
                break;  // the system's own handling stays (WM_CONTEXTMENU)
            }
            case WM_CAPTURECHANGED: input_.PointerLost(); return 0;
            case WM_KEYDOWN:
                // Bit 30: the key was already down, so this is its repeat.
                if (input_.KeyDown(key(wp), modifiers(), (lp & (1 << 30)) != 0, messageTime())) return 0;
                break;
            case WM_KEYUP: input_.KeyUp(key(wp), false, messageTime()); break;
            case WM_KILLFOCUS: input_.FocusChanged(false); break;
            case WM_GETOBJECT: return access_.Reply(hwnd_, board_, scale_, wp, lp);
            case win32::kRunQueuedMessage: board_.RunQueued(); return 0;
            case WM_SETFOCUS: input_.FocusChanged(true); break;
            case WM_COMMAND: {
                // Menus (0) and accelerators (1) alike.
                const UINT id = LOWORD(wp);
                if (HIWORD(wp) <= 1 && id >= kFirstCommand && id - kFirstCommand < commands_.size())
                    commands_[id - kFirstCommand]->Click();
                return 0;
            }
            case WM_CLOSE: input_.CloseRequested(); return 0;
            case WM_SETTINGCHANGE:
                // "ImmersiveColorSet" for the apps' theme; high contrast comes with no name.
                followAppsTheme();
                break;
            case WM_DPICHANGED: {
                setScale(HIWORD(wp));
                const RECT* suggested = reinterpret_cast<const RECT*>(lp);
                SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                fitClient();
                return 0;
            }
        }
        return DefWindowProcW(hwnd_, msg, wp, lp);
    }

    // The core's scale for the window's dots per inch, which the painting and the reader's
    // bounds follow too.
    void setScale(UINT dpi) {
        input_.ScaleChanged(dpi / 96.0);
        scale_ = input_.Scale();
    }
    int deviceWidth() const { return devicePixels(form_.PixelWidth(), scale_); }
    int deviceHeight() const { return devicePixels(form_.PixelHeight(), scale_); }
    int logicalX(LPARAM lp) const { return logicalPixel(GET_X_LPARAM(lp), form_.PixelWidth(), deviceWidth()); }
    int logicalY(LPARAM lp) const { return logicalPixel(GET_Y_LPARAM(lp), form_.PixelHeight(), deviceHeight()); }
    static PointerButton button(UINT msg) {
        switch (msg) {
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP: return PointerButton::Left;
            case WM_MBUTTONDOWN:
            case WM_MBUTTONUP: return PointerButton::Middle;
            default: return PointerButton::Right;
        }
    }
    static Key key(WPARAM vk) {
        switch (vk) {
            case VK_LEFT: return Key::Left;
            case VK_RIGHT: return Key::Right;
            case VK_UP: return Key::Up;
            case VK_DOWN: return Key::Down;
            case VK_HOME: return Key::Home;
            case VK_END: return Key::End;
            case VK_SPACE: return Key::Space;
            case VK_RETURN: return Key::Enter;
            default: return Key::Other;
        }
    }
    static std::uint64_t messageTime() { return static_cast<std::uint32_t>(GetMessageTime()); }
    static unsigned modifiers() {
        const auto down = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
        return (down(VK_SHIFT) ? kShiftKey : 0u) | (down(VK_CONTROL) ? kControlKey : 0u) |
               (down(VK_MENU) ? kAltKey : 0u) | (down(VK_LWIN) || down(VK_RWIN) ? kMetaKey : 0u);
    }

    void paint() {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        const Color face = GetSysColor(COLOR_BTNFACE);
        Bitmap frame = form_.Render(face);
        // Other densities: device pixels made the way the Qt host makes them, so that every
        // logical pixel weighs the same wherever it lies, at whole and fractional factors alike.
        if (scale_ != 1.0)
            frame =
                ToDevicePixels(frame, DeviceArea{0, 0, double(deviceWidth()), double(deviceHeight())}, ToArgb(face));
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = frame.width;
        bmi.bmiHeader.biHeight = -frame.height;  // top row first, as the model keeps it
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(dc, 0, 0, frame.width, frame.height, 0, 0, 0, frame.height, frame.pixels.data(), &bmi,
                          DIB_RGB_COLORS);
        EndPaint(hwnd_, &ps);
    }

    // The client area is the binding size; the frame grows around it, menu bar included
    // (which may wrap, so the result is measured rather than predicted).
    void fitClient() {
        const int want_w = deviceWidth(), want_h = deviceHeight();
        for (int round = 0; round < 3; ++round) {
            RECT client, outer;
            GetClientRect(hwnd_, &client);
            GetWindowRect(hwnd_, &outer);
            const int dw = want_w - client.right, dh = want_h - client.bottom;
            if (dw == 0 && dh == 0) return;
            SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left + dw, outer.bottom - outer.top + dh,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }

    // A new window's title bar is light; it is told only of a change from what it has.
    void followAppsTheme() {
        const BOOL dark = wantsDarkTitleBar();
        if (dark == darkTitleBar_) return;
        static const auto setAttribute =
            dwmapi<HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD)>("DwmSetWindowAttribute");
        if (!setAttribute) return;
        // DWMWA_USE_IMMERSIVE_DARK_MODE is 20; Windows 10 before 20H1 knew it as 19.
        if (FAILED(setAttribute(hwnd_, 20, &dark, sizeof dark)) && FAILED(setAttribute(hwnd_, 19, &dark, sizeof dark)))
            return;
        darkTitleBar_ = dark;
        // The frame is drawn anew only when it is told to.
        SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }

    void setIcons() {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        const struct {
            WPARAM which;
            int metric;
        } kinds[] = {{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}};
        for (const auto& k : kinds) {
            const int size = GetSystemMetrics(k.metric);
            HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size, size, 0);
            if (!icon) continue;
            icons_.push_back(static_cast<HICON>(icon));
            SendMessageW(hwnd_, WM_SETICON, k.which, reinterpret_cast<LPARAM>(icon));
        }
    }

    Form& form_;
    HWND hwnd_ = nullptr;
    HMENU menu_ = nullptr;
    HACCEL accel_ = nullptr;
    std::vector<HICON> icons_;
    std::vector<MenuItem*> commands_;
    std::map<MenuItem*, HMENU> places_;
    FormInput input_;
    AccessibleBoard board_;
    double scale_ = 1;
    BOOL darkTitleBar_ = FALSE;
    win32::Accessibility access_;
};

void registerClass();
void becomeDpiAware();

class Win32Host : public Host {
public:
    Win32Host() {
        // Accessibility hands its objects to other processes through COM.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        becomeDpiAware();
        registerClass();
    }
    ~Win32Host() override { CoUninitialize(); }

    std::unique_ptr<HostWindow> OpenWindow(Form& form) override {
        // The window hands its accelerators to the loop for as long as it lives.
        struct Opened : FormWindow {
            Opened(Form& form, FormWindow*& slot) : FormWindow(form), slot_(slot) { slot_ = this; }
            ~Opened() override { slot_ = nullptr; }
            FormWindow*& slot_;
        };
        auto opened = std::make_unique<Opened>(form, window);
        if (!opened->Handle()) win::ExitWithoutWindow(App::EXEName());
        return opened;
    }
    int RunLoop() override {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) Dispatch(msg);
        return static_cast<int>(msg.wParam);
    }

    FormWindow* window = nullptr;

    // One message through the accelerators, the keyboard translation and the window.
    void Dispatch(MSG& msg) {
        if (window && window->Accelerators() && TranslateAcceleratorW(window->Handle(), window->Accelerators(), &msg))
            return;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    void DoEvents() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop to see
                return;
            }
            Dispatch(msg);
        }
    }
    void WaitEvents(std::uint32_t ms) override {
        // Sleeps until input arrives or the deadline passes; no spinning.
        MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);  // never above kLongestWait
        DoEvents();
    }
    void MsgBox(const std::string& prompt, int, const std::string& title) override {
        HWND owner = window && IsWindowVisible(window->Handle()) ? window->Handle() : nullptr;
        win32::AlertingMessageBox(owner, Widen(prompt).c_str(), Widen(title).c_str(), MB_OK | MB_ICONINFORMATION);
    }
    Color SysColor(int index) override { return ::GetSysColor(index); }
    void Quit() override { PostQuitMessage(0); }
};

void registerClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FormWindow::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kIconResource));
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
}

// The manifest sets it where Windows reads it (per monitor v2 from Windows 10 1703); the call
// covers a Windows or a loader that does not, and fails harmlessly where it already applies.
void becomeDpiAware() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    if (const auto setContext = user32<SetContext>("SetProcessDpiAwarenessContext")) {
        if (setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return;  // per monitor, v2
    }
    if (!IsProcessDPIAware()) SetProcessDPIAware();
}

}  // namespace

std::unique_ptr<Host> MakeHost(int, char**, const std::string&) { return std::make_unique<Win32Host>(); }

}  // namespace platform
