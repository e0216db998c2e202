/*
 * Turns the engine's brush settings into painted strokes and finished edits on the bound surface.
 * A hand stroke lives in open_ from handDown until handUp or finishOpenStroke ends it, while
 * drawFigure paints a whole figure in one call. Both are prepared by settingsFor, prepareClip,
 * targetFor and guardBack, and both close by running the extras, merging the masks, releasing the
 * coverage and recording the edit, in that order. Coverage and stroke numbers belong to the
 * surface. Stamp, tile, pump, contour and clip data are members the running stroke points to, so
 * an open stroke has to end before another is prepared.
 */
#include "StrokeSession.h"

#include "Geometry.h"
#include "extras/StrokeExtras.h"
#include "filters/FilterAction.h"
#include "paint/DrawApply.h"
#include "paint/PolygonFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kre {

namespace {

// The per-surface part: the stroke coverage, kept between strokes so it is
// allocated once per surface size.
struct SurfacePaint {
    // One byte per pixel in top-down rows of the surface's width, without padding; holdCoverage
    // relies on this layout when it clears part of it.
    ZeroedBytes coverage;
    std::uint64_t strokes = 0;   // strokes made on the surface so far
    // While held, finished strokes leave their coverage for the strokes after them;
    // `held` bounds what they left.
    bool hold = false;
    PaintRect held;
};

// Makes the record on first use and hangs it on the surface, so coverage and stroke count last as
// long as the surface keeps paintData. The cast relies on paintData holding a SurfacePaint and
// nothing else.
SurfacePaint& paintOf(Surface& s)
{
    if (!s.paintData)
        s.paintData = std::make_shared<SurfacePaint>();
    return *static_cast<SurfacePaint*>(s.paintData.get());
}

// A finished painter empties its coverage, unless the surface holds it.
void releaseCoverage(Surface& s, DabPainter& painter)
{
    SurfacePaint& paint = paintOf(s);
    if (!paint.hold) {
        painter.finish();
        return;
    }
    // The coverage stays in the surface's plane, so its bounds must be remembered here;
    // holdCoverage clears no more than these bounds when the hold ends.
    paint.held = paint.held.united(painter.touched());
}

constexpr int kMarkerScheme = 29;

// The records' flags are bytes the program (or a brush file) writes; any
// non-zero byte means set, and nothing else may be assumed of them.
bool flag(const bool& b)
{
    // Testing the bool itself would let the compiler assume 0 or 1. The copied byte makes a value
    // such as 255 count as set.
    uint8_t v;
    std::memcpy(&v, &b, 1);
    return v != 0;
}

PaintRect toPaint(const TkreRect& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }
// An empty rectangle becomes four zeros whatever its edges were, the same form the undo calls
// below use for "nothing".
TkreRect toKre(const PaintRect& r) { return r.empty() ? TkreRect{0, 0, 0, 0} : TkreRect{r.left, r.top, r.right, r.bottom}; }

// Copies a one-byte image into rows counted from the top, without the source's padding. An empty
// or three-byte source leaves the result empty, so the stamp or tile of an earlier stroke does not
// linger.
void greyFrom(const OwnedImage& src, GreyImage& out)
{
    out = GreyImage{};
    if (src.empty() || src.bytesPerPixel() != 1)
        return;
    out.width = src.width();
    out.height = src.height();
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.row(y), src.at(0, y), size_t(out.width));
}

// The painter's stroke coverage over what it touched.
CoveragePlane planeOf(const DabPainter& painter)
{
    CoveragePlane c;
    const PaintRect t = painter.touched();
    if (t.empty())
        return c;
    c.box = TkreRect{t.left, t.top, t.right, t.bottom};
    c.values.resize(size_t(t.width()) * size_t(t.height()));
    // The values are packed to the box: with a box starting at (10, 20) and 5 wide, pixel (12, 21)
    // goes to index 1 * 5 + 2 = 7.
    for (int y = t.top; y < t.bottom; ++y)
        for (int x = t.left; x < t.right; ++x)
            c.values[size_t(y - t.top) * size_t(t.width()) + size_t(x - t.left)] = painter.coverageAt(x, y);
    return c;
}

// In the slow rendering mode the stroke filters run dab by dab as the stroke
// goes, through the coverage the stroke has reached so far under each dab,
// instead of once over the finished stroke. Returns whether they do.
bool filterEachDab(Surface& s, DabPainter& painter, const TkreBrushCommon& c)
{
    if (engine().render().RenderingMode != 1)
        return false;
    const StrokeExtras filters(c, TkreShadowParams{});
    if (!filters.filters())
        return false;
    // The hook refers to the surface and the painter, which must both outlive the painting. The
    // filters are copied into it because the local object ends with this call.
    painter.setAfterDab([&s, &painter, filters](const PaintRect& area) {
        CoveragePlane plane;
        plane.box = TkreRect{area.left, area.top, area.right, area.bottom};
        plane.values.resize(size_t(area.width()) * size_t(area.height()));
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                plane.values[size_t(y - area.top) * size_t(area.width()) + size_t(x - area.left)] = painter.coverageAt(x, y);
        // Bump and shadow get empty planes, so a dab triggers the stroke filters alone; the other
        // two run once over the finished stroke.
        filters.run(s, plane, CoveragePlane{}, CoveragePlane{}, 0);
    });
    return true;
}

// Gives an empty view unless the image has three bytes per pixel. The view is built on the image's
// own memory, which assign() and clear() replace, so refreshImages makes new views before a hand
// stroke paints further.
ColourView viewOf(const OwnedImage& img)
{
    if (img.empty() || img.bytesPerPixel() != 3)
        return {};
    return ColourView::bottomUp(img.bytes(), img.width(), img.height(), img.stride());
}

} // namespace

