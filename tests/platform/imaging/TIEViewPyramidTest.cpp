// Zoomed out with the zoom-out filter, the view samples reduced copies of the merged
// picture: what it shows stays close to a smooth reduction of the flattened picture, and a
// change shows at every zoom, however the view was told of it.
#include "imaging/view/TIEViewPyramid.h"
#include "imaging/view/TImageEnView.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Soft gradients with discs and fine stripes: detail at every scale, so that a level taken
// at the wrong place or scale shows.
TIEBitmap picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(20, 40, 160));
    g.setColorAt(0.5, QColor(240, 220, 40));
    g.setColorAt(1, QColor(150, 20, 30));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor::fromHsv(i * 37 % 360, 200, 230));
        p.drawEllipse(QPoint(i * 97 % w, i * 61 % h), 40 + i % 30, 25 + i % 20);
    }
    p.setPen(QColor(10, 10, 10));
    for (int x = 0; x < w; x += 9) p.drawLine(x, 0, x + 120, h);
    p.end();
    TIEBitmap b;
    b.AssignImage(image);
    return b;
}

// The flattened picture reduced by the mean over each shown pixel's footprint (pixels cut
// by its edge weigh by the part inside): the reference a smooth reduction comes close to.
QRgb areaMean(const QImage& flat, double x0, double y0, double x1, double y1) {
    double sum[3] = {0, 0, 0}, weight = 0;
    for (int y = int(std::floor(y0)); y < int(std::ceil(y1)); ++y) {
        if (y < 0 || y >= flat.height()) continue;
        const double wy = std::min(y1, y + 1.0) - std::max(y0, double(y));
        for (int x = int(std::floor(x0)); x < int(std::ceil(x1)); ++x) {
            if (x < 0 || x >= flat.width()) continue;
            const double w = wy * (std::min(x1, x + 1.0) - std::max(x0, double(x)));
            const QRgb p = flat.pixel(x, y);
            sum[0] += w * qRed(p);
            sum[1] += w * qGreen(p);
            sum[2] += w * qBlue(p);
            weight += w;
        }
    }
    if (weight <= 0) return qRgb(0, 0, 0);
    return qRgb(int(std::lround(sum[0] / weight)), int(std::lround(sum[1] / weight)), int(std::lround(sum[2] / weight)));
}

struct ReducedView {
    TImageEnView view;
    ReducedView() {
        view.SetScrollBars(false);
        view.resize(640, 480);
        view.show();
        *view.IEBitmap() = picture(1800, 1300);
        TIEBitmap top(900, 700);
        top.Fill(RGB(30, 200, 90));
        const int l = view.LayersAdd(std::move(top));
        view.Layers(l)->PosX = 500;
        view.Layers(l)->PosY = 300;
        view.Layers(l)->Opacity = 0.4;
        view.SetLayersCurrent(0);
        view.SetZoomOutFilter(rfTriangle);
        view.Update();
    }
    QImage shot() {
        QImage img(view.viewport()->size(), QImage::Format_RGB32);
        QPainter p(&img);
        view.PaintTo(p, img.rect());
        return img;
    }
    QImage flattened() const {
        TIEBitmap merged;
        view.DrawLayersTo(merged);
        return merged.CopyToQImage().convertToFormat(QImage::Format_RGB32);
    }
    // The client rectangle the picture covers.
    QRect client() const {
        const TRect vis = view.VisibleBitmapRect();
        return QRect(QPoint(view.XBmp2Scr(vis.Left), view.YBmp2Scr(vis.Top)),
                     QPoint(view.XBmp2Scr(vis.Right) - 1, view.YBmp2Scr(vis.Bottom) - 1));
    }
};

TEST(TIEViewPyramid, ZoomedOutViewIsCloseToASmoothReductionOfTheFlattenedPicture) {
    ReducedView v;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v.view));
    const QImage flat = v.flattened();
    for (double zoom : {50.0, 37.0, 25.0, 12.5, 9.0, 0.0}) {
        if (zoom == 0.0) v.view.Fit();
        else v.view.SetZoom(zoom);
        v.view.SetViewXY(35, 20);
        const QImage shown = v.shot();
        const QRect area = v.client().intersected(shown.rect());
        ASSERT_FALSE(area.isEmpty());
        const TIEViewGeometry& g = v.view.Geometry();
        double sum = 0;
        int worst = 0;
        long long count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = areaMean(flat, g.XScr2BmpF(x), g.YScr2BmpF(y), g.XScr2BmpF(x + 1), g.YScr2BmpF(y + 1));
                for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                    sum += std::abs(d);
                    worst = std::max(worst, std::abs(d));
                    ++count;
                }
            }
        const double mean = sum / double(count);
        // At a power of two the same to a level or so; between them the level's own mean
        // widens the footprint a little (a reduction taken one level pixel off is 15 to 20
        // away on average, and 160 or more at worst).
        EXPECT_LT(mean, 5.0) << "zoom " << zoom;
        EXPECT_LT(worst, 90) << "zoom " << zoom;
    }
}

