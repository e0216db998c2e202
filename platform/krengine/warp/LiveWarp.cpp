/*
 * Previews a warp live on the bound surface, so that repeated executes replace one another instead
 * of piling up. begin pins the surface, seed and brush radius; each execute restores what the
 * previous one drew outside the new region and renders again from the back copy. end records the
 * union of all drawn regions for undo, while discard puts the last region back.
 */
#include "LiveWarp.h"

#include "WarpField.h"
#include "WarpRender.h"

#include <algorithm>
#include <cstring>

namespace kre {

namespace {

// Reads the byte behind the bool, because a caller's byte other than 0 or 1 would be undefined
// behaviour if read as a bool.
bool flag(const bool& b)
{
    std::uint8_t v;
    std::memcpy(&v, &b, 1);
    return v != 0;
}

bool anySet(const std::uint8_t* p, std::size_t n)
{
    return std::any_of(p, p + n, [](std::uint8_t v) { return v != 0; });
}

// Copies the back copy over the part of `was` that `now` does not cover.
void restoreOutside(Surface& s, const TkreRect& was, const TkreRect& now)
{
    if (isEmpty(was))
        return;
    const TkreRect in = intersected(was, now);
    if (isEmpty(in)) {
        s.copyBackToFront(was);
        return;
    }
    // Four strips surround the overlap. With was 0,0,10,10 and now 4,4,20,20, above is 0,0,10,4,
    // left is 0,4,4,10, and the other two are empty.
    s.copyBackToFront({was.Left, was.Top, was.Right, in.Top});         // above
    s.copyBackToFront({was.Left, in.Bottom, was.Right, was.Bottom});   // below
    s.copyBackToFront({was.Left, in.Top, in.Left, in.Bottom});         // left
    s.copyBackToFront({in.Right, in.Top, was.Right, in.Bottom});       // right
}

} // namespace

LiveWarp& LiveWarp::get()
{
    static LiveWarp warp;
    return warp;
}

Surface* LiveWarp::openSurface()
{
    if (!open_)
        return nullptr;
    EngineState& e = engine();
    Surface* s = e.find(surfaceId_);
    // The id is looked up afresh, so the stored pointer is compared but not dereferenced if the
    // surface has gone.
    if (!s || s != surface_ || s != e.currentBound())
        return nullptr;
    return s;
}

void LiveWarp::discard()
{
    // A warp begun and never ended leaves nothing behind.
    if (Surface* s = openSurface())
        s->copyBackToFront(last_);
    open_ = false;
    surface_ = nullptr;
    last_ = touched_ = {0, 0, 0, 0};
}

void LiveWarp::begin(structWarpSettings* settings)
{
    discard();
    EngineState& e = engine();
    e.finishOpenEdit();
    // Only the pointer is kept: the settings must outlive the last execute, and edits between
    // executes take effect.
    settings_ = settings;
    Surface* s = e.currentBound();
    if (!settings || !s)
        return;
    open_ = true;
    surface_ = s;
    surfaceId_ = s->id();
    brushRadius_ = std::clamp(e.slot().common.Size, 1, 4000) / 2.0;
    // Fixed until the next begin, so every execute of one warp gets the same seed.
    seed_ = ++warps_ * 0x9E3779B9U;
    // A selection with no byte set counts as none.
    useSelection_ = e.selectionFits(*s) && anySet(e.selection, std::size_t(s->maskStride()) * std::size_t(s->height()));
}

void LiveWarp::execute(int x0, int y0, int x1, int y1)
{
    Surface* s = openSurface();
    if (!s || !settings_)
        return;
    structWarpSettings st;
    std::memcpy(&st, settings_, sizeof st);
    const WarpField field(st, {double(x0), double(y0), double(x1), double(y1)}, brushRadius_, seed_);

    // The previous execute's pixels outside this one's region go back to the
    // input; inside it, every pixel is computed from the input again.
    const TkreRect region = field.valid() ? intersected(field.region(), s->bounds()) : TkreRect{0, 0, 0, 0};
    restoreOutside(*s, last_, region);
    last_ = {0, 0, 0, 0};
    if (isEmpty(region))
        return;

    WarpOptions o;
    o.antialias = flag(st.Antialias);
    o.channel[0] = flag(st.Blue);
    o.channel[1] = flag(st.Green);
    o.channel[2] = flag(st.Red);
    o.capacity = std::clamp(st.Capacity, 0, 100);
    EngineState& e = engine();
    if (useSelection_ && e.selectionFits(*s)) {
        o.selection = e.selection;
        o.selectionStride = s->maskStride();
        o.selectionMode = std::clamp(st.Selection, 0, 2);
    }
    renderWarp(*s, field, region, o);
    last_ = region;
    // Grows over the whole warp, unlike last_, which holds just the region now showing.
    touched_ = united(touched_, region);
    s->addPending(region);
}

void LiveWarp::end()
{
    Surface* s = openSurface();
    if (s) {
        // The record covers the change; the program commits it.
        engine().buildUndoRecord(*s, touched_);
        s->lastStrokeBounds = touched_;
    }
    open_ = false;
    surface_ = nullptr;
    last_ = touched_ = {0, 0, 0, 0};
}

} // namespace kre