// The one hand stroke in progress. handMove, handShow and handUp compare surface with the bound
// one before they paint; slot is the slot whose tip is in use, and updateOpenStroke changes it
// when the program switches slots.
struct StrokeSession::OpenStroke {
    Surface* surface = nullptr;
    int slot = 0;
    std::unique_ptr<Stroke> stroke;
    PaintRect pendingSoFar;
    // Set at the press from filterEachDab. finishStroke then hands the filters an empty plane, so
    // the stroke is not filtered a second time.
    bool filteredPerDab = false;
};

// Constructor and destructor are defined here because destroying open_ needs the complete
// OpenStroke type above.
StrokeSession::StrokeSession() = default;
StrokeSession::~StrokeSession() = default;

// Makes the session on first use and keeps it in the engine state. The two hooks installed with it
// let other engine code end the open stroke or pass brush changes to it without holding a session
// pointer; they go through get() again.
StrokeSession& StrokeSession::get()
{
    EngineState& e = engine();
    if (!e.strokeData) {
        e.strokeData = std::make_shared<StrokeSession>();
        openEditFinisher() = [] { StrokeSession::get().finishOpenStroke(); };
        brushUpdater() = [] { StrokeSession::get().updateOpenStroke(); };
    }
    return *static_cast<StrokeSession*>(e.strokeData.get());
}

// The gate that handDown, drawFigure and applyAction pass before they paint. A wrong action, the
// marker scheme and a missing surface all come back as null, so callers have one test to make.
Surface* StrokeSession::paintableSurface()
{
    EngineState& e = engine();
    if (e.action != kreActionDraw && !FilterAction::paints(e))
        return nullptr;
    // Marker strokes belong to the marker, which this engine does not paint yet.
    if (e.slot().common.SchemeIndex == kMarkerScheme)
        return nullptr;
    return e.currentBound();
}

// Numbers start at 1 on each surface and seed the stroke's randomness, so the first stroke gets
// the same seed on one surface as on another.
std::uint64_t StrokeSession::nextStrokeOn(Surface& s)
{
    return ++paintOf(s).strokes;
}

ZeroedBytes& StrokeSession::coverageOf(Surface& s)
{
    return paintOf(s).coverage;
}

// Switching the hold on just sets the flag. Switching it off clears what the held strokes left,
// row by row inside their joint bounds, so the next stroke starts from zero coverage there.
void StrokeSession::holdCoverage(Surface& s, bool on)
{
    SurfacePaint& paint = paintOf(s);
    paint.hold = on;
    if (on)
        return;
    const PaintRect r = paint.held.intersected(PaintRect{0, 0, s.width(), s.height()});
    // Emptied before the early return below, so old bounds do not carry over into the next hold.
    paint.held = PaintRect{};
    // The plane can still be unallocated or too small for the surface; clearing rows would then
    // write past its end.
    if (r.empty() || paint.coverage.size() < size_t(s.width()) * size_t(s.height()))
        return;
    for (int y = r.top; y < r.bottom; ++y)
        std::memset(paint.coverage.data() + size_t(y) * size_t(s.width()) + size_t(r.left), 0, size_t(r.width()));
}

void StrokeSession::guardBack(Surface& s, DabPainter& painter, bool filter)
{
    // Each dab reads the back copy (and a filter's source) only over its own
    // part, which is filled in first.
    Surface* surface = &s;
    // The rows are filled between top and bottom, bottom excluded, whatever the dab's left and
    // right edges are. The surface is held by pointer and must outlive the painter.
    painter.setPrepare([surface, filter](const PaintRect& area) {
        surface->fillBackRows(area.top, area.bottom);
        if (filter)
            FilterAction::prepareArea(*surface, area);
    });
}

// Describes the surface's buffers to the painters from the top row down. The memory is bottom-up,
// so the strides are negative: with a stride of 400, row 2 lies 800 bytes before row 0.
PaintTarget StrokeSession::targetFor(Surface& s) const
{
    const TkreRenderParams& render = engine().render();
    // The back copy is not filled in here: whoever paints through the target
    // fills in the rows of each part first (guardBack, fillBackRows).
    PaintTarget t;
    t.width = s.width();
    t.height = s.height();
    t.frontTop = s.frontRow(0);
    t.frontStride = -long(s.stride());
    t.baseTop = s.backRowUnfilled(0);
    t.baseStride = -long(s.stride());
    // With ArithDirect at 1 the operand is the front buffer, which already holds the stroke's
    // earlier dabs; otherwise it is the back copy, which does not.
    const bool operandFront = render.ArithDirect == 1;
    t.operandTop = operandFront ? s.frontRow(0) : s.backRowUnfilled(0);
    t.operandStride = -long(s.stride());
    if (s.hasAlpha()) {
        t.frontAlphaTop = s.frontAlphaRow(0);
        t.frontAlphaStride = -long(s.alphaStride());
        t.baseAlphaTop = s.backAlphaRowUnfilled(0);
        t.baseAlphaStride = -long(s.alphaStride());
    }
    return t;
}

// Builds the tip from members (stamp_, pumpFrames_, pumpSelected_) and returns pointers to them. A
// later call refills those members, so an earlier tip must no longer be in use or must be replaced
// at once, as updateOpenStroke does with takeTip.
TipSettings StrokeSession::tipFor(int slotIndex)
{
    slotIndex = std::clamp(slotIndex, 0, kSlotCount - 1);
    BrushSlot& slot = engine().slots[size_t(slotIndex)];
    TipSettings tip;
    tip.type = slot.type();
    tip.typeRecord = static_cast<const uint8_t*>(slot.specific());
    greyFrom(slot.stampImage, stamp_);
    tip.stamp = &stamp_;
    pumpFrames_.clear();
    for (const OwnedImage& f : slot.pumpFrames) {
        // A frame that greyFrom cannot use still takes its place as an empty image, so the indices
        // in pumpSelection keep pointing at the right frames.
        pumpFrames_.emplace_back();
        greyFrom(f, pumpFrames_.back());
    }
    pumpSelected_.assign(pumpFrames_.size(), false);
    // Indices outside the frames are ignored: with 3 frames, a selection of 0, 2 and 7 marks 0 and
    // 2.
    for (int i : slot.pumpSelection)
        if (i >= 0 && size_t(i) < pumpSelected_.size())
            pumpSelected_[size_t(i)] = true;
    tip.pumpFrames = &pumpFrames_;
    tip.pumpSelected = &pumpSelected_;
    // The pump goes on from the index the slot's last stroke ended with. ResetIndex or a negative
    // remembered index starts it from the slot's own Index instead, and a negative Index is raised
    // to 0 below.
    if (flag(slot.pump.ResetIndex) || pumpNext_[slotIndex] < 0)
        pumpNext_[slotIndex] = slot.pump.Index;
    tip.pumpStartIndex = std::max(0, pumpNext_[slotIndex]);
    return tip;
}

