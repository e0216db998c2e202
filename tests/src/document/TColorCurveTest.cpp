/*
 * Exercises TColorCurve, which keeps four channels of curve points with a 256-entry table for
 * each, through its files, mouse edits, histogram and drawing. The file tests build curve files
 * word by word with acvBytes, load them, and compare points, tables and saved bytes. The mouse
 * tests turn levels into canvas positions and follow the selected point from press through drag to
 * release. Points are numbered from 1, so a channel's last point has the index PointCount, and a
 * SelectedPoint of -1 means no selection.
 */
#include "BoundedChild.h"
#include "NonRegularFiles.h"
#include "document/TColorCurve.h"
#include "document/TImageContainer.h"
#include "imaging/TIEBitmap.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Curve = std::vector<std::pair<int, int>>;   // (input, output) points

// Builds the bytes of a curve file: version, curve count, then for each curve its point count and
// its points. A non-negative declared value replaces the real curve count in the header.
QByteArray acvBytes(int version, const std::vector<Curve>& curves, int declared = -1) {
    QByteArray b;
    // Words are 16 bits with the high byte first, so 255 is written as 00 FF.
    auto w = [&b](int v) { b.append(char((v >> 8) & 0xFF)); b.append(char(v & 0xFF)); };
    w(version);
    w(declared < 0 ? int(curves.size()) : declared);
    for (const Curve& c : curves) {
        w(int(c.size()));
        // The file holds the output before the input, the reverse of the order in Curve.
        for (auto [x, y] : c) { w(y); w(x); }
    }
    return b;
}

const Curve kStraight = {{0, 0}, {255, 255}};

class ColorCurveTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Opening for writing only empties an existing file, so a name can be reused without old bytes
    // staying behind. The file is closed when f goes out of scope, before the caller reads the
    // path.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Joins the four tables into one vector of 1024 values, so a single comparison covers all
    // channels.
    static std::vector<std::uint8_t> tables(const TColorCurve& c) {
        std::vector<std::uint8_t> t;
        for (int ch = 0; ch < 4; ++ch) t.insert(t.end(), c.Tables[ch], c.Tables[ch] + 256);
        return t;
    }
    QTemporaryDir dir;
};

TEST_F(ColorCurveTest, NewCurveIsFourIdentityChannels) {
    TColorCurve c;
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(c.PointCount[ch], 2);
        for (int x = 0; x < 256; ++x) ASSERT_EQ(c.Tables[ch][x], x);
    }
    EXPECT_EQ(c.SelectedPoint, -1);
}

