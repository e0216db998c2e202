// The engine's back copy holds bands of one value without copying them. Every
// public call that reads or writes the back copy must see the same bytes as
// with a full copy: each scenario runs twice on the same layer, once with the
// bands switched off (the plain full copy) and once on, and every byte the
// program can see is compared.
#include "FilterTestImage.h"
#include "SurfaceRecorder.h"
#include "TestLayer.h"

#include "../../../platform/krengine/Surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { Transparent, Flat, Mixed, Noise, Stripes };

struct Layout {
    const char* name;
    int width, height;
    bool alpha;
    Kind kind;
};

std::uint8_t noise(unsigned& s) {
    s = s * 1664525u + 1013904223u;
    return std::uint8_t(s >> 24);
}

// The layer's bytes, padding included, as the program would hand it over.
void makeLayer(TestLayer& l, Kind kind) {
    unsigned seed = 99;
    auto flat = [&](int top, int bottom, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
        if (top < bottom) l.paint({0, top, l.width, bottom}, b, g, r, a);
    };
    std::fill(l.pixels.begin(), l.pixels.end(), 0);
    std::fill(l.alpha.begin(), l.alpha.end(), 0);
    switch (kind) {
    case Kind::Transparent: flat(0, l.height, 255, 255, 255, 0); break;
    case Kind::Flat: flat(0, l.height, 30, 140, 250, 77); break;
    case Kind::Mixed: {
        // Flat rows across band edges, a noisy stretch, another colour, one
        // pixel off in a flat stretch, and padding that is not zero.
        flat(0, l.height, 12, 34, 56, 255);
        flat(70, l.height, 200, 100, 0, 0);
        for (int y = 40; y < std::min(l.height, 100); ++y)
            for (int x = 0; x < l.width; ++x) {
                std::uint8_t* p = l.at(x, y);
                p[0] = noise(seed), p[1] = noise(seed), p[2] = noise(seed);
                if (!l.alpha.empty()) *l.alphaAt(x, y) = noise(seed);
            }
        if (l.height > 150) l.at(l.width - 1, 150)[1] = 1;
        if (l.height > 190 && l.stride > l.width * 3) l.pixels[std::size_t(l.height - 1 - 190) * l.stride + l.stride - 1] = 9;
        break;
    }
    case Kind::Noise:
        for (auto& b : l.pixels) b = noise(seed);
        for (auto& b : l.alpha) b = noise(seed);
        break;
    case Kind::Stripes: {
        // A colour per band, so that held bands side by side hold different
        // values; a noisy stretch and a colour change inside a band.
        for (int top = 0; top < l.height; top += kre::Surface::BandRows) {
            const int i = top / kre::Surface::BandRows;
            flat(top, std::min(l.height, top + kre::Surface::BandRows), std::uint8_t(20 + 37 * i), std::uint8_t(200 - 23 * i),
                 std::uint8_t(90 + 51 * i), std::uint8_t(10 + 60 * i));
        }
        flat(std::min(l.height, 300), l.height, 240, 8, 130, 170);
        for (int y = std::min(l.height, 250); y < std::min(l.height, 262); ++y)
            for (int x = 0; x < l.width; ++x) {
                std::uint8_t* p = l.at(x, y);
                p[0] = noise(seed), p[1] = noise(seed), p[2] = noise(seed);
                if (!l.alpha.empty()) *l.alphaAt(x, y) = noise(seed);
            }
        break;
    }
    }
}

using Recorder = SurfaceRecorder;

// A rectangle written straight into the front, as the program's own commands do.
void scribble(TestLayer& l, const TkreRect& r, unsigned seed) {
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) {
            std::uint8_t* p = l.at(x, y);
            p[0] = noise(seed), p[1] = noise(seed), p[2] = noise(seed);
            if (!l.alpha.empty()) *l.alphaAt(x, y) = noise(seed);
        }
}

TkreRect within(const TestLayer& l, int left, int top, int right, int bottom) {
    return {std::min(left, l.width - 1), std::min(top, l.height - 1), std::min(right, l.width), std::min(bottom, l.height)};
}

