// The desktop's side of a theme switch, for the tests: sets Windows' apps theme as its
// Settings page does, and tells every window, as Windows does:
//   theme_probe dark|light
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "dark") != 0 && std::strcmp(argv[1], "light") != 0)) {
        std::fprintf(stderr, "usage: theme_probe dark|light\n");
        return 2;
    }
    const DWORD light = std::strcmp(argv[1], "light") == 0;
    if (RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", REG_DWORD, &light, sizeof light) != ERROR_SUCCESS) {
        std::fprintf(stderr, "theme_probe: the setting could not be written\n");
        return 1;
    }
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
                        SMTO_ABORTIFHUNG, 5000, &result);
    return 0;
}