// Gathers what a stroke needs from the current slot and the engine's blocks. It has side effects:
// it takes a new stroke number, refills the tile, tip and contour members and may move the clone
// offset, so call it once per stroke. The result points into those members and into slot memory.
// Without a figure length the envelopes run at the hand stroke's rate.
StrokeSettings StrokeSession::settingsFor(Surface& s, int pressX, int pressY, double figureLength)
{
    EngineState& e = engine();
    BrushSlot& slot = e.slot();
    const TkreBrushCommon& c = slot.common;
    StrokeSettings st;
    st.size = c.Size;
    st.capacity = c.Capacity;
    st.sizeVary = c.SizeVary;
    st.capVary = c.CapVary;
    st.step = c.Step;
    st.buildUp = e.render().BlendDirect == 1;
    // Kept in a member as well, because the scratch pattern and the extras in finishStroke need
    // the number after the settings object is gone.
    strokeCount_ = static_cast<decltype(strokeCount_)>(nextStrokeOn(s));
    st.seed = strokeCount_;
    st.combine = CombineOptions::fromDrawBlock(reinterpret_cast<const uint8_t*>(&e.draw()));
    st.combine.randomSeed = static_cast<uint32_t>(st.seed);
    // An envelope runs one entry per EnvelopeResolution dabs when set by hand;
    // otherwise a figure spreads it over its whole outline and a hand stroke
    // takes one entry per 10 dabs. A flag without a table counts as off.
    auto envelope = [&](const std::vector<int>& table, bool on, bool repeat) {
        if (!on || table.empty())
            return Envelope{};
        // A figure 900 long with Step 3 has about 300 dabs; over a table of 101 entries that makes
        // 300 / 100 = 3 dabs per entry. The lower limit of 1 means a figure with fewer dabs than
        // entries stops before the table's end.
        double perEntry = 10.0;
        if (flag(c.EnvelopeResolutionManual))
            perEntry = std::clamp(c.EnvelopeResolution, 1, 100);
        else if (figureLength > 0.0 && table.size() > 1)
            perEntry = std::max(1.0, figureLength / std::clamp(c.Step, 1, 1000)) / double(table.size() - 1);
        return Envelope(table, repeat, perEntry);
    };
    st.sizeEnvelope = envelope(slot.sizeEnvelope, flag(c.EnvelopeSizeOn), flag(c.EnvelopeSizeRepeat));
    st.capacityEnvelope = envelope(slot.capacityEnvelope, flag(c.EnvelopeCapacityOn), flag(c.EnvelopeCapacityRepeat));

    // Dropped first, so a stroke without contour clipping does not keep the contour of the one
    // before.
    contour_.reset();
    const TkreRenderParams& render = e.render();
    if (flag(render.ContourClippingOn) && s.contour) {
        const int stride = s.maskStride();
        // Contour rows are stored bottom-up like the image: the top row starts at (height - 1) *
        // stride and the step to the next row down is negative.
        contour_ = std::make_unique<ContourClip>(s.contour + long(s.height() - 1) * stride, -long(stride), s.width(), s.height(),
                                                 render.ContourClipping, render.ContourClippingRadius);
        st.contour = contour_.get();
    }
    greyFrom(slot.tile, tile_);
    st.tile = &tile_;
    st.chalk = flag(c.ChalkOn);
    // The clamped range also enters the margin drawFigure adds around a figure, so the clamp
    // limits that working area too.
    if (flag(c.JitterOn)) {
        st.jitterRange = std::clamp(c.JitterRange, 0, 200);
        st.jitterLoop = c.JitterLoop;
        st.jitterConnected = flag(c.JitterConnected);
    }
    st.tip = tipFor(e.currentSlot);

    SchemeSources& sc = st.scheme;
    sc.scheme = c.SchemeIndex;
    sc.primary = c.PrimaryColor;
    sc.secondary = c.SecondaryColor;
    sc.colorVary = c.ColorVary;
    sc.gradientStep = c.GradientStep;
    sc.palette = reinterpret_cast<const uint32_t*>(slot.palette.data());
    sc.shortPalette = reinterpret_cast<const uint32_t*>(e.shortPalette.data());
    sc.shortCount = e.shortPaletteCount;
    sc.texture = viewOf(slot.texture);
    sc.clone = viewOf(e.clone);
    sc.cloneX = e.clonePosition.X;
    sc.cloneY = e.clonePosition.Y;
    // Scheme 13 takes a new offset at each press. Scheme 12 does so only when the clone generation
    // has changed, so its later strokes stay aligned with the first. A press at (120, 80) with the
    // clone position at (100, 50) gives the offset (20, 30).
    if (c.SchemeIndex == 13 || (c.SchemeIndex == 12 && cloneGeneration_ != e.cloneGeneration)) {
        cloneOffsetX_ = pressX - e.clonePosition.X;
        cloneOffsetY_ = pressY - e.clonePosition.Y;
        if (c.SchemeIndex == 12)
            cloneGeneration_ = e.cloneGeneration;
    }
    sc.cloneOffsetX = cloneOffsetX_;
    sc.cloneOffsetY = cloneOffsetY_;
    if (s.sidekick)
        sc.sidekick = ColourView::bottomUp(s.sidekick, s.width(), s.height(), s.stride());
    // The schemes that read the image under the stroke read it where a dab
    // stands (or the press is): the back copy's row there is filled in first.
    sc.input = ColourView::bottomUp(s.backUnfilled(), s.width(), s.height(), s.stride());
    sc.inputRow = [](void* surface, int y) { static_cast<Surface*>(surface)->fillBackColourRows(y, y + 1); };
    sc.inputContext = &s;
    // Filter actions paint their effect instead of a colour.
    FilterAction::prepareStroke(s, st);
    return st;
}

