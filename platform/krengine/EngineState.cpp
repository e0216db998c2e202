/*
 * Holds the process-wide engine object, the starting values of its parameter blocks, and the life
 * cycle of surfaces and edits. A map owns the surfaces and a raw pointer marks the current one, so
 * changes to the map must keep that pointer valid. The installed finisher runs before the current
 * surface is switched or removed. A finished edit is clipped, marked pending and captured for undo
 * from the back copy, then committed if the render block says so. Commit and rollback settle the
 * same region in opposite directions.
 */
#include "EngineState.h"

namespace kre {

std::recursive_mutex& engineMutex() {
    static std::recursive_mutex m;
    return m;
}

EngineState& engine() {
    // Never destroyed: the program keeps the block addresses for the life of
    // the process, and a worker may still call in during shut-down.
    static EngineState* e = new EngineState();
    return *e;
}

// A function-local static exists from the first call, whatever the order in which other static
// objects start. It comes back by reference, so assigning to the result installs the function;
// until then it is empty, which finishOpenEdit tests for.
std::function<void()>& openEditFinisher() {
    static std::function<void()> f;
    return f;
}

std::function<void()>& brushUpdater() {
    static std::function<void()> f;
    return f;
}

// The blocks are already value-initialised here, so a field that initBlocks does not set keeps
// that state. initBlocks must go through the object's own accessors and not through engine(),
// whose static is still being constructed at this point.
EngineState::EngineState() { initBlocks(); }

void EngineState::initBlocks() {
    TkreRenderParams& r = render();
    r.ClearMasksAfterApply = true;
    r.StrokeMasking = 0;
    r.CommitAfterApply = true;
    r.RecordUndo = true;
    r.RenderingMode = 0;
    r.ClearStrokeMaskAtStart = true;
    r.DrawTipOnMouseDown = false;
    r.SelClipping = false;
    r.ContourClippingOn = false;
    r.ContourClipping = 100;
    r.ContourClippingRadius = 2;
    r.MaskAutoUpdate = false;
    r.MaskLastShape = false;
    r.NewEditAtStrokeStart = true;
    r.BlendDirect = 0;
    r.ArithDirect = 0;

    TkreDrawParams& d = draw();
    d.DrawMode = 0;
    d.DrawModeCopy = 0;
    d.InvertSource = false;
    d.BitShift = 0;
    for (int i = 0; i < 3; ++i) {
        d.ScaleLow[i] = 0;
        d.ScaleHigh[i] = 255;
    }
    d.EraseAll = true;
    d.EraseTolerance = 3;
    d.EraseMatchColor = 0xFFFFFF;
    d.EraseReplaceColor = 0xFFFFFF;

    TkreColorParams& c = color();
    c.ColorMode = 0;
    c.ChannelOn[0] = true;
    c.ChannelOn[1] = false;
    c.ChannelOn[2] = true;
    c.PercentOfPixel = true;
    for (int i = 0; i < 3; ++i) {
        // A first Brightness stroke lightens by a fifth rather than doing nothing.
        c.ChannelAmount[i] = 20;
        c.Gamma[i] = 2.2f;
        c.RangeOn[i] = true;
        // 64 to 191 is the middle half of the 0-255 range; the same pair returns below for the
        // other range limits.
        c.ScaleLow[i] = 64;
        c.ScaleHigh[i] = 191;
    }
    c.RangeLow = 64;
    c.RangeHigh = 191;
    c.CastColor[0] = 0x000080;
    c.CastColor[1] = 0x008080;
    c.CastColor[2] = 0x808000;
    c.Temperature = 1000.0;
    c.ToningSource = 0;
    c.ToningColor = 0x4080C0;
    c.PreserveLuminance = true;

    TkreShiftParams& s = shift();
    s.ShiftMode = 0;
    s.ShiftX = 2;
    s.ShiftY = 0;
    s.BumpScale = 1.0f;
    s.BitShift = 0;
    for (int i = 0; i < 3; ++i) {
        s.ScaleLow[i] = 0;
        s.ScaleHigh[i] = 255;
    }
    s.InvertSource = false;
    s.ShiftRandom = 0;

    TkreFilter33Params& f = filter33();
    f.FilterIndex = 0;
    f.WrapBorder = false;
    f.CodeValid = true;
    f.Blue = f.Green = f.Red = true;
    f.Mode = 0;
    // The weights add up to 8 * 1 + 9 = 17, the same as Div below, so an even area keeps its
    // value: 17 * v / 17 = v. Change a weight and Div has to follow, or the filter brightens or
    // darkens.
    const int soften[9] = {1, 1, 1, 1, 9, 1, 1, 1, 1};
    for (int i = 0; i < 9; ++i) {
        f.Kernel[i] = soften[i];
        f.LogicOp[i] = 0;
        f.Sign[i] = 1;
    }
    f.Bias = 0;
    f.Div = 17;

    TkreFilterIppParams& fi = filterIpp();
    fi.FilterId = 0;
    fi.Border = 0;
    fi.ChannelBlue = fi.ChannelGreen = fi.ChannelRed = true;
    fi.RadiusX = fi.RadiusY = 1;
    fi.Radius = 1;
    fi.KernelX = fi.KernelY = 2;
    fi.AnchorX = fi.AnchorY = 0;
    fi.Noise = 0.1f;
    fi.SigmaColor = 400.0f;
    fi.SigmaSpace = 40.0f;
    fi.StdDev = 1.35f;
    fi.FixedMask3x3 = true;
    fi.ConvRows = 3;
    fi.ConvColumns = 3;
    for (int i = 0; i < 9; ++i) fi.ConvKernel[i] = 1;
    // Nine weights of 1 divided by 9 give a plain average with unchanged brightness.
    fi.ConvDiv = 9;
    fi.ConvBias = 0;

    TkreColorTwistIppParams& t = twist();
    t.TwistIndex = 0;
    t.CodeValid = true;
    t.Scale = 1;
    t.Bias = 0;
    for (int i = 0; i < 12; ++i) t.Matrix[i] = 0.0f;
    // Entries 0, 5 and 10 are the diagonal of three rows of four, so the starting matrix is the
    // identity and leaves colours as they are.
    t.Matrix[0] = t.Matrix[5] = t.Matrix[10] = 1.0f;

    TkreCompoundIppParams& cp = compound();
    cp.CompoundMode = 0;
    cp.Border = 0;
    cp.ChannelBlue = cp.ChannelGreen = cp.ChannelRed = true;
    cp.RadiusX = cp.RadiusY = 1;
    cp.KernelX = cp.KernelY = 3;
    cp.RangeLow = 64;
    cp.RangeHigh = 191;
    cp.RangeMode = 0;
    cp.KFactor = 1.0f;
    cp.Distance = 0;

    TkreSpreadParams& sp = spread();
    sp.SpreadMode = 0;
    sp.BlenderIn = 100;
    sp.BlenderOut = 100;
    sp.SpreadCombineMode = 0;
    sp.PickerMode = 0;
    sp.MulticolorMode = 0;
    sp.RandomWalker = false;
    sp.PaletteEntries = 4;
    sp.ShufflerMode = 0;
    sp.ShufflerDistance = 5;
    sp.ShufflerRandomDistance = false;
    sp.ShufflerGroupSize = 3;
    sp.LuminanceLow = 64;
    sp.LuminanceHigh = 191;
    sp.ShufflerSortGroup = 0;
    sp.WarperPickerMode = 0;
    for (int i = 0; i < 5; ++i) {
        sp.WarpOn[i] = (i == 0);
        // A first warper stroke that shows: the whole dab, at half strength.
        sp.WarpRange[i] = 100;
        sp.WarpParam[i] = (i == 2) ? 10.0 : 250.0;
    }

    TkreNozzleParams& n = nozzle();
    n.PaintingStyle = 0;
    n.Step = 1;
    n.Capacity = 100;
    n.CellWidth = n.CellHeight = 1.0f;
    n.CellIndex = 0;
    n.Rows = n.Columns = 1;

    TkreShadowParams& sh = shadow();
    sh.ShadowType = 0;
    sh.OffsetX = 5;
    sh.OffsetY = 5;
    sh.BlurInPixels = true;
    sh.Blur = 4;
    sh.ShadowCapacity = 50;
    sh.ShadowColor = 0;
}

Surface* EngineState::find(int id) {
    auto it = surfaces_.find(id);
    return it == surfaces_.end() ? nullptr : it->second.get();
}

Surface* EngineState::addSurface() {
    finishOpenEdit();
    // Ids are a counter that skips 0 and ids still in use.
    int id = nextId_;
    while (id == 0 || surfaces_.count(id)) id = (id == 0x7FFFFFFF) ? 1 : id + 1;
    nextId_ = (id == 0x7FFFFFFF) ? 1 : id + 1;
    auto s = std::make_unique<Surface>(id);
    // The pointer is taken before the move, which leaves s empty. The Surface itself stays at its
    // heap address, so current_ remains valid once the map owns it.
    current_ = s.get();
    surfaces_[id] = std::move(s);
    return current_;
}

// Renames the current surface. The object is moved to a new key and not rebuilt, so current_ and
// other pointers to it stay good. Fails without a current surface or for id 0, which addSurface
// also never hands out.
bool EngineState::setCurrentId(int id) {
    if (!current_ || id == 0) return false;
    // This exit must come before the stale entry is erased: with an unchanged id, the entry found
    // there would be the current surface itself.
    if (current_->id() == id) return true;
    // An older surface known by the same id is gone (its container was re-created).
    auto stale = surfaces_.find(id);
    if (stale != surfaces_.end()) surfaces_.erase(stale);
    auto it = surfaces_.find(current_->id());
    std::unique_ptr<Surface> mine = std::move(it->second);
    surfaces_.erase(it);
    mine->setId(id);
    surfaces_[id] = std::move(mine);
    return true;
}

// An unknown id still finishes the open edit and leaves no current surface, with false as the
// result. Selecting the surface that is already current returns early, so its open stroke goes on.
bool EngineState::select(int id) {
    Surface* s = find(id);
    if (s == current_ && s) return true;
    finishOpenEdit();
    current_ = s;
    return s != nullptr;
}

void EngineState::remove(int id) {
    auto it = surfaces_.find(id);
    if (it == surfaces_.end()) return;
    if (it->second.get() == current_) {
        // The finisher runs while the surface is still current and still owned by the map, since
        // it may have to work on its pixels. The erase below then destroys the surface.
        finishOpenEdit();
        current_ = nullptr;
    }
    surfaces_.erase(it);
}

void EngineState::finishOpenEdit() {
    if (auto& f = openEditFinisher()) f();
}

void EngineState::buildUndoRecord(Surface& s, const TkreRect& region) {
    const TkreRect r = intersected(normalized(region), s.bounds());
    // The last argument says whether the region covers the whole surface. The extra test keeps an
    // empty region on an empty surface from counting as whole.
    undo.captureFromBack(s, r, sameRect(r, s.bounds()) && !isEmpty(r));
}

void EngineState::finishEdit(Surface& s, const TkreRect& touched) {
    const TkreRect r = intersected(normalized(touched), s.bounds());
    s.addPending(r);
    // The record must be captured before the commit below, because the commit copies the front
    // over the back and the old pixels would be lost. Without CommitAfterApply the region stays
    // pending until a later commit or rollback.
    buildUndoRecord(s, r);
    s.lastStrokeBounds = r;
    if (render().CommitAfterApply) commit(s);
}

void EngineState::commit(Surface& s) {
    s.copyFrontToBack(s.regionToSettle());
    s.clearRegions();
}

void EngineState::rollback(Surface& s) {
    s.copyBackToFront(s.regionToSettle());
    s.clearRegions();
}

} // namespace kre