Recorder runScenario(const Layout& lay, bool bands) {
    kre::setBackBands(bands);
    Recorder log;
    TestLayer l(lay.width, lay.height, lay.alpha);
    makeLayer(l, lay.kind);
    const int id = testSurfaceId();
    EXPECT_TRUE(l.attach(id));
    log.back("bound", l);

    // Marked first, then written, then committed; a region across a band edge.
    const TkreRect r1 = within(l, 3, 60, 20, 70);
    kreSetUndoRect(&r1, 1);
    log.record("mark first", kreGetUndo());
    scribble(l, r1, 1);
    kreCommit();
    log.back("after commit", l);

    // Written first, then marked: the record holds the bytes from before the write.
    const TkreRect r2 = within(l, 1, 120, l.width - 2, 135);
    const TestLayer::Snapshot before = l.snapshot();
    scribble(l, r2, 2);
    kreSetUndoRect(&r2, 1);
    const structUndoData* rec2 = kreGetUndo();
    log.record("write then mark", rec2);
    bool same = true;
    for (int y = r2.Top; y < r2.Bottom; ++y)
        for (int x = r2.Left; x < r2.Right; ++x)
            for (int k = 0; k < 3; ++k)
                same = same && rec2->Pixels[(std::size_t(y - r2.Top) * (r2.Right - r2.Left) + (x - r2.Left)) * 3 + k] ==
                                   before.pixels[std::size_t(l.height - 1 - y) * l.stride + std::size_t(x) * 3 + k];
    EXPECT_TRUE(same) << "the record holds the bytes from before the write";
    CopiedUndo written(rec2);
    kreCommit();

    // A preview rolled back in part, then whole.
    const TkreRect r3 = within(l, 0, 50, l.width, 140);
    scribble(l, r3, 3);
    const TkreRect part = within(l, 5, 62, 30, 131);
    kreRollbackRect(&part);
    log.front("rollback rect", l);
    kreRollback();
    log.front("rollback", l);

    // An engine apply over a region, and the record taken without a copy.
    const TkreRect r4 = within(l, 4, 30, l.width - 1, 190);
    kreProcArithBool(&r4, 6, 255);
    log.front("apply", l);
    log.record("apply", kreGetUndo());
    const TkreRect r5 = within(l, 0, 63, l.width, 129);
    kreSetUndoRect(&r5, 1);
    structUndoData taken{};
    if (kreTakeUndo(&taken)) {
        log.record("taken", &taken);
        delete[] taken.Pixels;
        delete[] taken.Alpha;
    }
    kreCommit();
    log.back("after take", l);

    // Sync both ways after writing the front.
    scribble(l, within(l, 0, 0, l.width, 3), 4);
    kreSyncBackSurface();
    log.back("sync back", l);
    scribble(l, within(l, 7, 64, 9, 66), 5);
    kreSyncFrontSurface();
    log.front("sync front", l);

    // The front made flat again and committed whole (no region marked).
    makeLayer(l, lay.kind);
    kreCommit();
    log.back("flat commit", l);
    kreSetUndoRect(nullptr, 1);
    log.record("whole", kreGetUndo());
    kreCommit();

    // Bound again over changed bytes.
    scribble(l, within(l, 0, 100, l.width, 101), 6);
    EXPECT_TRUE(kreSetSurface(l.pixels.data(), l.alphaOrNull(), l.width, l.height, 4));
    log.back("rebound", l);
    int px = 0, py = l.height - 1, r = 0, g = 0, b = 0;
    kreGetPixelRGB(&py, &px, &r, &g, &b);
    log.add("picked", {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});

    // A record written back into held bands, then swapped in place.
    log.record("restore written", kreRestoreUndo(&written.record));
    log.front("restore written", l);
    log.back("after restore written", l);
    if (kreExchangeUndo(&written.record)) {
        log.front("exchange written", l);
        log.record("exchange written", &written.record);
    }
    log.back("after exchange written", l);

    // A stroke across several bands; its record, then undo and redo by exchange.
    usePlainBrush(0, kbtSolid, 5, TkreColor(0x5AC80A));
    kreDrawLine(2, 5, l.width - 3, l.height - 4);
    log.front("stroke", l);
    CopiedUndo stroke(kreGetUndo());
    log.record("stroke", &stroke.record);
    log.back("after stroke", l);
    if (kreExchangeUndo(&stroke.record)) {
        log.front("undo", l);
        log.record("undo", &stroke.record);
        kreExchangeUndo(&stroke.record);
        log.front("redo", l);
    }
    log.record("restore", kreRestoreUndo(&stroke.record));
    log.front("restore", l);
    log.back("after restore", l);

    // Each of these on a binding just made, so it meets held bands: a soft
    // hand stroke across band edges, a scheme that reads the image under the
    // stroke, an apply over a region, a filled and outlined figure.
    const auto rebind = [&] { EXPECT_TRUE(kreSetSurface(l.pixels.data(), l.alphaOrNull(), l.width, l.height, 4)); };
    const auto after = [&](const std::string& what) {
        log.front(what, l);
        log.record(what, kreGetUndo());
        log.back("after " + what, l);
    };
    makeLayer(l, lay.kind);
    rebind();
    usePlainBrush(1, kbtNeon, 9, TkreColor(0x2040F0));
    kreHandMouseDown(0, 1, std::min(l.height - 1, 60));
    kreHandMouseMove(0, l.width / 2, std::min(l.height - 1, 66));
    kreHandMouseUp(0, l.width - 2, std::min(l.height - 1, 70));
    after("hand");
    rebind();
    kreGetBrushCommon()->SchemeIndex = 16;
    kreHandMouseDown(0, 2, std::min(l.height - 1, 130));
    kreHandMouseUp(0, l.width - 2, std::min(l.height - 1, 126));
    kreGetBrushCommon()->SchemeIndex = 0;
    after("image scheme");
    rebind();
    kreGetBrushCommon()->Capacity = 40;
    const TkreRect r6 = within(l, 2, 62, l.width - 5, 131);
    kreApplyOnImage(&r6, katWholeImage);
    after("apply on image");
    rebind();
    TkreShapeParams shape{};
    shape.Filled = shape.Outlined = shape.Closed = true;
    kreDrawRectangle(3, std::min(l.height - 2, 50), l.width - 4, std::min(l.height - 1, 140), &shape);
    after("figure");

    // The sidekick as the back copy.
    Bytes sidekick(l.pixels.size());
    unsigned s = 7;
    for (auto& v : sidekick) v = noise(s);
    kreSetSidekick(sidekick.data(), 0);
    kreSidekickToBackSurface();
    kreDeleteSidekick();
    log.back("sidekick", l);
    makeLayer(l, lay.kind);
    kreSyncBackSurface();

    // The back copy by its address, as a script sees it, and written through it.
    std::uint8_t* back = nullptr;
    std::uint8_t* backAlpha = nullptr;
    kreGetInternalImage(&back, &backAlpha);
    log.add("internal", back, l.pixels.size());
    log.add("internal alpha", backAlpha, backAlpha ? l.alpha.size() : 0);
    if (back) back[std::size_t(l.height - 1 - l.height / 2) * l.stride] ^= 0x5A;
    kreRollback();
    log.front("written through", l);

    kreDeleteSurfaceById(id);
    kre::setBackBands(true);
    return log;
}

