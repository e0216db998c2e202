// A large view keeps its frame and the page merged under it in mapped memory offered huge
// pages. What it shows is the same, byte for byte, as before: hashes recorded with the
// frame in plain QImage memory, and the unfiltered frame against a composition into a
// plain QImage.
#include "ViewPages.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TImageEnView.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

TIEBitmap pattern(int w, int h) {
    TIEBitmap b(w, h, ie24RGB);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = std::uint8_t(x * 7 + (y >> 3));
            p[1] = std::uint8_t(y * 5 + (x >> 4));
            p[2] = std::uint8_t((x ^ y) * 3);
        }
    }
    return b;
}

std::uint64_t hashOf(const QImage& img) {
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < img.height(); ++y) {
        const std::uint8_t* p = img.constScanLine(y);
        for (int x = 0; x < img.width() * 4; ++x) h = (h ^ p[x]) * 1099511628211ull;
    }
    return h;
}

}  // namespace

TEST(TIEViewBuffers, LargeFramesShowWhatPlainMemoryShowed) {
    TImageEnView view;
    view.SetScrollBars(false);
    view.resize(1300, 900);  // a frame of more than 4 MB
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    *view.IEBitmap() = pattern(2600, 1700);
    TIEBitmap top = pattern(900, 700);
    const int l = view.LayersAdd(std::move(top));
    view.Layers(l)->PosX = 400;
    view.Layers(l)->PosY = 300;
    view.Layers(l)->Opacity = 0.6;
    ASSERT_GE(view.viewport()->width() * view.viewport()->height() * 4, 4 << 20);

    // Unfiltered: the same as composing into a plain image.
    view.SetZoomFilter(rfNone);
    for (double zoom : {100.0, 37.0, 160.0}) {
        view.SetZoom(zoom);
        view.SetViewXY(zoom > 100 ? 700 : 50, zoom > 100 ? 400 : 20);
        const QImage got = shown(view);
        QImage plain(view.viewport()->size(), QImage::Format_RGB32);
        std::vector<const TIELayer*> layers;
        for (int i = 0; i < view.LayersCount(); ++i) layers.push_back(view.Layers(i));
        TIECompositor::Compose(plain, QPoint(0, 0), layers, view.Geometry(), view.Background());
        ASSERT_EQ(got, plain) << "zoom " << zoom;
    }

    // Filtered at a reduced zoom (the page merged at 1:1 first, then resampled), then a
    // stroke shown through a partial update, then a scroll.
    view.SetZoomFilter(rfLanczos3);
    view.SetZoom(45);
    view.SetViewXY(30, 10);
    const std::uint64_t filtered = hashOf(shown(view));
    TIEBitmap& b = *view.Layers(0)->Bitmap();
    for (int y = 200; y < 260; ++y)
        for (int x = 300; x < 420; ++x) std::fill_n(b.ScanLine(y) + x * 3, 3, std::uint8_t(x + y));
    view.UpdateRect(TRect(300, 200, 420, 260));
    const std::uint64_t stroked = hashOf(shown(view));
    view.SetZoomFilter(rfNone);
    view.SetViewXY(90, 40);
    const std::uint64_t scrolled = hashOf(shown(view));
    EXPECT_EQ(filtered, 0x819e633ca07aa777ull) << std::hex << filtered;
    EXPECT_EQ(stroked, 0x16c3a12dc71f6e84ull) << std::hex << stroked;
    EXPECT_EQ(scrolled, 0xe25e38d170ab1940ull) << std::hex << scrolled;
}