// Closes a hand stroke after its last dab. planeOf and both mask merges read the painter's
// coverage, so they must run before releaseCoverage, which may empty it.
void StrokeSession::finishStroke(Surface& s, DabPainter& painter, int slotIndex, bool filteredPerDab)
{
    EngineState& e = engine();
    const PaintRect touched = painter.touched();
    if (touched.empty()) {
        // Nothing painted: the record covers nothing and there is nothing to commit.
        e.buildUndoRecord(s, TkreRect{0, 0, 0, 0});
        painter.finish();
        FilterAction::finishStroke();
        return;
    }
    // Stroke filters, bump and shadow work on what the stroke painted.
    TkreRect extra{0, 0, 0, 0};
    const StrokeExtras extras(e.slots[size_t(std::clamp(slotIndex, 0, kSlotCount - 1))].common, e.shadow());
    if (extras.any()) {
        const CoveragePlane coverage = planeOf(painter);
        // The planes are for filters, bump and shadow in turn. The returned rectangle is joined to
        // the stroke's own below, so the edit also covers pixels that only the extras changed.
        extra = extras.run(s, filteredPerDab ? CoveragePlane{} : coverage, coverage, coverage, strokeCount_);
    }
    updateAssistantMask(s, painter, true);
    painter.mergeCoverageInto(s.strokeMask().data(), s.width());
    s.markStrokeMask(toKre(touched));
    releaseCoverage(s, painter);
    e.finishEdit(s, united(toKre(touched), extra));
    FilterAction::finishStroke();
}

// Builds the clip afresh, so a selection or stencil removed since the last stroke no longer
// counts. The painters get a pointer to clip_, and clip_ gets one to scratch_; neither may be
// rebuilt while a stroke is still painting.
void StrokeSession::prepareClip(Surface& s)
{
    EngineState& e = engine();
    const TkreRenderParams& render = e.render();
    clip_ = ClipWeights{};
    const int maskStride = s.maskStride();
    // The selection is read with this surface's height and mask stride, so one that does not fit
    // the surface is left out.
    if (flag(render.SelClipping) && e.selectionFits(s))
        clip_.setSelection(e.selection + long(s.height() - 1) * maskStride, -long(maskStride));
    const StencilImage& st = s.stencil;
    if (st.active && st.pixels && st.width > 0 && st.height > 0) {
        // The stencil has its own size, so its row length comes from its own width: 10 pixels take
        // 12 bytes.
        const int stride = paddedStride(st.width, 1);
        clip_.setStencil(st.pixels + long(st.height - 1) * stride, -long(stride), st.x, st.y, st.width, st.height);
    }
    // A mask cleared at every stroke start holds nothing to mask by.
    if (!flag(render.ClearStrokeMaskAtStart))
        clip_.setStrokeMask(s.strokeMask().data(), s.width(), render.StrokeMasking);
    const TkreBrushCommon& c = e.slot().common;
    scratch_ = std::make_unique<ScratchPattern>(c.ScratchStyle, c.ScratchThickness, c.ScratchNumber, static_cast<uint32_t>(strokeCount_ + 1));
    clip_.setScratch(scratch_.get());
}

// Merges the painter's coverage into the surface's mask when MaskAutoUpdate is on. With
// MaskLastShape, first wipes the mask beforehand, so a figure painted in two passes may set it for
// one pass only; otherwise the second would erase the first.
void StrokeSession::updateAssistantMask(Surface& s, const DabPainter& painter, bool first)
{
    const TkreRenderParams& render = engine().render();
    if (!flag(render.MaskAutoUpdate) || !s.mask)
        return;
    const int stride = s.maskStride();
    if (first && flag(render.MaskLastShape))
        std::memset(s.mask, 0, size_t(stride) * size_t(s.height()));
    painter.mergeCoverageInto(s.mask + long(s.height() - 1) * stride, -long(stride));
}

// Carries brush changes into the running hand stroke. The old pump index is stored before tipFor
// runs, because tipFor starts from it when the type changed but the slot did not. Size, capacity,
// their variation and the colours are taken over; step, envelopes, jitter and scheme number stay
// as they were at the press.
void StrokeSession::updateOpenStroke()
{
    if (!open_)
        return;
    EngineState& e = engine();
    BrushSlot& slot = e.slot();
    const int slotIndex = std::clamp(e.currentSlot, 0, kSlotCount - 1);
    Stroke& stroke = *open_->stroke;
    if (slotIndex != open_->slot || slot.type() != stroke.tipType()) {
        // Another slot or brush type: the stroke goes on with its tip and grain.
        pumpNext_[open_->slot] = stroke.pumpIndex();
        open_->slot = slotIndex;
        greyFrom(slot.tile, tile_);
        stroke.takeTip(tipFor(slotIndex));
    }
    const TkreBrushCommon& c = slot.common;
    stroke.takeBrushValues(c.Size, c.Capacity, c.SizeVary, c.CapVary);
    stroke.scheme().setBrushColours(c.PrimaryColor, c.SecondaryColor, c.ColorVary,
                                    reinterpret_cast<const uint32_t*>(slot.palette.data()));
}

