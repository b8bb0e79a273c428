#include "pulse_api.h"
#include "sound_clip.h"
#include "sound_output.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform::sound {
namespace {

using pulse::api;

constexpr std::size_t kFrameBytes = kChannels * sizeof(float);
constexpr std::uint32_t kTargetBytes = 512 * kFrameBytes;  // ~12 ms: a click must follow the mouse

// One stream for the game's whole life, so the desktop's mixer lists it and what the player sets
// there holds. Corked, it costs nothing: the server asks for no data and no thread wakes.
class PulseOutput final : public Output {
public:
    explicit PulseOutput(Source& source) : source_(source) {}

    ~PulseOutput() override {
        if (loop_ == nullptr) return;
        api.pa_threaded_mainloop_lock(loop_);
        if (stream_ != nullptr) {
            api.pa_stream_set_write_callback(stream_, nullptr, nullptr);
            api.pa_stream_disconnect(stream_);
            api.pa_stream_unref(stream_);
        }
        if (context_ != nullptr) {
            api.pa_context_disconnect(context_);
            api.pa_context_unref(context_);
        }
        api.pa_threaded_mainloop_unlock(loop_);
        api.pa_threaded_mainloop_stop(loop_);
        api.pa_threaded_mainloop_free(loop_);
    }

    bool Open(const Names& names) {
        loop_ = api.pa_threaded_mainloop_new();
        if (loop_ == nullptr || api.pa_threaded_mainloop_start(loop_) < 0) return false;
        api.pa_threaded_mainloop_lock(loop_);
        const bool ok = Connect(names) && Play();
        api.pa_threaded_mainloop_unlock(loop_);
        return ok;
    }

    void Lock() override { api.pa_threaded_mainloop_lock(loop_); }
    void Unlock() override { api.pa_threaded_mainloop_unlock(loop_); }

    bool Lost() override {
        Lock();
        const bool lost = api.pa_context_get_state(context_) != PA_CONTEXT_READY ||
                          api.pa_stream_get_state(stream_) != PA_STREAM_READY;
        Unlock();
        return lost;
    }

    // Locked by the caller. What the stream holds from its silence is replaced from the point the
    // server reads next, so the sound starts with the next sample it plays.
    void Resume() override {
        std::size_t bytes = kTargetBytes;
        if (const pa_buffer_attr* attr = api.pa_stream_get_buffer_attr(stream_)) {
            bytes = std::max<std::size_t>(bytes, attr->tlength);
        }
        Write(bytes, PA_SEEK_RELATIVE_ON_READ);
        Cork(false);
    }

    bool Rest() override {
        Lock();
        Cork(true);
        Unlock();
        return true;
    }

private:
    static void Signal(void* self) { api.pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->loop_, 0); }

    bool Connect(const Names& names) {
        pa_proplist* props = api.pa_proplist_new();
        if (props == nullptr) return false;
        if (!names.application.empty()) api.pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, names.application.c_str());
        if (!names.icon.empty()) {
            api.pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, names.icon.c_str());
            api.pa_proplist_sets(props, PA_PROP_APPLICATION_ID, names.icon.c_str());
        }
        context_ = api.pa_context_new_with_proplist(api.pa_threaded_mainloop_get_api(loop_),
                                                    names.application.empty() ? nullptr : names.application.c_str(),
                                                    props);
        api.pa_proplist_free(props);
        if (context_ == nullptr) return false;
        api.pa_context_set_state_callback(context_, [](pa_context*, void* self) { Signal(self); }, this);
        // Where no server runs, none is started for a click.
        if (api.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        for (;;) {
            const pa_context_state_t state = api.pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            api.pa_threaded_mainloop_wait(loop_);
        }
    }

    bool Play() {
        pa_proplist* props = api.pa_proplist_new();
        if (props == nullptr) return false;
        api.pa_proplist_sets(props, PA_PROP_MEDIA_NAME, "Click");
        // "game", not "event": the desktop keeps one volume for all its event sounds, and a player
        // who turns the game down must not silence the desktop's alerts with it.
        api.pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "game");
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, kChannels};
        stream_ = api.pa_stream_new_with_proplist(context_, "Click", &spec, nullptr, props);
        api.pa_proplist_free(props);
        if (stream_ == nullptr) return false;
        api.pa_stream_set_state_callback(stream_, [](pa_stream*, void* self) { Signal(self); }, this);
        api.pa_stream_set_write_callback(
            stream_, [](pa_stream*, std::size_t bytes, void* self) {
                static_cast<PulseOutput*>(self)->Write(bytes, PA_SEEK_RELATIVE);
            },
            this);
        const std::uint32_t server = static_cast<std::uint32_t>(-1);  // the server's choice
        pa_buffer_attr attr{server, kTargetBytes, server, server, server};
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        if (api.pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) return false;
        for (;;) {
            const pa_stream_state_t state = api.pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) return true;
            if (!PA_STREAM_IS_GOOD(state)) return false;
            api.pa_threaded_mainloop_wait(loop_);
        }
    }

    void Cork(bool cork) {
        if (pa_operation* op = api.pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr)) api.pa_operation_unref(op);
    }

    void Write(std::size_t bytes, pa_seek_mode_t seek) {
        bytes -= bytes % kFrameBytes;
        if (bytes == 0) return;
        scratch_.resize(bytes / sizeof(float));
        source_.Fill(scratch_.data(), scratch_.size());
        api.pa_stream_write(stream_, scratch_.data(), bytes, nullptr, 0, seek);
    }

    Source& source_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::vector<float> scratch_;  // the stream's thread only
};

}  // namespace

std::unique_ptr<Output> OpenPulse(Source& source, const Names& names) {
    if (!pulse::Load()) return nullptr;
    auto out = std::make_unique<PulseOutput>(source);
    if (!out->Open(names)) return nullptr;
    return out;
}

}  // namespace platform::sound
