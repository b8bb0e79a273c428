// The sound worker and its policy: which output to open, when to rest it, when to try again.

#include "core/sound.h"
#include "sdl_api.h"
#include "sound_clip.h"
#include "sound_output.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
namespace {

using namespace sound;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxPending = 16;
constexpr std::size_t kMaxVoices = 16;
constexpr std::size_t kMaxCached = 64;
constexpr auto kRetryDelay = std::chrono::seconds(5);
// Rests the output this soon after the last sound has gone out, or after a warm-up that no sound
// followed: a server's stream corks, an SDL device closes (reopening it costs about a millisecond).
constexpr auto kLinger = std::chrono::milliseconds(150);
// The sound server starts a stream at once by rewriting what it has already mixed ahead, and the
// first few milliseconds it cannot take back are lost: a click's loudest. So the first sound after
// an output opens or resumes waits one buffer.
constexpr std::size_t kLeadIn = std::size_t{512} * kChannels;
constexpr auto kWarmHold = std::chrono::seconds(1);  // a button held down before its click
constexpr auto kShutdownWait = std::chrono::milliseconds(1000);

// Which output spoke last, so that after a loss only that one is tried again.
enum class Kind { kNone, kPulse, kSdl };

// A player who named an SDL driver gets it; SDL's own name for the server's is "pulseaudio".
bool ServerWanted() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0' || std::strcmp(driver, "pulseaudio") == 0;
}

class Service final : public Source {
public:
    Service() { voices_.reserve(kMaxVoices); }

    void Name(const std::string& name, const std::string& icon) {
        std::lock_guard lock(mu_);
        names_ = Names{name, icon};
    }

    void Play(const std::string& path) {
        std::lock_guard lock(mu_);
        if (pending_.size() >= kMaxPending) pending_.pop_front();
        pending_.push_back(path);
        WakeWorker();
    }

    void WarmUp() {
        std::lock_guard lock(mu_);
        warm_ = true;
        WakeWorker();
    }

    void Prepare() {
        std::lock_guard lock(mu_);
        prepare_ = true;
        WakeWorker();
    }

    void Shutdown() {
        std::unique_lock lock(mu_);
        if (stopping_) return;
        stopping_ = true;
        pending_.clear();
        if (!started_) return;
        wake_.notify_one();
        // An output stuck in open or close must not hold up the exit.
        const bool done = finished_.wait_for(lock, kShutdownWait, [this] { return finishedFlag_; });
        lock.unlock();
        if (done) {
            worker_.join();
        } else {
            worker_.detach();
        }
    }

    // The output's thread, under its lock.
    void Fill(float* out, std::size_t samples) override {
        if (MixVoices(voices_, out, samples)) lastHeard_ = Clock::now();
    }

private:
    // Under mu_.
    void WakeWorker() {
        if (stopping_) {
            pending_.clear();
            return;
        }
        if (!started_) {
            started_ = true;
            try {
                worker_ = std::thread(&Service::Run, this);
            } catch (...) {
                stopping_ = true;
                pending_.clear();
                return;
            }
            // A game that just exits still releases the output cleanly.
            std::atexit(ShutdownSound);
        }
        wake_.notify_one();
    }

    void Run() {
        std::unique_lock lock(mu_);
        for (;;) {
            const auto due = [this] { return stopping_ || warm_ || prepare_ || !pending_.empty(); };
            if (!playing_) {
                wake_.wait(lock, due);
            } else if (!wake_.wait_until(lock, restAt_, due)) {
                lock.unlock();
                if (Silent()) Rest();
                lock.lock();
                continue;
            }
            if (stopping_) break;
            const bool warm = std::exchange(warm_, false);
            const bool prepare = std::exchange(prepare_, false);
            std::deque<std::string> batch;
            batch.swap(pending_);
            lock.unlock();
            try {
                if (prepare && !warm && batch.empty()) {
                    EnsureOutput(true);
                } else {
                    Serve(batch, warm);
                }
            } catch (...) {
                // Out of memory while decoding: that sound is lost, nothing else.
            }
            lock.lock();
        }
        lock.unlock();
        // The one way out: whatever ends the game, the output closes here.
        output_.reset();
        if (sdl::api.SDL_TLSCleanup) sdl::api.SDL_TLSCleanup();  // SDL frees its per-thread state only on its own threads
        lock.lock();
        finishedFlag_ = true;
        finished_.notify_all();
    }

    // Whether the output may rest now; if not, restAt_ moves on to when it may.
    bool Silent() {
        if (output_->Lost()) return true;
        output_->Lock();
        const bool sounding = !voices_.empty();
        const Clock::time_point heard = lastHeard_;
        output_->Unlock();
        const auto now = Clock::now();
        // An output that stalls still holds its voices: they get another full wait.
        restAt_ = sounding ? now + kLinger : std::max(restAt_, heard + kLinger);
        return now >= restAt_;
    }

