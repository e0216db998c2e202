/*
 * Checks the Photoshop reader against documents that are described in memory: a psdfx File holds
 * Layers, these hold Channels with Planes, and build() turns the whole into bytes.
 * TIEPsdFile::ReadLayers and ReadMerged decode those bytes, and expectPx compares single pixels
 * with values worked out from the formulas that filled the planes. A File left at its defaults is
 * a 4 x 3 canvas in 8-bit RGB. Layers run bottom first, both in File and in the result. Some tests
 * go on through TImageEnIO and a view, which needs a real file, and the damage tests also check
 * that a failed read leaves its outputs alone.
 */
#include "PsdFixture.h"
#include "imaging/io/TIEPsdFile.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/view/TImageEnView.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace psdfx;

namespace {

// R, G, B, A of a layer's own pixel.
struct Px { int r, g, b, a; };

// A TColor keeps red in its lowest byte, then green, then blue: 0xC8281E gives 30, 40, 200. Alpha
// sits in a bitmap of its own with one byte per pixel, and a bitmap without one counts as opaque,
// 255.
Px pixelOf(const TIEBitmap& b, int x, int y) {
    const TColor c = b.Pixel(x, y);
    const TIEBitmap* a = b.AlphaChannelOrNull();
    return {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, a ? a->ScanLine(y)[x] : 255};
}

// EXPECT for the four parts separately, so one wrong pixel reports all of them and the test goes
// on.
void expectPx(const TIEBitmap& b, int x, int y, Px want) {
    const Px got = pixelOf(b, x, y);
    EXPECT_EQ(got.r, want.r) << "at " << x << "," << y;
    EXPECT_EQ(got.g, want.g) << "at " << x << "," << y;
    EXPECT_EQ(got.b, want.b) << "at " << x << "," << y;
    EXPECT_EQ(got.a, want.a) << "at " << x << "," << y;
}

// The id tells what the plane is for: 0, 1 and 2 are red, green and blue (0 is the grey of a grey
// file), -1 is the alpha and -2 the layer mask.
Channel ch(int id, Plane p) {
    Channel c;
    c.Id = id;
    c.Data = std::move(p);
    return c;
}

// An opaque background over the whole canvas and a 2 x 2 red layer at (1, 1) whose alpha
// runs 0, 85 / 170, 255.
File twoLayers(int compression, int version = 1) {
    File f;
    // Version 1 is the usual format, 2 the one for large documents. Compression is 0 for raw, 1
    // for PackBits, 2 for zip and 3 for zip with prediction.
    f.Version = version;
    f.Compression = compression;
    Layer bg;
    // Right and Bottom lie one past the last pixel, so with Top and Left at 0 this covers the 4 x
    // 3 canvas exactly.
    bg.Bottom = 3;
    bg.Right = 4;
    bg.Pascal = "Background";
    // Red grows with x and green with y, so a transposed or shifted read shows: (3, 2) must give
    // 30, 40, 200. There is no channel -1, so the layer has to come out without an alpha channel.
    bg.Channels = {ch(0, plane8(4, 3, [](int x, int) { return 10 * x; })), ch(1, plane8(4, 3, [](int, int y) { return 20 * y; })),
                   ch(2, plane8(4, 3, [](int, int) { return 200; }))};
    Layer top;
    top.Top = 1;
    top.Left = 1;
    top.Bottom = 3;
    top.Right = 3;
    top.Pascal = "Red";
    top.Opacity = 128;
    // Blend keys are four bytes long, so the space belongs to the key.
    top.Key = "mul ";
    // The alpha channel comes first, so a reader has to go by the id and not by the position. The
    // damage cases further down pick channels by position (0 alpha, 1 red, 2 green), so a change
    // of this order changes what they damage.
    top.Channels = {ch(-1, plane8(2, 2, [](int x, int y) { return 85 * (x + 2 * y); })), ch(0, plane8(2, 2, [](int, int) { return 255; })),
                    ch(1, plane8(2, 2, [](int, int) { return 0; })), ch(2, plane8(2, 2, [](int, int) { return 0; }))};
    f.Layers = {bg, top};
    return f;
}

// An ASSERT in here leaves only this function, not the test that called it. That is enough to keep
// the indexes below within the list.
void expectTwoLayers(const std::vector<TIEPsdLayer>& layers) {
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].Name, "Background");
    EXPECT_FALSE(layers[0].Bitmap.HasAlphaChannel());
    expectPx(layers[0].Bitmap, 3, 2, {30, 40, 200, 255});
    expectPx(layers[0].Bitmap, 0, 0, {0, 0, 200, 255});
    const TIEPsdLayer& red = layers[1];
    EXPECT_EQ(red.Name, "Red");
    EXPECT_EQ(red.X, 1);
    EXPECT_EQ(red.Y, 1);
    EXPECT_EQ(red.Bitmap.Width(), 2);
    EXPECT_EQ(red.Bitmap.Height(), 2);
    EXPECT_NEAR(red.Opacity, 128 / 255.0, 1e-9);
    EXPECT_EQ(red.Operation, ielMul);
    EXPECT_EQ(red.BlendKey, "mul ");
    expectPx(red.Bitmap, 0, 0, {255, 0, 0, 0});
    expectPx(red.Bitmap, 1, 0, {255, 0, 0, 85});
    expectPx(red.Bitmap, 0, 1, {255, 0, 0, 170});
    expectPx(red.Bitmap, 1, 1, {255, 0, 0, 255});
}

// Reports a failed read with the reader's own message and also returns the result, so a caller can
// stop before it looks at layers that are not there.
bool readLayers(const QByteArray& data, std::vector<TIEPsdLayer>& layers, TIEPsdInfo* info = nullptr) {
    TIEPsdInfo i;
    QString error;
    const bool ok = TIEPsdFile::ReadLayers(data, QStringLiteral("test.psd"), i, layers, error);
    EXPECT_TRUE(ok) << error.toStdString();
    if (info) *info = i;
    return ok;
}

}  // namespace

