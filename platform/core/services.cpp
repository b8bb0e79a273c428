#include "core/services.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <random>
#include <thread>

#include "core/form.h"
#include "core/os.h"
#include "core/sound.h"

namespace platform {

// ---- Backend ----

void Backend::WaitEvents(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(ms, 50)));
}

void Backend::PlaySound(const std::string& path) { platform::PlaySound(path); }

void Backend::MsgBox(const std::string&, int, const std::string&) {}

Color Backend::SysColor(int index) {
    switch (index) {
        case 16: return RGB(128, 128, 128);
        case 18: return RGB(0, 0, 0);
        case 20: return RGB(255, 255, 255);
        default: return RGB(192, 192, 192);
    }
}

namespace {
Backend defaultBackend;
Backend* backend = &defaultBackend;
std::vector<Form*> loadedForms;
int handlerDepth = 0;
int openBoxes = 0;
bool quitPending = false;

// Told where the world can look, as a repaint would show it: a state that lives only
// between two statements of a handler is never announced.
void refreshAccessible() {
    for (Form* f : std::vector<Form*>(loadedForms)) f->RefreshAccessible();
}

void quitIfDone() {
    if (quitPending && handlerDepth == 0) {
        quitPending = false;
        backend->Quit();
    }
}
}  // namespace

void SetBackend(Backend* b) { backend = b ? b : &defaultBackend; }
Backend& CurrentBackend() { return *backend; }

void DoEvents() {
    EventScope scope;  // a form unloaded inside must not end the program under the caller
    refreshAccessible();
    backend->DoEvents();
}

void StartSound(const std::string& path) { backend->PlaySound(path); }

void WaitEvents(std::uint32_t ms) {
    EventScope scope;
    refreshAccessible();
    backend->WaitEvents(std::min(ms, kLongestWait));
}

void MsgBox(const std::string& prompt, int style, const std::string& title) {
    if (loadedForms.empty()) return;  // nothing left to be modal over: the program is ending
    EventScope scope;
    ++openBoxes;
    refreshAccessible();
    backend->MsgBox(prompt, style, title);
    --openBoxes;
    refreshAccessible();
}

bool BoxOpen() { return openBoxes > 0; }

EventScope::EventScope() { ++handlerDepth; }
EventScope::~EventScope() {
    if (handlerDepth == 1) refreshAccessible();
    --handlerDepth;
    quitIfDone();
}
int EventScope::Depth() { return handlerDepth; }

std::vector<Form*> Forms() { return loadedForms; }

void Load(Form& form) {
    if (form.loaded_) return;
    form.loaded_ = true;
    loadedForms.push_back(&form);
    if (form.onLoad) {
        EventScope scope;
        form.onLoad();
    }
}

void FormDestroyed(Form& form) {
    loadedForms.erase(std::remove(loadedForms.begin(), loadedForms.end(), &form), loadedForms.end());
}

void Unload(Form& form) {
    if (!form.loaded_) return;
    form.loaded_ = false;
    FormDestroyed(form);
    if (form.observer_) form.observer_->Hide();
    if (loadedForms.empty()) {
        quitPending = true;
        quitIfDone();
    }
}

// ---- App ----

namespace {
std::string exePath;
std::string appTitle;
bool titleSet = false;
bool exeKnown = false;

const std::string& executable() {
    if (!exeKnown) {
        exePath = os::ExecutablePath();
        exeKnown = true;
    }
    return exePath;
}
}  // namespace

namespace App {
void SetExecutable(const std::string& realPath) {
    exePath = realPath;
    exeKnown = true;
}
void SetTitle(const std::string& title) {
    appTitle = title;
    titleSet = true;
    NameSound(title, EXEName());  // the desktop entry and its icon bear the executable's name
}
std::string ExeFile() { return executable(); }
std::string Path() {
    const std::string& exe = executable();
    const char sep = os::PathSeparator();
    const auto slash = exe.rfind(sep);
    if (slash == std::string::npos) return {};
    // A root keeps its separator: "/" here, "C:\" on a drive.
    const bool root = slash == 0 || (sep == '\\' && slash == 2 && exe[1] == ':');
    return exe.substr(0, root ? slash + 1 : slash);
}
std::string EXEName() {
    const std::string& exe = executable();
    std::string name = exe.substr(exe.rfind(os::PathSeparator()) + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}
std::string Title() { return titleSet ? appTitle : EXEName(); }
}  // namespace App

long Shell(const std::string& path, int) {
    if (path.empty() || path.find('\0') != std::string::npos) return 0;
    return os::Spawn(path);
}

// ---- Time of day and random numbers ----

namespace {
std::function<float()> rndSource;
std::function<float()> timerSource;
std::uint64_t rngState = [] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ 0x9e3779b97f4a7c15ull;
}();

std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}
}  // namespace

void SetRndSource(std::function<float()> source) { rndSource = std::move(source); }
void SetTimerSource(std::function<float()> source) { timerSource = std::move(source); }

float Timer() {
    if (timerSource) return timerSource();
    return static_cast<float>(os::SecondsSinceMidnight());
}

void Randomize(float seed) {
    // Mixed into the running state, never replacing it, so equal seeds do not repeat draws.
    rngState = splitmix(rngState ^ splitmix(std::bit_cast<std::uint32_t>(seed)));
}

float Rnd() {
    if (rndSource) return rndSource();
    rngState = splitmix(rngState);
    return static_cast<float>(rngState >> 40) * (1.0f / 16777216.0f);  // 24 bits: exact, below 1
}

}  // namespace platform