// Opens a hand stroke, ending one still open first because the preparation overwrites members that
// stroke reads. The result tells whether the press changed pixels, not whether a stroke is open: a
// press that paints no tip returns false and moves still follow.
bool StrokeSession::handDown(int x, int y)
{
    finishOpenStroke();
    Surface* s = paintableSurface();
    if (!s)
        return false;
    EngineState& e = engine();
    if (flag(e.render().ClearStrokeMaskAtStart))
        s->clearStrokeMask();
    prepareClip(*s);
    auto open = std::make_unique<OpenStroke>();
    open->surface = s;
    open->slot = std::clamp(e.currentSlot, 0, kSlotCount - 1);
    StrokeSettings settings = settingsFor(*s, x, y);
    // Set for hand strokes alone; figures are painted with the setting's default.
    settings.smoothPath = true;
    open->stroke = std::make_unique<Stroke>(settings, targetFor(*s), coverageOf(*s));
    // Clip, filter hook and back-copy guard must be in place before begin(), which may already
    // paint the tip.
    open->stroke->painter().setClip(&clip_);
    open->filteredPerDab = filterEachDab(*s, open->stroke->painter(), e.slots[size_t(open->slot)].common);
    guardBack(*s, open->stroke->painter(), FilterAction::handles(e.action));
    open->stroke->holdRoundEnds(holdHandEnds_ && !open->filteredPerDab);
    open->stroke->begin(x, y, flag(e.render().DrawTipOnMouseDown));
    open_ = std::move(open);
    const PaintRect t = open_->stroke->painter().touched();
    if (!t.empty())
        s->addPending(toKre(t));
    return open_->stroke->painter().changed();
}

// Needs an open stroke. Texture and clone images may have been replaced since the last move, so
// their views are renewed before more path is painted. The texture comes from the stroke's own
// slot, which can differ from the current one until updateOpenStroke runs.
void StrokeSession::refreshImages(Surface& s)
{
    EngineState& e = engine();
    const BrushSlot& slot = e.slots[size_t(open_->slot)];
    const ColourView sidekick = s.sidekick ? ColourView::bottomUp(s.sidekick, s.width(), s.height(), s.stride()) : ColourView{};
    open_->stroke->scheme().setImages(viewOf(slot.texture), viewOf(e.clone), FilterAction::strokeSource(s, sidekick, open_->stroke->painter().touched()));
}

// Extends the stroke to the new point. With another surface bound the move is ignored and the
// stroke stays open.
bool StrokeSession::handMove(int x, int y)
{
    if (!open_ || open_->surface != engine().currentBound())
        return false;
    refreshImages(*open_->surface);
    Stroke& stroke = *open_->stroke;
    const bool before = stroke.painter().changed();
    const int dabs = stroke.dabCount();
    stroke.lineTo(x, y);
    // Rollback and commit cover what the stroke has painted so far.
    const PaintRect t = stroke.painter().touched();
    if (!t.empty())
        open_->surface->addPending(toKre(t));
    // A move that places no dab returns false, even if the stroke has changed the image earlier.
    return stroke.dabCount() != dabs && (stroke.painter().changed() || before);
}

// Remembered for the strokes to come and passed on to an open one at once. A stroke filtered dab
// by dab does not hold its ends, the same rule handDown applies.
void StrokeSession::holdHandEnds(bool on)
{
    holdHandEnds_ = on;
    if (open_)
        open_->stroke->holdRoundEnds(on && !open_->filteredPerDab);
}

// Reports a change only when showEnd() did something; without an open stroke on the bound surface
// it returns false.
bool StrokeSession::handShow()
{
    if (!open_ || open_->surface != engine().currentBound())
        return false;
    const bool before = open_->stroke->painter().changed();
    if (!open_->stroke->showEnd())
        return false;
    return open_->stroke->painter().changed() || before;
}

bool StrokeSession::handUp(int x, int y)
{
    // With another surface bound the stroke is dropped without finishStroke, so no edit is
    // recorded for it. The filter action is still told that the stroke is over.
    if (!open_ || open_->surface != engine().currentBound()) {
        open_.reset();
        FilterAction::finishStroke();
        return false;
    }
    refreshImages(*open_->surface);
    open_->stroke->lineTo(x, y);
    open_->stroke->end();
    const bool changed = open_->stroke->painter().changed();
    // open_ is emptied before the edit is finished, so a call to finishOpenStroke from inside that
    // work finds nothing open and returns.
    std::unique_ptr<OpenStroke> done = std::move(open_);
    pumpNext_[done->slot] = done->stroke->pumpIndex();
    finishStroke(*done->surface, done->stroke->painter(), done->slot, done->filteredPerDab);
    return changed;
}

// Ends the open stroke at the last point it received, where handUp first adds one more. It does
// nothing when no stroke is open, so callers need not check.
void StrokeSession::finishOpenStroke()
{
    if (!open_)
        return;
    refreshImages(*open_->surface);
    std::unique_ptr<OpenStroke> done = std::move(open_);
    done->stroke->end();
    pumpNext_[done->slot] = done->stroke->pumpIndex();
    finishStroke(*done->surface, done->stroke->painter(), done->slot, done->filteredPerDab);
}

