#pragma once
#include <cstdint>

#include "picture.h"

namespace platform {

// The composed client area turned into device pixels for a screen of `scale` device pixels per
// logical pixel (scale >= 1). `offsetX`, `offsetY` (each in [0, 1)) say how far into device pixel
// (0, 0) the client area's top-left corner falls; the result spans every device pixel the client
// area touches, and the parts of those pixels outside it take `outside`.
//
// Method: area coverage. Each device pixel is the mean of the logical pixels under it, weighted by
// how much of it each one covers. So every logical pixel weighs exactly scale x scale device pixels
// wherever it lies: a one-pixel line keeps one weight along its length and on every side, where
// nearest-neighbour at 1.5 makes it alternately one and two pixels wide. As a logical pixel is
// never smaller than a device pixel, an edge blends into at most one device pixel and everything
// else keeps its colour exactly. At whole factors with no offset this is plain pixel replication.
Bitmap ToDevicePixels(const Bitmap& logical, double scale, double offsetX = 0, double offsetY = 0,
                      std::uint32_t outside = 0xff000000u);

}  // namespace platform