const Layout kLayouts[] = {
    {"transparent 37x200", 37, 200, true, Kind::Transparent},
    {"flat 64x64", 64, 64, false, Kind::Flat},
    {"flat alpha 130x129", 130, 129, true, Kind::Flat},
    {"mixed 37x200", 37, 200, true, Kind::Mixed},
    {"mixed 41x257 no alpha", 41, 257, false, Kind::Mixed},
    {"noise 33x70", 33, 70, true, Kind::Noise},
    {"transparent 1100x1000", 1100, 1000, true, Kind::Transparent}, // alpha over 1 MB
    {"mixed 1500x1000", 1500, 1000, true, Kind::Mixed}, // colour in 2 MB pages
};

class BackBands : public testing::Test {
protected:
    EngineStateGuard guard;
    void TearDown() override { kre::setBackBands(true); }
};

} // namespace

TEST_F(BackBands, EveryCallSeesTheSameBytesAsWithAFullCopy) {
    for (const Layout& lay : kLayouts) {
        SCOPED_TRACE(lay.name);
        const Recorder full = runScenario(lay, false);
        const Recorder banded = runScenario(lay, true);
        ASSERT_NO_FATAL_FAILURE(expectSameSteps(full, banded));
    }
}

TEST_F(BackBands, AFlatLayerIsHeldWithoutACopyAndAPhotoIsCopied) {
    struct Case {
        Layout lay;
        int held; // colour and alpha bands held at binding
    };
    const Case cases[] = {
        {{"transparent", 50, 200, true, Kind::Transparent}, 4 + 4},
        {{"flat, no alpha", 50, 129, false, Kind::Flat}, 3},
        {{"mixed", 37, 200, true, Kind::Mixed}, 1 + 1 + 1},
        {{"noise", 40, 130, true, Kind::Noise}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lay.name);
        TestLayer l(c.lay.width, c.lay.height, c.lay.alpha);
        makeLayer(l, c.lay.kind);
        const int id = testSurfaceId();
        ASSERT_TRUE(l.attach(id));
        EXPECT_EQ(kre::currentHeldBackBands(), c.held);
        // Reading the record of a held band leaves it held.
        const TkreRect r{0, 0, 5, 5};
        kreSetUndoRect(&r, 1);
        kreCommit();
        EXPECT_EQ(kre::currentHeldBackBands(), c.held);
        // The back copy by its address is all there.
        std::uint8_t* back = nullptr;
        std::uint8_t* backAlpha = nullptr;
        kreGetInternalImage(&back, &backAlpha);
        EXPECT_EQ(kre::currentHeldBackBands(), 0);
        kreDeleteSurfaceById(id);
    }
}

TEST(ZeroedPagesHuge, ALargeBufferInTwoMegabytePagesIsZeroWritableAndMovable) {
    for (const std::size_t n : {std::size_t(1000), std::size_t(3) << 20, (std::size_t(9) << 20) + 12345}) {
        SCOPED_TRACE(n);
        kre::ZeroedPages p(n, true);
        ASSERT_EQ(p.size(), n);
        for (std::size_t i = 0; i < n; i += 4093) ASSERT_EQ(p.data()[i], 0);
        EXPECT_EQ(p.data()[n - 1], 0);
        p.data()[0] = 1;
        p.data()[n - 1] = 2;
        kre::ZeroedPages q(std::move(p));
        EXPECT_TRUE(p.empty());
        EXPECT_EQ(q.data()[0], 1);
        EXPECT_EQ(q.data()[n - 1], 2);
    }
}

