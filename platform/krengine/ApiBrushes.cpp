// Entry points: brush slots (records, images, envelopes), clone source,
// palettes, tone curves and colour statistics.
#include "EngineState.h"
#include "multi/MultiStrokes.h"

#include <krengine.h>

#include <algorithm>
#include <cmath>

using namespace kre;

using Lock = std::lock_guard<std::recursive_mutex>;

// ---- Brushes --------------------------------------------------------------

extern "C" bool kreSelectBrush(int slot, int* type) {
    Lock lock(engineMutex());
    // A slot out of range changes nothing, and *type is not written either.
    if (slot < 0 || slot >= kSlotCount) return false;
    engine().currentSlot = slot;
    if (type) *type = engine().slot().type();
    return true;
}

extern "C" void kreSetBrush(int type) {
    Lock lock(engineMutex());
    engine().slot().setType(type);
}

extern "C" void kreUpdateBrush(void) {
    Lock lock(engineMutex());
    engine().slot().refreshReadOnlyFields();
    // The callback runs with the engine lock held. The mutex is recursive, so the callback can
    // call entry points again on the same thread without blocking itself.
    if (auto& f = brushUpdater()) f();
}

extern "C" TkreBrushCommon* kreGetBrushCommon(void) {
    Lock lock(engineMutex());
    // The caller receives the address of the slot's own record, not a copy, so the read-only
    // fields are brought up to date before it is handed out.
    engine().slot().refreshReadOnlyFields();
    return &engine().slot().common;
}

extern "C" void* kreGetBrushSpecific(void) {
    Lock lock(engineMutex());
    engine().slot().refreshReadOnlyFields();
    return engine().slot().specific();
}

extern "C" void kreSetSizeEnvelope(const char16_t* text) {
    Lock lock(engineMutex());
    engine().slot().sizeEnvelope = parseEnvelope(text);
}

extern "C" int kreGetSizeEnvelopePeak(const int* multiIndex) {
    Lock lock(engineMutex());
    EngineState& e = engine();
    // Null asks for the current slot; otherwise the index is one of the multi strokes and is first
    // translated into a slot number.
    const int slot = multiIndex ? MultiStrokes::get().slotOf(*multiIndex) : e.currentSlot;
    if (slot < 0 || slot >= int(e.slots.size())) return 100;
    const std::vector<int>& table = e.slots[std::size_t(slot)].sizeEnvelope;
    // A table of 20, 80, 60 gives 80. An empty one must be caught first, since max_element would
    // then return the end iterator, which cannot be read; it answers 100, as a slot out of range
    // does.
    return table.empty() ? 100 : *std::max_element(table.begin(), table.end());
}

extern "C" void kreSetCapacityEnvelope(const char16_t* text) {
    Lock lock(engineMutex());
    engine().slot().capacityEnvelope = parseEnvelope(text);
}

namespace {
// Replaces an image only when the new one is usable: a bad hand-over keeps
// what the slot had.
void replaceImage(OwnedImage& target, const std::uint8_t* pixels, int width, int height, int bpp) {
    OwnedImage image;
    if (image.assign(pixels, width, height, bpp)) target = std::move(image);
}
} // namespace

extern "C" void kreSetTexture(std::uint8_t* pixels, int width, int height, int /*align*/) {
    Lock lock(engineMutex());
    replaceImage(engine().slot().texture, pixels, width, height, 3);
}

extern "C" void kreDeleteTexture(void) {
    Lock lock(engineMutex());
    engine().slot().texture.clear();
}

extern "C" void kreSetBackgroundTile(std::uint8_t* pixels, int width, int height, int /*align*/) {
    Lock lock(engineMutex());
    replaceImage(engine().slot().tile, pixels, width, height, 1);
}

extern "C" void kreDeleteBackgroundTile(void) {
    Lock lock(engineMutex());
    engine().slot().tile.clear();
}

extern "C" void kreSetPolyTexture(std::uint8_t* pixels, int width, int height, int /*align*/) {
    Lock lock(engineMutex());
    replaceImage(engine().slot().polyTexture, pixels, width, height, 3);
}

extern "C" void kreDeletePolyTexture(void) {
    Lock lock(engineMutex());
    engine().slot().polyTexture.clear();
}

extern "C" void kreSetStamp(std::uint8_t* pixels, int width, int height, int /*align*/, int /*own*/) {
    Lock lock(engineMutex());
    replaceImage(engine().slot().stampImage, pixels, width, height, 1);
    // Comes after the image change, so that the fields are worked out from the stamp now in place,
    // even when a bad hand-over kept the former one.
    engine().slot().refreshReadOnlyFields();
}

extern "C" void kreClearStamp(void) {
    Lock lock(engineMutex());
    engine().slot().stampImage.clear();
    engine().slot().refreshReadOnlyFields();
}

extern "C" void kreAddPumpImage(std::uint8_t* pixels, int width, int height, int /*align*/, int /*own*/) {
    Lock lock(engineMutex());
    OwnedImage frame;
    // A refused frame takes no index: after a good, a bad and another good frame, the last one is
    // number 1.
    if (!frame.assign(pixels, width, height, 1)) return;
    engine().slot().pumpFrames.push_back(std::move(frame));
    engine().slot().refreshReadOnlyFields();
}

extern "C" void kreClearPump(void) {
    Lock lock(engineMutex());
    engine().slot().pumpFrames.clear();
    // The selection holds indexes into pumpFrames, so it has to go with them; left behind, it
    // would name frames that are gone.
    engine().slot().pumpSelection.clear();
    engine().slot().refreshReadOnlyFields();
}

extern "C" void kreDeselectPump(void) {
    Lock lock(engineMutex());
    engine().slot().pumpSelection.clear();
}