// A black square painted into the picture shows at every reduced zoom, told through
// UpdateRect (the reduced copies are made again there only), Refresh or a change of a layer.
TEST(TIEViewPyramid, AChangeShowsAtEveryZoomWhereItLands) {
    ReducedView v;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v.view));
    const double zooms[] = {0.0, 50.0, 25.0, 12.5, 6.0};
    auto darkAt = [&v](int bx, int by) {
        const QImage shown = v.shot();
        // The client pixel showing the middle of the square.
        const QRgb c = shown.pixel(v.view.XBmp2Scr(bx), v.view.YBmp2Scr(by));
        return qGray(c);
    };
    auto showAll = [&] {
        for (double zoom : zooms) {
            if (zoom == 0.0) v.view.Fit();
            else v.view.SetZoom(zoom);
            v.view.SetViewXY(0, 0);
            (void)v.shot();
        }
    };
    struct Case { int x, y; const char* how; };
    const Case cases[] = {{100, 100, "UpdateRect"}, {300, 1000, "Refresh"}, {1500, 150, "RefreshLayers"}};
    for (const Case& c : cases) {
        showAll();  // every level made from the picture as it was
        TIEBitmap& b = *v.view.Layers(0)->Bitmap();
        for (int y = c.y - 40; y < c.y + 40; ++y) std::fill_n(b.ScanLine(y) + (c.x - 40) * 3, 80 * 3, std::uint8_t(0));
        if (std::string(c.how) == "UpdateRect") v.view.UpdateRect(TRect(c.x - 40, c.y - 40, c.x + 40, c.y + 40));
        else if (std::string(c.how) == "Refresh") v.view.Refresh();
        else v.view.RefreshLayers(1);
        for (double zoom : zooms) {
            if (zoom == 0.0) v.view.Fit();
            else v.view.SetZoom(zoom);
            v.view.SetViewXY(0, 0);
            EXPECT_LT(darkAt(c.x, c.y), 40) << c.how << " at zoom " << zoom;
        }
    }
    // A layer moved without a word to the view but a repaint of the view alone (a scroll):
    // the reduced copies follow the layers as they are.
    v.view.SetZoom(25);
    v.view.SetViewXY(0, 0);
    const int before = qGray(v.shot().pixel(v.view.XBmp2Scr(1700), v.view.YBmp2Scr(1200)));
    v.view.Layers(1)->PosX = 1300;
    v.view.Layers(1)->PosY = 900;
    v.view.SetZoom(24);
    v.view.SetZoom(25);
    v.view.SetViewXY(0, 0);
    const int after = qGray(v.shot().pixel(v.view.XBmp2Scr(1700), v.view.YBmp2Scr(1200)));
    EXPECT_GT(std::abs(after - before), 10);
}

// Around a reduced picture smaller than the window the background shows, also where the
// frame before held picture pixels (the picture covered the window at 50 %).
TEST(TIEViewPyramid, TheBackgroundShowsAroundAReducedPicture) {
    ReducedView v;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v.view));
    v.view.SetBackground(RGB(12, 34, 56));
    for (double zoom : {12.5, 0.0, 20.0}) {
        v.view.SetZoom(50);
        (void)v.shot();
        if (zoom == 0.0) v.view.Fit();
        else v.view.SetZoom(zoom);
        const QImage shown = v.shot();
        const QRect picture = v.client();
        long long wrong = 0, around = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                if (picture.contains(x, y)) continue;
                ++around;
                wrong += shown.pixel(x, y) != qRgb(12, 34, 56);
            }
        EXPECT_GT(around, 0) << "zoom " << zoom;
        EXPECT_EQ(wrong, 0) << "zoom " << zoom;
    }
}