// Paints an outline, an interior or both in one call. With both, PolyFillOver decides which pass
// comes second, and baseAfter prepares that pass to blend over the first. The result tells whether
// pixels changed; a figure that touches nothing still builds an empty undo record.
bool StrokeSession::drawFigure(const Path& outline, bool closed, bool outlined, bool filled)
{
    finishOpenStroke();
    Surface* s = paintableSurface();
    if (!s || outline.empty())
        return false;
    // One infinite or NaN coordinate would spoil the length and the bounds computed below, so the
    // whole figure is refused before any state changes for it.
    for (const auto& p : outline)
        if (!std::isfinite(p.first) || !std::isfinite(p.second))
            return false;
    EngineState& e = engine();
    if (flag(e.render().ClearStrokeMaskAtStart))
        s->clearStrokeMask();
    const TkreBrushCommon& c = e.slot().common;
    const PaintRect surface{0, 0, s->width(), s->height()};
    ZeroedBytes& coverage = coverageOf(*s);
    const PaintTarget target = targetFor(*s);
    // A figure is known whole before it is painted: its envelopes and an
    // automatic palette or gradient step span the outline once.
    double length = 0.0;
    // The closing edge counts from three points on: a closed outline (0, 0), (30, 0), (30, 40) is
    // 30 + 40 + 50 = 120 long.
    for (size_t i = 1; i < outline.size(); ++i)
        length += std::hypot(outline[i].first - outline[i - 1].first, outline[i].second - outline[i - 1].second);
    if (closed && outline.size() > 2)
        length += std::hypot(outline.front().first - outline.back().first, outline.front().second - outline.back().second);
    // The first point stands in for the press position. It is clamped before rounding because
    // converting a value outside the integer range is undefined.
    StrokeSettings settings = settingsFor(*s, static_cast<int>(std::lround(std::clamp(outline.front().first, -1e9, 1e9))),
                                          static_cast<int>(std::lround(std::clamp(outline.front().second, -1e9, 1e9))), length);
    filled = filled && outline.size() >= 3;
    prepareClip(*s);
    const int slotIndex = std::clamp(e.currentSlot, 0, kSlotCount - 1);
    const int scheme = c.SchemeIndex;
    const bool steppingScheme = (scheme >= 6 && scheme <= 8) || (scheme >= 19 && scheme <= 21) || (scheme >= 24 && scheme <= 26);
    if (flag(c.GradientAuto) && steppingScheme) {
        // A length of 510 with Step 5 gives 102 dabs and a gradient step of 255 / 102 = 2.5. The
        // minimum of one dab keeps a single point from dividing by zero.
        const double dabs = std::max(1.0, std::floor(length / std::clamp(c.Step, 1, 1000)));
        // Every stepping scheme measures its step on the 256-entry scale.
        settings.scheme.gradientStep = 255.0 / dabs;
    }

    // The interior: its own colour (or the polygon texture) and capacity.
    GreyImage fillMask;
    int fillLeft = 0, fillTop = 0;
    if (filled) {
        const int blur = flag(c.PolyBlurOn) ? std::clamp(c.PolyBlurValue, 1, 15) : 0;
        // When the mask comes back false, filled is switched off and the figure goes on as an
        // outline alone, or as nothing.
        filled = PolygonFill::mask(outline, surface, blur, fillMask, fillLeft, fillTop);
    }
    // Starts from the outline's sources and replaces the colour: PolyColor without variation, or
    // the polygon texture when PolyColorIndex is 1 and a texture is loaded. Index 1 without a
    // texture falls back to the plain colour.
    SchemeSources fillScheme = settings.scheme;
    fillScheme.scheme = 0;
    fillScheme.colorVary = 0;
    fillScheme.primary = c.PolyColor;
    if (c.PolyColorIndex == 1 && !e.slot().polyTexture.empty()) {
        fillScheme.scheme = 10;
        fillScheme.texture = viewOf(e.slot().polyTexture);
    }
    const int fillCapacity = flag(c.PolyOverrideCapacityOn) ? c.PolyCapacityValue : c.Capacity;

    // The figure's bounds, for the working copy between the two passes.
    double minX = outline[0].first, maxX = minX, minY = outline[0].second, maxY = minY;
    for (const auto& p : outline) {
        minX = std::min(minX, p.first);
        maxX = std::max(maxX, p.first);
        minY = std::min(minY, p.second);
        maxY = std::max(maxY, p.second);
    }
    // Size 20, an envelope factor of at most 1 and a jitter range of 5 give 2 * 20 + 40 + 5 = 85
    // pixels on each side. The enlarged brush is capped at 4000 before doubling.
    const double margin = 2.0 * std::min(4000.0, std::clamp(c.Size, 1, 4000) * std::max(1.0, settings.sizeEnvelope.maxFactor())) + 40.0 +
                          settings.jitterRange;
    // Clamped on both sides: a figure far off the surface on either side has an empty working region.
    const auto bound = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    const PaintRect figure = PaintRect{bound(std::floor(minX - margin)), bound(std::floor(minY - margin)),
                                       bound(std::ceil(maxX + margin)), bound(std::ceil(maxY + margin))}
                                 .intersected(surface);

    ColourScheme fillColours(fillScheme, settings.seed);
    // Made even when there is no interior, in which case it paints nothing. It shares one coverage
    // plane with the outline's painter, which is why baseAfter finishes the first pass before the
    // second begins.
    DabPainter fillPainter(target, coverage, Compositor(settings.combine), &fillColours, settings.buildUp);
    fillPainter.setClip(&clip_);
    guardBack(*s, fillPainter, false);
    std::unique_ptr<Stroke> outlineStroke;
    bool outlineFilteredPerDab = false;
    if (outlined) {
        outlineStroke = std::make_unique<Stroke>(settings, target, coverage);
        outlineStroke->painter().setClip(&clip_);
        outlineFilteredPerDab = filterEachDab(*s, outlineStroke->painter(), c);
        guardBack(*s, outlineStroke->painter(), FilterAction::handles(e.action));
        if (FilterAction::handles(e.action)) {
            // A filter figure in the slow rendering mode filters again what its
            // outline has painted so far, about every half a brush of path.
            Stroke* stroke = outlineStroke.get();
            // Size 60 and Step 3 give 60 / 6 = 10 dabs, or 30 pixels of path. The lower limits
            // keep the divisor and the result at 1 or more.
            const int every = std::max(1, std::clamp(c.Size, 1, 4000) / std::max(1, 2 * std::clamp(c.Step, 1, 1000)));
            int lastDabs = 0;
            const ColourView sidekick = s->sidekick ? ColourView::bottomUp(s->sidekick, s->width(), s->height(), s->stride()) : ColourView{};
            const BrushSlot& slotNow = e.slot();
            // The hook carries its own copy of lastDabs from call to call, hence mutable. Its
            // pointers and references hold for this function's run, as does the stroke that owns
            // it.
            stroke->setPieceHook([stroke, s, every, lastDabs, sidekick, &slotNow, &e]() mutable {
                if (stroke->dabCount() - lastDabs < every)
                    return;
                lastDabs = stroke->dabCount();
                stroke->scheme().setImages(viewOf(slotNow.texture), viewOf(e.clone),
                                           FilterAction::strokeSource(*s, sidekick, stroke->painter().touched()));
            });
        }
    }

    // The whole interior is painted as a single dab whose tip is the fill mask, placed at the
    // mask's top left corner; the colour is also picked for that point.
    auto paintFill = [&] {
        uint8_t colour[3];
        fillColours.startStroke(fillLeft, fillTop);
        fillColours.dabColour(fillLeft, fillTop, colour);
        fillPainter.paintDab(fillMask, fillLeft, fillTop, std::clamp(fillCapacity, 0, 100), colour, fillLeft, fillTop);
    };
    // The second pass blends over the first one's result, not under it: its
    // base is a working copy of the input with the first pass painted in.
    std::vector<uint8_t> working;
    CoveragePlane firstPlane;   // the first pass's coverage, kept when its painter finishes early
    bool firstMaskDone = false;
    PaintRect firstRect;
    GreyImage firstCoverage;
    // Runs between the two passes. It builds the second pass's base, then saves the first pass's
    // coverage, and only then calls finish(), because the coverage can no longer be read
    // afterwards. A region that misses the surface leaves both painters as they are.
    auto baseAfter = [&](DabPainter& first, DabPainter& second) {
        const PaintRect region = figure.united(first.touched()).intersected(surface);
        if (region.empty())
            return;
        // Working rows run top-down without padding: in a region 100 pixels wide, the pixel 2 to
        // the right and 1 below the corner is at byte 300 + 6 = 306.
        const size_t rowBytes = size_t(region.width()) * 3;
        working.resize(rowBytes * size_t(region.height()));
        for (int y = region.top; y < region.bottom; ++y)
            std::memcpy(working.data() + size_t(y - region.top) * rowBytes, s->backRowFilled(y) + 3 * region.left, rowBytes);
        // Inside the box the first pass touched, the front buffer's pixels replace the input's;
        // the rest of the region keeps the input.
        const PaintRect done = first.touched().intersected(region);
        for (int y = done.top; y < done.bottom; ++y)
            std::memcpy(working.data() + size_t(y - region.top) * rowBytes + size_t(done.left - region.left) * 3,
                        s->frontRow(y) + 3 * done.left, size_t(done.width()) * 3);
        second.setBase(working.data(), long(rowBytes), region);
        // The second pass starts with its own coverage.
        updateAssistantMask(*s, first, true);
        // Tells the closing loop that the assistant mask has already been started for this figure,
        // so it adds to the mask instead of wiping it.
        firstMaskDone = true;
        // The internal stroke mask takes this pass only at the end: until then
        // it holds earlier strokes, which the second pass is clipped by.
        firstPlane = planeOf(first);
        firstRect = first.touched();
        firstCoverage.width = firstRect.width();
        firstCoverage.height = firstRect.height();
        firstCoverage.pixels.resize(size_t(firstCoverage.width) * size_t(firstCoverage.height));
        for (int y = firstRect.top; y < firstRect.bottom; ++y)
            for (int x = firstRect.left; x < firstRect.right; ++x)
                firstCoverage.row(y - firstRect.top)[x - firstRect.left] = first.coverageAt(x, y);
        first.finish();
    };

    bool changed = false;
    PaintRect touched;
    // The interior goes under the outline unless PolyFillOver is set. The branches with a single
    // pass need no working copy and paint straight on the target's base.
    if (filled && outlineStroke && !flag(c.PolyFillOver)) {
        paintFill();
        baseAfter(fillPainter, outlineStroke->painter());
        outlineStroke->paintPath(outline, closed);
    } else if (filled && outlineStroke) {
        outlineStroke->paintPath(outline, closed);
        baseAfter(outlineStroke->painter(), fillPainter);
        paintFill();
    } else if (filled) {
        paintFill();
    } else if (outlineStroke) {
        outlineStroke->paintPath(outline, closed);
    }
    changed = fillPainter.changed() || (outlineStroke && outlineStroke->painter().changed());
    touched = fillPainter.touched();
    if (outlineStroke)
        touched = touched.united(outlineStroke->painter().touched());

    if (outlineStroke)
        pumpNext_[slotIndex] = outlineStroke->pumpIndex();
    // Stroke filters, bump and shadow; the interior can be kept out of the first two.
    const StrokeExtras extras(c, e.shadow());
    if (extras.any() && !touched.empty()) {
        const bool fillFirst = filled && outlineStroke && !flag(c.PolyFillOver);
        const bool outlineFirst = filled && outlineStroke && flag(c.PolyFillOver);
        // The pass painted first has already given up its coverage, so its plane is the saved
        // firstPlane; the other pass can still be read from its painter.
        const CoveragePlane fillPlane = !filled ? CoveragePlane{} : fillFirst ? firstPlane : planeOf(fillPainter);
        const CoveragePlane outlinePlane = !outlineStroke ? CoveragePlane{} : outlineFirst ? firstPlane : planeOf(outlineStroke->painter());
        const CoveragePlane whole = CoveragePlane::maxOf(fillPlane, outlinePlane);
        // Filtered dab by dab, the outline is not filtered again.
        const CoveragePlane filtered = outlineFilteredPerDab ? (flag(c.PolyExcludeFilters) ? CoveragePlane{} : fillPlane)
                                       : flag(c.PolyExcludeFilters) ? outlinePlane : whole;
        // The two exclusion flags keep the interior out of the filters and the bump separately.
        // The shadow gets the whole figure whatever they say.
        const CoveragePlane bumped = flag(c.PolyExcludeBump) ? outlinePlane : whole;
        const TkreRect extra = extras.run(*s, filtered, bumped, whole, settings.seed);
        if (!isEmpty(extra)) {
            touched = touched.united(toPaint(extra));
            changed = true;
        }
    }
    // The clipping by this mask is over, so the saved first pass can be added now. After a single
    // pass firstRect is empty and the loops do nothing.
    ZeroedBytes& internal = s->strokeMask();
    s->markStrokeMask(toKre(firstRect));
    for (int y = firstRect.top; y < firstRect.bottom; ++y)
        for (int x = firstRect.left; x < firstRect.right; ++x) {
            uint8_t& m = internal[size_t(y) * size_t(s->width()) + size_t(x)];
            // The larger value stays, so a pixel at 200 that this figure covers with 120 keeps
            // 200.
            m = std::max(m, firstCoverage.row(y - firstRect.top)[x - firstRect.left]);
        }
    // The outline's entry is null when there is none. In a one-pass figure the first painter in
    // the list may wipe the assistant mask and the next one adds to it. Both merges come before
    // releaseCoverage, since they read the coverage.
    for (DabPainter* p : {&fillPainter, outlineStroke ? &outlineStroke->painter() : nullptr}) {
        if (!p)
            continue;
        updateAssistantMask(*s, *p, !firstMaskDone);
        firstMaskDone = true;
        p->mergeCoverageInto(s->strokeMask().data(), s->width());
        s->markStrokeMask(toKre(p->touched()));
        releaseCoverage(*s, *p);
    }
    if (touched.empty())
        e.buildUndoRecord(*s, TkreRect{0, 0, 0, 0});
    else
        e.finishEdit(*s, toKre(touched));
    FilterAction::finishStroke();
    return changed;
}

