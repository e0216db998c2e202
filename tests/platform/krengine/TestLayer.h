#pragma once
// A layer bitmap as the program hands it to the engine: 24-bit B, G, R rows
// bottom-up, padded to 4 bytes, with an optional 8-bit alpha plane, plus a
// surface made from it and helpers to copy undo records as the container does.
#include <krengine.h>

#include <cstdint>
#include <cstring>
#include <vector>

struct TestLayer {
    int width = 0;
    int height = 0;
    int stride = 0;
    int alphaStride = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> alpha;

    TestLayer(int w, int h, bool withAlpha, unsigned seed = 1) : width(w), height(h) {
        stride = (w * 3 + 3) & ~3;
        alphaStride = (w + 3) & ~3;
        pixels.assign(static_cast<std::size_t>(stride) * h, 0);
        if (withAlpha) alpha.assign(static_cast<std::size_t>(alphaStride) * h, 0);
        fill(seed);
    }

    // A pattern that differs at every pixel and every seed.
    void fill(unsigned seed) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = at(x, y);
                p[0] = static_cast<std::uint8_t>(x * 7 + y * 3 + seed * 11);
                p[1] = static_cast<std::uint8_t>(x * 5 + y * 13 + seed * 17);
                p[2] = static_cast<std::uint8_t>(x * 11 + y * 2 + seed * 29);
                if (!alpha.empty()) *alphaAt(x, y) = static_cast<std::uint8_t>(x + y * 9 + seed * 37);
            }
    }

    std::uint8_t* at(int x, int y) { return pixels.data() + static_cast<std::size_t>(height - 1 - y) * stride + x * 3; }
    std::uint8_t* alphaAt(int x, int y) {
        return alpha.data() + static_cast<std::size_t>(height - 1 - y) * alphaStride + x;
    }
    std::uint8_t* alphaOrNull() { return alpha.empty() ? nullptr : alpha.data(); }

    // Writes a colour (and alpha) into a rectangle, as the image library would.
    void paint(const TkreRect& r, std::uint8_t b, std::uint8_t g, std::uint8_t red, std::uint8_t a = 200) {
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x) {
                std::uint8_t* p = at(x, y);
                p[0] = b;
                p[1] = g;
                p[2] = red;
                if (!alpha.empty()) *alphaAt(x, y) = a;
            }
    }

    // Opens a surface over this layer, gives it `id` and makes it current.
    bool attach(int id) {
        kreAddSurface();
        if (!kreSetSurface(pixels.data(), alphaOrNull(), width, height, 4)) return false;
        kreSetSurfaceId(id);
        return kreSelectSurfaceById(id);
    }

    struct Snapshot {
        std::vector<std::uint8_t> pixels;
        std::vector<std::uint8_t> alpha;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() const { return {pixels, alpha}; }

    // The engine's back copy of the current surface, in the same layout.
    Snapshot back() const {
        std::uint8_t* p = nullptr;
        std::uint8_t* a = nullptr;
        kreGetInternalImage(&p, &a);
        Snapshot s;
        if (p) s.pixels.assign(p, p + pixels.size());
        if (a) s.alpha.assign(a, a + alpha.size());
        return s;
    }
};

// An undo record copied deeply, as the container keeps it.
struct CopiedUndo {
    structUndoData record{};
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> alpha;

    CopiedUndo() = default;
    explicit CopiedUndo(const structUndoData* r) {
        if (!r) return;
        record = *r;
        if (r->Pixels && r->PixelsSize > 0) pixels.assign(r->Pixels, r->Pixels + r->PixelsSize);
        if (r->Alpha && r->AlphaSize > 0) alpha.assign(r->Alpha, r->Alpha + r->AlphaSize);
        record.Pixels = pixels.empty() ? nullptr : pixels.data();
        record.Alpha = alpha.empty() ? nullptr : alpha.data();
    }
    CopiedUndo(const CopiedUndo&) = delete;
    CopiedUndo& operator=(const CopiedUndo&) = delete;
};

// Puts the draw action, the render and draw blocks and brush slot `slot` into
// a plain state: one colour, no variation, no extras, so strokes are the same
// whatever other tests left behind.
inline void usePlainBrush(int slot, int type, int size, TkreColor colour) {
    kreSetAction(kreActionDraw);
    TkreRenderParams& r = *kreGetRenderParams();
    r.CommitAfterApply = true;
    r.StrokeMasking = 0;
    r.ClearStrokeMaskAtStart = true;
    r.NewEditAtStrokeStart = true;
    r.DrawTipOnMouseDown = false;
    r.SelClipping = false;
    r.ContourClippingOn = false;
    r.MaskAutoUpdate = false;
    r.BlendDirect = 0;
    r.ArithDirect = 0;
    TkreDrawParams& d = *kreGetDrawParams();
    d.DrawMode = d.DrawModeCopy = 0;
    d.InvertSource = false;
    d.BitShift = 0;
    for (int i = 0; i < 3; ++i) {
        d.ScaleLow[i] = 0;
        d.ScaleHigh[i] = 255;
    }
    kreGetShadowParams()->ShadowType = 0;
    kreSelectBrush(slot, nullptr);
    kreSetBrush(type);
    kreDeleteTexture();
    kreDeleteBackgroundTile();
    kreDeletePolyTexture();
    TkreBrushCommon& c = *kreGetBrushCommon();
    const TkreBrushCommon plain{};
    const std::int32_t keepType = c.BrushType;
    c = plain;
    c.BrushType = keepType;
    c.Size = size;
    c.Capacity = 100;
    c.Step = 1;
    c.InvertValue = 16;
    c.BlurValue = 1;
    c.MedianValue = 1;
    c.BumpScaleValue = 1.0f;
    c.EnvelopeResolution = 10;
    c.JitterRange = 1;
    c.JitterLoop = 1;
    c.PolyCapacityValue = 100;
    c.PolyBlurValue = 1;
    c.ScratchThickness = 1;
    c.ScratchNumber = 20;
    c.GradientStep = 1.0f;
    c.PrimaryColor = colour;
    c.SecondaryColor = colour;
    c.PolyColor = colour;
    c.SchemeIndex = 0;
    if (type == kbtSolid) {
        auto* solid = static_cast<TkreBrushSolid*>(kreGetBrushSpecific());
        solid->Shape = 0;
        solid->Thickness = 1;
        solid->Filled = true;
        solid->Angle = 0;
        solid->RandomAngle = false;
        solid->BlurRadius = 0;
    } else if (type == kbtNeon) {
        auto* neon = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
        neon->FallofIndex = 0;
        neon->LinearValue = 100;
        neon->TrigonometricValue = 50;
    }
}

