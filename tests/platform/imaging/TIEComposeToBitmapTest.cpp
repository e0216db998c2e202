// Merging layers into a 24-bit bitmap (what a stamp or a flattening save draws) against
// the way it was first done: the whole area composed into one 32-bit frame, then its
// pixels copied into the bitmap row by row. Every layer set below must give the same bytes.
#include "TestBitmaps.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TIELayer.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// The first way, kept as the reference.
bool composeWholeFrame(const std::vector<const TIELayer*>& layers, const TRect& area, TColor background,
                       TIEBitmap& dest) {
    if (area.IsEmpty() || !dest.Allocate(area.Width(), area.Height(), ie24RGB)) return false;
    QImage frame(area.Width(), area.Height(), QImage::Format_RGB32);
    if (frame.isNull()) return false;
    TIEViewGeometry g;
    g.ViewX = area.Left;
    g.ViewY = area.Top;
    TIECompositor::Compose(frame, QPoint(0, 0), layers, g, background);
    for (int y = 0; y < area.Height(); ++y) {
        const std::uint8_t* s = frame.constScanLine(y);
        std::uint8_t* d = dest.ScanLine(y);
        for (int x = 0; x < area.Width(); ++x, s += 4, d += 3) { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; }
    }
    return true;
}

bool sameBytes(const TIEBitmap& a, const TIEBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 3) != 0) return false;
    return !a.HasAlphaChannel() && !b.HasAlphaChannel();
}

struct Stack {
    std::vector<std::unique_ptr<TIELayer>> owned;
    std::vector<const TIELayer*> list;
    std::mt19937 rng{11};

    TIELayer& add(int w, int h, int x, int y, TIEPixelFormat format = ie24RGB, bool alpha = false) {
        owned.push_back(std::make_unique<TIELayer>(nullptr));
        TIELayer& l = *owned.back();
        l.Bitmap()->Allocate(w, h, format);
        fillRandom(*l.Bitmap(), rng);
        if (alpha) fillAlpha(*l.Bitmap()->AlphaChannel(), rng);
        l.PosX = x;
        l.PosY = y;
        list.push_back(&l);
        return l;
    }
};

}  // namespace

