/*
 * Answers the program's questions to Windows: where its executable lies, how to start another
 * program, what time it is and which languages the user reads. Callers deal in UTF-8, which Widen
 * and Narrow turn into UTF-16 and back around the wide system calls. ExecutablePath, Spawn and
 * PreferredLanguages report failure as an empty string, 0 or an empty list.
 */
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <vector>

#include "core/os.h"
#include "windows/wide.h"

namespace platform {

namespace win {

// Called without a buffer, the system only returns the length needed; the second call fills it.
// The input length is passed, so n counts no terminator: the two bytes of "é" give 1.
std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace win

namespace os {

namespace {
std::wstring moduleFileName() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A full buffer means a cut-off name, so only a smaller n proves the path whole. Sizes
        // double from 260 up to 33,280, the last one tried.
        if (n < buf.size()) return std::wstring(buf.data(), n);
        if (buf.size() >= 32768) return {};
        buf.resize(buf.size() * 2);
    }
}

// The file behind any links, as a plain drive or share path.
std::wstring finalPath(const std::wstring& path) {
    // Access 0 is enough to ask for a name, and the backup flag lets a directory be opened too.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;
    std::wstring out(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0 || n >= out.size()) return path;
    out.resize(n);
    // Tested before the shorter prefix, which would match as well. \\?\UNC\srv\share keeps
    // \srv\share and gains one backslash: \\srv\share.
    if (out.starts_with(L"\\\\?\\UNC\\")) return L"\\" + out.substr(7);
    if (out.starts_with(L"\\\\?\\")) return out.substr(4);
    return out;
}
}  // namespace

std::string ExecutablePath() {
    const std::wstring path = moduleFileName();
    return path.empty() ? std::string{} : win::Narrow(finalPath(path));
}

char PathSeparator() { return '\\'; }

long Spawn(const std::string& path) {
    const std::wstring app = win::Widen(path);
    // The quoted path is the whole command line: no shell, no arguments. No file name
    // on Windows can hold a quote, so the quoting cannot be broken out of.
    std::wstring command = L"\"" + app + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    // The system may write into the command line, hence the mutable buffer. Closing both handles
    // leaves the new process running.
    if (!CreateProcessW(app.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(pi.dwProcessId);
}

// Local time, dropping back to 0 at midnight: 01:02:03.500 gives 3723.5.
double SecondsSinceMidnight() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return t.wHour * 3600 + t.wMinute * 60 + t.wSecond + t.wMilliseconds / 1000.0;
}

// Milliseconds since Windows started, wrapping to 0 after about 49.7 days.
std::uint32_t TickCount() { return ::GetTickCount(); }

std::vector<std::string> PreferredLanguages() {
    // The user's display languages, "de-DE" and the like, named here as POSIX does: "de_DE".
    std::vector<std::string> out;
    auto add = [&](const std::wstring& name) {
        std::string s = win::Narrow(name);
        for (char& c : s) c = c == '-' ? '_' : c;
        if (!s.empty()) out.push_back(s);
    };
    ULONG count = 0, size = 0;
    // The first call asks for the size, the second for the names, each ended by a null and the
    // list by an empty name.
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
        std::vector<wchar_t> list(size);
        if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &size))
            for (const wchar_t* p = list.data(); *p; p += wcslen(p) + 1) add(p);
    }
    if (out.empty()) {
        wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
        if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) > 0)
            add(name);
    }
    return out;
}

}  // namespace os
}  // namespace platform