TEST(TIEPsdFile, LayersComeOutTheSameWhateverTheChannelCompression) {
    struct Case { const char* what; int compression; int version; };
    const Case cases[] = {{"raw", 0, 1}, {"PackBits", 1, 1}, {"zip", 2, 1}, {"zip with prediction", 3, 1},
                          {"large document, PackBits", 1, 2}, {"large document, raw", 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TIEPsdLayer> layers;
        // A case that cannot be read has been reported by readLayers already, and the loop goes on
        // to the next one.
        if (readLayers(build(twoLayers(c.compression, c.version)), layers)) expectTwoLayers(layers);
    }
}

TEST(TIEPsdFile, GreyLayersBecomeColourLayers) {
    for (int compression : {0, 1}) {
        SCOPED_TRACE(compression);
        File f;
        // Mode 1 is grey. The file counts one channel although the layer has two, since a layer's
        // alpha is not part of the document's channel count.
        f.Mode = 1;
        f.Channels = 1;
        f.Compression = compression;
        Layer l;
        l.Bottom = 2;
        l.Right = 3;
        // At (2, 1) the grey is 40 * 2 + 100 = 180 and must appear in red, green and blue alike.
        // At (1, 0) it is 40, with an alpha of 99.
        l.Channels = {ch(0, plane8(3, 2, [](int x, int y) { return 40 * x + 100 * y; })),
                      ch(-1, plane8(3, 2, [](int x, int) { return x == 1 ? 99 : 255; }))};
        f.Layers = {l};
        std::vector<TIEPsdLayer> layers;
        ASSERT_TRUE(readLayers(build(f), layers));
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(layers[0].Bitmap.PixelFormat(), ie24RGB);
        expectPx(layers[0].Bitmap, 2, 1, {180, 180, 180, 255});
        expectPx(layers[0].Bitmap, 1, 0, {40, 40, 40, 99});
    }
}

TEST(TIEPsdFile, LayerMaskIsMultipliedIntoTheAlpha) {
    // left is the pixel expected outside the mask's rectangle, inside0 the one where the mask is 0
    // and inside1 the one where it is 128. In there the layer's alpha of 200 becomes 200 * 128 /
    // 255 = 100. Outside, the default value stands in for the mask: 255 keeps 200 and 0 clears it.
    // Flag 2 switches the mask off, so 200 stays everywhere in spite of the default of 0.
    struct Case { const char* what; int maskFlags; int maskDefault; Px left, inside0, inside1; };
    // The mask covers columns 1 and 2 of a 4-column layer: 0 in column 1, 128 in column 2.
    const Case cases[] = {
        {"default white", 0, 255, {9, 9, 9, 200}, {9, 9, 9, 0}, {9, 9, 9, 100}},
        {"default black", 0, 0, {9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 100}},
        {"disabled", 2, 0, {9, 9, 9, 200}, {9, 9, 9, 200}, {9, 9, 9, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        File f;
        Layer l;
        l.Top = 1;
        l.Bottom = 3;
        l.Right = 4;
        l.Channels = {ch(0, plane8(4, 2, [](int, int) { return 9; })), ch(1, plane8(4, 2, [](int, int) { return 9; })),
                      ch(2, plane8(4, 2, [](int, int) { return 9; })), ch(-1, plane8(4, 2, [](int, int) { return 200; })),
                      ch(-2, plane8(2, 2, [](int x, int) { return x == 0 ? 0 : 128; }))};
        l.Mask = true;
        // The mask's rectangle is in canvas coordinates, like the layer's own, and not relative to
        // the layer: MaskTop 1 is the layer's first row. The pixels checked below are in layer
        // coordinates.
        l.MaskTop = 1;
        l.MaskLeft = 1;
        l.MaskBottom = 3;
        l.MaskRight = 3;
        l.MaskDefault = c.maskDefault;
        l.MaskFlags = c.maskFlags;
        f.Layers = {l};
        std::vector<TIEPsdLayer> layers;
        ASSERT_TRUE(readLayers(build(f), layers));
        ASSERT_EQ(layers.size(), 1u);
        const TIEBitmap& b = layers[0].Bitmap;
        expectPx(b, 0, 1, c.left);
        expectPx(b, 1, 0, c.inside0);
        expectPx(b, 2, 1, c.inside1);
        // Column 3 lies to the right of the mask, so it takes the default just as column 0 does on
        // the left.
        expectPx(b, 3, 0, c.left);
    }
}

TEST(TIEPsdFile, LayersOutsideTheCanvasAreKeptWhole) {
    File f;
    Layer l;
    l.Top = -1;
    l.Left = -2;
    l.Bottom = 4;  // one row and two columns past the 4 x 3 canvas on each side
    l.Right = 6;
    // The planes have the layer's size, not the canvas size: 6 - (-2) = 8 columns and 4 - (-1) = 5
    // rows.
    l.Channels = {ch(0, plane8(8, 5, [](int x, int) { return x; })), ch(1, plane8(8, 5, [](int, int y) { return y; })),
                  ch(2, plane8(8, 5, [](int, int) { return 7; }))};
    f.Layers = {l};
    std::vector<TIEPsdLayer> layers;
    ASSERT_TRUE(readLayers(build(f), layers));
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].X, -2);
    EXPECT_EQ(layers[0].Y, -1);
    EXPECT_EQ(layers[0].Bitmap.Width(), 8);
    EXPECT_EQ(layers[0].Bitmap.Height(), 5);
    expectPx(layers[0].Bitmap, 0, 0, {0, 0, 7, 255});
    expectPx(layers[0].Bitmap, 7, 4, {7, 4, 7, 255});

    // In a view the canvas stays 4 x 3, transparent where the file has no layer, and the
    // layer keeps its place.
    QTemporaryDir dir;
    const QString path = dir.filePath("outside.psd");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(build(f));
    // Closing writes out what QFile still holds in its buffer. The reader opens the path by itself
    // and would otherwise find a short file.
    out.close();
    TImageEnView view;
    TImageEnIO io(&view);
    ASSERT_TRUE(io.LayersLoadFromFile(path)) << io.LastError().toStdString();
    // One layer from the file and the canvas beneath it. A bottom layer that covers the canvas
    // exactly, like the background of twoLayers, becomes layer 0 itself and needs no extra one.
    ASSERT_EQ(view.LayersCount(), 2);
    EXPECT_EQ(view.Layers(0)->Bitmap()->Width(), 4);
    EXPECT_EQ(view.Layers(0)->Bitmap()->Height(), 3);
    EXPECT_EQ(view.Layers(0)->Bitmap()->AlphaChannelOrNull()->ScanLine(0)[0], 0);
    EXPECT_EQ(view.Layers(1)->PosX, -2);
    EXPECT_EQ(view.Layers(1)->Bitmap()->Width(), 8);
}

TEST(TIEPsdFile, DeepChannelsAreReducedToEightBits) {
    struct Case { const char* what; int compression; bool deepBlock; };
    const Case cases[] = {{"PackBits, layers in the deep block", 1, true},
                          {"raw, layers in the layer section", 0, false},
                          {"zip with prediction", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        File f;
        f.Depth = 16;
        f.Compression = c.compression;
        // Deep documents may keep their layers in an additional block instead of the layer
        // section, and the reader has to find them in both places.
        f.LayersInDeepBlock = c.deepBlock;
        // Sixteen bits go down to eight by a factor of 257: 0x0101 gives 1, 0x8000 gives 128 and
        // 0xFFFF gives 255. In the alpha, 0x7FFF gives 127. Taking the high byte gives the same
        // for these values, so the test does not settle which way is used.
        const int values[] = {0, 0x0101, 0x8000, 0xFFFF};
        Layer l;
        l.Bottom = 1;
        l.Right = 4;
        l.Channels = {ch(0, plane16(4, 1, [&](int x, int) { return values[x]; })), ch(1, plane16(4, 1, [](int, int) { return 0; })),
                      ch(2, plane16(4, 1, [](int, int) { return 0xFFFF; })),
                      ch(-1, plane16(4, 1, [](int x, int) { return x == 3 ? 0x7FFF : 0xFFFF; }))};
        f.Layers = {l};
        // The merged image is reduced in the same way: 0x4000 becomes 64.
        f.Merged = {plane16(4, 3, [](int, int) { return 0x4000; }), plane16(4, 3, [](int, int) { return 0; }),
                    plane16(4, 3, [](int, int) { return 0xFFFF; })};
        const QByteArray data = build(f);
        std::vector<TIEPsdLayer> layers;
        ASSERT_TRUE(readLayers(data, layers));
        ASSERT_EQ(layers.size(), 1u);
        expectPx(layers[0].Bitmap, 0, 0, {0, 0, 255, 255});
        expectPx(layers[0].Bitmap, 1, 0, {1, 0, 255, 255});
        expectPx(layers[0].Bitmap, 2, 0, {128, 0, 255, 255});
        expectPx(layers[0].Bitmap, 3, 0, {255, 0, 255, 127});
        TIEBitmap merged;
        TIEPsdInfo info;
        QString error;
        ASSERT_TRUE(TIEPsdFile::ReadMerged(data, "deep.psd", merged, info, error)) << error.toStdString();
        EXPECT_EQ(info.Depth, 16);
        expectPx(merged, 3, 2, {64, 0, 255, 255});
    }
}

TEST(TIEPsdFile, GroupsAreFlattenedIntoTheirLayers) {
    // Bottom first: a plain layer, then a hidden half-opaque group holding one layer, then a
    // layer above the group.
    auto pixelLayer = [](const char* name, int opacity) {
        Layer l;
        l.Bottom = 1;
        l.Right = 1;
        l.Pascal = name;
        l.Opacity = opacity;
        l.Channels = {ch(0, plane8(1, 1, [](int, int) { return 1; })), ch(1, plane8(1, 1, [](int, int) { return 2; })),
                      ch(2, plane8(1, 1, [](int, int) { return 3; }))};
        return l;
    };
    // A group is stored as two extra records around its layers. Read from the bottom, the divider
    // with Section 3 comes first, then the contents, then the record with Section 1 that carries
    // the group's name, opacity, flags and key.
    Layer divider;
    divider.Pascal = "</Layer group>";
    divider.Section = 3;
    Layer group;
    group.Pascal = "Folder";
    group.Section = 1;
    group.Opacity = 127;
    group.Flags = 2;  // hidden
    // A pass-through group does not blend as a unit, so its opacity and visibility can be handed
    // down to the layer inside.
    group.Key = "pass";
    File f;
    f.Layers = {pixelLayer("Below", 255), divider, pixelLayer("Inside", 204), group, pixelLayer("Above", 255)};
    std::vector<TIEPsdLayer> layers;
    ASSERT_TRUE(readLayers(build(f), layers));
    // Five records but three layers: the two group records do not turn into layers of their own.
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].Name, "Below");
    EXPECT_TRUE(layers[0].Visible);
    EXPECT_EQ(layers[1].Name, "Inside");
    EXPECT_FALSE(layers[1].Visible);
    // The opacities multiply: 204 / 255 = 0.8 and 127 / 255 = 0.498 give about 0.398.
    EXPECT_NEAR(layers[1].Opacity, 204 / 255.0 * 127 / 255.0, 1e-9);
    EXPECT_EQ(layers[2].Name, "Above");
    EXPECT_TRUE(layers[2].Visible);
    EXPECT_NEAR(layers[2].Opacity, 1.0, 1e-9);
}

