// Photoshop files written by two other painting programs: every layer's properties and
// sample pixels, and the flattened picture, as the writing programs report them.
#include "imaging/io/TIEPsdFile.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/view/TImageEnView.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// A negative r likewise leaves the colour unchecked, so one sample can test colour and alpha,
// either alone, or neither.
struct Rgba { int x, y, r, g, b, a; };  // a < 0: alpha not checked

// What one layer must look like after loading. The position may be negative and the size may run
// past the canvas, and opacity is on the 0 to 255 scale.
struct ExpectedLayer {
    const char* name;
    int x, y, w, h, opacity;
    bool visible;
    TIERenderOperation op;
    std::vector<Rgba> samples;  // image coordinates
};

// A point of the flattened picture. It has no alpha because only the three colour bytes are
// compared.
struct Flat { int x, y, r, g, b; };

QString interop(const char* file) { return QStringLiteral(QUILLMOOR_INTEROP_DIR) + "/psd/" + file; }

// The pixel of layer l at image point (x, y), as R, G, B, A.
Rgba layerPixel(const TIELayer& l, int x, int y) {
    // The result holds the layer's own stored pixel, before opacity, visibility or blending, so
    // hidden layers can be sampled too.
    const TIEBitmap& b = *l.Bitmap();
    // Samples are in image coordinates but the bitmap starts at the layer's corner. With PosX -30
    // and PosY -20, image point (0, 0) is bitmap pixel (30, 20).
    const int lx = x - l.PosX, ly = y - l.PosY;
    // A point outside the layer gives -1 in every channel. That avoids reading beyond the bitmap
    // and cannot equal an expected value of 0 or more.
    if (lx < 0 || ly < 0 || lx >= b.Width() || ly >= b.Height()) return {x, y, -1, -1, -1, -1};
    const TColor c = b.Pixel(lx, ly);
    const TIEBitmap* a = b.AlphaChannelOrNull();
    // TColor keeps red in the low byte, then green, then blue. A bitmap without an alpha channel
    // counts as fully opaque.
    return {x, y, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, a ? a->ScanLine(ly)[lx] : 255};
}

// Loads the file twice, once as layers and once as a plain picture, and holds both results against
// the same flat points. The skip and the ASSERT macros return from this function only, so a test
// that did more after calling it would carry on after a failure.
void checkFile(const char* file, const std::vector<ExpectedLayer>& expected, const std::vector<Flat>& flat) {
    const QString path = interop(file);
    if (!QFile::exists(path)) GTEST_SKIP() << "interop files are not here";
    SCOPED_TRACE(file);
    TImageEnView view;
    TImageEnIO io(&view);
    // Must be set before the load, since it asks for separate layers in the view.
    io.Params.PSD_LoadLayers = true;
    ASSERT_TRUE(io.LoadFromFile(path)) << io.LastError().toStdString();
    EXPECT_EQ(io.Params.FileType, ioPSD);
    EXPECT_EQ(io.Params.Width, 320);
    EXPECT_EQ(io.Params.Height, 240);
    // Fatal on a mismatch, because the loop below uses the view's layer index to read expected.
    // The order therefore matters too, with the background first.
    ASSERT_EQ(view.LayersCount(), int(expected.size()));
    for (int i = 0; i < view.LayersCount(); ++i) {
        const TIELayer& l = *view.Layers(i);
        const ExpectedLayer& e = expected[std::size_t(i)];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(l.Name, QString::fromUtf8(e.name));
        EXPECT_EQ(l.PosX, e.x);
        EXPECT_EQ(l.PosY, e.y);
        EXPECT_EQ(l.Bitmap()->Width(), e.w);
        EXPECT_EQ(l.Bitmap()->Height(), e.h);
        // Opacity is a fraction from 0 to 1, so a stored 128 is about 0.50196 here. The tolerance
        // only absorbs floating point error, not a neighbouring level.
        EXPECT_NEAR(l.Opacity * 255.0, e.opacity, 0.01);
        EXPECT_EQ(l.Visible, e.visible);
        EXPECT_EQ(l.Operation, e.op);
        for (const Rgba& s : e.samples) {
            const Rgba p = layerPixel(l, s.x, s.y);
            if (s.r >= 0) {
                EXPECT_EQ(p.r, s.r) << "at " << s.x << "," << s.y;
                EXPECT_EQ(p.g, s.g) << "at " << s.x << "," << s.y;
                EXPECT_EQ(p.b, s.b) << "at " << s.x << "," << s.y;
            }
            if (s.a >= 0) {
                EXPECT_EQ(p.a, s.a) << "at " << s.x << "," << s.y;
            }
        }
    }
    TIEBitmap merged;
    // Blends the loaded layers ourselves. The result must be canvas sized even when layers reach
    // outside it.
    ASSERT_TRUE(view.DrawLayersTo(merged));
    ASSERT_EQ(merged.Width(), 320);
    ASSERT_EQ(merged.Height(), 240);
    for (const Flat& f : flat) {
        const TColor c = merged.Pixel(f.x, f.y);
        EXPECT_NEAR(c & 0xFF, f.r, 1) << "flattened at " << f.x << "," << f.y;
        EXPECT_NEAR((c >> 8) & 0xFF, f.g, 1) << "flattened at " << f.x << "," << f.y;
        EXPECT_NEAR((c >> 16) & 0xFF, f.b, 1) << "flattened at " << f.x << "," << f.y;
    }

    // A plain read gives the merged picture the writing program stored.
    TIEBitmap plain;
    TImageEnIO flatIo(&plain);
    ASSERT_TRUE(flatIo.LoadFromFile(path)) << flatIo.LastError().toStdString();
    ASSERT_EQ(plain.Width(), 320);
    // Two levels of tolerance here against one above, as these pixels come from the writing
    // program's own blending and rounding.
    for (const Flat& f : flat) {
        const TColor c = plain.Pixel(f.x, f.y);
        EXPECT_NEAR(c & 0xFF, f.r, 2) << "merged image at " << f.x << "," << f.y;
        EXPECT_NEAR((c >> 8) & 0xFF, f.g, 2) << "merged image at " << f.x << "," << f.y;
        EXPECT_NEAR((c >> 16) & 0xFF, f.b, 2) << "merged image at " << f.x << "," << f.y;
    }
}

}  // namespace