TEST(TIEViewPyramid, LevelsHalveToOnePixelAndTheZoomPicksTheNearestAbove) {
    TIEViewPyramid p;
    int merges = 0;
    p.Prepare(13, 5, [&merges](QImage& band, int, int) {
        ++merges;
        band.fill(qRgb(200, 100, 50));
    });
    ASSERT_EQ(p.LevelCount(), 4);  // 7x3, 4x2, 2x1, 1x1
    EXPECT_EQ(p.Level(1)->size(), QSize(7, 3));
    EXPECT_EQ(p.Level(4)->size(), QSize(1, 1));
    EXPECT_EQ(p.Level(4)->pixel(0, 0), qRgb(200, 100, 50));
    EXPECT_GT(merges, 0);
    // Nothing changed: nothing merged again.
    merges = 0;
    p.Prepare(13, 5, [&merges](QImage& band, int, int) { ++merges; band.fill(0); });
    EXPECT_EQ(merges, 0);
    // Made from level 3 up, straight from the picture: the same pixels as halving it level
    // by level, and nothing kept under it until a lower level is wanted.
    auto merge = [](QImage& band, int x, int y) {
        for (int j = 0; j < band.height(); ++j)
            for (int i = 0; i < band.width(); ++i)
                band.setPixel(i, j, qRgb((x + i) * 13 % 256, (y + j) * 29 % 256, ((x + i) ^ (y + j)) % 256));
    };
    TIEViewPyramid whole, fromThree;
    whole.Prepare(203, 77, merge);
    fromThree.Prepare(203, 77, merge, 3);
    EXPECT_EQ(fromThree.Level(2), nullptr);
    ASSERT_NE(fromThree.Level(3), nullptr);
    for (int n = 3; n <= whole.LevelCount(); ++n) EXPECT_EQ(*fromThree.Level(n), *whole.Level(n)) << "level " << n;
    EXPECT_LT(fromThree.Bytes(), whole.Bytes() / 8);
    // A change made again there only, at level 3 as at level 1.
    whole.Invalidate(TRect(50, 20, 61, 33));
    fromThree.Invalidate(TRect(50, 20, 61, 33));
    auto changed = [&merge](QImage& band, int x, int y) {
        merge(band, x, y);
        for (int j = 0; j < band.height(); ++j)
            for (int i = 0; i < band.width(); ++i)
                if (x + i >= 50 && x + i < 61 && y + j >= 20 && y + j < 33) band.setPixel(i, j, qRgb(0, 0, 0));
    };
    whole.Prepare(203, 77, changed);
    fromThree.Prepare(203, 77, changed, 3);
    for (int n = 3; n <= whole.LevelCount(); ++n) EXPECT_EQ(*fromThree.Level(n), *whole.Level(n)) << "level " << n;
    fromThree.Prepare(203, 77, changed, 1);
    ASSERT_NE(fromThree.Level(1), nullptr);
    EXPECT_EQ(*fromThree.Level(1), *whole.Level(1));

    struct { double zoom; int level; } cases[] = {
        {0.5, 1}, {0.3, 1}, {0.25, 2}, {0.2, 2}, {0.125, 3}, {0.01, 6}, {0.6, 0}, {1.0, 0}};
    for (const auto& c : cases) EXPECT_EQ(TIEViewPyramid::LevelFor(c.zoom, c.zoom), c.level) << c.zoom;
}