TEST(TIEPsdFile, NamesPreferTheUnicodeBlock) {
    struct Case { QByteArray pascal; QString unicode; QString expected; };
    // The byte 0xFC is not valid UTF-8, so the first name can only be read as single-byte text,
    // while 0xC3 0xBC is the UTF-8 form of the same letter. The last sign of the third name takes
    // two UTF-16 units, so a length counted in visible characters would cut it off.
    const Case cases[] = {
        {"Gr\xfcn", QString(), QStringLiteral("Grün")},                     // single-byte name
        {"Gr\xc3\xbcn", QString(), QStringLiteral("Grün")},                 // UTF-8 name
        {"Gr\xfcn", QStringLiteral("Grün ✓ 𝄞"), QStringLiteral("Grün ✓ 𝄞")},  // the Unicode block wins
    };
    for (const Case& c : cases) {
        File f = twoLayers(1);
        f.Layers[1].Pascal = c.pascal;
        f.Layers[1].Unicode = c.unicode;
        std::vector<TIEPsdLayer> layers;
        ASSERT_TRUE(readLayers(build(f), layers));
        EXPECT_EQ(layers[1].Name, c.expected);
        expectPx(layers[1].Bitmap, 1, 1, {255, 0, 0, 255});  // what follows the name is still read right
    }
}