TEST(TIEPsdInterop, KritaFileOpensWithItsLayers) {
    // The Multiply layer is a grey ramp that starts at 255 in column 120 and drops one level per
    // column, giving 176 at x 199 and 96 at x 279. At (160, 130) the grey is 215, so red 200
    // becomes 200 * 215 / 255, about 169.
    const int ramp199 = 255 - (199 - 120), ramp279 = 255 - (279 - 120);
    checkFile("krita_layers.psd",
              {
                  {"Background", 0, 0, 320, 240, 255, true, ielNormal,
                   {{0, 0, 200, 220, 240, 255}, {160, 120, 200, 220, 240, 255}, {319, 239, 200, 220, 240, 255}}},
                  {"Red half", 40, 30, 100, 60, 128, true, ielNormal,
                   {{40, 30, 255, 0, 0, 255}, {139, 89, 255, 0, 0, 255}, {140, 90, -1, -1, -1, -1}}},
                  {"Hidden blue", 200, 150, 80, 50, 255, false, ielNormal,
                   {{200, 150, 0, 0, 255, 255}, {279, 199, 0, 0, 255, 255}}},
                  {"Multiply", 120, 100, 160, 100, 255, true, ielMul,
                   {{120, 100, 255, 255, 255, 255}, {199, 100, ramp199, ramp199, ramp199, 255},
                    {279, 199, ramp279, ramp279, ramp279, 255}}},
                  {"In group", 250, 20, 60, 40, 255, true, ielNormal, {{250, 20, 0, 160, 0, 255}, {309, 59, 0, 160, 0, 255}}},
                  {"Grün & Ärger", 10, 180, 70, 40, 255, true, ielNormal,
                   {{10, 180, 255, 255, 0, 255}, {79, 219, 255, 255, 0, 255}}},
                  {"Soft circle", 150, 40, 64, 64, 255, true, ielNormal,
                   {{182, 72, 200, 0, 200, 255}, {156, 72, 200, 0, 200, 104}, {150, 40, 200, 0, 200, 0}}},
              },
              {{0, 0, 200, 220, 240},
               {50, 40, 228, 110, 120},
               {160, 130, 169, 185, 202},
               {250, 150, 98, 108, 118},
               {260, 30, 0, 160, 0},
               {20, 200, 255, 255, 0},
               {182, 72, 200, 0, 200},
               {156, 72, 200, 130, 224}});
}

