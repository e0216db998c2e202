/*
 * Loads and releases a private copy of an image in the caller's own row layout. A load that is
 * refused or runs out of memory leaves the image empty rather than with its earlier content.
 */
#include "OwnedImage.h"

#include "RectUtil.h"

#include <cstring>
#include <new>

namespace kre {

bool OwnedImage::assign(const std::uint8_t* lastRow, int width, int height, int bytesPerPixel) {
    clear();
    if (!lastRow || width <= 0 || height <= 0 || (bytesPerPixel != 1 && bytesPerPixel != 3)) return false;
    // Refuse sizes whose byte count does not fit comfortably in memory arithmetic.
    if (static_cast<long long>(width) * height > (1LL << 28)) return false;
    // A row of 5 pixels at 3 bytes is 15 bytes and takes 16 here.
    const int stride = paddedStride(width, bytesPerPixel);
    try {
        data_.resize(static_cast<std::size_t>(stride) * height);
    } catch (const std::bad_alloc&) {
        clear();
        return false;
    }
    std::memcpy(data_.data(), lastRow, data_.size());
    width_ = width;
    height_ = height;
    bpp_ = bytesPerPixel;
    stride_ = stride;
    return true;
}

void OwnedImage::clear() {
    data_.clear();
    data_.shrink_to_fit();
    width_ = height_ = bpp_ = stride_ = 0;
}

} // namespace kre
