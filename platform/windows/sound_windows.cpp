#include "core/sound.h"
#include "windows/wide.h"

#include <windows.h>
#include <mmsystem.h>
// Ours is platform::PlaySound; the system's is called by its wide name below.
#undef PlaySound

namespace platform {

namespace {
// Anything larger is no click; winmm would read all of it before the call returns.
constexpr ULONGLONG kMaxFileBytes = ULONGLONG{16} << 20;
}  // namespace

void PlaySound(const std::string& path) {
    // The wide call: an install path the ANSI code page cannot spell still sounds.
    const std::wstring file = win::Widen(path);
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &info)) return;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return;
    const ULONGLONG size = (ULONGLONG{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > kMaxFileBytes) return;
    // No default sound in its place: a bad file costs only the click.
    ::PlaySoundW(file.c_str(), nullptr, SND_ASYNC | SND_FILENAME | SND_NODEFAULT);
}

// winmm names the sound after the executable itself.
void NameSound(const std::string&, const std::string&) {}

// winmm opens its device itself on the first sound.
void WarmUpSound() {}
void PrepareSound() {}

void ShutdownSound() { ::PlaySoundW(nullptr, nullptr, 0); }

}  // namespace platform