    void Rest() {
        playing_ = false;
        if (output_->Lost() || !output_->Rest()) Close();
    }

    void Close() {
        output_.reset();  // its thread no longer runs: the voices are the worker's alone
        voices_.clear();
        playing_ = false;
    }

    void Serve(const std::deque<std::string>& batch, bool warm) {
        if (!EnsureOutput()) return;
        if (warm && playing_) restAt_ = std::max(restAt_, Clock::now() + kWarmHold);
        std::vector<ClipPtr> clips;
        for (const std::string& path : batch) {
            if (ClipPtr clip = Load(path)) clips.push_back(std::move(clip));
        }
        if (clips.empty()) return;
        const std::size_t leadIn = playing_ && !fresh_ ? 0 : kLeadIn;
        fresh_ = false;
        // Calls that arrived together start together.
        output_->Lock();
        for (ClipPtr& clip : clips) {
            if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());
            voices_.push_back(Voice{std::move(clip), 0, leadIn});
        }
        if (!playing_) output_->Resume();
        output_->Unlock();
        playing_ = true;
        restAt_ = Clock::now() + kLinger;  // the click has come: no need to hold for it
    }

    // serverOnly: only a stream that rests at no cost, and a failure is no news.
    bool EnsureOutput(bool serverOnly = false) {
        Kind retry = Kind::kNone;
        if (output_) {
            if (!output_->Lost()) return true;
            Close();  // lost: unplugged, or the sound server went away
            retry = kind_;
        }
        if (lastFailure_ && Clock::now() - *lastFailure_ < kRetryDelay) return false;
        Names names;
        {
            std::lock_guard lock(mu_);
            names = names_;
        }
        // Straight after a loss only the output that just worked is tried: a server that went away
        // has mostly not come back yet, and trying every SDL driver costs some 10 ms of CPU.
        if (retry != Kind::kSdl && ServerWanted()) {
            if ((output_ = OpenPulse(*this, names))) {
                kind_ = Kind::kPulse;
                playing_ = false;  // corked until the first sound
                fresh_ = true;
                return true;
            }
        }
        if (serverOnly) return false;
        // SDL only where it plays: the game's own click is decoded without it (ReadClip).
        if (retry != Kind::kPulse && sdl::Load()) {
            std::string driver = retry == Kind::kSdl ? sdlDriver_ : std::string();
            if ((output_ = OpenSdl(*this, names, driver))) {
                kind_ = Kind::kSdl;
                sdlDriver_ = driver;
                playing_ = true;  // an SDL device plays from the moment it opens
                fresh_ = true;
                restAt_ = Clock::now() + kLinger;
                return true;
            }
        }
        lastFailure_ = Clock::now();
        return false;
    }

    ClipPtr Load(const std::string& path) {
        if (auto it = cache_.find(path); it != cache_.end()) return it->second;
        ClipPtr clip = ReadClip(path);
        if (clip && cache_.size() < kMaxCached) cache_.emplace(path, clip);
        return clip;
    }

    std::mutex mu_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<std::string> pending_;
    Names names_;
    bool warm_ = false;
    bool prepare_ = false;
    bool started_ = false;
    bool stopping_ = false;
    bool finishedFlag_ = false;
    std::thread worker_;

    // Worker thread only.
    std::unique_ptr<Output> output_;
    Kind kind_ = Kind::kNone;
    bool playing_ = false;  // the output pulls from the voices, and rests at restAt_
    bool fresh_ = false;    // nothing played since the output opened
    std::string sdlDriver_;  // the SDL driver that opened last
    std::optional<Clock::time_point> lastFailure_;
    Clock::time_point restAt_;
    std::unordered_map<std::string, ClipPtr> cache_;

    // Shared with the output's thread, under its lock.
    std::vector<Voice> voices_;
    Clock::time_point lastHeard_;  // when the mixer last had something to play
};

// Never destroyed: a worker detached at shutdown may still be using it.
Service& TheService() {
    static Service* const service = new Service;
    return *service;
}

}  // namespace

void PlaySound(const std::string& path) {
    try {
        TheService().Play(path);
    } catch (...) {
    }
}

void NameSound(const std::string& name, const std::string& icon) {
    try {
        TheService().Name(name, icon);
    } catch (...) {
    }
}

void WarmUpSound() {
    try {
        TheService().WarmUp();
    } catch (...) {
    }
}

void PrepareSound() {
    try {
        TheService().Prepare();
    } catch (...) {
    }
}

void ShutdownSound() {
    try {
        TheService().Shutdown();
    } catch (...) {
    }
}

}  // namespace platform