// Runs the apply and then, for an apply through the mask with BumpOn set, adds a bump over the
// same region. The bump does not alter the returned value, which is the apply's own.
bool StrokeSession::applyOnImage(const TkreRect* rect, int where)
{
    const bool changed = applyAction(rect, where);
    // Through the mask with the brush's bump on, the mask is also the height
    // field of the bump.
    EngineState& e = engine();
    Surface* s = e.currentBound();
    if (!changed || where != katMask || !s || !s->mask || !flag(e.slot().common.BumpOn))
        return changed;
    // The area comes from the undo record as the apply left it, so the bump stays with what was
    // really recorded and not with the rectangle passed in.
    const TkreRect region = intersected(e.undo.data()->Region, s->bounds());
    if (isEmpty(region))
        return changed;
    // A copy of the slot's block with blur, median and invert off, joined with a blank shadow,
    // leaves the bump as the one effect; the slot itself is not changed.
    TkreBrushCommon bumpOnly = e.slot().common;
    bumpOnly.BlurOn = bumpOnly.MedianOn = bumpOnly.InvertOn = false;
    TkreShadowParams noShadow{};
    const StrokeExtras extras(bumpOnly, noShadow);
    CoveragePlane plane;
    plane.box = region;
    const int w = kre::width(region), stride = s->maskStride();
    plane.values.resize(size_t(w) * size_t(kre::height(region)));
    // The mask is bottom-up and the plane top-down: on a surface 100 high, row 0 of the image is
    // read from mask row 99.
    for (int y = region.Top; y < region.Bottom; ++y)
        std::memcpy(plane.values.data() + size_t(y - region.Top) * size_t(w),
                    s->mask + size_t(s->height() - 1 - y) * size_t(stride) + size_t(region.Left), size_t(w));
    const TkreRect bumped = extras.run(*s, CoveragePlane{}, plane, CoveragePlane{},
                                      strokeCount_ = static_cast<decltype(strokeCount_)>(nextStrokeOn(*s)));
    if (!isEmpty(bumped)) {
        s->addPending(bumped);
        // Built again over the apply's region and the bump together, so the record also covers
        // pixels the bump reached outside the region.
        e.buildUndoRecord(*s, united(region, bumped));
    }
    return changed;
}

