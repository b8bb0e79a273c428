// Started by the tests as "the game": writes its argument count and its whole command
// line into "started" beside itself, so a test sees exactly how it was started.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char**) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 2;
    std::wstring dir(self, n);
    dir.erase(dir.rfind(L'\\') + 1);
    FILE* out = _wfopen((dir + L"started.tmp").c_str(), L"wb");
    if (!out) return 3;
    const wchar_t* command = GetCommandLineW();
    char utf8[4096];
    const int len = WideCharToMultiByte(CP_UTF8, 0, command, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::fprintf(out, "args=%d command=%s\n", argc - 1, len > 0 ? utf8 : "?");
    std::fclose(out);
    // Whole or not at all, for a reader that polls.
    return MoveFileW((dir + L"started.tmp").c_str(), (dir + L"started").c_str()) ? 0 : 4;
}