// The flat points cover the edge cases. At (50, 40) half red lies over the blue layer, giving 128,
// 0, 127, while (60, 70) is below the blue layer and mixes with the background. (190, 140) is
// masked out and (230, 30) lies under the hidden layer, so both show plain background.
TEST(TIEPsdInterop, GimpFileOpensWithItsLayersWholeAndMasked) {
    checkFile("gimp_layers.psd",
              {
                  {"Background", 0, 0, 320, 240, 255, true, ielNormal, {{0, 0, 200, 220, 240, 255}, {319, 239, 200, 220, 240, 255}}},
                  {"Negative", -30, -20, 100, 80, 255, true, ielNormal,
                   {{-30, -20, 0, 0, 255, 255}, {0, 0, 0, 0, 255, 255}, {69, 59, 0, 0, 255, 255}}},
                  {"Half red", 40, 30, 100, 60, 128, true, ielNormal, {{40, 30, 255, 0, 0, 255}, {139, 89, 255, 0, 0, 255}}},
                  {"Off canvas", 250, 190, 120, 80, 255, true, ielNormal,
                   {{250, 190, 0, 160, 0, 255}, {319, 239, 0, 160, 0, 255}, {369, 269, 0, 160, 0, 255}}},
                  // The mask is multiplied into the alpha: white on the left, black on the right.
                  {"Masked", 120, 90, 80, 60, 255, true, ielNormal, {{120, 90, 255, 255, 0, 255}, {199, 149, 255, 255, 0, 0}}},
                  {"Hidden", 200, 20, 60, 60, 255, false, ielNormal, {{200, 20, 255, 0, 255, 255}, {259, 79, 255, 0, 255, 255}}},
                  {"Disc ÄÖÜ", 150, 40, 64, 64, 255, true, ielNormal,
                   {{182, 72, 200, 0, 200, 254}, {156, 72, 200, 0, 200, 85}, {150, 40, 0, 0, 0, 0}}},
              },
              {{0, 0, 0, 0, 255},
               {50, 40, 128, 0, 127},
               {60, 70, 228, 110, 120},
               {130, 100, 255, 255, 0},
               {190, 140, 200, 220, 240},
               {182, 72, 200, 1, 200},
               {156, 72, 200, 147, 227},
               {230, 30, 200, 220, 240},
               {300, 220, 0, 160, 0},
               {319, 239, 0, 160, 0}});
}

TEST(TIEPsdInterop, NestedGroupsFlattenToTheStoredMergedImage) {
    const QString path = interop("krita_nested.psd");
    if (!QFile::exists(path)) GTEST_SKIP() << "interop files are not here";
    TImageEnView view;
    TImageEnIO io(&view);
    io.Params.PSD_LoadLayers = true;
    ASSERT_TRUE(io.LoadFromFile(path)) << io.LastError().toStdString();
    TIEBitmap flat;
    ASSERT_TRUE(view.DrawLayersTo(flat));
    TIEBitmap stored;
    TImageEnIO plainIo(&stored);
    ASSERT_TRUE(plainIo.LoadFromFile(path)) << plainIo.LastError().toStdString();
    // The loop below reads both bitmaps within the bounds of flat, so the sizes must agree first.
    ASSERT_EQ(flat.Width(), stored.Width());
    ASSERT_EQ(flat.Height(), stored.Height());
    // The point where the two layers of the semi-transparent group overlap, as the writing
    // program and another one flatten it.
    const TColor at = flat.Pixel(50, 30);
    EXPECT_NEAR(at & 0xFF, 156, 2);
    EXPECT_NEAR((at >> 8) & 0xFF, 165, 2);
    EXPECT_NEAR((at >> 16) & 0xFF, 96, 2);
    int worst = 0;
    for (int y = 0; y < flat.Height(); ++y)
        for (int x = 0; x < flat.Width(); ++x) {
            const TColor a = flat.Pixel(x, y), b = stored.Pixel(x, y);
            // Shifts of 0, 8 and 16 pick red, green and blue. Keeping only the largest difference
            // gives one result for the whole picture instead of a failure per pixel.
            for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
        }
    EXPECT_LE(worst, 2) << "levels off the stored merged image";
    // The hidden group's layer is still there to be shown.
    bool hiddenKept = false;
    // The flag turns true only if the layer is found and is not visible, so a dropped layer fails
    // as well as one loaded as visible.
    for (int i = 0; i < view.LayersCount(); ++i)
        if (view.Layers(i)->Name == "In hidden") hiddenKept = !view.Layers(i)->Visible;
    EXPECT_TRUE(hiddenKept);
}
