// A frame composed with its rows kept on the way (Rows::KeepBits, one pass) against the
// two-pass way it replaces: the layers under the kept one composed over the whole frame,
// the frame copied where AfterLayer::Before is handed it, then the layers above. The frame,
// the kept copy and the painted mirror must be the same bytes, fresh or resumed from a
// kept start (also when the start is the kept copy's own memory), with the rows streamed
// (large frames) or not, kept right over an opaque lowest layer, over a hidden one, under
// every layer shown and over all of them, and with an opaque layer over part of the lowest
// (where it covers, what lies under it is neither read from the layers nor from the start).
#include "TestBitmaps.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TIELayer.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Page {
    std::vector<std::unique_ptr<TIELayer>> owned;
    std::vector<const TIELayer*> layers;

    TIELayer& add(TIEBitmap bitmap, int x, int y) {
        owned.push_back(std::make_unique<TIELayer>(nullptr));
        TIELayer& l = *owned.back();
        *l.Bitmap() = std::move(bitmap);
        l.PosX = x;
        l.PosY = y;
        layers.push_back(&l);
        return l;
    }
};

// Background, a half-transparent layer, a multiplied one with alpha and a cropped screen
// layer hanging over the edge; optionally a turned one on top.
Page makePage(int w, int h, bool turned) {
    Page p;
    p.add(pattern(w, h, 3), 0, 0);
    p.add(pattern(w - 40, h - 30, 41), 20, 10).Opacity = 0.5;
    TIEBitmap withAlpha = pattern(w / 2, h / 2, 77);
    std::mt19937 rng(5);
    fillAlpha(*withAlpha.AlphaChannel(), rng);
    TIELayer& mul = p.add(std::move(withAlpha), w / 5, h / 6);
    mul.Operation = ielMul;
    TIELayer& screen = p.add(pattern(w / 2, h / 3, 19), -w / 7, h / 2);
    screen.Operation = ielScreen;
    screen.Cropped = true;
    if (turned) {
        TIELayer& t = p.add(pattern(w / 3, h / 3, 88), w / 3, h / 4);
        t.Rotate = 17;
        t.Opacity = 0.8;
    }
    return p;
}

QImage blankFrame(QSize size, std::uint32_t fill) {
    QImage f(size, QImage::Format_RGB32);
    f.fill(fill);
    return f;
}

std::string firstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * 4) != 0)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) return "first at " + std::to_string(x) + ", " + std::to_string(y);
    return "";
}

}  // namespace