namespace {

// Filter strokes and applies, the spreader and the warp read the back copy
// only over what they need (their rows, the rows their filter reaches, where
// their warp samples). Each call below runs on a binding just made, so it
// meets held bands, and is then undone and redone by exchange.
struct Call {
    const char* name;
    std::function<void(TestLayer&)> run;
    int mostBandsFilled; // over rows 600-700 of a 200 x 1280 layer (colour and alpha bands)
    bool heldAgainAfterUndo = true; // its undo leaves every band held that was held before it
};

void useIpp(int id, int radius) {
    TkreFilterIppParams r = plainFilterRecord(id);
    r.RadiusX = r.RadiusY = r.Radius = radius;
    r.SigmaColor = 60;
    r.SigmaSpace = 8;
    kreSetAction(kreActionFilterIpp);
    *kreGetFilterIppParams() = r;
}

void useConvolution15() {
    TkreFilterIppParams r = plainFilterRecord(23);
    // A kernel that is not symmetric, so rows read from the wrong side show.
    r.ConvRows = r.ConvColumns = 15;
    for (int i = 0; i < 225; ++i) r.ConvKernel[i] = (i % 7) - 2;
    r.ConvDiv = 40;
    r.ConvBias = 12;
    kreSetAction(kreActionFilterIpp);
    *kreGetFilterIppParams() = r;
}

void useShift(int dx, int dy) {
    kreSetAction(kreActionShift);
    TkreShiftParams& s = *kreGetShiftParams();
    s = TkreShiftParams{};
    s.ShiftX = dx;
    s.ShiftY = dy;
    s.ShiftRandom = 3;
    for (int i = 0; i < 3; ++i) s.ScaleHigh[i] = 255;
}

void useFilter33(int mode, bool wrap) {
    kreSetAction(kreActionFilter33);
    TkreFilter33Params f{};
    f.CodeValid = true;
    f.Blue = f.Green = f.Red = true;
    f.Mode = mode;
    f.WrapBorder = wrap;
    const int k[9] = {1, 2, 1, 0, 3, -1, 2, 1, 1};
    for (int i = 0; i < 9; ++i) {
        f.Kernel[i] = k[i];
        f.Sign[i] = 1;
    }
    f.Div = 9;
    f.Bias = 4;
    *kreGetFilter33Params() = f;
}

void useCompound(int mode) {
    kreSetAction(kreActionCompound);
    TkreCompoundIppParams& p = *kreGetCompoundIppParams();
    p = TkreCompoundIppParams{};
    p.ChannelBlue = p.ChannelGreen = p.ChannelRed = true;
    p.CompoundMode = mode;
    p.RadiusX = 3;
    p.RadiusY = 4;
    p.KernelX = 4;
    p.KernelY = 5;
    p.RangeLow = 60;
    p.RangeHigh = 180;
    p.Distance = 1;
    p.KFactor = 0.7f;
}

void useSpreader(int mode) {
    kreSetAction(kreActionSpread);
    TkreSpreadParams& p = *kreGetSpreadParams();
    std::memset(&p, 0, sizeof p);
    p.SpreadMode = mode;
    p.BlenderIn = 70;
    p.BlenderOut = 90;
    p.PaletteEntries = 4;
    p.ShufflerDistance = 20;
    p.ShufflerGroupSize = 3;
    p.ShufflerMode = 1;
    p.LuminanceHigh = 255;
    for (int i = 0; i < 5; ++i) {
        p.WarpOn[i] = i == 2 || i == 3;
        p.WarpRange[i] = 100;
        p.WarpParam[i] = 250;
    }
}

// A brush of this size at the given action set by `use` afterwards.
void brush(int size) {
    usePlainBrush(0, kbtNeon, size, TkreColor(0x30A0F0));
    kreGetBrushCommon()->Capacity = 80;
    static_cast<TkreBrushNeon*>(kreGetBrushSpecific())->LinearValue = 40;
}

// A hand stroke from the top edge across several bands to the bottom edge.
void handAcross(TestLayer& l) {
    kreHandMouseDown(0, 1, 1);
    kreHandMouseMove(0, l.width / 2, std::min(l.height - 1, 70));
    kreHandMouseMove(0, l.width - 2, std::min(l.height - 1, 130));
    kreHandMouseUp(0, l.width / 3, l.height - 2);
}

// A hand stroke over rows [top, top + 100) only.
void handWithin(TestLayer& l, int top) {
    kreHandMouseDown(0, 15, top + 15);
    kreHandMouseMove(0, l.width / 2, top + 60);
    kreHandMouseUp(0, l.width - 15, top + 85);
}

// A selection (or mask) plane of the layer's size: full over a band of rows,
// half over the next ones, nothing elsewhere.
std::vector<std::uint8_t> weightsPlane(const TestLayer& l, int top) {
    const int stride = (l.width + 3) & ~3;
    std::vector<std::uint8_t> p(std::size_t(stride) * l.height, 0);
    for (int y = std::min(top, l.height); y < std::min(top + 80, l.height); ++y)
        for (int x = 2; x < l.width - 1; ++x) p[std::size_t(l.height - 1 - y) * stride + x] = y < top + 40 ? 255 : 128;
    return p;
}

structWarpSettings warpOf(int mode, int capacity) {
    structWarpSettings s{};
    s.Mode = mode;
    s.Antialias = true;
    s.Blue = s.Green = s.Red = true;
    s.Capacity = capacity;
    s.StrengthMode = 1;
    s.Strength = 100;
    s.BqFactor = 0.5f;
    s.Selection = 2;
    return s;
}

void warpDrag(int mode, int capacity, int x0, int y0, int x1, int y1) {
    structWarpSettings s = warpOf(mode, capacity);
    kreWarpBegin(&s);
    kreWarpExecute(&x0, &y0, &x1, &y1);
    kreWarpEnd();
    kreCommit(); // the program commits the warp's record
}

// Calls made over rows [top, top + 100) (a part of the layer) or across it.
std::vector<Call> calls(int top, bool across) {
    auto stroke = [across, top](TestLayer& l) { across ? handAcross(l) : handWithin(l, top); };
    auto region = [across, top](const TestLayer& l) {
        return across ? TkreRect{3, 30, l.width - 2, std::min(l.height, 140)}
                      : TkreRect{10, top + 10, l.width - 10, top + 90};
    };
    auto apply = [](const TkreRect* r, int where) {
        kreApplyOnImage(r, where);
        kreCommit(); // the program commits an apply
    };
    std::vector<Call> out;
    out.push_back({"median stroke", [=](TestLayer& l) { brush(11); useIpp(1, 3); stroke(l); }, 8});
    out.push_back({"15x15 convolution stroke", [=](TestLayer& l) { brush(9); useConvolution15(); stroke(l); }, 8});
    out.push_back({"shift stroke across bands", [=](TestLayer& l) { brush(9); useShift(5, 70); stroke(l); }, 16});
    out.push_back({"wrapped 3x3 stroke", [=](TestLayer& l) { brush(9); useFilter33(0, true); stroke(l); }, 8});
    out.push_back({"wrapped 3x3 min/max stroke", [=](TestLayer& l) { brush(9); useFilter33(3, true); stroke(l); }, 8});
    out.push_back({"compound stroke", [=](TestLayer& l) { brush(9); useCompound(4); stroke(l); }, 8});
    out.push_back({"slow-mode bilateral stroke", [=](TestLayer& l) {
                       brush(9); useIpp(2, 4); kreGetRenderParams()->RenderingMode = 1;
                       stroke(l);
                       kreGetRenderParams()->RenderingMode = 0;
                   }, 8});
    out.push_back({"convolution apply", [=](TestLayer& l) {
                       brush(9); useConvolution15();
                       const TkreRect r = region(l);
                       apply(&r, katWholeImage);
                   }, 8});
    out.push_back({"shift apply", [=](TestLayer& l) {
                       brush(9); useShift(-4, -70);
                       const TkreRect r = region(l);
                       apply(&r, katWholeImage);
                   }, 16});
    out.push_back({"wrapped 3x3 apply at the edges", [=](TestLayer& l) {
                       brush(9); useFilter33(0, true);
                       const TkreRect a{0, 0, l.width, std::min(l.height, 3)};
                       apply(&a, katWholeImage);
                       const TkreRect b{0, std::max(0, l.height - 2), l.width, l.height};
                       apply(&b, katWholeImage);
                   }, 4, false});
    out.push_back({"gaussian apply through the selection", [=](TestLayer& l) {
                       brush(9); useIpp(3, 6);
                       std::vector<std::uint8_t> plane = weightsPlane(l, across ? 40 : top + 10);
                       kreSetSelection(plane.data(), 1);
                       apply(nullptr, katSelection);
                       kreDeleteSelection();
                   }, 8});
    out.push_back({"compound apply through the mask", [=](TestLayer& l) {
                       brush(9); useCompound(6);
                       std::vector<std::uint8_t> plane = weightsPlane(l, across ? 40 : top + 10);
                       kreSetMask(plane.data(), 1);
                       apply(nullptr, katMask);
                       kreDeleteMask();
                   }, 8});
    out.push_back({"median apply on the whole image", [=](TestLayer&) {
                       brush(9); useIpp(1, 2);
                       apply(nullptr, katWholeImage);
                   }, 40});
    out.push_back({"spread over the input", [=](TestLayer& l) {
                       brush(9); useSpreader(0); kreGetSpreadParams()->PickerMode = 2;
                       stroke(l);
                   }, 8});
    out.push_back({"smudge", [=](TestLayer& l) { brush(9); useSpreader(1); stroke(l); }, 8});
    out.push_back({"shuffler", [=](TestLayer& l) { brush(9); useSpreader(3); stroke(l); }, 8});
    out.push_back({"warper with an image-reading scheme", [=](TestLayer& l) {
                       brush(13); useSpreader(4);
                       kreGetSpreadParams()->WarperPickerMode = 5;
                       kreGetBrushCommon()->SchemeIndex = 16;
                       stroke(l);
                   }, 8});
    out.push_back({"warp move across bands", [=](TestLayer& l) {
                       brush(30);
                       const int y0 = across ? 40 : top + 20;
                       warpDrag(1, 100, l.width / 2, y0, l.width / 2 + 7, y0 + 70);
                   }, 12});
    out.push_back({"warp full twirl", [=](TestLayer& l) {
                       brush(30);
                       const int y = across ? 64 : top + 50;
                       warpDrag(11, 100, l.width / 2, y, l.width / 2 + 30, y + 20);
                   }, 8});
    out.push_back({"warp motion", [=](TestLayer&) {
                       brush(20);
                       const int y = across ? 60 : top + 40;
                       warpDrag(13, 100, 10, y, 40, y + 12);
                   }, 8});
    out.push_back({"warp smear at part capacity through the selection", [=](TestLayer& l) {
                       brush(24);
                       std::vector<std::uint8_t> plane = weightsPlane(l, across ? 30 : top);
                       kreSetSelection(plane.data(), 1);
                       const int y = across ? 50 : top + 40;
                       warpDrag(0, 60, 5, y, l.width - 5, y + 30);
                       kreDeleteSelection();
                   }, 8});
    // Calls that read the image under them anywhere, or write the back copy
    // themselves.
    out.push_back({"brush taking each dab's colour from the image", [=](TestLayer& l) {
                       brush(9); kreGetBrushCommon()->SchemeIndex = 16;
                       stroke(l);
                   }, 8});
    out.push_back({"brush taking the press point's colour", [=](TestLayer& l) {
                       brush(9); kreGetBrushCommon()->SchemeIndex = 15;
                       stroke(l);
                   }, 8});
    out.push_back({"apply taking each pixel's colour from the image", [=](TestLayer& l) {
                       brush(9); kreGetBrushCommon()->SchemeIndex = 16; kreGetBrushCommon()->Capacity = 60;
                       const TkreRect r = region(l);
                       apply(&r, katWholeImage);
                   }, 8});
    out.push_back({"clone image fixed across tiles", [=](TestLayer& l) {
                       brush(13); kreGetBrushCommon()->SchemeIndex = 14;
                       TestLayer source(70, 50, false, 5);
                       kreSetCloneImage(source.pixels.data(), source.width, source.height, 4, 0);
                       kreSetClonePosition(20, 20);
                       stroke(l);
                   }, 8});
    out.push_back({"filled and outlined figure", [=](TestLayer& l) {
                       brush(7);
                       TkreShapeParams shape{};
                       shape.Filled = shape.Outlined = shape.Closed = true;
                       const TkreRect r = region(l);
                       kreDrawRectangle(r.Left, r.Top, r.Right - 1, r.Bottom - 1, &shape);
                   }, 12});
    out.push_back({"stroke with blur, median, invert and bump", [=](TestLayer& l) {
                       brush(9);
                       TkreBrushCommon& c = *kreGetBrushCommon();
                       c.BlurOn = c.MedianOn = c.InvertOn = c.BumpOn = true;
                       c.BlurValue = 3;
                       c.MedianValue = 2;
                       c.InvertValue = 90;
                       c.BumpScaleValue = 1.5f;
                       c.BumpThresholdValue = 20;
                       c.BumpXoffsetValue = c.BumpYoffsetValue = 2;
                       stroke(l);
                   }, 8});
    out.push_back({"polylines of two strokes closed without a commit", [=](TestLayer& l) {
                       brush(5);
                       kreClearMultiStroke();
                       kreAddMultiStroke(0);
                       kreAddMultiStroke(0);
                       const int y0 = across ? 20 : top + 20;
                       const int y1 = std::min(l.height - 3, across ? l.height - 20 : top + 80);
                       std::vector<TkrePoint> a{{4, y0}, {l.width / 2, y1}, {l.width - 4, y0}};
                       std::vector<TkrePoint> b{{6, y1}, {l.width - 6, y1 - 5}};
                       TkrePoint* buffers[2] = {a.data(), b.data()};
                       int counts[2] = {3, 2};
                       TkreShapeParams shape{};
                       shape.Outlined = true;
                       kreGetRenderParams()->CommitAfterApply = false;
                       kreDrawMultiPoly(buffers, counts, &shape);
                       kreDrawMultiPolyFinish();
                       kreGetRenderParams()->CommitAfterApply = true;
                       kreClearMultiStroke();
                   }, 8});
    out.push_back({"two filter strokes", [=](TestLayer& l) {
                       brush(11); useIpp(1, 3);
                       stroke(l);
                       kreCommit();
                       useConvolution15();
                       stroke(l);
                   }, 8, false});
    out.push_back({"tessellation accepted", [=](TestLayer&) {
                       brush(5);
                       TkreRenderParams& r = *kreGetRenderParams();
                       r.CommitAfterApply = r.RecordUndo = false;
                       TkreTessellationParams p{};
                       p.DisplayMode = 1;
                       p.Iterations = 3;
                       p.StartSites = 8;
                       p.EndSites = 30;
                       p.FixedFactor = 2.2f;
                       p.LevelError = 2;
                       p.EdgeType = 2;
                       p.EdgeWidth = 1;
                       kreProcTessellation(&p);
                       r.CommitAfterApply = r.RecordUndo = true;
                       kreSetUndoRect(nullptr, 1);
                       kreCommit();
                   }, 80});
    return out;
}

Recorder runCall(const Layout& lay, bool bands, const Call& call) {
    kre::setBackBands(bands);
    resetPaintState();
    Recorder log;
    TestLayer l(lay.width, lay.height, lay.alpha);
    makeLayer(l, lay.kind);
    const int id = testSurfaceId();
    EXPECT_TRUE(l.attach(id));
    call.run(l);
    log.front("call", l);
    CopiedUndo rec(kreGetUndo());
    log.record("call", &rec.record);
    log.back("after call", l);
    if (kreExchangeUndo(&rec.record)) {
        log.front("undo", l);
        log.record("undone", &rec.record);
        log.back("after undo", l);
        kreExchangeUndo(&rec.record);
        log.front("redo", l);
        log.back("after redo", l);
    } else {
        log.add("no exchange", Bytes{});
    }
    kreDeleteSurfaceById(id);
    kre::setBackBands(true);
    return log;
}

const Layout kCallLayouts[] = {
    {"stripes 90x400", 90, 400, true, Kind::Stripes},
    {"stripes 130x300 no alpha", 130, 300, false, Kind::Stripes},
    {"transparent 37x200", 37, 200, true, Kind::Transparent},
    {"flat 64x64", 64, 64, false, Kind::Flat},
    {"mixed 1500x1000", 1500, 1000, true, Kind::Mixed},
};

} // namespace