// Keeps what a test changes in the engine's process-wide settings (action,
// shape, the eleven blocks, the nine brush slots' records and palettes, the
// current slot) and puts it back when the test ends, so tests do not depend
// on their order.
class EngineStateGuard {
public:
    EngineStateGuard() {
        kreInit();
        action_ = kreGetAction();
        shape_ = kreSetShape(kreShapeFreeHand);
        kreSetShape(shape_);
        save(kreGetRenderParams(), render_);
        save(kreGetShadowParams(), shadow_);
        save(kreGetDrawParams(), draw_);
        save(kreGetColorParams(), color_);
        save(kreGetShiftParams(), shift_);
        save(kreGetSpreadParams(), spread_);
        save(kreGetFilter33Params(), filter33_);
        save(kreGetFilterIppParams(), filterIpp_);
        save(kreGetColorTwistIppParams(), twist_);
        save(kreGetCompoundIppParams(), compound_);
        save(kreGetNozzleParams(), nozzle_);
        const TkreBrushCommon* current = kreGetBrushCommon();
        for (int slot = 0; slot < 9; ++slot) {
            Slot& s = slots_[slot];
            kreSelectBrush(slot, &s.type);
            if (kreGetBrushCommon() == current) currentSlot_ = slot;
            s.common = *kreGetBrushCommon();
            for (int t = 0; t < 10; ++t) {
                kreSetBrush(t);
                std::memcpy(s.specific[t], kreGetBrushSpecific(), 256);
            }
            kreSetBrush(s.type);
            kreGetPalette(s.palette);
        }
        kreSelectBrush(currentSlot_, nullptr);
    }
    ~EngineStateGuard() {
        kreSetAction(action_);
        kreSetShape(shape_);
        restore(kreGetRenderParams(), render_);
        restore(kreGetShadowParams(), shadow_);
        restore(kreGetDrawParams(), draw_);
        restore(kreGetColorParams(), color_);
        restore(kreGetShiftParams(), shift_);
        restore(kreGetSpreadParams(), spread_);
        restore(kreGetFilter33Params(), filter33_);
        restore(kreGetFilterIppParams(), filterIpp_);
        restore(kreGetColorTwistIppParams(), twist_);
        restore(kreGetCompoundIppParams(), compound_);
        restore(kreGetNozzleParams(), nozzle_);
        for (int slot = 0; slot < 9; ++slot) {
            Slot& s = slots_[slot];
            kreSelectBrush(slot, nullptr);
            for (int t = 0; t < 10; ++t) {
                kreSetBrush(t);
                // The loaded flags are the engine's; everything else goes back.
                std::memcpy(kreGetBrushSpecific(), s.specific[t], 256);
            }
            kreSetBrush(s.type);
            *kreGetBrushCommon() = s.common;
            kreSetPalette255C(s.palette);
        }
        kreSelectBrush(currentSlot_, nullptr);
    }
    EngineStateGuard(const EngineStateGuard&) = delete;
    EngineStateGuard& operator=(const EngineStateGuard&) = delete;

private:
    template <class T>
    static void save(const T* block, std::vector<std::uint8_t>& out) {
        out.assign(reinterpret_cast<const std::uint8_t*>(block), reinterpret_cast<const std::uint8_t*>(block) + sizeof(T));
    }
    template <class T>
    static void restore(T* block, const std::vector<std::uint8_t>& in) {
        std::memcpy(static_cast<void*>(block), in.data(), sizeof(T));
    }
    struct Slot {
        int type = 0;
        TkreBrushCommon common{};
        std::uint8_t specific[10][256]{};
        TkreColor palette[256]{};
    };
    int action_ = 0;
    int shape_ = 1;
    int currentSlot_ = 0;
    std::vector<std::uint8_t> render_, shadow_, draw_, color_, shift_, spread_, filter33_, filterIpp_, twist_,
        compound_, nozzle_;
    Slot slots_[9];
};

// Ids for the tests' surfaces; each test uses its own range so a failed test
// leaves nothing the next one could pick up.
inline int testSurfaceId() {
    static int next = 0x10000;
    return ++next;
}
