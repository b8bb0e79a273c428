#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/vb.h"

namespace platform {

class Form;

// What the desktop host provides. The default one runs without a window system.
class Backend {
public:
    virtual ~Backend() = default;
    // Runs all pending input and paint events, then returns.
    virtual void DoEvents() {}
    // Runs pending events; with none pending, sleeps until the next one or until ms have passed.
    // Never asked for more than kLongestWait.
    virtual void WaitEvents(std::uint32_t ms);
    // Modal box; returns when dismissed.
    virtual void MsgBox(const std::string& prompt, int style, const std::string& title);
    // Desktop colour by classic index (15 face, 16 shadow, 18 text on the face, 20 highlight).
    virtual Color SysColor(int index);
    // Starts a wave file playing and returns at once.
    virtual void PlaySound(const std::string& path);
    // Ends the event loop; called once the last form is unloaded and no handler runs.
    virtual void Quit() {}
};
void SetBackend(Backend* backend);  // null restores the default
Backend& CurrentBackend();

// The longest one wait of the host's: a desktop's timer may take no more (Qt's counts in an int,
// and Windows reads all ones as "forever"); a caller that wants longer waits again.
constexpr std::uint32_t kLongestWait = 60000;

void DoEvents();
void StartSound(const std::string& path);
void WaitEvents(std::uint32_t ms);
constexpr int vbInformation = 64;
void MsgBox(const std::string& prompt, int style, const std::string& title);
// Whether a modal box is open: the forms under it take no input.
bool BoxOpen();

// Marks a running event handler; unloading the last form ends the program
// only when the outermost handler has returned.
class EventScope {
public:
    EventScope();
    ~EventScope();
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;
    static int Depth();
};

// Loaded forms, in the order they were loaded.
std::vector<Form*> Forms();
// Adds the form to Forms and raises its load event.
void Load(Form& form);
// Hides the form at once and takes it out of Forms.
void Unload(Form& form);
// A form that goes away while loaded leaves Forms without ending anything.
void FormDestroyed(Form& form);

namespace App {
std::string Path();     // directory of the real executable, no trailing "/" unless root
std::string EXEName();  // file name without extension
std::string Title();    // as the program set it; until then the executable's name
std::string ExeFile();  // full path of the real executable
// Where the program runs from; set once at start (tests point it elsewhere).
void SetExecutable(const std::string& realPath);
// The program names itself: the title also names its sound to the system's mixer.
void SetTitle(const std::string& title);
}  // namespace App

// Starts a program without a shell: the path is the whole command. No arguments.
// Returns the new process id, or 0 when it could not be started.
long Shell(const std::string& path, int windowStyle);

// Seconds since local midnight.
float Timer();
// Mixes the seed into the generator's running state.
void Randomize(float seed);
// Next draw, 0 <= r < 1.
float Rnd();
// Tests script the draws and the clock; an empty function restores the real one.
void SetRndSource(std::function<float()> source);
void SetTimerSource(std::function<float()> source);

}  // namespace platform