// Each level pixel is the rounded mean of the 2 x 2 pixels under it, channel by channel (the
// fourth byte too), a last odd column or row taken twice: checked against that sum written
// out, on pictures whose widths leave every kind of rest after the wide steps.
TEST(TIEViewPyramid, EachLevelPixelIsTheRoundedMeanOfTheFourUnderIt) {
    std::uint32_t seed = 7;
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return seed; };
    for (const QSize size : {QSize(64, 6), QSize(67, 5), QSize(33, 9), QSize(17, 3), QSize(2, 2), QSize(1, 7),
                             QSize(250, 4)}) {
        QImage whole(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) reinterpret_cast<std::uint32_t*>(whole.scanLine(y))[x] = next();
        TIEViewPyramid p;
        p.Prepare(size.width(), size.height(), [&whole](QImage& band, int x, int y) {
            for (int j = 0; j < band.height(); ++j)
                std::memcpy(band.scanLine(j), whole.constScanLine(y + j) + x * 4, std::size_t(band.width()) * 4);
        });
        const QImage* level = p.Level(1);
        ASSERT_NE(level, nullptr);
        int wrong = 0;
        for (int y = 0; y < level->height(); ++y)
            for (int x = 0; x < level->width(); ++x) {
                const int xa = 2 * x, xb = std::min(xa + 1, size.width() - 1);
                const int ya = 2 * y, yb = std::min(ya + 1, size.height() - 1);
                const std::uint32_t four[4] = {
                    reinterpret_cast<const std::uint32_t*>(whole.constScanLine(ya))[xa],
                    reinterpret_cast<const std::uint32_t*>(whole.constScanLine(ya))[xb],
                    reinterpret_cast<const std::uint32_t*>(whole.constScanLine(yb))[xa],
                    reinterpret_cast<const std::uint32_t*>(whole.constScanLine(yb))[xb]};
                std::uint32_t want = 0;
                for (int c = 0; c < 32; c += 8) {
                    std::uint32_t sum = 2;
                    for (std::uint32_t v : four) sum += (v >> c) & 0xFFu;
                    want |= (sum >> 2) << c;
                }
                if (reinterpret_cast<const std::uint32_t*>(level->constScanLine(y))[x] != want) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << size.width() << " x " << size.height();
    }
}

// The loops written for the processor's vector units give the very pixels the portable ones
// give: the levels, and the frame sampled from them at zooms that take one to several taps
// each way (zooms apart across and down among them), onto frames whose widths leave every
// rest after eight pixels, scrolled or centred.
TEST(TIEViewPyramid, VectorLoopsGiveThePixelsOfThePortableOnes) {
    std::uint32_t seed = 11;
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return seed; };
    QImage whole(533, 389, QImage::Format_RGB32);
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) reinterpret_cast<std::uint32_t*>(whole.scanLine(y))[x] = next();
    auto merge = [&whole](QImage& band, int x, int y) {
        for (int j = 0; j < band.height(); ++j)
            std::memcpy(band.scanLine(j), whole.constScanLine(y + j) + x * 4, std::size_t(band.width()) * 4);
    };
    struct Case { double zoomX, zoomY; int viewX, viewY, offsetX, offsetY; QRect shown; };
    const Case cases[] = {
        {0.5, 0.5, 0, 0, 0, 0, QRect(0, 0, 266, 194)},       // one tap each way
        {0.25, 0.25, 3, 5, 0, 0, QRect(0, 0, 125, 90)},
        {0.24, 0.24, 0, 0, 7, 3, QRect(7, 3, 127, 93)},      // a hair under a level: three taps
        {0.37, 0.37, 11, 2, 0, 0, QRect(0, 0, 185, 141)},
        {0.3, 0.45, 0, 9, 0, 0, QRect(1, 2, 158, 160)},      // apart across and down
        {0.45, 0.05, 20, 0, 0, 4, QRect(0, 4, 221, 19)},
        {0.05, 0.45, 0, 0, 2, 0, QRect(2, 0, 26, 170)},      // many taps across
        {0.011, 0.011, 0, 0, 0, 0, QRect(0, 0, 5, 4)},
    };
    for (const Case& c : cases) {
        QImage frames[2];
        QImage levels[2];
        for (int plain = 0; plain < 2; ++plain) {
            TIEViewPyramid::UsePlainLoopsOnly(plain == 1);
            TIEViewPyramid p;
            p.Prepare(whole.width(), whole.height(), merge, TIEViewPyramid::LevelFor(c.zoomX, c.zoomY));
            TIEViewGeometry g;
            g.ZoomX = c.zoomX;
            g.ZoomY = c.zoomY;
            g.ViewX = c.viewX;
            g.ViewY = c.viewY;
            g.OffsetX = c.offsetX;
            g.OffsetY = c.offsetY;
            frames[plain] = QImage(c.shown.right() + 3, c.shown.bottom() + 2, QImage::Format_RGB32);
            frames[plain].fill(qRgb(1, 2, 3));
            p.Draw(frames[plain], c.shown, g);
            levels[plain] = *p.Level(TIEViewPyramid::LevelFor(c.zoomX, c.zoomY));
        }
        TIEViewPyramid::UsePlainLoopsOnly(false);
        EXPECT_EQ(levels[0], levels[1]) << "zoom " << c.zoomX << " x " << c.zoomY;
        int wrong = 0;
        for (int y = 0; y < frames[0].height(); ++y)
            for (int x = 0; x < frames[0].width(); ++x) wrong += frames[0].pixel(x, y) != frames[1].pixel(x, y);
        EXPECT_EQ(wrong, 0) << "zoom " << c.zoomX << " x " << c.zoomY;
    }
}

