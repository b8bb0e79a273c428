#pragma once
#include <cstdint>

#include "core/picture.h"

namespace platform {

// Where a client area lands on the device pixel grid, in device pixels; any of it may be
// fractional (a window 331 pixels wide holds a 265-pixel area at 1.25 only as 331, not 331.25).
struct DeviceArea {
    double left = 0, top = 0, width = 0, height = 0;
};

// The composed client area turned into device pixels: the result spans every device pixel the
// area touches, from (floor(left), floor(top)), and the parts of those pixels outside the area
// take `outside`. Each device pixel must be no larger than a logical one (a factor of at least 1).
//
// Method: area coverage. Each device pixel is the mean of the logical pixels under it, weighted by
// how much of it each one covers. So every logical pixel weighs the same number of device pixels
// wherever it lies: a one-pixel line keeps one weight along its length and on every side, where
// nearest-neighbour at 1.5 makes it alternately one and two pixels wide. As a logical pixel is
// never smaller than a device pixel, an edge blends into at most one device pixel and everything
// else keeps its colour exactly. At whole factors on whole pixels this is plain replication.
Bitmap ToDevicePixels(const Bitmap& logical, const DeviceArea& area, std::uint32_t outside = 0xff000000u);

// The same for an area at `scale` device pixels per logical pixel, its corner `offsetX`, `offsetY`
// into device pixel (0, 0).
Bitmap ToDevicePixels(const Bitmap& logical, double scale, double offsetX = 0, double offsetY = 0,
                      std::uint32_t outside = 0xff000000u);

}  // namespace platform