TEST_F(BackBands, FilterStrokesAppliesSpreaderAndWarpSeeTheSameBytesAsWithAFullCopy) {
    for (const Layout& lay : kCallLayouts) {
        SCOPED_TRACE(lay.name);
        for (const Call& call : calls(0, true)) {
            SCOPED_TRACE(call.name);
            const Recorder full = runCall(lay, false, call);
            const Recorder banded = runCall(lay, true, call);
            ASSERT_NO_FATAL_FAILURE(expectSameSteps(full, banded));
        }
    }
}

namespace {

std::uint64_t hashOf(const Recorder& r) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    for (const auto& [what, bytes] : r.items) {
        mix(reinterpret_cast<const std::uint8_t*>(what.data()), what.size());
        const std::uint64_t n = bytes.size();
        mix(reinterpret_cast<const std::uint8_t*>(&n), sizeof n);
        mix(bytes.data(), bytes.size());
    }
    return h;
}

} // namespace

// What the calls that read the image anywhere (or write the back copy
// themselves) gave before they read the back copy row by row: the front,
// the record and the back copy after the call, its undo and its redo.
TEST_F(BackBands, ImageReadingCallsGiveTheBytesTheyGaveWithTheWholeCopyFilledIn) {
    struct Case {
        const char* call;
        std::uint64_t withAlpha, withoutAlpha;
    };
    const Case cases[] = {
        {"brush taking each dab's colour from the image", 6750055426630866357ull, 1321383948753432676ull},
        {"brush taking the press point's colour", 10244819677544813805ull, 3042002074527182067ull},
        {"apply taking each pixel's colour from the image", 5222760376132770988ull, 17932165992834237650ull},
        {"clone image fixed across tiles", 8900146070299781645ull, 3233842145599833115ull},
        {"filled and outlined figure", 3343413129869103636ull, 668562356086623523ull},
        {"stroke with blur, median, invert and bump", 14178449110973482133ull, 7895036782213479876ull},
        {"polylines of two strokes closed without a commit", 933377754465830866ull, 16957989822065282294ull},
        {"two filter strokes", 3494940568658075443ull, 12208513227655235115ull},
        {"tessellation accepted", 9825683699243683357ull, 16910117384134138670ull},
    };
    const Layout withAlpha{"stripes 90x400", 90, 400, true, Kind::Stripes};
    const Layout withoutAlpha{"stripes 130x300 no alpha", 130, 300, false, Kind::Stripes};
    const std::vector<Call> all = calls(0, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const auto call = std::find_if(all.begin(), all.end(), [&](const Call& k) { return std::string(k.name) == c.call; });
        ASSERT_NE(call, all.end());
        EXPECT_EQ(hashOf(runCall(withAlpha, true, *call)), c.withAlpha);
        EXPECT_EQ(hashOf(runCall(withoutAlpha, true, *call)), c.withoutAlpha);
    }
}

