#pragma once
// An image the engine copied from the program (texture, tile, stamp, pump
// frame, clone source, nozzle). It keeps the program's layout: rows bottom-up,
// padded to 4 bytes, so bytes() is the address of the last scan line.
#include <cstdint>
#include <vector>

namespace kre {

class OwnedImage {
public:
    OwnedImage() = default;

    // Copies width x height pixels of bytesPerPixel (1 or 3) from a buffer
    // given as its last-row address with 4-byte rows. False (and empty) on a
    // null buffer, a non-positive size or when memory runs out.
    bool assign(const std::uint8_t* lastRow, int width, int height, int bytesPerPixel);
    void clear();

    bool empty() const { return width_ <= 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerPixel() const { return bpp_; }
    int stride() const { return stride_; }
    const std::uint8_t* bytes() const { return data_.data(); }
    std::uint8_t* bytes() { return data_.data(); }

    // Pixel (x, y), y from the top; the caller keeps x, y inside the image.
    const std::uint8_t* at(int x, int y) const {
        return data_.data() + static_cast<std::size_t>(height_ - 1 - y) * stride_ + static_cast<std::size_t>(x) * bpp_;
    }

private:
    std::vector<std::uint8_t> data_;
    int width_ = 0;
    int height_ = 0;
    int bpp_ = 0;
    int stride_ = 0;
};

} // namespace kre