TEST(TIEPsdFile, BlendKeysMapToTheNearestOperation) {
    // Spaces are part of the key, and "div " and "fdiv" are different modes with different
    // results. Keys without a near operation, and unknown ones such as "zzzz", must give
    // ielNormal, so that the layer is still shown.
    const std::pair<const char*, TIERenderOperation> cases[] = {
        {"norm", ielNormal}, {"mul ", ielMul},         {"scrn", ielScreen},   {"over", ielOverlay},
        {"dark", ielMIN},    {"lite", ielMAX},         {"div ", ielColorEdge}, {"idiv", ielColorBurn},
        {"lddg", ielAdd},    {"lbrn", ielSubtractive}, {"hLit", ielHardLight}, {"sLit", ielSoftLight},
        {"lLit", ielStamp},  {"diff", ielExclusion},   {"smud", ielExclusion}, {"fsub", ielSub},
        {"fdiv", ielDiv},    {"hue ", ielHue},         {"sat ", ielSaturation}, {"colr", ielColor},
        {"lum ", ielLuminosity}, {"vLit", ielNormal},  {"pLit", ielNormal},   {"hMix", ielNormal},
        {"diss", ielNormal}, {"zzzz", ielNormal},
    };
    for (const auto& [key, op] : cases) EXPECT_EQ(TIEPsdFile::OperationForKey(key), op) << key;
}

TEST(TIEPsdFile, EmptyLayersKeepTheirPlace) {
    // Painting programs write a layer nothing was painted on with an empty rectangle.
    File f = twoLayers(1);
    Layer empty;
    // Equal edges make a rectangle of zero width and height, yet its corner (3, 2) is what has to
    // be kept as the position.
    empty.Top = empty.Bottom = 2;
    empty.Left = empty.Right = 3;
    empty.Pascal = "Nothing yet";
    // The channels are present although their planes are empty, so the reader has to step over
    // them properly to stay in place.
    empty.Channels = {ch(0, Plane{}), ch(1, Plane{}), ch(2, Plane{}), ch(-1, Plane{})};
    f.Layers.push_back(empty);
    std::vector<TIEPsdLayer> layers;
    ASSERT_TRUE(readLayers(build(f), layers));
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[2].Name, "Nothing yet");
    EXPECT_EQ(layers[2].X, 3);
    EXPECT_EQ(layers[2].Y, 2);
    // The bitmap still has a pixel at (0, 0), a transparent one, although the rectangle in the
    // file has none.
    expectPx(layers[2].Bitmap, 0, 0, {0, 0, 0, 0});
}