// Over a part of a tall layer these calls fill in only the bands around
// that part, not the whole back copy; their pixels are those of the full copy.
TEST_F(BackBands, CallsOverAPartFillInOnlyTheBandsAroundIt) {
    const Layout lay{"stripes 200x1280", 200, 1280, true, Kind::Stripes};
    constexpr int kTop = 600;
    for (const Call& call : calls(kTop, false)) {
        SCOPED_TRACE(call.name);
        kre::setBackBands(true);
        resetPaintState();
        TestLayer l(lay.width, lay.height, lay.alpha);
        makeLayer(l, lay.kind);
        const int id = testSurfaceId();
        ASSERT_TRUE(l.attach(id));
        const int heldAtStart = kre::currentHeldBackBands();
        call.run(l);
        const TestLayer::Snapshot banded = l.snapshot();
        EXPECT_LE(heldAtStart - kre::currentHeldBackBands(), call.mostBandsFilled);
        // Its undo gives the bands it filled back to held (a second stroke's
        // undo leaves the first one's bands filled).
        CopiedUndo rec(kreGetUndo());
        ASSERT_TRUE(kreExchangeUndo(&rec.record));
        if (call.heldAgainAfterUndo) {
            EXPECT_EQ(kre::currentHeldBackBands(), heldAtStart) << "after undo";
        }
        kreDeleteSurfaceById(id);
        const Recorder full = runCall(lay, false, call);
        ASSERT_FALSE(full.items.empty());
        EXPECT_TRUE(full.items[0].second == banded.pixels) << "the call's pixels";
    }
}