TEST_F(ColorCurveTest, ResetChannelsSaveAsTheFiftyFourByteFile) {
    TColorCurve c;
    const QString path = dir.filePath("reset.acv");
    ASSERT_TRUE(c.SaveCurve(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QByteArray expected = QByteArray::fromHex("00040005");
    // One straight curve takes 10 bytes: the count 2, then the points 0,0 and 255,255. With the
    // 4-byte header, five curves make 54 bytes, although the class has only four channels.
    for (int i = 0; i < 5; ++i) expected += QByteArray::fromHex("00020000000000FF00FF");
    EXPECT_EQ(bytes.size(), 54);
    EXPECT_EQ(bytes, expected);
    TColorCurve back;
    back.ResetChannel(0);
    ASSERT_TRUE(back.LoadCurve(path));
    for (int x = 0; x < 256; ++x) EXPECT_EQ(back.Tables[0][x], x);
}

TEST_F(ColorCurveTest, RoundTripKeepsTheCurvesAndAddsTheClosingCurve) {
    const QString path = write("in.acv", acvBytes(4, {{{0, 10}, {128, 100}, {255, 240}}, {{10, 30}, {200, 180}},
                                                       kStraight, {{0, 255}, {255, 0}}}, 4));
    TColorCurve c;
    ASSERT_TRUE(c.LoadCurve(path));
    EXPECT_EQ(c.PointCount[0], 3);
    // Index 2 is the middle point, since points count from 1.
    EXPECT_EQ(c.PointX[0][2], 128);
    EXPECT_EQ(c.PointY[0][2], 100);
    // Below the first and above the last point the table holds their outputs.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(c.Tables[1][x], 30);
    for (int x = 201; x < 256; ++x) EXPECT_EQ(c.Tables[1][x], 180);
    EXPECT_EQ(c.Tables[3][0], 255);
    EXPECT_EQ(c.Tables[3][255], 0);
    const QString out = dir.filePath("out.acv");
    ASSERT_TRUE(c.SaveCurve(out));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Four curves were read but five are written; the added last one is straight.
    EXPECT_EQ(f.readAll(), acvBytes(4, {{{0, 10}, {128, 100}, {255, 240}}, {{10, 30}, {200, 180}}, kStraight,
                                        {{0, 255}, {255, 0}}, kStraight}));
    // Drawing rebuilds the same table.
    QImage canvas(285, 285, QImage::Format_RGB32);
    const auto before = tables(c);
    c.DrawCurve(&canvas, 1);
    EXPECT_EQ(tables(c), before);
}

TEST_F(ColorCurveTest, BadFilesAreRefusedAndChangeNothing) {
    // Inputs rise strictly from 0 to 224, so the number of points is the only reason to refuse
    // this curve.
    Curve many;
    for (int i = 0; i < 33; ++i) many.push_back({i * 7, i});
    // 54 bytes; the truncated case keeps 30, which ends after the first point of the third curve.
    const QByteArray good = acvBytes(4, {kStraight, kStraight, kStraight, kStraight, kStraight});
    struct Case { const char* what; QByteArray bytes; } cases[] = {
        {"version 3", acvBytes(3, {kStraight, kStraight, kStraight, kStraight})},
        {"count 0", acvBytes(4, {{}, kStraight, kStraight, kStraight})},
        {"count 1", acvBytes(4, {kStraight, {{5, 5}}, kStraight, kStraight})},
        {"count 33", acvBytes(4, {kStraight, kStraight, many, kStraight})},
        {"truncated", good.left(good.size() - 24)},
        {"three curves", acvBytes(4, {kStraight, kStraight, kStraight})},
        {"falling inputs", acvBytes(4, {kStraight, {{0, 0}, {200, 10}, {100, 20}, {255, 255}}, kStraight, kStraight})},
        {"equal inputs", acvBytes(4, {kStraight, kStraight, {{0, 0}, {90, 10}, {90, 20}}, kStraight})},
        {"oversize", good + QByteArray(TColorCurve::MaxFileBytes, '\0')},
        {"empty", QByteArray()},
        {"one byte", QByteArray(1, '\4')},
        // Every byte of a word counts: these used to be read as version 4, input 255, 2 points.
        {"version 0x0104", acvBytes(0x0104, {kStraight, kStraight, kStraight, kStraight})},
        {"input 0x01FF", acvBytes(4, {{{0, 0}, {0x01FF, 255}}, kStraight, kStraight, kStraight})},
        {"output 0x0180", acvBytes(4, {kStraight, {{0, 0x0180}, {255, 255}}, kStraight, kStraight})},
        {"count 0x0102", acvBytes(4, {kStraight, kStraight, kStraight, kStraight}).replace(4, 2, QByteArray("\x01\x02", 2))},
    };
    TColorCurve c;
    // Outputs of 50 to 200 differ from the identity, so a refused load that reset the channel
    // would show up as well as one that stored part of the bad file.
    const QString base = write("base.acv", acvBytes(4, {{{0, 50}, {255, 200}}, kStraight, kStraight, kStraight}));
    ASSERT_TRUE(c.LoadCurve(base));
    c.SelectedPoint = 1;
    const auto tablesBefore = tables(c);
    const int pointsBefore = c.PointCount[0];
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_FALSE(c.LoadCurve(write("bad.acv", k.bytes)));
        EXPECT_EQ(tables(c), tablesBefore);
        EXPECT_EQ(c.PointCount[0], pointsBefore);
        EXPECT_EQ(c.PointY[0][1], 50);
    }
    EXPECT_FALSE(c.LoadCurve(dir.filePath("missing.acv")));
    EXPECT_EQ(tables(c), tablesBefore);
}

TEST_F(ColorCurveTest, ThirtyOnePointCurvesSaveAndReload) {
    TColorCurve c;
    // 29 added points and the two ends make 31. Inputs i * 8 + ch run from 8 to 235 and stay
    // distinct within a channel, so none is refused as a duplicate.
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 1; i <= 29; ++i) ASSERT_GT(c.addPoint(TPoint(i * 8 + ch, (i * 37) % 256), ch), 0);
    for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(c.PointCount[ch], 31);
    const QString path = dir.filePath("big.acv");
    ASSERT_TRUE(c.SaveCurve(path));
    // The 22 fixed bytes are the 4-byte header, five 2-byte counts and the 8 bytes of the closing
    // curve's two points. Each of the 4 * 31 points adds 4 bytes, 518 in all.
    EXPECT_EQ(QFile(path).size(), 22 + 4 * 4 * 31);
    TColorCurve back;
    ASSERT_TRUE(back.LoadCurve(path));
    for (int ch = 0; ch < 4; ++ch) {
        ASSERT_EQ(back.PointCount[ch], 31);
        for (int i = 1; i <= 31; ++i) {
            EXPECT_EQ(back.PointX[ch][i], c.PointX[ch][i]);
            EXPECT_EQ(back.PointY[ch][i], c.PointY[ch][i]);
        }
    }
}