TEST(TIEPsdFile, MergedImagesOfEveryColourMode) {
    struct Case {
        const char* what;
        std::function<File()> make;
        TIEPixelFormat format;
        Px at21;  // the pixel at (2, 1)
    };
    // Gives n planes of the canvas size, plane k filled with value(k). The captures by reference
    // are good enough because plane8 works out its bytes before it returns.
    auto planes = [](int n, const std::function<int(int)>& value) {
        std::vector<Plane> p;
        for (int k = 0; k < n; ++k) p.push_back(plane8(4, 3, [&, k](int, int) { return value(k); }));
        return p;
    };
    const Case cases[] = {
        {"RGB", [&] { File f; f.Merged = planes(3, [](int k) { return 50 * (k + 1); }); return f; }, ie24RGB, {50, 100, 150, 255}},
        {"RGB, raw", [&] { File f; f.MergedCompression = 0; f.Merged = planes(3, [](int k) { return 50 * (k + 1); }); return f; },
         ie24RGB, {50, 100, 150, 255}},
        {"RGB with transparency", [&] {
             File f = twoLayers(1);
             // A negative layer count is the format's sign that the first channel after the
             // colours is the transparency of the merged image, so 77 becomes the alpha. The next
             // case has the same four channels without the sign, and there the pixel must stay
             // opaque.
             f.NegativeCount = true;
             f.Channels = 4;
             f.Merged = planes(4, [](int k) { return k == 3 ? 77 : 9; });
             return f;
         }, ie24RGB, {9, 9, 9, 77}},
        {"RGB with a spare channel", [&] {
             File f = twoLayers(1);
             f.Channels = 4;
             f.Merged = planes(4, [](int k) { return k == 3 ? 77 : 9; });
             return f;
         }, ie24RGB, {9, 9, 9, 255}},
        {"grey", [&] { File f; f.Mode = 1; f.Channels = 1; f.Merged = planes(1, [](int) { return 33; }); return f; }, ie8g, {33, 33, 33, 255}},
        {"CMYK", [&] {
             File f;
             f.Mode = 4;
             f.Channels = 4;
             // 255 stands for no ink and 0 for full ink. Only channel 1, magenta, is 0, which
             // takes away the green and leaves 255, 0, 255.
             f.Merged = planes(4, [](int k) { return k == 1 ? 0 : 255; });  // stored inverted: full magenta ink
             return f;
         }, ie24RGB, {255, 0, 255, 255}},
        {"indexed", [&] {
             File f;
             f.Mode = 2;
             f.Channels = 1;
             // The palette is not stored as triples: 256 reds come first, then 256 greens, then
             // 256 blues. Entry 1 is therefore at 1, 257 and 513, giving 10, 20, 30.
             f.Palette = QByteArray(768, char(0));
             f.Palette[1] = char(10);
             f.Palette[256 + 1] = char(20);
             f.Palette[512 + 1] = char(30);
             f.Merged = planes(1, [](int) { return 1; });
             return f;
         }, ie24RGB, {10, 20, 30, 255}},
        {"Lab white", [&] {
             File f;
             f.Mode = 9;
             // In 8-bit Lab a lightness of 255 means 100 percent, and 128 is the neutral middle of
             // the other two channels, so this is pure white.
             f.Merged = planes(3, [](int k) { return k == 0 ? 255 : 128; });
             return f;
         }, ie24RGB, {255, 255, 255, 255}},
        {"bitmap", [&] {
             File f;
             f.Mode = 0;
             f.Depth = 1;
             f.Channels = 1;
             // One bit per pixel with the leftmost pixel in the highest bit, and a set bit is
             // black: 0x20 is 0010 0000, which sets column 2. A row of 4 pixels still takes a
             // whole byte.
             f.Merged = {Plane{4, 3, QByteArray("\x20\x20\x20", 3)}};  // column 2 black
             return f;
         }, ie8g, {0, 0, 0, 255}},
        {"32-bit RGB", [&] {
             File f;
             // 32-bit samples are linear light, not display values: 0.2140411 is 0.5 after the
             // sRGB curve, hence 128. The -3.0 is below the range and has to end up as 0.
             f.Depth = 32;
             f.MergedCompression = 0;
             f.Merged = {plane32(4, 3, [](int, int) { return 1.0f; }), plane32(4, 3, [](int, int) { return 0.2140411f; }),
                         plane32(4, 3, [](int, int) { return -3.0f; })};
             return f;
         }, ie24RGB, {255, 128, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TIEBitmap out;
        TIEPsdInfo info;
        QString error;
        ASSERT_TRUE(TIEPsdFile::ReadMerged(build(c.make()), "merged.psd", out, info, error)) << error.toStdString();
        EXPECT_EQ(out.Width(), 4);
        EXPECT_EQ(out.Height(), 3);
        EXPECT_EQ(out.PixelFormat(), c.format);
        const Px p = pixelOf(out, 2, 1);
        // Colour conversion may round either way, so one step of difference is accepted. Alpha
        // goes through no such conversion and must match exactly.
        EXPECT_NEAR(p.r, c.at21.r, 1);
        EXPECT_NEAR(p.g, c.at21.g, 1);
        EXPECT_NEAR(p.b, c.at21.b, 1);
        EXPECT_EQ(p.a, c.at21.a);
    }
    // Multichannel files have no colour to show: the message says what is missing.
    File multi;
    multi.Mode = 7;
    multi.Channels = 2;
    TIEBitmap out;
    TIEPsdInfo info;
    QString error;
    EXPECT_FALSE(TIEPsdFile::ReadMerged(build(multi), "multi.psd", out, info, error));
    EXPECT_TRUE(error.contains("multichannel")) << error.toStdString();
    EXPECT_TRUE(out.IsEmpty());
}

TEST(TIEPsdFile, ReadThroughTheImageReaderWithAndWithoutTheLayersOption) {
    QTemporaryDir dir;
    const QString path = dir.filePath("two.psd");
    File f = twoLayers(1);
    // The merged image is made unlike the layers on purpose: at (2, 1) it is 1, 2, 3 while the
    // background layer has 20, 20, 200, so the pixel tells which of the two was loaded.
    f.Merged = {plane8(4, 3, [](int, int) { return 1; }), plane8(4, 3, [](int, int) { return 2; }),
                plane8(4, 3, [](int, int) { return 3; })};
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(build(f));
    }
    // Header only.
    TIEBitmap none;
    TImageEnIO header(&none);
    ASSERT_TRUE(header.ParamsFromFile(path)) << header.LastError().toStdString();
    EXPECT_EQ(header.Params.FileType, ioPSD);
    EXPECT_EQ(header.Params.Width, 4);
    EXPECT_EQ(header.Params.Height, 3);
    EXPECT_EQ(header.Params.SamplesPerPixel, 3);
    EXPECT_TRUE(none.IsEmpty());

    // Without the option a view gets the merged image as its one layer.
    TImageEnView view;
    TImageEnIO io(&view);
    ASSERT_TRUE(io.LoadFromFile(path)) << io.LastError().toStdString();
    EXPECT_EQ(view.LayersCount(), 1);
    expectPx(*view.IEBitmap(), 2, 1, {1, 2, 3, 255});
    EXPECT_EQ(io.Params.FileType, ioPSD);

    // With it, the layers.
    io.Params.PSD_LoadLayers = true;
    // The same view and the same io load a second time, so the layers from the file must replace
    // the single merged layer instead of being added to it.
    ASSERT_TRUE(io.LoadFromFile(path)) << io.LastError().toStdString();
    ASSERT_EQ(view.LayersCount(), 2);
    EXPECT_EQ(view.Layers(0)->Name, "Background");
    EXPECT_EQ(view.Layers(1)->Name, "Red");
    EXPECT_EQ(view.Layers(1)->Operation, ielMul);
    EXPECT_NEAR(view.Layers(1)->Opacity, 128 / 255.0, 1e-9);
    EXPECT_EQ(view.LayersCurrent(), 0);

    // A frame other than the first does not exist.
    TIEBitmap plain;
    TImageEnIO flat(&plain);
    // Frames count from 0, so 1 asks for a second image. The load must fail rather than fall back
    // to the first one.
    EXPECT_FALSE(flat.LoadFromFile(path, 1));
    EXPECT_TRUE(plain.IsEmpty());
    EXPECT_TRUE(TImageEnIO::ReadableSuffixes().contains("psd"));
    EXPECT_FALSE(TImageEnIO::WritableSuffixes().contains("psd"));
}

namespace {

// Damage done to a good file. Damage inside a layer's pixels leaves the merged image
// readable: a plain read never decodes the layers.
struct Damage {
    // mergedIntact is the result expected from ReadMerged, while ReadLayers has to fail in all
    // cases. It is false unless an entry sets it, as the damage to pixel data does.
    const char* what;
    std::function<QByteArray()> make;
    bool mergedIntact = false;
};

// The product is rounded down: 0.0005 of a file under 2000 bytes is 0, so the smallest fraction
// can also stand for an empty file.
QByteArray cut(const QByteArray& good, double fraction) { return good.left(qsizetype(good.size() * fraction)); }

Channel rleRow(int id, int w, int h, const QByteArray& firstRow) {
    // PackBits data whose first row is firstRow and the other rows are right.
    Channel c;
    c.Id = id;
    c.UseOverride = true;
    // Encoded channel data starts with a table of the row lengths, 16 bits each, followed by the
    // rows. The table gives the true length of the damaged row, so the fault shows only when the
    // row is unpacked.
    QByteArray counts, rows;
    for (int y = 0; y < h; ++y) {
        const QByteArray row = y == 0 ? firstRow : packBits(QByteArray(w, char(5)).constData(), w);
        put16(counts, int(row.size()));
        rows += row;
    }
    // With UseOverride set, these bytes take the place of what the builder would encode from the
    // plane.
    c.EncodedOverride = counts + rows;
    return c;
}

std::vector<Damage> damages() {
    // Built once and captured by value in the cutting entries, which run after this function has
    // returned.
    const QByteArray good = build(twoLayers(1));
    std::vector<Damage> d;
    for (double fraction : {0.0005, 0.02, 0.08, 0.15, 0.3, 0.5, 0.7, 0.85, 0.95, 0.99})
        d.push_back({"cut off", [=] { return cut(good, fraction); }});
    // The missing byte belongs to the merged image at the end of the file, yet ReadLayers is
    // expected to refuse the file too.
    d.push_back({"cut one byte short", [=] { return good.left(good.size() - 1); }});
    d.push_back({"a channel length past the end", [] {
                     File f = twoLayers(1);
                     // 16 below 2^31: adding a position of 16 or more in signed 32-bit arithmetic
                     // would wrap to a negative number and slip past a check against the end of
                     // the file.
                     f.Layers[1].Channels[2].LengthOverride = 0x7FFFFFF0;
                     return build(f);
                 }});
    d.push_back({"a PackBits row that overruns", [] {
                     File f = twoLayers(1);
                     // A PackBits header byte n from 0 to 127 is followed by n + 1 literal bytes,
                     // so 0x02 brings three for a row that is two wide. Without a check the third
                     // would land in the next row.
                     f.Layers[1].Channels[1] = rleRow(0, 2, 2, QByteArray("\x02\x01\x02\x03", 4));  // 3 bytes for 2
                     return build(f);
                 }, true});
    d.push_back({"a PackBits row that repeats past its end", [] {
                     File f = twoLayers(1);
                     // A header above 128 repeats the next byte 257 - n times: 0xF0 is 240, which
                     // gives 17 copies.
                     f.Layers[1].Channels[1] = rleRow(0, 2, 2, QByteArray("\xF0\x07", 2));  // 17 bytes for 2
                     return build(f);
                 }, true});
    d.push_back({"a PackBits row that stops short", [] {
                     File f = twoLayers(1);
                     f.Layers[1].Channels[1] = rleRow(0, 2, 2, QByteArray("\x00\x01", 2));  // 1 byte for 2
                     return build(f);
                 }, true});
    d.push_back({"a merged row that overruns", [] {
                     File f;
                     // Written raw so that the size of the merged image at the end is known: 4 x 3
                     // pixels in 3 channels make 36 bytes, plus 2 for the compression number.
                     f.MergedCompression = 0;
                     QByteArray b = build(f);
                     // Turn the raw merged image into PackBits rows of 5 bytes for 4.
                     const qsizetype at = b.size() - 4 * 3 * 3 - 2;
                     // Everything from the compression number on is replaced: the number 1 for
                     // PackBits, nine row lengths of 6 (3 rows in 3 channels) and nine rows, whose
                     // header 0x04 announces five bytes.
                     b.truncate(at);
                     put16(b, 1);
                     for (int i = 0; i < 9; ++i) put16(b, 6);
                     for (int i = 0; i < 9; ++i) b += QByteArray("\x04\x01\x02\x03\x04\x05", 6);
                     return b;
                 }});
    d.push_back({"a layer count of 65535", [] {
                     File f;
                     // The count is signed, so 0xFFFF reads as -1: one layer plus the transparency
                     // sign, in a file that has no layer record.
                     f.CountOverride = 0xFFFF;
                     return build(f);
                 }});
    d.push_back({"a layer count of 32767 in a small file", [] {
                     File f = twoLayers(1);
                     // The largest positive count. The reader must notice that the records end
                     // after two and not rely on the number.
                     f.CountOverride = 0x7FFF;
                     return build(f);
                 }});
    d.push_back({"a canvas of zero width", [] {
                     File f = twoLayers(1);
                     f.Width = 0;
                     return build(f);
                 }});
    d.push_back({"a layer of negative size", [] {
                     File f = twoLayers(1);
                     // Left is 1, so the width comes out as -6. Used unchecked in a size
                     // calculation, it could turn into a very large one.
                     f.Layers[1].Right = -5;
                     return build(f);
                 }});
    d.push_back({"a layer wider than any bitmap", [] {
                     File f = twoLayers(1);
                     f.Layers[1].Right = 70000;
                     return build(f);
                 }});
    d.push_back({"a huge layer with a few bytes of raw data", [] {
                     File f = twoLayers(0);
                     // Left and Top are 1, so this claims 16000 x 16000 pixels, 256 million per
                     // channel, while the planes still hold four bytes. With raw data the needed
                     // size is known beforehand and can be compared with what is there.
                     f.Layers[1].Right = 16001;
                     f.Layers[1].Bottom = 16001;
                     return build(f);
                 }, true});
    d.push_back({"a huge layer with a few bytes of PackBits data", [] {
                     File f = twoLayers(1);
                     // 60000 x 4000 pixels. Packed data has no fixed size, but the claimed 4000
                     // rows need a table of 8000 bytes, far more than the channel has.
                     f.Layers[1].Right = 60001;
                     f.Layers[1].Bottom = 4001;
                     return build(f);
                 }, true});
    d.push_back({"layers too large together", [] {
                     File f = twoLayers(1);
                     for (int i = 0; i < 3; ++i) {
                         // Three copies of 16000 x 16000 add up to 768 million pixels, so the sum
                         // over the layers counts and not just the size of one.
                         Layer l = f.Layers[1];
                         l.Top = l.Left = 0;
                         l.Right = l.Bottom = 16000;
                         f.Layers.push_back(l);
                     }
                     return build(f);
                 }, true});
    d.push_back({"an unknown channel compression", [] {
                     File f = twoLayers(1);
                     f.Layers[1].Channels[0].CompressionOverride = 9;
                     return build(f);
                 }, true});
    d.push_back({"a damaged zip channel", [] {
                     File f = twoLayers(2);
                     Channel& c = f.Layers[1].Channels[0];
                     c.UseOverride = true;
                     // The first five bytes of a proper zip stream: the start is right, and the
                     // data breaks off before the channel is complete.
                     c.EncodedOverride = encode(c.Data, 8, 2, false).left(5);
                     return build(f);
                 }, true});
    d.push_back({"a zip channel that inflates past its size", [] {
                     File f = twoLayers(2);
                     Channel& c = f.Layers[1].Channels[0];
                     c.UseOverride = true;
                     // The stream itself is sound but holds 2 x 200 = 400 bytes for a channel of 2
                     // x 2 = 4, so unpacking has to be bounded by the channel and not by the
                     // stream.
                     c.EncodedOverride = encode(plane8(2, 200, [](int, int) { return 0; }), 8, 2, false);
                     return build(f);
                 }, true});
    d.push_back({"5 bits per channel", [] {
                     File f = twoLayers(1);
                     f.Depth = 5;
                     return build(f);
                 }});
    // At 106 bytes it is longer than the fixed 26-byte header, so it cannot be turned away just
    // for being short.
    d.push_back({"not a Photoshop file", [] { return QByteArray("8BPX\0\1", 6) + QByteArray(100, char(0)); }});
    return d;
}

}  // namespace

TEST(TIEPsdFile, DamagedFilesFailWithAMessageAndChangeNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.psd");
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.what);
        const QByteArray data = d.make();
        QElapsedTimer timer;
        timer.start();
        // The outputs start with recognisable values: one layer named "kept" and a width of 77. A
        // reader that fills them while decoding, instead of handing over at the end, would be
        // found out by the checks below.
        std::vector<TIEPsdLayer> layers(1);
        layers[0].Name = "kept";
        TIEPsdInfo info;
        info.Width = 77;
        QString error;
        EXPECT_FALSE(TIEPsdFile::ReadLayers(data, "damaged.psd", info, layers, error));
        EXPECT_FALSE(error.isEmpty());
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(layers[0].Name, "kept");
        // Has to be checked before ReadMerged, which gets the same info and may fill it when the
        // merged image is intact.
        EXPECT_EQ(info.Width, 77);
        TIEBitmap merged(3, 2);
        EXPECT_EQ(TIEPsdFile::ReadMerged(data, "damaged.psd", merged, info, error), d.mergedIntact);
        // The bitmap starts as 3 x 2 and the canvas is 4 wide, so the width alone tells whether
        // the bitmap was replaced.
        EXPECT_EQ(merged.Width(), d.mergedIntact ? 4 : 3);

        // Through the image reader: the view keeps its layers, the bitmap its pixels.
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(data);
        }
        TImageEnView view;
        view.IEBitmap()->Allocate(5, 5);
        view.Layers(0)->Name = "Paper";
        view.LayersAdd(TIEBitmap(2, 2));
        TImageEnIO io(&view);
        io.Params.PSD_LoadLayers = true;
        // With the layers option on, the load must fail even where the merged image is intact: it
        // may not quietly fall back to that image.
        EXPECT_FALSE(io.LoadFromFile(path));
        EXPECT_FALSE(io.LastError().isEmpty());
        EXPECT_EQ(view.LayersCount(), 2);
        EXPECT_EQ(view.Layers(0)->Name, "Paper");
        EXPECT_EQ(view.Layers(0)->Bitmap()->Width(), 5);
        EXPECT_EQ(io.Params.FileType, ioUnknown);
        TIEBitmap plain(3, 2);
        // A new io with the option left off, so this load depends only on the merged image and its
        // result follows mergedIntact.
        TImageEnIO flat(&plain);
        EXPECT_EQ(flat.LoadFromFile(path), d.mergedIntact);
        EXPECT_EQ(plain.Width(), d.mergedIntact ? 4 : 3);
        // The timer covers building the file and the four reads of a case. The limit catches a
        // reader that sets aside and fills memory for the huge layers before it looks at how few
        // bytes are behind them.
        EXPECT_LT(timer.elapsed(), 1000);
    }
}

