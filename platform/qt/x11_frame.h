#pragma once
#include <QMargins>
#include <cstdint>
#include <optional>

class QWidget;
struct xcb_connection_t;

namespace platform {

// On X11, the frame the window manager will put around a top-level window not yet shown, in
// device pixels: asked for with _NET_REQUEST_FRAME_EXTENTS once the window's size hints are
// final (the frame depends on them), and read when needed, so that the start goes on while the
// window manager works it out. Nothing elsewhere, or when the window manager does not answer.
class FrameRequest {
public:
    explicit FrameRequest(QWidget& window);
    std::optional<QMargins> Answer();

private:
    xcb_connection_t* c_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t extents_ = 0;  // the property the answer comes in; 0: no answer will come
};

}  // namespace platform