TEST_F(ColorCurveTest, SaveMakesAMissingFolderAndAFailureKeepsTheOldFileAndSaysWhy) {
    TColorCurve c;
    // The curves folder is made on first use.
    EXPECT_TRUE(c.SaveCurve(dir.filePath("no/such/folder/x.acv")));
    EXPECT_EQ(QFile(dir.filePath("no/such/folder/x.acv")).size(), 54);
    // A folder that cannot be made: false, and the reason names it.
    write("plain", "a file");
    QString error;
    // "plain" is an ordinary file, so no folder of that name can be made.
    EXPECT_FALSE(c.SaveCurve(dir.filePath("plain/x.acv"), &error));
    EXPECT_EQ(error, "Cannot make the folder " + dir.filePath("plain") + ": Not a directory");
    const QString path = write("keep.acv", "old");
    // Takes away write permission on the folder. A privileged user can still write there, so the
    // save may succeed, and the old content is checked only when it fails.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    const bool saved = c.SaveCurve(path);
    // Restored before any assertion can leave the test, because the temporary folder needs write
    // permission to be removed.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!saved) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "old");
    }
}

TEST_F(ColorCurveTest, SplineOvershootIsClampedInTableAndDrawing) {
    // Rising to 255 and falling back to 0 within 40 levels makes the spline swing past the range
    // near its points.
    const QString path = write("steep.acv", acvBytes(4, {{{0, 0}, {20, 255}, {40, 0}, {255, 255}}, kStraight,
                                                          kStraight, kStraight}));
    TColorCurve c;
    ASSERT_TRUE(c.LoadCurve(path));
    int outside = 0;
    for (int i = 1; i < c.PointCount[0]; ++i)
        for (int x = c.PointX[0][i]; x <= c.PointX[0][i + 1]; ++x) {
            // Segment i runs from point i to point i + 1. An inner point's input is visited by
            // both its segments, so both must give the table's value there.
            const float v = c.getCurvePoint(0, i, float(x));
            // The upper limit is 256, not 255, because the value is rounded down: 255.9 still fits
            // as 255.
            outside += v < 0.0f || v >= 256.0f;
            EXPECT_EQ(c.Tables[0][x], std::clamp(int(std::floor(v)), 0, 255)) << x;
        }
    // Proves that the chosen points really overshoot; otherwise the clamp would go untested.
    EXPECT_GT(outside, 0);
    QImage canvas(285, 285, QImage::Format_RGB32);
    c.DrawCurve(&canvas, 0);   // must stay inside the canvas
}