// Applies the action to a region, or hands a filter action to its own apply. Corners may come in
// either order. The region and the weights are checked before settingsFor runs, so a refused call
// uses up no stroke number.
bool StrokeSession::applyAction(const TkreRect* rect, int where)
{
    finishOpenStroke();
    if (FilterAction::handles(engine().action))
        return FilterAction::apply(rect, where);
    Surface* s = paintableSurface();
    if (!s)
        return false;
    EngineState& e = engine();
    // A null rectangle is the whole image; an empty one is nothing at all.
    const TkreRect region = rect ? intersected(normalized(*rect), s->bounds()) : s->bounds();
    if (isEmpty(region))
        return false;
    ApplyRequest request;
    request.region = toPaint(region);
    request.capacity = e.slot().common.Capacity;
    request.combine = CombineOptions::fromDrawBlock(reinterpret_cast<const uint8_t*>(&e.draw()));
    const uint8_t* weights = nullptr;
    // The whole image needs no weights. The other targets fail when their buffer is missing, the
    // selection also when it does not fit the surface, and an unknown value is refused.
    switch (where) {
    case katWholeImage: break;
    case katSelection:
        if (!e.selectionFits(*s))
            return false;
        weights = e.selection;
        break;
    case katContour: weights = s->contour; break;
    case katMask: weights = s->mask; break;
    default: return false;
    }
    if (where != katWholeImage) {
        if (!weights)
            return false;
        const int stride = s->maskStride();
        // The weights are bottom-up as well, so they are handed over from their last stored row
        // with a negative step.
        request.weightTop = weights + long(s->height() - 1) * stride;
        request.weightStride = -long(stride);
    }
    StrokeSettings settings = settingsFor(*s, region.Left, region.Top);
    // The apply reads the back copy over the region only, its colour scheme
    // too (from several threads, so nothing is filled in while it runs).
    s->fillBackRows(region.Top, region.Bottom);
    settings.scheme.inputRow = nullptr;
    ColourScheme scheme(settings.scheme, settings.seed);
    scheme.startStroke(region.Left, region.Top);
    PaintRect touched;
    const bool changed = DrawApply::run(targetFor(*s), request, scheme, touched);
    if (!touched.empty())
        s->addPending(toKre(touched));
    // An apply that touched nothing still builds a record, over the all-zero rectangle that toKre
    // returns for it.
    e.buildUndoRecord(*s, toKre(touched));
    return changed;
}

} // namespace kre
