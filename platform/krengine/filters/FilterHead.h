#pragma once
// The fields the filter records start with (TkreFilterIppParams,
// TkreCompoundIppParams), each clamped to its range: the border rule (0
// replicate, 1 mirror, 2 both), the channel switches (blue, green, red), the
// radii (1 to 20) and the kernel sizes (2 to 30).
#include "StoredImage.h"

#include <algorithm>

namespace kre {

class FilterHead {
public:
    // The channel switches as stored: blue, green, red.
    bool channel(int c) const { return channels_[c]; }

protected:
    template <class Record>
    explicit FilterHead(const Record& r)
        : border_(std::clamp(r.Border, 0, 2)),
          channels_{byteFlag(r.ChannelBlue), byteFlag(r.ChannelGreen), byteFlag(r.ChannelRed)},
          radiusX_(std::clamp(r.RadiusX, 1, 20)),
          radiusY_(std::clamp(r.RadiusY, 1, 20)),
          kernelX_(std::clamp(r.KernelX, 2, 30)),
          kernelY_(std::clamp(r.KernelY, 2, 30))
    {
    }

    int border_;
    bool channels_[3];
    int radiusX_, radiusY_, kernelX_, kernelY_;
};

} // namespace kre
