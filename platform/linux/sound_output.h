#pragma once
// Where the mixed voices go: a stream on the sound server's own API where one answers, SDL's
// device elsewhere. Both pull from the worker's mixer on a thread of their own.

#include <cstddef>
#include <memory>
#include <string>

namespace platform::sound {

// The worker's mixer, called on the output's thread with the output locked.
class Source {
public:
    virtual void Fill(float* out, std::size_t samples) = 0;

protected:
    ~Source() = default;
};

// What the desktop's mixer shows of the stream.
struct Names {
    std::string application;  // the game's name
    std::string icon;         // the icon its desktop entry names
};

class Output {
public:
    virtual ~Output() = default;  // closes, and stops calling the source
    // Held while the voices change, so the source sees them whole.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // The server or device went away; the output plays nothing more.
    virtual bool Lost() = 0;
    // A sound comes after silence: start pulling from the source now.
    virtual void Resume() = 0;
    // Silence from here on. False: the output cannot rest cheaply and is to be closed.
    virtual bool Rest() = 0;
};

// Null where no server answers or the client library is missing; autospawns nothing.
std::unique_ptr<Output> OpenPulse(Source& source, const Names& names);

// Null where no device opens. driver: the only SDL driver to try, or empty for SDL's own choice;
// on success it holds the one that opened.
std::unique_ptr<Output> OpenSdl(Source& source, const Names& names, std::string& driver);

}  // namespace platform::sound
