#pragma once
// Helpers for the unit tests on Windows: wait for a started process, read what the
// spawn probe recorded.
#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>

namespace wintest {

// The exit code of the process, or -1 if it cannot be watched or takes over 20 s.
inline int WaitForProcess(long pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(h, 20000) != WAIT_OBJECT_0 || !GetExitCodeProcess(h, &code)) code = static_cast<DWORD>(-1);
    CloseHandle(h);
    return static_cast<int>(code);
}

// The line spawn_probe wrote beside itself, waited for up to 20 s.
inline std::string ReadProbe(const std::filesystem::path& dir) {
    const auto file = dir / "started";
    for (int i = 0; i < 2000 && !std::filesystem::exists(file); ++i) Sleep(10);
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace wintest
