#pragma once
#include <QMargins>
#include <optional>

class QWidget;

namespace platform {

// On X11, the frame the window manager will put around a top-level window not yet shown, in
// device pixels: asked for with _NET_REQUEST_FRAME_EXTENTS. Nothing elsewhere, or when the window
// manager does not answer.
std::optional<QMargins> ExpectedFrame(QWidget& window);

}  // namespace platform