extern "C" void kreSelectPumpImage(int index) {
    Lock lock(engineMutex());
    BrushSlot& slot = engine().slot();
    if (index < 0 || static_cast<std::size_t>(index) >= slot.pumpFrames.size()) return;
    // Keeps the selection ascending and without duplicates: adding 2 to 0, 4 inserts it before the
    // 4, and adding 4 again changes nothing.
    auto it = std::lower_bound(slot.pumpSelection.begin(), slot.pumpSelection.end(), index);
    if (it == slot.pumpSelection.end() || *it != index) slot.pumpSelection.insert(it, index);
}

extern "C" void kreSetCloneImage(std::uint8_t* pixels, int width, int height, int /*align*/, int /*own*/) {
    Lock lock(engineMutex());
    OwnedImage image;
    // A refused image keeps the former clone source and leaves the generation as it was.
    if (!image.assign(pixels, width, height, 3)) return;
    engine().clone = std::move(image);
    // Goes up with each new image or position, so code that remembers an earlier number can tell
    // that the clone source has changed.
    ++engine().cloneGeneration;
}

extern "C" void kreSetClonePosition(int x, int y) {
    Lock lock(engineMutex());
    engine().clonePosition = {x, y};
    ++engine().cloneGeneration;
}

// ---- Palettes and curves --------------------------------------------------

extern "C" void kreSetShortPalette(const TkreColor* colours, int count) {
    Lock lock(engineMutex());
    if (!colours || count <= 0) return;
    count = std::min(count, kShortPaletteMax);
    EngineState& e = engine();
    // Clears the entries past count, which would otherwise keep colours of a longer palette set
    // before.
    e.shortPalette.fill(0);
    // Only the low three bytes are kept: 0x02FF8040 is stored as 0xFF8040.
    for (int i = 0; i < count; ++i) e.shortPalette[static_cast<std::size_t>(i)] = colours[i] & 0xFFFFFF;
    e.shortPaletteCount = count;
}

extern "C" void kreSetPalette3C(TkreColor c0, TkreColor c1, TkreColor c2) {
    Lock lock(engineMutex());
    paletteFrom3(engine().slot().palette, c0, c1, c2);
}

extern "C" void kreSetPaletteFromShortPal(const TkreColor* colours, int count) {
    Lock lock(engineMutex());
    // Colours past kShortPaletteMax are ignored. The result goes into the slot's palette; the
    // engine-wide shortPalette is not touched.
    paletteFromList(engine().slot().palette, colours, std::min(count, kShortPaletteMax));
}

extern "C" void kreSetPalette255C(const TkreColor* palette) {
    Lock lock(engineMutex());
    if (!palette) return;
    auto& p = engine().slot().palette;
    // No count is passed, so the caller's array must hold at least as many entries as the slot's
    // palette.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = palette[i] & 0xFFFFFF;
}

extern "C" void kreGetPalette(TkreColor* out) {
    Lock lock(engineMutex());
    if (!out) return;
    const auto& p = engine().slot().palette;
    // Writes the whole palette, so out needs room for all its entries.
    std::copy(p.begin(), p.end(), out);
}

extern "C" void kreSetColorCurve(std::uint8_t** tables) {
    Lock lock(engineMutex());
    // Only the pointer is stored, so the program must keep the tables alive while the engine can
    // use them. Null replaces the former pointer too.
    engine().colorCurves = tables;
}

extern "C" void kreCollectCCD(int surfaceId, const TkreRect* rect, int isSource, int flag) {
    Lock lock(engineMutex());
    EngineState& e = engine();
    Surface* s = e.find(surfaceId);
    if (!s || !s->bound()) return;
    const TkreRect r = s->clip(rect);
    if (isEmpty(r)) return;
    // The selection counts only when flag is 1 and it fits this surface; otherwise each pixel in
    // the rectangle has weight 1.
    const bool weighted = flag == 1 && e.selectionFits(*s);
    const int selStride = paddedStride(s->width(), 1);
    double sum[3] = {0, 0, 0};
    double sumSq[3] = {0, 0, 0};
    double weight = 0;
    // y counts from the top, while the selection is stored bottom row first: at a height of 100, y
    // = 0 reads selection row 99.
    for (int y = r.Top; y < r.Bottom; ++y) {
        const std::uint8_t* row = s->frontRow(y);
        const std::uint8_t* sel =
            weighted ? e.selection + static_cast<std::size_t>(s->height() - 1 - y) * selStride : nullptr;
        for (int x = r.Left; x < r.Right; ++x) {
            // Partly selected pixels count in part: a selection value of 51 gives a weight of 0.2.
            const double w = sel ? sel[x] / 255.0 : 1.0;
            if (w <= 0) continue;
            for (int c = 0; c < 3; ++c) {
                const double v = row[x * 3 + c];
                sum[c] += w * v;
                sumSq[c] += w * v * v;
            }
            weight += w;
        }
    }
    // Nothing in the rectangle was selected. Returning here avoids a division by zero and keeps
    // the statistics collected before.
    if (weight <= 0) return;
    EngineState::ColorStats stats;
    stats.valid = true;
    for (int c = 0; c < 3; ++c) {
        stats.mean[c] = sum[c] / weight;
        // The deviation is the root of the mean square less the squared mean: values 10 and 30
        // with equal weight give a mean of 20 and the root of 500 - 400, which is 10. For a flat
        // colour, rounding can make the difference slightly negative, and max keeps the root from
        // becoming NaN.
        stats.deviation[c] = std::sqrt(std::max(0.0, sumSq[c] / weight - stats.mean[c] * stats.mean[c]));
    }
    (isSource ? e.sourceStats : e.referenceStats) = stats;
}