TEST_F(ColorCurveTest, MouseEditsFollowTheRules) {
    TColorCurve c;
    // Level 0 lies at canvas column 8 and row 263, and rows count downwards, so input 100 and
    // output 150 become column 108 and row 113.
    auto down = [&](Qt::MouseButton b, int x, int y) { c.CurveMouseDown(b, {}, 8 + x, 263 - y, 1); };
    auto drag = [&](int x, int y) { c.CurveMouseMove(TShiftState{TShiftFlag::ssLeft}, 8 + x, 263 - y, 1); };
    // Right click on a two-point curve: nothing.
    down(Qt::RightButton, 0, 0);
    EXPECT_EQ(c.PointCount[1], 2);
    EXPECT_EQ(c.SelectedPoint, -1);
    // Add between the ends and drag it: bounded by its neighbours, output follows.
    down(Qt::LeftButton, 100, 150);
    ASSERT_EQ(c.PointCount[1], 3);
    // The new point lies between the ends, which are now points 1 and 3.
    EXPECT_EQ(c.SelectedPoint, 2);
    drag(254, 60);
    // The input is held while the output still follows the mouse: an input out of bounds does not
    // cancel the whole move.
    drag(300, 20);   // level 255 is the last point's input: the input stays at its last allowed value
    EXPECT_EQ(c.PointX[1][2], 254);
    EXPECT_EQ(c.PointY[1][2], 20);
    drag(-40, 200);   // level 0 is the first point's input
    EXPECT_EQ(c.PointX[1][2], 254);
    EXPECT_EQ(c.PointY[1][2], 200);
    drag(50, 90);
    EXPECT_EQ(c.PointX[1][2], 50);
    EXPECT_EQ(c.PointY[1][2], 90);
    c.CurveMouseUp(Qt::LeftButton, {}, 0, 0, 1);
    EXPECT_EQ(c.SelectedPoint, -1);
    // A point at an existing input is refused.
    const int before = c.PointCount[1];
    // Input 0 belongs to the first point; two points with one input would leave the segment
    // between them without width.
    EXPECT_EQ(c.addPoint(TPoint(0, 90), 1), -1);
    EXPECT_EQ(c.PointCount[1], before);
    // Pressing the last point only selects it; dragging moves it above its neighbour.
    down(Qt::LeftButton, 255, 255);
    EXPECT_EQ(c.SelectedPoint, c.PointCount[1]);
    EXPECT_EQ(c.PointX[1][c.PointCount[1]], 255);
    // Allowed because the neighbour below was left at input 50.
    drag(250, 240);
    EXPECT_EQ(c.PointX[1][c.PointCount[1]], 250);
    EXPECT_EQ(c.PointY[1][c.PointCount[1]], 240);
    // Right click removes an interior point.
    c.CurveMouseUp(Qt::LeftButton, {}, 0, 0, 1);
    // Point 2 is the one left at 50, 90. Removing it leaves the two ends.
    down(Qt::RightButton, c.PointX[1][2], c.PointY[1][2]);
    EXPECT_EQ(c.PointCount[1], 2);
    // Moves without the left button do nothing.
    c.CurveMouseMove({}, 8 + 10, 263 - 10, 1);
    EXPECT_EQ(c.PointCount[1], 2);
}

TEST_F(ColorCurveTest, AddingStopsAtThirtyOnePoints) {
    TColorCurve c;
    // Inputs 8 to 232 in steps of 8 lie between the ends, so each press adds a point: 29 and the
    // two ends make 31.
    for (int i = 1; i <= 29; ++i) c.CurveMouseDown(Qt::LeftButton, {}, 8 + i * 8, 263 - 100, 2);
    ASSERT_EQ(c.PointCount[2], 31);
    c.CurveMouseDown(Qt::LeftButton, {}, 8 + 250, 263 - 10, 2);
    EXPECT_EQ(c.PointCount[2], 31);
    // The refused press also leaves nothing selected, so a following drag has no point to move.
    EXPECT_EQ(c.SelectedPoint, -1);
}