// Bands a stroke filled in go back to held when its undo (or a commit) makes
// their back bytes one value again, and are filled in again by the next
// stroke; every byte stays that of the full copy (the tables above run the
// same paths with the bands off).
TEST_F(BackBands, BandsMadeOneValueAgainGoBackToHeld) {
    const Layout layouts[] = {
        {"transparent 1500x1000", 1500, 1000, true, Kind::Transparent}, // 2 MB pages
        {"flat 600x800", 600, 800, true, Kind::Flat},                   // pages of a mapping
        {"stripes 90x400", 90, 400, true, Kind::Stripes},               // heap memory
    };
    for (const Layout& lay : layouts) {
        SCOPED_TRACE(lay.name);
        resetPaintState();
        TestLayer l(lay.width, lay.height, lay.alpha);
        makeLayer(l, lay.kind);
        const TestLayer::Snapshot start = l.snapshot();
        const int id = testSurfaceId();
        ASSERT_TRUE(l.attach(id));
        const int held = kre::currentHeldBackBands();
        ASSERT_GT(held, 0);
        // A filter apply over a part reads the rows around it too: at its
        // commit the bands it only read go back to held, at its undo the
        // ones it wrote.
        useConvolution15();
        const TkreRect part{2, 70, l.width - 2, 120};
        kreApplyOnImage(&part, katWholeImage);
        const int duringApply = kre::currentHeldBackBands();
        EXPECT_LT(duringApply, held);
        kreCommit();
        EXPECT_GT(kre::currentHeldBackBands(), duringApply) << "commit";
        CopiedUndo applied(kreGetUndo());
        ASSERT_TRUE(kreExchangeUndo(&applied.record));
        EXPECT_EQ(l.snapshot(), start) << "undo of the apply";
        EXPECT_EQ(kre::currentHeldBackBands(), held);
        usePlainBrush(0, kbtSolid, 7, TkreColor(0x5AC80A));
        kreDrawLine(5, 20, l.width - 6, l.height - 20);
        const TestLayer::Snapshot painted = l.snapshot();
        EXPECT_LT(kre::currentHeldBackBands(), held);
        CopiedUndo stroke(kreGetUndo());
        ASSERT_TRUE(kreExchangeUndo(&stroke.record));
        EXPECT_EQ(l.snapshot(), start) << "undo";
        EXPECT_EQ(kre::currentHeldBackBands(), held) << "every band the stroke filled is held again";
        // The back copy gives the held values: a rollback of everything changes nothing.
        kreRollback();
        EXPECT_EQ(l.snapshot(), start);
        ASSERT_TRUE(kreExchangeUndo(&stroke.record));
        EXPECT_EQ(l.snapshot(), painted) << "redo";
        EXPECT_LT(kre::currentHeldBackBands(), held);
        kreRollback();
        EXPECT_EQ(l.snapshot(), painted) << "the back copy holds the redone stroke";
        // The front made flat again and committed.
        makeLayer(l, lay.kind);
        kreSyncBackSurface();
        // A second stroke over the released bands paints as the first did.
        kreDrawLine(5, 20, l.width - 6, l.height - 20);
        EXPECT_EQ(l.snapshot(), painted) << "second stroke";
        kreRollback();
        EXPECT_EQ(l.snapshot(), painted);
        // Once the back copy's address is handed out, it stays whole and
        // true through an undo that makes the bands one value again.
        std::uint8_t* back = nullptr;
        std::uint8_t* backAlpha = nullptr;
        kreGetInternalImage(&back, &backAlpha);
        CopiedUndo second(kreGetUndo());
        ASSERT_TRUE(kreExchangeUndo(&second.record));
        EXPECT_EQ(l.snapshot(), start) << "undo of the second stroke";
        EXPECT_EQ(kre::currentHeldBackBands(), 0);
        ASSERT_TRUE(back);
        EXPECT_TRUE(std::equal(l.pixels.begin(), l.pixels.end(), back)) << "the back copy by its address";
        if (backAlpha) {
            EXPECT_TRUE(std::equal(l.alpha.begin(), l.alpha.end(), backAlpha));
        }
        kreDeleteSurfaceById(id);
    }
}
