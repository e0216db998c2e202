/*
 * Collects the pixels that a run of strokes painted over, in tiles of 64 by 64, and turns them
 * into a single undo record. After each stroke keepOriginals uses the record that stroke left to
 * rebuild the earlier pixels of tiles not seen before. Closing copies the tiles into a record over
 * the united region and, with commit off, into the back copy too. Tiles and region outlive close,
 * which is what lets a later open join them.
 */
#include "EditGroup.h"

#include <algorithm>
#include <cstring>

namespace kre {

void EditGroup::open(Surface& s, bool join)
{
    // Pointer and id must both match and the engine must still resolve the id to this surface;
    // otherwise tiles kept from another surface would pass as originals. After drop the pointer is
    // null, so a join starts a new group.
    if (join && surface_ == &s && surfaceId_ == s.id() && engine().find(surfaceId_) == &s) {
        open_ = true;
        return;
    }
    drop();
    open_ = true;
    surface_ = &s;
    surfaceId_ = s.id();
}

// A mismatch only yields null: the group stays open, and paint does nothing until the surface is
// current again.
Surface* EditGroup::surface()
{
    if (!open_)
        return nullptr;
    EngineState& e = engine();
    Surface* s = e.find(surfaceId_);
    if (!s || s != surface_ || s != e.currentBound())
        return nullptr;
    return s;
}

void EditGroup::drop()
{
    open_ = false;
    surface_ = nullptr;
    touched_ = {0, 0, 0, 0};
    tiles_.clear();
}

TkreRect EditGroup::tileRect(const Surface& s, long key) const
{
    // Rounded up so a partial last column gets its own tile. With width 150 there are 3 across, so
    // key 5 is column 2, row 1, and its right edge is cut from 192 to 150.
    const int tilesAcross = (s.width() + kTile - 1) / kTile;
    const int tx = int(key % tilesAcross), ty = int(key / tilesAcross);
    return intersected({tx * kTile, ty * kTile, (tx + 1) * kTile, (ty + 1) * kTile}, s.bounds());
}

void EditGroup::keepOriginals(Surface& s)
{
    // The stroke's record holds its region as it was before the stroke; a
    // tile seen for the first time is the back copy with that region put back.
    const structUndoData* rec = engine().undo.data();
    const TkreRect r = intersected(rec->Region, s.bounds());
    if (isEmpty(r) || !rec->Pixels || rec->PixelsSize < width(r) * height(r) * 3)
        return;
    const bool alpha = s.hasAlpha() && rec->Alpha && rec->AlphaSize >= width(r) * height(r);
    touched_ = united(touched_, r);
    const int tilesAcross = (s.width() + kTile - 1) / kTile;
    // Right and Bottom are exclusive, hence the minus one: a region ending at 128 stops in tile 1.
    for (int ty = r.Top / kTile; ty <= (r.Bottom - 1) / kTile; ++ty)
        for (int tx = r.Left / kTile; tx <= (r.Right - 1) / kTile; ++tx) {
            const long key = long(ty) * tilesAcross + tx;
            // A known tile must stay as it is, because this record already contains the group's
            // earlier strokes.
            if (tiles_.count(key))
                continue;
            const TkreRect t = tileRect(s, key);
            Tile& tile = tiles_[key];
            const int tw = width(t);
            tile.pixels.resize(size_t(tw) * size_t(height(t)) * 3);
            if (s.hasAlpha())
                tile.alpha.resize(size_t(tw) * size_t(height(t)));
            s.readBack(t, tile.pixels.data(), s.hasAlpha() ? tile.alpha.data() : nullptr);
            const TkreRect in = intersected(t, r);
            for (int y = in.Top; y < in.Bottom; ++y) {
                // Both buffers are packed from their own corner, so the offsets differ: in a tile
                // 64 wide, row 2 and column 6 start at byte (2 * 64 + 6) * 3 = 402.
                std::memcpy(&tile.pixels[(size_t(y - t.Top) * tw + (in.Left - t.Left)) * 3],
                            rec->Pixels + (size_t(y - r.Top) * width(r) + (in.Left - r.Left)) * 3, size_t(width(in)) * 3);
                if (alpha)
                    std::memcpy(&tile.alpha[size_t(y - t.Top) * tw + (in.Left - t.Left)],
                                rec->Alpha + size_t(y - r.Top) * width(r) + (in.Left - r.Left), size_t(width(in)));
            }
        }
}

void EditGroup::close()
{
    // Fetched before open_ is cleared, since surface() returns null for a closed group.
    Surface* s = surface();
    open_ = false;
    if (!s)
        return;
    EngineState& e = engine();
    const TkreRect u = intersected(touched_, s->bounds());
    e.buildUndoRecord(*s, u);
    s->lastStrokeBounds = u;
    if (isEmpty(u))
        return;
    structUndoData* rec = e.undo.data();
    const bool commit = byteFlag(e.render().CommitAfterApply);
    TkreRect written{0, 0, 0, 0};
    bool alphaWritten = false;
    for (const auto& [key, tile] : tiles_) {
        const TkreRect t = tileRect(*s, key);
        const int tw = width(t);
        const TkreRect in = intersected(t, u);
        for (int y = in.Top; y < in.Bottom; ++y) {
            const std::uint8_t* src = &tile.pixels[(size_t(y - t.Top) * tw + (in.Left - t.Left)) * 3];
            if (rec->Pixels && rec->PixelsSize >= width(u) * height(u) * 3)
                std::memcpy(rec->Pixels + (size_t(y - u.Top) * width(u) + (in.Left - u.Left)) * 3, src, size_t(width(in)) * 3);
            if (!tile.alpha.empty() && rec->Alpha && rec->AlphaSize >= width(u) * height(u))
                std::memcpy(rec->Alpha + size_t(y - u.Top) * width(u) + (in.Left - u.Left),
                            &tile.alpha[size_t(y - t.Top) * tw + (in.Left - t.Left)], size_t(width(in)));
        }
        if (!commit) {
            // No commit asked for: the back copy gets its pixels back, the
            // painted ones stay pending in the front.
            for (int y = t.Top; y < t.Bottom; ++y) {
                std::memcpy(s->backRowFilled(y) + 3 * t.Left, &tile.pixels[size_t(y - t.Top) * tw * 3], size_t(tw) * 3);
                if (!tile.alpha.empty())
                    std::memcpy(s->backAlphaRowFilled(y) + t.Left, &tile.alpha[size_t(y - t.Top) * tw], size_t(tw));
            }
            // Whole tiles were written, so the reported area can be larger than u.
            written = united(written, t);
            alphaWritten = alphaWritten || !tile.alpha.empty();
        }
    }
    if (!commit) {
        // The surface is told where its back copy was written, so bands
        // that hold one value again go back to held.
        s->restored(written, alphaWritten);
        s->addPending(u);
    }
}

} // namespace kre