TEST(TIEPsdFile, InteropFilesCutAnywhereFail) {
    for (const char* name : {"krita_layers.psd", "gimp_layers.psd"}) {
        QFile file(QStringLiteral(QUILLMOOR_INTEROP_DIR) + "/psd/" + name);
        // Skipping ends the whole test, so if the first file is absent the second is not tried.
        if (!file.open(QIODevice::ReadOnly)) GTEST_SKIP() << "interop files are not here";
        const QByteArray whole = file.readAll();
        for (int k = 1; k < 40; ++k) {
            // Multiplying before dividing matters, as k / 40 alone would be 0 in whole numbers. k
            // stops at 39, so the complete file is not among the parts.
            const QByteArray part = whole.left(whole.size() * k / 40);
            std::vector<TIEPsdLayer> layers;
            TIEPsdInfo info;
            QString error;
            EXPECT_FALSE(TIEPsdFile::ReadLayers(part, name, info, layers, error)) << name << " cut at " << part.size();
            EXPECT_TRUE(layers.empty());
        }
    }
}

namespace {

// The view's flattening of the layers a file opens with, R, G, B at each pixel.
std::vector<Px> flattened(const QByteArray& data, int& layerCount) {
    QTemporaryDir dir;
    const QString path = dir.filePath("groups.psd");
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();
    TImageEnView view;
    TImageEnIO io(&view);
    io.Params.PSD_LoadLayers = true;
    EXPECT_TRUE(io.LoadFromFile(path)) << io.LastError().toStdString();
    layerCount = view.LayersCount();
    TIEBitmap merged;
    EXPECT_TRUE(view.DrawLayersTo(merged));
    std::vector<Px> px;
    for (int y = 0; y < merged.Height(); ++y)
        for (int x = 0; x < merged.Width(); ++x) px.push_back(pixelOf(merged, x, y));
    return px;
}

}  // namespace