TEST_F(ColorCurveTest, HistogramCountsTheLayerAndDrawsItsBars) {
    // Eleven pixels take 33 bytes, so each row is padded to 36. The exact counts below would be
    // off if padding were counted as pixels.
    TIEBitmap bitmap(11, 3);
    bitmap.Fill(0x000000);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) bitmap.SetPixel(x, y, TColor(0x302000 | (100 + x)));   // red 100..110
    TImageContainer layer;
    ASSERT_EQ(layer.CreateQuillmoorImage(&bitmap), 0);
    TColorCurve c;
    c.GetHisto(&layer);
    // Each red level fills one column of 3 rows. Histograms 1 to 3 are red, green and blue; 0
    // holds the average of the three.
    EXPECT_EQ(c.Histogram[1][100], 3);
    EXPECT_EQ(c.Histogram[1][110], 3);
    EXPECT_EQ(c.Histogram[2][0x20], 33);
    EXPECT_EQ(c.Histogram[3][0x30], 33);
    // Two columns of 3 pixels. Red 102 already averages 60.67 and counts under 61.
    EXPECT_EQ(c.Histogram[0][60], 6);   // (100 + 32 + 48) / 3 and (101 + 32 + 48) / 3 round to 60
    EXPECT_EQ(c.HistogramMax[1], 3);
    QImage canvas(285, 285, QImage::Format_RGB32);
    c.DrawCurve(&canvas, 1);
    // Every red level 100-110 is the tallest: bars of 230 pixels, rows 263 up to 34, in the
    // light colour, topped by the base colour's outline.
    const TColor light = TColorCurve::blendColor(0xBEBEFF, 0xFFFFFF, 30);
    // QRgb has red in the high byte and TColor in the low one, so the channels are taken apart and
    // put back in order.
    const QRgb lightRgb = qRgb(light & 0xFF, (light >> 8) & 0xFF, (light >> 16) & 0xFF);
    EXPECT_EQ(canvas.pixel(8 + 104, 262), lightRgb);
    EXPECT_EQ(canvas.pixel(8 + 104, 100), lightRgb);
    EXPECT_EQ(canvas.pixel(8 + 104, 34), lightRgb);
    EXPECT_EQ(canvas.pixel(8 + 104, 33), qRgb(0xFF, 0xBE, 0xBE));
    EXPECT_EQ(canvas.pixel(8 + 104, 32), qRgb(255, 255, 255));
    // No pixel has red 120, so the background shows.
    EXPECT_EQ(canvas.pixel(8 + 120, 100), qRgb(255, 255, 255));
    // Point markers of the identity curve and its ends.
    EXPECT_EQ(canvas.pixel(5, 260), qRgb(0, 0, 0));
    // An empty layer: no bars, no failure.
    TImageContainer none;
    c.GetHisto(&none);
    // Counts from the earlier layer must not remain.
    EXPECT_EQ(c.HistogramMax[0], 0);
    c.DrawCurve(&canvas, 1);
    // The same pixel lay inside a bar before, so drawing must also clear the old picture.
    EXPECT_EQ(canvas.pixel(8 + 104, 100), qRgb(255, 255, 255));
}

TEST_F(ColorCurveTest, BlendColorRoundsDown) {
    EXPECT_EQ(TColorCurve::blendColor(0x000000, 0xFFFFFF, 30), TColor(0xB2B2B2));   // 255 + floor(-255*77/256)
    // -63 * 77 / 256 is -18.95, rounded down to -19, and 255 - 19 is 236, or 0xEC. Cutting towards
    // zero would give 0xED.
    EXPECT_EQ(TColorCurve::blendColor(0xC0C0C0, 0xFFFFFF, 30), TColor(0xECECEC));
}

}  // namespace

// A curve "file" that is a pipe, or a link to a pipe or to /dev/zero: refused at once, the
// curves unchanged (read in a child with a second of processor time: a read that waits or
// goes on without end fails there).
TEST_F(ColorCurveTest, PipesAndDevicesAreNoCurves) {
    NonRegularFiles nonRegular;
    if (!nonRegular.make(dir.path(), ".acv")) GTEST_SKIP() << "no pipes here";
    for (const QString& p : nonRegular.all()) {
        SCOPED_TRACE(p.toStdString());
        const BoundedResult r = runBounded(
            [&] {
                TColorCurve c;
                const auto before = tables(c);
                // Both conditions go into the one result, so a refusal that still altered a table
                // fails too.
                return !c.LoadCurve(p) && tables(c) == before;
            },
            64, 1);
        EXPECT_TRUE(r.exited);
        EXPECT_TRUE(r.passed);
    }
}
