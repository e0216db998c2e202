/*
 * Lays cells of a grid image along a path, blending them straight into the bound surface's front
 * pixels. A stroke begins by freezing the nozzle settings and clipping planes, so later changes to
 * the settings leave it alone; segments are then walked at the set spacing, and the dabs on them
 * take a cell in turn and are composited. Hand input does this over several calls, a figure in
 * one. The last position, the dab counter, the random state and the touched area carry over
 * between segments, and closing the stroke turns the touched area into one edit.
 */
#include "multi/NozzleStroke.h"

#include "StrokeSession.h"
#include "multi/ByteFlags.h"
#include "paint/GreyImage.h"
#include "paint/PixelIndex.h"

#include <algorithm>
#include <cmath>

namespace kre {

namespace {

// Bounds the loop that steps over unseen dabs in walkTo; a longer skipped run leaves the cell
// sequence where it was.
constexpr long kMaxDabsPerSegment = 200000;

} // namespace

NozzleStroke& NozzleStroke::get()
{
    static NozzleStroke nozzle;
    return nozzle;
}

bool NozzleStroke::setImage(const std::uint8_t* pixels, const std::uint8_t* alpha, int width, int height)
{
    // The old planes go first, and a failed copy clears both, so colour and alpha are held
    // together or not at all.
    clearImage();
    if (!pixels || !alpha || width <= 0 || height <= 0)
        return false;
    if (!colour_.assign(pixels, width, height, 3) || !alpha_.assign(alpha, width, height, 1)) {
        clearImage();
        return false;
    }
    return true;
}

void NozzleStroke::clearImage()
{
    colour_.clear();
    alpha_.clear();
}

Surface* NozzleStroke::openSurface()
{
    if (!open_)
        return nullptr;
    EngineState& e = engine();
    // The id must still lead to the same object and that object must still be bound. Comparing the
    // stored pointer without following it copes with a surface that has gone since the last move.
    Surface* s = e.find(surfaceId_);
    return s && s == surface_ && s == e.currentBound() ? s : nullptr;
}

// Leaves open_ false on each early return, so a refused stroke takes no moves. The values are
// copied out of the block and clamped here, and the rest of the stroke reads these copies.
bool NozzleStroke::start(Surface& s)
{
    EngineState& e = engine();
    const TkreNozzleParams& p = e.nozzle();
    open_ = false;
    if (colour_.empty())
        return false;
    style_ = p.PaintingStyle;
    spacing_.setStep(std::clamp(p.Step, 1, 400));
    capacity_ = std::clamp(p.Capacity, 0, 100);
    rows_ = p.Rows;
    columns_ = p.Columns;
    index_ = p.CellIndex;
    cellWidth_ = std::isfinite(p.CellWidth) ? double(p.CellWidth) : 0.0;
    cellHeight_ = std::isfinite(p.CellHeight) ? double(p.CellHeight) : 0.0;
    // No cells, or cells of no size: nothing to lay.
    if (rows_ < 1 || columns_ < 1 || cellWidth_ < 1.0 || cellHeight_ < 1.0 || capacity_ == 0)
        return false;
    // More rows than the image has pixel rows could not give each row a pixel of its own, so the
    // grid and the cell size are held to the image.
    rows_ = std::min(rows_, colour_.height());
    columns_ = std::min(columns_, colour_.width());
    cellWidth_ = std::min(cellWidth_, double(colour_.width()));
    cellHeight_ = std::min(cellHeight_, double(colour_.height()));
    const long count = long(rows_) * columns_;
    // Wraps into 0..count-1 for negative numbers too: with 12 cells, -1 becomes 11 and 14 becomes
    // 2.
    index_ = int(((long(index_) % count) + count) % count);
    dabs_ = 0;
    // The stroke number changes the seed, so strokes of style 0 don't repeat the same run of
    // cells.
    random_ = 0x9E3779B97F4A7C15ULL * ++strokes_ + 1;
    changed_ = false;
    touched_ = {0, 0, 0, 0};

    const TkreRenderParams& render = e.render();
    selection_ = byteFlag(render.SelClipping) && e.selectionFits(s) ? e.selection : nullptr;
    contour_.reset();
    if (byteFlag(render.ContourClippingOn) && s.contour) {
        const int stride = s.maskStride();
        // The plane is stored bottom row first. Starting at its last stored row with a negative
        // stride hands it over from the top down.
        contour_ = std::make_unique<ContourClip>(s.contour + long(s.height() - 1) * stride, -long(stride), s.width(),
                                                 s.height(), render.ContourClipping, render.ContourClippingRadius);
    }
    open_ = true;
    surface_ = &s;
    surfaceId_ = s.id();
    return true;
}

// Advances dabs_ even for styles that don't read it. With 12 cells and CellIndex 10, style 1 gives
// 10, 11, 0, 1 and so on.
NozzleStroke::Cell NozzleStroke::nextCell()
{
    const long count = long(rows_) * columns_;
    long k = index_;
    if (style_ == 0) {
        random_ ^= random_ << 13;
        random_ ^= random_ >> 7;
        random_ ^= random_ << 17;
        k = long(random_ % std::uint64_t(count));
    } else if (style_ == 1) {
        k = (index_ + dabs_) % count;
    }
    ++dabs_;
    const int row = int(k / columns_), column = int(k % columns_);
    Cell c;
    // Both edges are rounded from the same product, so neighbours meet without gap or overlap: at
    // a width of 10.5, column 0 covers 0 to 10 and column 1 covers 11 to 20. A cell lying past the
    // image gets a size of zero or less, which stamp refuses.
    c.x = int(std::lround(column * cellWidth_));
    c.y = int(std::lround(row * cellHeight_));
    c.width = std::min(int(std::lround((column + 1) * cellWidth_)), colour_.width()) - c.x;
    c.height = std::min(int(std::lround((row + 1) * cellHeight_)), colour_.height()) - c.y;
    return c;
}

void NozzleStroke::stamp(Surface& s, double cx, double cy)
{
    // Taken before any test, so a cell that turns out empty or off the surface still uses up its
    // turn.
    const Cell cell = nextCell();
    if (cell.width <= 0 || cell.height <= 0)
        return;
    // Clamped while still floating point: a cell far beyond int must not wrap onto the surface.
    const int left = roundIndex(cx - cell.width / 2.0), top = roundIndex(cy - cell.height / 2.0);
    // Loops run over this visible part, while left and top stay unclipped so that they still map a
    // surface pixel to its cell pixel.
    const TkreRect area = intersected({left, top, left + cell.width, top + cell.height}, s.bounds());
    if (isEmpty(area))
        return;

    // Weights of the cell's pixels: the alpha at the capacity, then what holds paint back.
    GreyImage weight;
    weight.width = cell.width;
    weight.height = cell.height;
    weight.pixels.resize(size_t(cell.width) * size_t(cell.height));
    for (int j = 0; j < cell.height; ++j)
        for (int i = 0; i < cell.width; ++i)
            weight.row(j)[i] = static_cast<std::uint8_t>((*alpha_.at(cell.x + i, cell.y + j) * capacity_ + 50) / 100);
    if (contour_)
        contour_->apply(weight, left, top, roundIndex(cx), roundIndex(cy));
    const StencilImage& st = s.stencil;
    const bool stencil = st.active && st.pixels && st.width > 0 && st.height > 0;
    const int maskStride = s.maskStride();
    const int stencilStride = paddedStride(std::max(st.width, 1), 1);

    bool any = false;
    for (int y = area.Top; y < area.Bottom; ++y) {
        std::uint8_t* out = s.frontRow(y);
        std::uint8_t* outAlpha = s.hasAlpha() ? s.frontAlphaRow(y) : nullptr;
        // Selection rows run bottom-up, so surface row y is stored row height - 1 - y.
        const std::uint8_t* sel = selection_ ? selection_ + size_t(s.height() - 1 - y) * maskStride : nullptr;
        for (int x = area.Left; x < area.Right; ++x) {
            int a = weight.row(y - top)[x - left];
            if (a == 0)
                continue;
            if (sel)
                a = a * sel[x] / 255;
            if (stencil && x >= st.x && x < st.x + st.width && y >= st.y && y < st.y + st.height)
                a = a * (255 - st.pixels[size_t(st.height - 1 - (y - st.y)) * stencilStride + (x - st.x)]) / 255;
            if (a == 0)
                continue;
            const std::uint8_t* c = colour_.at(cell.x + (x - left), cell.y + (y - top));
            std::uint8_t* p = out + 3 * x;
            for (int ch = 0; ch < 3; ++ch) {
                // Division truncates towards zero, so 127 is added with the sign of t to round
                // both directions alike. From 100 towards 200 at weight 128, t is 12800 and the
                // pixel becomes 150; from 200 towards 100 it becomes 150 as well.
                const int t = (c[ch] - p[ch]) * a;
                const std::uint8_t v = static_cast<std::uint8_t>(p[ch] + (t + (t >= 0 ? 127 : -127)) / 255);
                changed_ |= v != p[ch];
                p[ch] = v;
            }
            // Coverage is raised to the weight but not summed, so overlapping cells don't build up
            // alpha.
            if (outAlpha && outAlpha[x] < a) {
                outAlpha[x] = static_cast<std::uint8_t>(a);
                changed_ = true;
            }
            any = true;
        }
    }
    if (any) {
        touched_ = united(touched_, area);
        s.addPending(area);
    }
}

void NozzleStroke::walkTo(Surface& s, double x, double y)
{
    const double dx = x - lastX_, dy = y - lastY_;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Written as a negated test so that a NaN length is refused too; the last position then stays
    // as it was.
    if (!(len > 0.0) || !std::isfinite(len))
        return;
    // Cells are laid only along the stretch of the segment within a cell's reach of the
    // surface. The dabs before and after it are stepped over, each taking its cell in turn
    // as if laid; where there are too many to count (far beyond any layer), the path moves
    // on without taking cells.
    const double reach = std::max(cellWidth_, cellHeight_) + 2.0;
    const double box[4] = {-reach, -reach, s.width() + reach, s.height() + reach};
    double from = 0.0, to = 1.0;
    // Narrows from and to, fractions of the segment, to the part inside the box; from ends up
    // above to when nothing of it is inside, and the segment is then passed without stamping.
    PathWalker::clip(lastX_, lastY_, dx, dy, box, from, to);
    from *= len;
    to *= len;
    const auto skip = [&](double, double n) {
        if (n <= double(kMaxDabsPerSegment))
            for (long i = 0; i < long(n); ++i)
                nextCell();
    };
    if (from <= to)
        spacing_.walk(len, from, to, [&](double t) { stamp(s, lastX_ + dx * t / len, lastY_ + dy * t / len); }, skip);
    else
        spacing_.pass(len, skip);
    lastX_ = x;
    lastY_ = y;
}

// Closes the stroke before committing. If no pixel was reached, an undo record with an empty area
// is still built; otherwise the touched area is committed, and the result tells whether a value
// really changed.
bool NozzleStroke::finish(Surface& s)
{
    open_ = false;
    surface_ = nullptr;
    if (isEmpty(touched_)) {
        engine().buildUndoRecord(s, {0, 0, 0, 0});
        return false;
    }
    engine().finishEdit(s, touched_);
    return changed_;
}

bool NozzleStroke::handDown(int x, int y)
{
    EngineState& e = engine();
    // The session's open stroke and then this one's are ended before start overwrites the stroke
    // state and the new surface is taken.
    StrokeSession::get().finishOpenStroke();
    if (Surface* old = openSurface())
        finish(*old);
    open_ = false;
    Surface* s = e.currentBound();
    if (!s || !start(*s))
        return false;
    lastX_ = x;
    lastY_ = y;
    stamp(*s, x, y);   // the first cell lies where the pen went down
    spacing_.start();
    return changed_;
}

bool NozzleStroke::handMove(int x, int y)
{
    Surface* s = openSurface();
    if (!s)
        return false;
    const bool before = changed_;
    walkTo(*s, x, y);
    return changed_ != before;
}

bool NozzleStroke::handUp(int x, int y)
{
    // If the surface went away or is no longer bound, there is nothing to commit to, and the
    // stroke is dropped.
    Surface* s = openSurface();
    if (!s) {
        open_ = false;
        return false;
    }
    walkTo(*s, x, y);
    return finish(*s);
}

bool NozzleStroke::figure(const std::vector<std::pair<double, double>>& path, bool closed)
{
    EngineState& e = engine();
    StrokeSession::get().finishOpenStroke();
    Surface* s = e.currentBound();
    if (!s || path.empty() || !start(*s))
        return false;
    lastX_ = path[0].first;
    lastY_ = path[0].second;
    stamp(*s, lastX_, lastY_);
    spacing_.start();
    for (size_t i = 1; i < path.size(); ++i)
        walkTo(*s, path[i].first, path[i].second);
    // With two points the way back would retrace the single line, so closing needs at least three.
    if (closed && path.size() > 2)
        walkTo(*s, path[0].first, path[0].second);
    return finish(*s);
}

} // namespace kre