TEST(TIEPsdFile, GroupsAreComposedBeforeTheirOpacityAndBlendApply) {
    // A 4 x 1 canvas: a blue background, then a group holding a red layer over x 0-2 and a
    // green one over x 1-3 (both opaque), so the two overlap at x 1 and 2. The merged image
    // each case stores is what the group gives composed on its own first.
    const int bg[3] = {0, 0, 255}, red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
    // The planes are as wide as the layer itself, from left to right, not as wide as the canvas.
    auto solid = [](const char* name, int left, int right, const int rgb[3]) {
        Layer l;
        l.Bottom = 1;
        l.Left = left;
        l.Right = right;
        l.Pascal = name;
        const int w = right - left;
        l.Channels = {ch(0, plane8(w, 1, [=](int, int) { return rgb[0]; })), ch(1, plane8(w, 1, [=](int, int) { return rgb[1]; })),
                      ch(2, plane8(w, 1, [=](int, int) { return rgb[2]; }))};
        return l;
    };
    struct Case {
        const char* what;
        QByteArray key;         // the group's blend key
        QByteArray sectionKey;  // its marker's
        int opacity;
        int layers;             // layers the file opens with
        std::function<int(int x, int c)> merged;  // channel c of the merged image at x
    };
    // Ordinary blending of one channel over an opaque one: red at 128 / 255 over the blue
    // background leaves 127 of the 255 blue and adds 128 red.
    auto over = [](int under, int top, double a) { return int(std::lround(under * (1 - a) + top * a)); };
    // Both layers are opaque and green is on top, so red is left only at x 0.
    auto groupAt = [&](int x, int c) { return x >= 1 ? green[c] : red[c]; };  // the group composed on its own
    const Case cases[] = {
        {"normal group at half opacity", "norm", "norm", 128, 2,
         [&](int x, int c) { return over(bg[c], groupAt(x, c), 128 / 255.0); }},
        {"normal group at half opacity, pass-through by its marker only", "norm", "pass", 128, 3,
         [&](int x, int c) {
             // Here the opacity acts on each layer by itself, so red still shows through green. In
             // the red channel at x 1, red gives 128 and green over it leaves 64, where a group
             // composed first would give 0. That gap tells the two ways apart.
             const int r = x <= 2 ? over(bg[c], red[c], 128 / 255.0) : bg[c];
             return x >= 1 ? over(r, green[c], 128 / 255.0) : r;
         }},
        {"pass-through group at half opacity keeps its layers", "pass", "pass", 128, 3,
         [&](int x, int c) {
             const int r = x <= 2 ? over(bg[c], red[c], 128 / 255.0) : bg[c];
             return x >= 1 ? over(r, green[c], 128 / 255.0) : r;
         }},
        {"normal group at full opacity keeps its layers", "norm", "", 255, 3, [&](int x, int c) { return groupAt(x, c); }},
        {"multiplying group", "mul ", "mul ", 255, 2, [&](int x, int c) { return bg[c] * groupAt(x, c) / 255; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Layer divider;
        divider.Pascal = "</Layer group>";
        divider.Section = 3;
        Layer group;
        group.Pascal = "Folder";
        group.Section = 1;
        group.Opacity = k.opacity;
        group.Key = k.key;
        // The marker has a blend key of its own, which can differ from the record's. The case with
        // "norm" on the record and "pass" on the marker expects pass-through, so the marker's key
        // decides there.
        group.SectionKey = k.sectionKey;
        File f;
        f.Width = 4;
        f.Height = 1;
        f.Layers = {solid("Background", 0, 4, bg), divider, solid("Red", 0, 3, red), solid("Green", 1, 4, green), group};
        // The expected pixels are stored as the file's merged image and read back below, so the
        // view's result is compared with what the document itself says it looks like.
        for (int c = 0; c < 3; ++c) f.Merged.push_back(plane8(4, 1, [&](int x, int) { return k.merged(x, c); }));
        const QByteArray data = build(f);
        int count = 0;
        const std::vector<Px> flat = flattened(data, count);
        // Two layers mean the group was composed into one above the background, three mean red and
        // green were kept apart. Pixels alone would not show this for the group at full opacity.
        EXPECT_EQ(count, k.layers);
        TIEBitmap stored;
        TIEPsdInfo info;
        QString error;
        ASSERT_TRUE(TIEPsdFile::ReadMerged(data, "groups.psd", stored, info, error)) << error.toStdString();
        ASSERT_EQ(flat.size(), 4u);
        for (int x = 0; x < 4; ++x) {
            const Px want = pixelOf(stored, x, 0);
            // Composing may round at more than one step, so two levels of difference are allowed.
            // The wrong way of composing is off by far more, 64 in the case worked out above.
            EXPECT_NEAR(flat[std::size_t(x)].r, want.r, 2) << "at " << x;
            EXPECT_NEAR(flat[std::size_t(x)].g, want.g, 2) << "at " << x;
            EXPECT_NEAR(flat[std::size_t(x)].b, want.b, 2) << "at " << x;
        }
    }
}

TEST(TIEPsdFile, AComposedGroupKeepsItsNameOpacityAndHiddenLayers) {
    auto solid = [](const char* name, int flags) {
        // Flags is 0 for a visible layer and 2 for a hidden one.
        Layer l;
        l.Bottom = 2;
        l.Right = 2;
        l.Pascal = name;
        l.Flags = flags;
        l.Channels = {ch(0, plane8(2, 2, [](int, int) { return 10; })), ch(1, plane8(2, 2, [](int, int) { return 20; })),
                      ch(2, plane8(2, 2, [](int, int) { return 30; }))};
        return l;
    };
    Layer divider;
    divider.Pascal = "</Layer group>";
    divider.Section = 3;
    Layer group;
    group.Pascal = "Folder";
    group.Section = 1;
    // An opacity below 255 on a group that is not pass-through forces its layers to be composed
    // first, and the 100 then belongs to the result as a whole.
    group.Opacity = 100;
    File f;
    f.Layers = {solid("Paper", 0), divider, solid("One", 0), solid("Ghost", 2), solid("Two", 0), group, solid("Top", 0)};
    std::vector<TIEPsdLayer> layers;
    ASSERT_TRUE(readLayers(build(f), layers));
    // Seven records become four layers: One and Two are merged into Folder, and the divider
    // disappears. Ghost is hidden and so cannot go into the merged pixels, but it is kept as a
    // hidden layer directly above Folder instead of being lost.
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0].Name, "Paper");
    EXPECT_EQ(layers[1].Name, "Folder");
    EXPECT_NEAR(layers[1].Opacity, 100 / 255.0, 1e-9);
    EXPECT_TRUE(layers[1].Visible);
    // The pixels stay fully opaque: the group's 100 / 255 is carried by the layer's Opacity, and
    // having it in the alpha as well would apply it twice.
    expectPx(layers[1].Bitmap, 1, 1, {10, 20, 30, 255});
    EXPECT_EQ(layers[2].Name, "Ghost");
    EXPECT_FALSE(layers[2].Visible);
    EXPECT_EQ(layers[3].Name, "Top");
}
