// A screen reader's side of the game, for the tests: finds the game's window, takes its
// accessible object as any client would, and answers commands read line by line:
//   list       every child as "index<TAB>name<TAB>description<TAB>role<TAB>state", then "."
//   press N    the default action of child N, then "ok" or "failed"
//   focus      the focused child's index (0 for none)
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <iostream>
#include <string>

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
    std::string line;
    while (std::getline(std::cin, line)) {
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
                std::printf("%ld\t%s\t%s\t%ld\t%ld\n", i, utf8(name).c_str(), utf8(description).c_str(),
                            number(role), number(state));
            }
            std::puts(".");
        } else if (line.rfind("press ", 0) == 0) {
            const HRESULT hr = acc->accDoDefaultAction(child(std::stol(line.substr(6))));
            std::puts(SUCCEEDED(hr) ? "ok" : "failed");
        } else if (line == "focus") {
            VARIANT f;
            VariantInit(&f);
            acc->get_accFocus(&f);
            std::printf("%ld\n", f.vt == VT_I4 ? f.lVal : 0L);
        } else if (line == "quit") {
            break;
        }
        std::fflush(stdout);
    }
    acc->Release();
    CoUninitialize();
    return 0;
}
