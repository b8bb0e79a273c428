#pragma once
// libpulse, the sound server's own client library (PipeWire's Pulse server speaks the same), is
// loaded by the sound worker on first use: the game starts and plays without it.

#include <pulse/pulseaudio.h>
#include <pulse/thread-mainloop.h>

namespace platform::pulse {

// clang-format off
#define KAVELO_PULSE_FUNCTIONS(X)                                                                    \
    X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_free) X(pa_threaded_mainloop_start)           \
    X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_lock) X(pa_threaded_mainloop_unlock)         \
    X(pa_threaded_mainloop_wait) X(pa_threaded_mainloop_signal) X(pa_threaded_mainloop_get_api)      \
    X(pa_proplist_new) X(pa_proplist_sets) X(pa_proplist_free)                                       \
    X(pa_context_new_with_proplist) X(pa_context_set_state_callback) X(pa_context_connect)           \
    X(pa_context_get_state) X(pa_context_disconnect) X(pa_context_unref)                             \
    X(pa_stream_new_with_proplist) X(pa_stream_set_state_callback) X(pa_stream_set_write_callback)   \
    X(pa_stream_connect_playback) X(pa_stream_get_state) X(pa_stream_get_buffer_attr)                \
    X(pa_stream_begin_write) X(pa_stream_write) X(pa_stream_cork) X(pa_stream_disconnect)            \
    X(pa_stream_unref) X(pa_operation_unref)
// clang-format on

struct Api {
#define KAVELO_PULSE_POINTER(name) decltype(&::name) name = nullptr;
    KAVELO_PULSE_FUNCTIONS(KAVELO_PULSE_POINTER)
#undef KAVELO_PULSE_POINTER
};

// Filled by Load; every pointer is null until then.
extern Api api;

// Worker thread only. The library stays loaded for the rest of the run.
bool Load();

}  // namespace platform::pulse