TEST(TIEComposeKeep, OnePassKeepEqualsTheFrameCopiedBetweenPasses) {
    struct Case {
        const char* what;
        QSize client;
        double zoom;
        int resumeAfter;  // -1: fresh
        int keepAfter;
        bool startIsKeep;  // resumed: the kept copy is written over the start's own memory
        bool hideBase;
        bool turned;
        bool mirror;
        bool opaqueSecond = false;  // the half-transparent second layer made opaque
    };
    const Case cases[] = {
        {"small, fresh, over the background layer", {230, 150}, 1.0, -1, 0, false, false, false, true},
        {"small, fresh, under the top layers", {230, 150}, 1.0, -1, 2, false, false, false, false},
        {"small, fresh, over every layer", {230, 150}, 1.0, -1, 3, false, false, false, true},
        {"small, fresh, hidden background", {230, 150}, 1.0, -1, 1, false, true, false, true},
        {"small, fresh, kept under every layer shown", {230, 150}, 1.0, -1, 0, false, true, false, true},
        {"small, resumed, kept higher up in the start's memory", {230, 150}, 1.0, 1, 2, true, false, false, true},
        {"small, resumed, kept apart", {230, 150}, 1.0, 0, 2, false, false, false, false},
        {"small, zoomed out, with a turned layer", {230, 150}, 0.61, -1, 1, false, false, true, true},
        {"large, fresh, over the background layer", {1100, 980}, 1.0, -1, 0, false, false, false, true},
        {"large, fresh, under the top layer", {1100, 980}, 1.0, -1, 2, false, false, false, true},
        {"large, fresh, no mirror", {1100, 980}, 1.0, -1, 1, false, false, false, false},
        {"large, resumed, kept higher up in the start's memory", {1100, 980}, 1.0, 1, 2, true, false, false, true},
        {"large, resumed, kept apart, over every layer", {1100, 980}, 1.0, 0, 3, false, false, false, true},
        {"large, hidden background, with a turned layer", {1100, 980}, 0.8, -1, 2, false, true, true, true},
        {"large, fresh, opaque second layer, kept over it", {1100, 980}, 1.0, -1, 1, false, false, false, true, true},
        {"large, fresh, opaque second layer, kept under it", {1100, 980}, 1.0, -1, 0, false, false, false, true, true},
        {"large, resumed under an opaque second layer, kept apart", {1100, 980}, 1.0, 0, 2, false, false, false, true,
         true},
        {"large, resumed under an opaque second layer, kept in the start's memory", {1100, 980}, 1.0, 0, 1, true, false,
         false, false, true},
        {"small, zoomed out, opaque second layer under a turned one", {230, 150}, 0.61, -1, 2, false, false, true, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page = makePage(1300, 1150, c.turned);
        if (c.hideBase) {
            // The next layer, opaque, is then the lowest one drawn.
            page.owned[0]->Visible = false;
            page.owned[1]->Opacity = 1.0;
        }
        if (c.opaqueSecond) page.owned[1]->Opacity = 1.0;
        TIEViewGeometry g;
        g.ZoomX = g.ZoomY = c.zoom;
        g.ViewX = 37;
        g.ViewY = 21;
        const TColor background = TColor(0x336699);
        // The start a resumed frame goes on: layers 0..resumeAfter as the frame held them.
        QImage start;
        if (c.resumeAfter >= 0) {
            std::vector<const TIELayer*> under(page.layers.begin(), page.layers.begin() + c.resumeAfter + 1);
            start = blankFrame(c.client, 0xFF000000u);
            TIECompositor::Compose(start, QPoint(0, 0), under, g, background);
        }
        // The two-pass way: the frame handed to Before at keepAfter, copied there.
        QImage wantFrame = blankFrame(c.client, 0xFF010203u), wantKeep, wantPainted = blankFrame(c.client, 0xFF0000FFu);
        {
            TIECompositor::AfterLayer hook;
            hook.Layers = {c.keepAfter};
            hook.Draw = [](int, QImage&, QPoint) {};
            hook.Before = [&](int layer, const QImage& f) {
                if (layer == c.keepAfter) wantKeep = f.copy();
            };
            TIECompositor::Rows rows;
            const QImage startCopy = start.copy();
            if (!start.isNull()) rows.StartFrom = &startCopy;
            if (c.mirror) {
                rows.Mirror = QRect(QPoint(0, 0), c.client);
                rows.MirrorBits = wantPainted.bits();
                rows.MirrorBytesPerLine = wantPainted.bytesPerLine();
            }
            TIECompositor::Compose(wantFrame, QPoint(0, 0), page.layers, g, background, &hook, false, c.resumeAfter,
                                   &rows);
        }
        ASSERT_FALSE(wantKeep.isNull());
        // One pass.
        QImage gotFrame = blankFrame(c.client, 0xFF040506u), gotPainted = blankFrame(c.client, 0xFF00FF00u);
        QImage ownKeep = blankFrame(c.client, 0xFF070809u);
        QImage& gotKeep = c.startIsKeep ? start : ownKeep;
        TIECompositor::Rows rows;
        if (!start.isNull()) rows.StartFrom = &start;
        if (c.mirror) {
            rows.Mirror = QRect(QPoint(0, 0), c.client);
            rows.MirrorBits = gotPainted.bits();
            rows.MirrorBytesPerLine = gotPainted.bytesPerLine();
        }
        rows.KeepAfter = c.keepAfter;
        rows.KeepBits = gotKeep.bits();
        rows.KeepBytesPerLine = gotKeep.bytesPerLine();
        TIECompositor::Compose(gotFrame, QPoint(0, 0), page.layers, g, background, nullptr, false, c.resumeAfter, &rows);
        EXPECT_EQ(firstDifference(gotFrame, wantFrame), "") << "frame";
        EXPECT_EQ(firstDifference(gotKeep, wantKeep), "") << "kept copy";
        if (c.mirror) {
            EXPECT_EQ(firstDifference(gotPainted, wantPainted), "") << "painted";
        }
    }
}

// Rows going to the painted image alone (Rows::MirrorOnly): the painted image gets the bytes
// a composition into the frame gives it, the kept copy too, and the frame is left as it was;
// where the request cannot hold (the mirror only a part of the frame, a resumed frame
// without a start, drawing between layers) it is ignored and the frame is composed as usual.
TEST(TIEComposeKeep, MirrorOnlyPaintsTheFrameBytesAndLeavesTheFrameAlone) {
    struct Case {
        const char* what;
        QSize client;
        double zoom;
        int resumeAfter;  // -1: fresh
        bool start;       // resumed from a start image
        int keepAfter;    // -1: nothing kept
        bool partMirror;  // the mirror is a part of the frame only
        bool drawing;     // drawing after layer 1
        bool turned;
        bool honoured;    // the frame is left alone
    };
    const Case cases[] = {
        {"small, fresh", {230, 150}, 1.0, -1, false, -1, false, false, false, true},
        {"small, fresh, kept under the top layers", {230, 150}, 1.0, -1, false, 2, false, false, false, true},
        {"small, resumed from a start", {230, 150}, 1.0, 1, true, -1, false, false, false, true},
        {"small, zoomed out, turned layer", {230, 150}, 0.61, -1, false, -1, false, false, true, true},
        {"large, fresh", {1100, 980}, 1.0, -1, false, -1, false, false, false, true},
        {"large, fresh, kept over the background layer", {1100, 980}, 1.0, -1, false, 0, false, false, false, true},
        {"large, resumed, kept higher up", {1100, 980}, 1.0, 0, true, 2, false, false, false, true},
        {"large, zoomed in, turned layer", {1100, 980}, 1.7, -1, false, -1, false, false, true, true},
        {"mirror a part of the frame", {230, 150}, 1.0, -1, false, -1, true, false, false, false},
        {"large, mirror a part of the frame", {1100, 980}, 1.0, -1, false, -1, true, false, false, false},
        {"resumed onto the frame's own pixels", {230, 150}, 1.0, 1, false, -1, false, false, false, false},
        {"drawing between layers", {230, 150}, 1.0, -1, false, -1, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Page page = makePage(1300, 1150, c.turned);
        TIEViewGeometry g;
        g.ZoomX = g.ZoomY = c.zoom;
        g.ViewX = 37;
        g.ViewY = 21;
        const TColor background = TColor(0x336699);
        QImage under;  // layers 0..resumeAfter, as a resumed frame holds them
        if (c.resumeAfter >= 0) {
            const std::vector<const TIELayer*> lower(page.layers.begin(), page.layers.begin() + c.resumeAfter + 1);
            under = blankFrame(c.client, 0xFF000000u);
            TIECompositor::Compose(under, QPoint(0, 0), lower, g, background);
        }
        const QRect mirrorRect = c.partMirror ? QRect(9, 4, c.client.width() - 20, c.client.height() - 11)
                                              : QRect(QPoint(0, 0), c.client);
        TIECompositor::AfterLayer hook;
        hook.Layers = {1};
        hook.Draw = [](int, QImage& f, QPoint) {
            for (int y = 3; y < 40; ++y)
                for (int x = 5; x < 90; ++x) f.setPixel(x, y, 0xFF20A040u);
        };
        // Composes into a frame holding `was` (the start when resumed onto it), painted
        // image and kept copy, with or without MirrorOnly.
        struct Result {
            QImage frame, painted, kept;
        };
        auto run = [&](bool mirrorOnly) {
            Result r;
            r.frame = !c.start && c.resumeAfter >= 0 ? under.copy() : blankFrame(c.client, 0xFF040506u);
            r.painted = blankFrame(c.client, 0xFF00FF00u);
            r.kept = blankFrame(c.client, 0xFF070809u);
            const QImage start = under.copy();
            TIECompositor::Rows rows;
            if (c.start) rows.StartFrom = &start;
            rows.Mirror = mirrorRect;
            rows.MirrorBits = r.painted.bits() + mirrorRect.top() * r.painted.bytesPerLine() + mirrorRect.left() * 4;
            rows.MirrorBytesPerLine = r.painted.bytesPerLine();
            if (c.keepAfter >= 0) {
                rows.KeepAfter = c.keepAfter;
                rows.KeepBits = r.kept.bits();
                rows.KeepBytesPerLine = r.kept.bytesPerLine();
            }
            rows.MirrorOnly = mirrorOnly;
            TIECompositor::Compose(r.frame, QPoint(0, 0), page.layers, g, background, c.drawing ? &hook : nullptr,
                                   false, c.resumeAfter, &rows);
            return r;
        };
        const Result want = run(false), got = run(true);
        EXPECT_EQ(firstDifference(got.painted, want.painted), "") << "painted";
        EXPECT_EQ(firstDifference(got.kept, want.kept), "") << "kept copy";
        if (c.honoured) {
            EXPECT_EQ(firstDifference(got.frame, blankFrame(c.client, 0xFF040506u)), "") << "frame left alone";
            EXPECT_EQ(firstDifference(got.painted, want.frame), "") << "painted against the frame";
        } else {
            EXPECT_EQ(firstDifference(got.frame, want.frame), "") << "frame";
        }
    }
}
