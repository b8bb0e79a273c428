// A screen reader's side of the game, for the tests: finds the game's window, takes its
// accessible object as any client would, and answers commands read line by line:
//   list       every child as "index<TAB>name<TAB>description<TAB>role<TAB>state", then "."
//   press N    the default action of child N, then "ok" or "failed"
//   action N   the name of child N's default action and its key, as "name<TAB>key"
//   focus      the focused child's index (0 for none)
//   events     what the game told with WinEvents since the last asking, as a reader hears
//              it: "focus|description|state<TAB>child<TAB>description then", then "."
//              An alert is told as "alert<TAB>0<TAB>" and the title of the window it names.
//   box        what a reader finds in the game's open message box: its title, then each
//              control as "role<TAB>name" (line breaks as \r, \n), then "."
// Commands are read on a thread of their own, so that this one can take the WinEvents.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string utf8(BSTR s) {
    if (!s) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    SysFreeString(s);
    return out;
}

VARIANT child(long i) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = i;
    return v;
}

long number(const VARIANT& v) { return v.vt == VT_I4 ? v.lVal : -1; }

constexpr UINT kCommand = WM_APP + 1;  // lParam: a std::string* the reader thread made
std::vector<std::string> told;

// A reader's hook: for each event, the child's description as it is when the event comes.
void CALLBACK onEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG childId, DWORD, DWORD) {
    const char* kind = event == EVENT_OBJECT_FOCUS               ? "focus"
                       : event == EVENT_OBJECT_DESCRIPTIONCHANGE ? "description"
                       : event == EVENT_OBJECT_STATECHANGE       ? "state"
                       : event == EVENT_OBJECT_NAMECHANGE        ? "name"
                                                                 : nullptr;
    if (event == EVENT_SYSTEM_ALERT) {
        wchar_t title[256] = L"";
        GetWindowTextW(hwnd, title, 256);
        told.push_back("alert\t0\t" + utf8(SysAllocString(title)));
        return;
    }
    if (!kind || object != OBJID_CLIENT) return;
    IAccessible* acc = nullptr;
    VARIANT c;
    VariantInit(&c);
    std::string words;
    if (SUCCEEDED(AccessibleObjectFromEvent(hwnd, object, childId, &acc, &c)) && acc) {
        BSTR d = nullptr;
        acc->get_accDescription(c, &d);
        words = utf8(d);
        acc->Release();
    }
    told.push_back(std::string(kind) + "\t" + std::to_string(childId) + "\t" + words);
}

// A name on one line: its line breaks written as \r and \n.
std::string oneLine(std::string s) {
    std::string out;
    for (char c : s) out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// The game's open message box, as a reader walks it: each control of the box is a window,
// its client the accessible object a reader asks.
BOOL CALLBACK describeControl(HWND control, LPARAM) {
    IAccessible* acc = nullptr;
    if (SUCCEEDED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                             reinterpret_cast<void**>(&acc))) && acc) {
        BSTR name = nullptr;
        VARIANT role;
        VariantInit(&role);
        const VARIANT self = child(CHILDID_SELF);
        acc->get_accName(self, &name);
        acc->get_accRole(self, &role);
        std::printf("%ld\t%s\n", number(role), oneLine(utf8(name)).c_str());
        acc->Release();
    }
    return TRUE;
}

void describeBox(DWORD pid) {
    HWND box = nullptr;
    while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(box, &owner);
        if (owner == pid && IsWindowVisible(box)) break;
    }
    if (box) {
        wchar_t title[256] = L"";
        GetWindowTextW(box, title, 256);
        std::printf("%s\n", utf8(SysAllocString(title)).c_str());
        EnumChildWindows(box, describeControl, 0);
    } else {
        std::puts("");
    }
    std::puts(".");
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWND hwnd = nullptr;
    for (int i = 0; i < 200 && !hwnd; ++i) {
        hwnd = FindWindowW(L"PlatformForm", nullptr);
        if (!hwnd) Sleep(50);
    }
    if (!hwnd) {
        std::puts("no game window");
        return 1;
    }
    IAccessible* acc = nullptr;
    const HRESULT hr = AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                  reinterpret_cast<void**>(&acc));
    if (FAILED(hr) || !acc) {
        std::printf("no accessible object: %#lx\n", static_cast<unsigned long>(hr));
        return 1;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_DESCRIPTIONCHANGE, nullptr, onEvent, pid, 0,
                    WINEVENT_OUTOFCONTEXT);
    SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_SYSTEM_ALERT, nullptr, onEvent, pid, 0, WINEVENT_OUTOFCONTEXT);
    const DWORD self = GetCurrentThreadId();
    std::thread([self] {
        std::string in;
        while (std::getline(std::cin, in))
            PostThreadMessageW(self, kCommand, 0, reinterpret_cast<LPARAM>(new std::string(in)));
        PostThreadMessageW(self, kCommand, 0, reinterpret_cast<LPARAM>(new std::string("quit")));
    }).detach();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message != kCommand) {
            DispatchMessageW(&msg);
            continue;
        }
        std::string* got = reinterpret_cast<std::string*>(msg.lParam);
        std::string line = *got;
        delete got;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "list") {
            long count = 0;
            acc->get_accChildCount(&count);
            for (long i = 1; i <= count; ++i) {
                const VARIANT c = child(i);
                BSTR name = nullptr, description = nullptr;
                VARIANT role, state;
                VariantInit(&role);
                VariantInit(&state);
                acc->get_accName(c, &name);
                acc->get_accDescription(c, &description);
                acc->get_accRole(c, &role);
                acc->get_accState(c, &state);
                std::printf("%ld\t%s\t%s\t%ld\t%ld\n", i, utf8(name).c_str(), utf8(description).c_str(), number(role),
                            number(state));
            }
            std::puts(".");
        } else if (line.rfind("press ", 0) == 0) {
            const HRESULT hr = acc->accDoDefaultAction(child(std::stol(line.substr(6))));
            std::puts(SUCCEEDED(hr) ? "ok" : "failed");
        } else if (line.rfind("action ", 0) == 0) {
            const VARIANT c = child(std::stol(line.substr(7)));
            BSTR name = nullptr, key = nullptr;
            acc->get_accDefaultAction(c, &name);
            acc->get_accKeyboardShortcut(c, &key);
            const std::string words = utf8(name);
            std::printf("%s\t%s\n", words.c_str(), utf8(key).c_str());
        } else if (line == "focus") {
            VARIANT f;
            VariantInit(&f);
            acc->get_accFocus(&f);
            std::printf("%ld\n", f.vt == VT_I4 ? f.lVal : 0L);
        } else if (line == "events") {
            for (const std::string& t : told) std::puts(t.c_str());
            told.clear();
            std::puts(".");
        } else if (line == "box") {
            describeBox(pid);
        } else if (line == "quit") {
            break;
        }
        std::fflush(stdout);
    }
    acc->Release();
    CoUninitialize();
    return 0;
}