// Layer sets that compose a band of rows at a time (upright, at their own size) and ones that
// need the whole frame (stretched with a filter, turned), over areas inside, around and
// beside layer 0, with heights that split unevenly into bands and a width of one row a band.
TEST(TIEComposeToBitmap, GivesTheWholeFrameBytesForEveryLayerSet) {
    struct Case {
        const char* name;
        int w, h;  // layer 0
        TRect area;
        void (*more)(Stack&, int w, int h);
    };
    const Case cases[] = {
        {"background alone", 301, 203, TRect(0, 0, 301, 203), [](Stack&, int, int) {}},
        {"alpha, opacity and multiply above, partly outside", 517, 389, TRect(-40, -25, 560, 420),
         [](Stack& s, int w, int h) {
             TIELayer& a = s.add(w / 2, h / 2, -40, -25, ie24RGB, true);
             a.Opacity = 0.6;
             TIELayer& m = s.add(w / 3, h, w - 60, 0);
             m.Operation = ielMul;
             m.Transparency = 200;
             s.add(90, 70, 300, 300, ie24RGB, true).Operation = ielScreen;
         }},
        {"grey layer, hidden layer and a mask", 257, 333, TRect(0, 0, 257, 333),
         [](Stack& s, int, int) {
             s.add(120, 300, 30, 10, ie8g);
             s.add(200, 200, 0, 0).Visible = false;
             s.add(150, 150, 50, 60, ie24RGB, true);
             TIELayer& mask = s.add(150, 150, 50, 60, ie8g);
             mask.IsMask = true;
         }},
        {"cropped to layer 0", 240, 180, TRect(-30, -30, 300, 230),
         [](Stack& s, int, int) {
             TIELayer& c = s.add(200, 150, 150, 100, ie24RGB, true);
             c.Cropped = true;
         }},
        {"layer 0 with alpha, area beside it", 160, 120, TRect(100, 50, 400, 260),
         [](Stack& s, int, int) {
             s.owned.front()->Bitmap()->AlphaChannel();
             fillAlpha(*s.owned.front()->Bitmap()->AlphaChannel(), s.rng);
             s.add(200, 150, 150, 100);
         }},
        {"one row a band", 40000, 5, TRect(0, 0, 40000, 5),
         [](Stack& s, int, int) { s.add(20000, 4, 1000, 1, ie24RGB, true).Opacity = 0.5; }},
        {"stretched with a filter", 300, 220, TRect(0, 0, 300, 220),
         [](Stack& s, int, int) {
             TIELayer& l = s.add(80, 60, 20, 30, ie24RGB, true);
             l.SetWidth(170);
             l.SetHeight(111);
             l.UseResampleFilter = true;
             l.ResampleFilter = rfLanczos3;
         }},
        {"stretched, nearest", 300, 220, TRect(0, 0, 300, 220),
         [](Stack& s, int, int) { s.add(80, 60, 20, 30).SetWidth(191); }},
        {"turned", 310, 230, TRect(-50, -50, 360, 280),
         [](Stack& s, int, int) {
             TIELayer& l = s.add(120, 90, 100, 70, ie24RGB, true);
             l.Rotate = 33;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stack s;
        s.add(c.w, c.h, 0, 0);
        c.more(s, c.w, c.h);
        for (TColor background : {clWhite, TColor(0x336699), clNone}) {
            TIEBitmap expected, merged;
            ASSERT_TRUE(composeWholeFrame(s.list, c.area, background, expected));
            ASSERT_TRUE(TIECompositor::ComposeToBitmap(s.list, c.area, background, merged));
            EXPECT_TRUE(sameBytes(expected, merged));
        }
    }
}

// Merged into layer 0's own bitmap: the whole frame's bytes, padding zero, where layer 0 lies
// exactly over the area; refused with layer 0 untouched where it does not, where it has
// alpha, or where a layer above is stretched or turned.
TEST(TIEComposeToBitmap, OntoLowestGivesTheWholeFrameBytesOrLeavesLayer0Alone) {
    struct Case {
        const char* name;
        TRect area;
        void (*more)(Stack&);
        bool composes;
    };
    const Case cases[] = {
        {"layers inside", TRect(0, 0, 203, 151),
         [](Stack& s) {
             s.add(100, 80, 10, 10, ie24RGB, true).Opacity = 0.7;
             s.add(60, 140, 120, 5).Operation = ielMul;
             s.add(50, 50, 20, 90, ie8g);
         },
         true},
        {"layer 0 placed away from the origin", TRect(15, 7, 218, 158),
         [](Stack& s) {
             s.owned.front()->PosX = 15;
             s.owned.front()->PosY = 7;
             s.add(100, 80, 30, 20, ie24RGB, true);
         },
         true},
        {"area wider than layer 0", TRect(0, 0, 250, 151), [](Stack& s) { s.add(50, 50, 200, 0); }, false},
        {"layer 0 with alpha", TRect(0, 0, 203, 151),
         [](Stack& s) { fillAlpha(*s.owned.front()->Bitmap()->AlphaChannel(), s.rng); }, false},
        {"a stretched layer", TRect(0, 0, 203, 151), [](Stack& s) { s.add(50, 50, 20, 20).SetWidth(70); }, false},
        {"a turned layer", TRect(0, 0, 203, 151), [](Stack& s) { s.add(50, 50, 20, 20).Rotate = 45; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stack s;
        TIELayer& base = s.add(203, 151, 0, 0);
        c.more(s);
        TIEBitmap& lowest = *base.Bitmap();
        // Padding bytes with a value: the merge leaves them zero, as a new bitmap has them.
        for (int y = 0; y < lowest.Height(); ++y) lowest.ScanLine(y)[lowest.RowLen() - 1] = 0x5A;
        TIEBitmap expected, untouched;
        ASSERT_TRUE(composeWholeFrame(s.list, c.area, clWhite, expected));
        untouched.Assign(lowest);
        EXPECT_EQ(TIECompositor::ComposesOntoLowest(s.list, c.area), c.composes);
        ASSERT_EQ(TIECompositor::ComposeOntoLowest(s.list, c.area, clWhite, lowest), c.composes);
        const TIEBitmap& want = c.composes ? expected : untouched;
        for (int y = 0; y < lowest.Height(); ++y)
            ASSERT_EQ(std::memcmp(lowest.ScanLine(y), want.ScanLine(y), std::size_t(lowest.RowLen())), 0) << "row " << y;
        if (!c.composes) continue;
        // The same rows composed by parts, in any order (as a caller running them on its own
        // threads does), give the same bytes.
        for (const unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(seed);
            lowest.Assign(untouched);
            std::mt19937 rng(seed);
            std::vector<int> cuts{0, lowest.Height()};
            for (int i = 0; i < 6; ++i) cuts.push_back(std::uniform_int_distribution<int>(1, lowest.Height() - 1)(rng));
            std::sort(cuts.begin(), cuts.end());
            std::vector<std::pair<int, int>> parts;
            for (std::size_t i = 0; i + 1 < cuts.size(); ++i) parts.emplace_back(cuts[i], cuts[i + 1]);
            std::shuffle(parts.begin(), parts.end(), rng);
            for (const auto& [top, bottom] : parts)
                TIECompositor::ComposeRowsOntoLowest(s.list, c.area, clWhite, lowest, top, bottom);
            for (int y = 0; y < lowest.Height(); ++y)
                ASSERT_EQ(std::memcmp(lowest.ScanLine(y), expected.ScanLine(y), std::size_t(lowest.RowLen())), 0)
                    << "row " << y;
        }
    }
    // Only layer 0's own bitmap is written.
    Stack s;
    s.add(40, 30, 0, 0);
    TIEBitmap other(40, 30, ie24RGB);
    EXPECT_FALSE(TIECompositor::ComposeOntoLowest(s.list, TRect(0, 0, 40, 30), clWhite, other));
}
