#include "UndoRecord.h"

#include <cstring>
#include <new>

namespace kre {

void UndoRecord::reset() {
    record_ = structUndoData{};
    pixels_.clear();
    alpha_.clear();
}

bool UndoRecord::allocate(const TkreRect& region, bool withAlpha) {
    const std::size_t w = static_cast<std::size_t>(width(region));
    const std::size_t h = static_cast<std::size_t>(height(region));
    // The record's size fields are 32-bit.
    if (w * h * 3 > 0x7FFFFFFFu) return false;
    try {
        // resize keeps the capacity, so a record of the same size costs no new pages.
        pixels_.resize(w * h * 3);
        alpha_.resize(withAlpha ? w * h : 0);
    } catch (const std::bad_alloc&) {
        reset();
        return false;
    }
    record_ = structUndoData{};
    record_.Pixels = pixels_.empty() ? nullptr : pixels_.data();
    record_.PixelsSize = static_cast<std::int32_t>(pixels_.size());
    record_.RowBytes = static_cast<std::int32_t>(w * 3);
    record_.Region = region;
    record_.Alpha = alpha_.empty() ? nullptr : alpha_.data();
    record_.AlphaSize = static_cast<std::int32_t>(alpha_.size());
    return true;
}

bool UndoRecord::captureFromBack(Surface& s, const TkreRect& region, bool wholeSurface) {
    const TkreRect r = isEmpty(region) ? TkreRect{0, 0, 0, 0} : region;
    if (!allocate(r, s.hasAlpha() && !isEmpty(r))) return false;
    record_.SizeChanged = wholeSurface;
    const std::size_t rowBytes = static_cast<std::size_t>(width(r)) * 3;
    for (int y = r.Top; y < r.Bottom; ++y) {
        std::memcpy(pixels_.data() + static_cast<std::size_t>(y - r.Top) * rowBytes, s.backRow(y) + r.Left * 3,
                    rowBytes);
    }
    if (!alpha_.empty()) {
        const std::size_t aBytes = static_cast<std::size_t>(width(r));
        for (int y = r.Top; y < r.Bottom; ++y) {
            std::memcpy(alpha_.data() + static_cast<std::size_t>(y - r.Top) * aBytes, s.backAlphaRow(y) + r.Left,
                        aBytes);
        }
    }
    return true;
}

bool UndoRecord::restoreInto(Surface& s, const structUndoData& src) {
    const TkreRect region = src.Region;
    if (isEmpty(region)) {
        reset();
        record_.Region = region;
        return true;
    }
    const long long w = static_cast<long long>(region.Right) - region.Left;
    const long long h = static_cast<long long>(region.Bottom) - region.Top;
    // Each side first, so the product cannot overflow; the record's sizes are 32-bit.
    if (w > 0x7FFFFFFFLL || h > 0x7FFFFFFFLL || w * h * 3 > 0x7FFFFFFFLL) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
    // The record's pixels must hold the whole region, packed.
    if (!src.Pixels || src.PixelsSize < w * h * 3) return false;
    if (src.RowBytes != 0 && src.RowBytes != static_cast<std::int32_t>(rowBytes)) return false;
    const bool srcAlpha = src.Alpha && src.AlphaSize >= w * h;
    const bool writeAlpha = srcAlpha && s.hasAlpha();

    // Handing back the record this object holds: work from a copy of it.
    if ((src.Pixels && src.Pixels == pixels_.data()) || (src.Alpha && src.Alpha == alpha_.data())) {
        std::vector<std::uint8_t> pixels(pixels_);
        std::vector<std::uint8_t> alpha(alpha_);
        structUndoData copy = src;
        copy.Pixels = pixels.empty() ? nullptr : pixels.data();
        copy.Alpha = alpha.empty() ? nullptr : alpha.data();
        return restoreInto(s, copy);
    }
    if (!allocate(region, s.hasAlpha())) return false;
    record_.SizeChanged = src.SizeChanged;

    const TkreRect c = intersected(region, s.bounds());
    if (width(c) < w || height(c) < h) {
        // Parts outside the surface have nothing to replace.
        std::memset(pixels_.data(), 0, pixels_.size());
        if (!alpha_.empty()) std::memset(alpha_.data(), 0, alpha_.size());
    }
    // Front and back take the record; the front's bytes come here first.
    s.restore(region, src.Pixels, writeAlpha ? src.Alpha : nullptr, pixels_.data(),
              alpha_.empty() ? nullptr : alpha_.data());
    return true;
}

bool UndoRecord::exchange(Surface& s, structUndoData& rec) {
    const TkreRect region = rec.Region;
    if (isEmpty(region) || !sameRect(intersected(region, s.bounds()), region)) return false;
    const long long w = static_cast<long long>(region.Right) - region.Left;
    const long long h = static_cast<long long>(region.Bottom) - region.Top;
    if (w * h * 3 > 0x7FFFFFFFLL) return false;
    if (!rec.Pixels || rec.PixelsSize < w * h * 3) return false;
    if (rec.RowBytes != 0 && rec.RowBytes != static_cast<std::int32_t>(w * 3)) return false;
    if (s.hasAlpha() && (!rec.Alpha || rec.AlphaSize < w * h)) return false;
    std::uint8_t* alpha = s.hasAlpha() ? rec.Alpha : nullptr;
    s.restore(region, rec.Pixels, alpha, rec.Pixels, alpha);
    return true;
}

} // namespace kre