// A picture read as opaque 24-bit rows gives the very levels its merge gives, whole and
// where a part changed, from any lowest level, with the vector loops and the portable ones.
TEST(TIEViewPyramid, LevelsFromOpaqueRowsEqualThoseFromTheMerge) {
    for (const bool plain : {false, true})
    for (const QSize size : {QSize(203, 77), QSize(64, 64), QSize(131, 3), QSize(5, 130), QSize(37, 6)}) {
        TIEViewPyramid::UsePlainLoopsOnly(plain);
        TIEBitmap b(size.width(), size.height());
        auto paint = [&b](int dark) {
            for (int y = 0; y < b.Height(); ++y) {
                std::uint8_t* r = b.ScanLine(y);
                for (int x = 0; x < b.Width(); ++x, r += 3) {
                    r[0] = std::uint8_t(x * 13 + y);
                    r[1] = std::uint8_t(y * 29 + dark);
                    r[2] = std::uint8_t((x ^ y) * 7);
                    if (dark && x >= 20 && x < 47 && y >= 1 && y < 33) r[0] = r[1] = r[2] = 0;
                }
            }
        };
        auto merge = [&b](QImage& band, int x, int y) {
            for (int j = 0; j < band.height(); ++j) {
                const std::uint8_t* r = b.ScanLine(y + j) + x * 3;
                for (int i = 0; i < band.width(); ++i, r += 3) band.setPixel(i, j, qRgb(r[2], r[1], r[0]));
            }
        };
        auto rows = [&b](int y) { return static_cast<const TIEBitmap&>(b).ScanLine(y); };
        for (int lowest : {1, 2, 3}) {
            paint(0);
            TIEViewPyramid merged, read;
            merged.Prepare(size.width(), size.height(), merge, lowest);
            read.Prepare(size.width(), size.height(), merge, lowest, rows);
            ASSERT_EQ(read.LevelCount(), merged.LevelCount());
            for (int n = lowest; n <= merged.LevelCount(); ++n)
                EXPECT_EQ(*read.Level(n), *merged.Level(n)) << (plain ? "plain, " : "") << size.width() << " x " << size.height() << " level " << n;
            paint(50);
            merged.Invalidate(TRect(20, 1, 47, 33));
            read.Invalidate(TRect(20, 1, 47, 33));
            merged.Prepare(size.width(), size.height(), merge, lowest);
            read.Prepare(size.width(), size.height(), nullptr, lowest, rows);
            for (int n = lowest; n <= merged.LevelCount(); ++n)
                EXPECT_EQ(*read.Level(n), *merged.Level(n)) << size.width() << " x " << size.height() << " changed, level " << n;
        }
    }
    TIEViewPyramid::UsePlainLoopsOnly(false);
}

// One opaque layer is halved from its own rows: the view shows at every reduced zoom the
// same pixels as with a clear layer over it, which makes it merge the picture first.
TEST(TIEViewPyramid, AnOpaquePageShowsAsWhenItsLayersAreMerged) {
    ReducedView v;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v.view));
    v.view.LayersRemove(1);
    v.view.SetLayersCurrent(0);
    auto shots = [&v] {
        std::vector<QImage> all;
        for (double zoom : {50.0, 33.0, 25.0, 12.5, 0.0}) {
            if (zoom == 0.0) v.view.Fit();
            else v.view.SetZoom(zoom);
            v.view.SetViewXY(13, 7);
            all.push_back(v.shot());
        }
        return all;
    };
    const std::vector<QImage> alone = shots();
    TIEBitmap clear(1800, 1300);
    clear.Fill(RGB(255, 0, 0));
    TIEBitmap* a = clear.AlphaChannel();
    for (int y = 0; y < a->Height(); ++y) std::memset(a->ScanLine(y), 0, std::size_t(a->Width()));
    v.view.LayersAdd(std::move(clear));
    v.view.SetLayersCurrent(0);
    v.view.Update();
    const std::vector<QImage> merged = shots();
    ASSERT_EQ(alone.size(), merged.size());
    for (std::size_t i = 0; i < alone.size(); ++i) EXPECT_EQ(alone[i], merged[i]) << "zoom " << i;
}

}  // namespace
