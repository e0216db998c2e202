// Automatic brushing below the shape: the structure scan on real layers, the worker
// painting through the real engine, and the progress window driven like a painter would.
#include "actions/TAutoBrushThread.h"
#include "actions/TStructureScan.h"
#include "bus/BusSignals.h"
#include "bus/TfrmThreadInfo.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "document/structCommonBlock.h"
#include "engine/KREngine.h"
#include "engine/VeskEngineLibrary.h"
#include "gui/TcxGroupBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/view/TIESelection.h"
#include "vcl/TThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Pumps Qt events and the TThread synchronise queue between polls, because the tests run on the
// main thread and a worker handing work to it would otherwise stall. The predicate runs again
// after the loop, so a condition that turns true in the last round still counts; it must therefore
// be harmless to call repeatedly.
bool waitUntil(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        TThread::CheckSynchronize();
    }
    return pred();
}

// Writes straight into the bitmap in B, G, R byte order, without a bounds check. The engine is not
// told, so a test that wants the change to count as committed calls Layer::sync() afterwards.
void setPixel(TImageContainer& c, int x, int y, int r, int g, int b) {
    std::uint8_t* p = c.Bitmap->ScanLine(y) + 3 * x;
    p[0] = std::uint8_t(b);
    p[1] = std::uint8_t(g);
    p[2] = std::uint8_t(r);
}

// The right and bottom edges are exclusive: (0, 20, 40, 21) fills the single row 20 from x = 0 to
// 39.
void fillRect(TImageContainer& c, int x0, int y0, int x1, int y1, int r, int g, int b) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) setPixel(c, x, y, r, g, b);
}

// A white layer bound to the engine, painted with an opaque black brush.
struct Layer {
    // The container is bound to the view in the constructor, so the order of these members
    // matters: members die in reverse order, and the container goes while the view and the keeper
    // still exist.
    TDataKeeper keeper;
    TImageEnVect view;
    TImageContainer c;
    // The default brush size of 1 lets a dab be counted as one dark pixel, which the exact dot
    // counts further down rely on.
    explicit Layer(int w = 100, int h = 100, int brush = 1) {
        EXPECT_EQ(c.CreateQuillmoorImage(w, h, clWhite, false, &view), 0);
        view.resize(std::min(w, 400), std::min(h, 400));
        // The surface, brush and action are selected by free functions and not through an object,
        // so the latest Layer decides what the engine paints on and with.
        kreSelectSurfaceById(c.SurfaceId);
        kreSelectBrush(0);
        kreSetAction(kreActionDraw);
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = brush;
        b->Capacity = 100;
        b->PrimaryColor = 0x000000;
        b->PolyColor = 0x000000;
        b->PolyColorIndex = 0;
        kreGetDrawParams()->DrawMode = 0;
        keeper.RenderParams->CommitAfterApply = true;
        keeper.SpreadParams->PickerMode = 0;
    }
    // Hands out the keeper's own settings, not a copy. Tests fill them in before building a scan
    // or a worker, since the seeds, for one, are already laid out in the worker's constructor.
    structAutoBrushSettings& s() { return *keeper.AutoBrushSettings; }
    // Takes the layer's present pixels as the engine's committed state.
    void sync() {
        kreSelectSurfaceById(c.SurfaceId);
        kreSyncBackSurface();
    }
    int darkCount() const {
        int n = 0;
        // Judges by the green byte alone, with 128 as the limit. A dark red such as (120, 40, 40)
        // therefore counts as dark.
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x) n += c.Bitmap->ScanLine(y)[3 * x + 1] < 128;
        return n;
    }
    // Copies row by row through ScanLine and takes 3 x Width bytes of each, so padding at the row
    // ends does not enter the comparison.
    std::vector<std::uint8_t> pixels() const {
        std::vector<std::uint8_t> v;
        for (int y = 0; y < c.Height; ++y) v.insert(v.end(), c.Bitmap->ScanLine(y), c.Bitmap->ScanLine(y) + 3 * c.Width);
        return v;
    }
};

// Runs a pass without a window and waits for it.
void runPass(TAutoBrushThread& t) {
    // A failed ASSERT leaves just this helper, not the calling test, and skips WaitFor. The test
    // then goes on with its own checks while the worker may still be running.
    t.Start();
    ASSERT_TRUE(waitUntil([&] { return t.Finished(); }, 20000));
    t.WaitFor();
}

}  // namespace

// ---------------------------------------------------------------- structure scan

TEST(StructureScan, RadialSweepDirections) {
    // The two flags choose which one-pixel dark line crosses the centre (20, 20); bestX and bestY
    // are the offset the sweep should return.
    struct Case {
        const char* name;
        int radius;
        bool horizontalLine, verticalLine;
        int bestX, bestY;  // bestY 99: either sign
    };
    const Case cases[] = {
        {"uniform, radius 1: right", 1, false, false, 1, 0},
        {"uniform, radius 5: first in sweep order, right", 5, false, false, 5, 0},
        {"horizontal dark line", 6, true, false, 6, 0},
        {"vertical dark line", 6, false, true, 0, 99},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Layer l(40, 40);
        if (k.horizontalLine) fillRect(l.c, 0, 20, 40, 21, 0, 0, 0);
        if (k.verticalLine) fillRect(l.c, 20, 0, 21, 40, 0, 0, 0);
        // The scan has to come after the painting: its grey map is a copy made in the constructor
        // and would not see later fills.
        TStructureScan scan(&l.c, ssGrayscale, &l.keeper, false);
        ASSERT_NE(scan.Map, nullptr);
        // No case expects -1, so a sweep that leaves its outputs untouched fails.
        double dx = -1, dy = -1;
        scan.RadarScan(20, 20, k.radius, &dx, &dy, false);
        EXPECT_EQ(int(dx), k.bestX);
        // Up and down along the vertical line are equally good, so just the length of the step is
        // checked.
        if (k.bestY == 99) EXPECT_EQ(std::abs(int(dy)), k.radius);
        else EXPECT_EQ(int(dy), k.bestY);
        // Each sweep stores the way back as the negated step: a step of (6, 0) leaves (-6, 0). A
        // sweep with the last argument true reads it to avoid turning round.
        EXPECT_EQ(scan.ReverseX, -int(dx));
        EXPECT_EQ(scan.ReverseY, -int(dy));
        if (k.radius == 1) {
            EXPECT_EQ(scan.LineCount, 1);
            ASSERT_EQ(scan.Lines.size(), 1u);
            EXPECT_EQ(scan.Lines[0].count, 2);
        }
        EXPECT_EQ(scan.ClassName(), QStringLiteral("TStructureScan"));
    }
}

TEST(StructureScan, SuccessiveSweepDoesNotTurnBack) {
    Layer l(40, 40);
    fillRect(l.c, 0, 20, 40, 21, 0, 0, 0);
    TStructureScan scan(&l.c, ssGrayscale, &l.keeper, false);
    scan.ReverseRadius = 5;
    double dx, dy;
    // With the last argument false the stored way back plays no part. Both arms of the dark line
    // match equally well, and the right one wins.
    scan.RadarScan(20, 20, 6, &dx, &dy, false);
    EXPECT_EQ(dx, 6);
    // Coming from the right: the walk may not go back there.
    scan.ReverseX = 6;
    // Overwrites the (-6, 0) the first sweep stored with (6, 0), the very direction that has just
    // won. The next sweep has to reject it and take the other arm of the line, (-6, 0).
    scan.ReverseY = 0;
    scan.RadarScan(20, 20, 6, &dx, &dy, true);
    EXPECT_EQ(dx, -6);
    EXPECT_EQ(dy, 0);
}

TEST(StructureScan, SuccessiveDifferenceBreaksTies) {
    // Two zero-sum... no: two directions with the same sum, one smoother step by step.
    for (bool suc : {false, true}) {
        // A fresh layer for each setting, because the scan reads RadarScanSuc from this layer's
        // keeper.
        Layer l(40, 40);
        l.s().RadarScanSuc = suc;
        // Right: 0 255 0 255 ... (sum of |v - c| = 2 x 255); left: 255 255 0 0 ... same sum, fewer steps.
        for (int x = 0; x < 40; ++x) {
            if (x > 20) setPixel(l.c, x, 20, (x - 20) % 2 ? 0 : 255, (x - 20) % 2 ? 0 : 255, (x - 20) % 2 ? 0 : 255);
        }
        // The centre pixel is white; everything else white too except the line to the right,
        // which alternates; on the left put the same number of dark pixels in one run.
        fillRect(l.c, 0, 0, 40, 20, 0, 0, 0);
        // The black areas above and below keep other directions out of the contest: straight up or
        // down costs 6 x 255 = 1530, against 765 to the left or right along row 20.
        fillRect(l.c, 0, 21, 40, 40, 0, 0, 0);
        fillRect(l.c, 17, 20, 20, 21, 0, 0, 0);  // left: 3 dark in a row next to the centre
        setPixel(l.c, 20, 20, 255, 255, 255);
        TStructureScan scan(&l.c, ssGrayscale, &l.keeper, false);
        double dx, dy;
        scan.RadarScan(20, 20, 6, &dx, &dy, false);
        // Right: x = 21..26 alternate 0,255,0,255,0,255 -> 3 dark (SC 765), SS 6 x 255.
        // Left: x = 19..14 -> 3 dark then 3 white (SC 765), SS 2 x 255.
        EXPECT_EQ(dy, 0);
        // With the flag off the tie stays with the direction met first, the right. With it on, the
        // steps between neighbouring pixels decide: 6 x 255 = 1530 on the right against 2 x 255 =
        // 510 on the left, so left wins.
        EXPECT_EQ(dx, suc ? -6 : 6) << "successive " << suc;
    }
}

TEST(StructureScan, MapSources) {
    Layer l(30, 20);
    fillRect(l.c, 0, 0, 30, 20, 200, 100, 50);
    {
        TStructureScan scan(&l.c, ssGrayscale, &l.keeper, false);
        ASSERT_NE(scan.Map, nullptr);
        EXPECT_TRUE(scan.Map->OwnsBitmap);
        EXPECT_EQ(scan.Map->Bitmap->PixelFormat(), ie8g);
        // The weights give 59.8 + 58.7 + 5.7 = 124.2; the margin of 2 leaves room for integer
        // rounding.
        EXPECT_NEAR(scan.Map->Bitmap->ScanLine(5)[5], 0.299 * 200 + 0.587 * 100 + 0.114 * 50, 2);
    }
    // No mask: the grey copy. A mask of the wrong size: the grey copy. A fitting mask: a view of it.
    {
        TStructureScan scan(&l.c, ssMask, &l.keeper, false);
        EXPECT_TRUE(scan.Map->OwnsBitmap);
    }
    l.c.MaskImage = new TQlImage(new TIEBitmap(10, 10, ie8g), mhOwn);
    {
        TStructureScan scan(&l.c, ssMask, &l.keeper, false);
        EXPECT_TRUE(scan.Map->OwnsBitmap);
        EXPECT_NE(scan.Map->Bitmap, l.c.MaskImage->Bitmap);
    }
    // MaskImage is a plain pointer, so the old mask is deleted by hand before it is replaced. The
    // scans that saw it ended with their blocks.
    delete l.c.MaskImage;
    l.c.MaskImage = new TQlImage(new TIEBitmap(30, 20, ie8g), mhOwn);
    {
        TStructureScan scan(&l.c, ssMask, &l.keeper, false);
        // Here the map borrows the mask's bitmap, so the mask must outlive the scan.
        EXPECT_FALSE(scan.Map->OwnsBitmap);
        EXPECT_EQ(scan.Map->Bitmap, l.c.MaskImage->Bitmap);
        // The contour source makes its own grey copy even though a fitting mask is present.
        TStructureScan contour(&l.c, ssContour, &l.keeper, false);
        EXPECT_TRUE(contour.Map->OwnsBitmap);
    }
    // Moments: a view of the image itself.
    TStructureScan m(&l.c, ssMoments, &l.keeper, false);
    // Being the same bitmap, this map shows whatever is painted later, unlike the grey copy, which
    // keeps the pixels from the time of construction.
    EXPECT_EQ(m.Map->Bitmap, l.c.Bitmap);
    // A sidekick of another size is not used.
    l.c.SidekickImage = new TQlImage(new TIEBitmap(5, 5, ie24RGB), mhOwn);
    TStructureScan k(&l.c, ssMoments, &l.keeper, true);
    EXPECT_EQ(k.Source, l.c.Image);
}

TEST(StructureScan, MomentsOfAUniformWindow) {
    Layer l(60, 60);
    TStructureScan scan(&l.c, ssMoments, &l.keeper, false);
    // The window has to be set before a moment scan; without one MomentScan returns false.
    scan.SetMomentWindow(10, 10);
    ASSERT_TRUE(scan.MomentScan(30, 30, 10));
    // The coordinates are relative to the window: the mean of 0 to 9 is 4.5.
    EXPECT_NEAR(scan.Moments.CenterX, 4.5, 1e-9);
    EXPECT_NEAR(scan.Moments.CenterY, 4.5, 1e-9);
    // The variance of 0 to 9 is (100 - 1) / 12 = 8.25, and the extent is the root of 12 times
    // that, so 99 under the root. A square window gives the same value both ways.
    EXPECT_NEAR(scan.Moments.Width, std::sqrt(99.0), 1e-6);
    EXPECT_NEAR(scan.Moments.Length, std::sqrt(99.0), 1e-6);
    // The zeroth moment is the sum of the weights: 100 pixels equal to the centre colour, each
    // with the full weight of 255.
    EXPECT_NEAR(scan.Moments.M[0][0], 100 * 255, 1e-6);
    // Window placed at (25, 25): the centre is (29.5, 29.5).
    EXPECT_NEAR(scan.StrokeX[0], 29.5, 1e-9);
    EXPECT_NEAR(scan.StrokeY[0], 29.5, 1e-9);
}

TEST(StructureScan, MomentScanEdgeCases) {
    struct Case {
        const char* name;
        int x, row;
        double tolerance;
        bool stroke;
    };
    const Case cases[] = {
        {"tolerance 0", 30, 30, 0, false},
        {"negative x", -1, 30, 10, false},
        {"row past the top", 30, 60, 10, false},
        {"corner, window shifted inside", 59, 59, 10, true},
        {"origin", 0, 0, 10, true},
    };
    Layer l(60, 60);
    TStructureScan scan(&l.c, ssMoments, &l.keeper, false);
    // One scan serves all cases in turn, so a refused position must also leave it fit for the next
    // one. The valid coordinates end at 59, which makes row 60 the first one outside.
    scan.SetMomentWindow(10, 10);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A refused position is reported by the return value alone. Near a corner the window is
        // moved inside and not cut off, so (0, 0) and (59, 59) still give a stroke.
        EXPECT_EQ(scan.MomentScan(k.x, k.row, k.tolerance), k.stroke);
    }
    // Without a window: no stroke, no crash.
    TStructureScan bare(&l.c, ssMoments, &l.keeper, false);
    EXPECT_FALSE(bare.MomentScan(30, 30, 10));
}

TEST(StructureScan, MomentStrokeFollowsABar) {
    struct Case {
        const char* name;
        bool horizontal;
    };
    for (const Case k : {Case{"horizontal", true}, Case{"vertical", false}}) {
        SCOPED_TRACE(k.name);
        Layer l(60, 60);
        fillRect(l.c, 0, 0, 60, 60, 0, 0, 0);
        // The bar is 40 long and 4 thick and runs through the centre, so it crosses the 30 x 30
        // window from side to side. Black is 250 levels away from it, far beyond the tolerance of
        // 40.
        if (k.horizontal) fillRect(l.c, 10, 28, 50, 32, 250, 250, 250);
        else fillRect(l.c, 28, 10, 32, 50, 250, 250, 250);
        for (bool logFall : {false, true}) {
            l.s().MomentLogFall = logFall;
            TStructureScan scan(&l.c, ssMoments, &l.keeper, false);
            scan.SetMomentWindow(30, 30);
            // The row is passed as height - 1 - y, so image row 30 goes in as 29. The bar covers
            // both rows.
            ASSERT_TRUE(scan.MomentScan(30, 60 - 1 - 30, 40));
            EXPECT_GT(scan.Moments.Length, 2 * scan.Moments.Width);
            // Entry 0 holds the stroke's centre, and entries 1 and 2 span its direction. Which end
            // comes first does not matter, hence the absolute values below.
            const double dx = scan.StrokeX[2] - scan.StrokeX[1], dy = scan.StrokeY[2] - scan.StrokeY[1];
            if (k.horizontal) EXPECT_LT(std::abs(dy), std::abs(dx) / 10);
            else EXPECT_LT(std::abs(dx), std::abs(dy) / 10);
        }
    }
}

// ---------------------------------------------------------------- progress window

namespace {
struct CodeRecorder {
    std::vector<int> codes;
    // Keeps the codes in the order the window sends them, so a test can compare whole click
    // sequences.
    void* slot(int code, void*) {
        codes.push_back(code);
        return nullptr;
    }
};
}  // namespace

TEST(ThreadInfo, PauseContinueSaveExit) {
    // The bus must be open and the signal registered before a slot is connected. The recorder
    // outlives the Close() at the end of the test, so the bus holds no slot of a dead object.
    sigbus::Open();
    sigbus::RegisterSignal(BUS_SIGNAL_THREAD);
    CodeRecorder rec;
    sigbus::Connect(BUS_SIGNAL_THREAD, sigbus::TSlotMethod(&rec, &CodeRecorder::slot));
    TfrmThreadInfo info;
    EXPECT_EQ(info.ResultCode, 1);
    // The window has not been shown yet, and isVisible() would be false for any child of it.
    // isVisibleTo() asks whether the button would appear together with the window.
    EXPECT_FALSE(info.btnSave->isVisibleTo(&info));
    EXPECT_EQ(info.labSteps->text(), QStringLiteral("1 of 1"));
    EXPECT_EQ(info.btnStop->Caption(), QStringLiteral("Exit!"));

    struct Case {
        const char* name;
        std::vector<const char*> clicks;
        bool result;
        std::vector<int> codes;
    };
    // Pausing sends code 0 and continuing sends 1, while Save and Exit send nothing. Three clicks
    // on Pause followed by Save thus record 0, 1, 0.
    const Case cases[] = {
        {"pause, continue, finish by Save after pausing again", {"pause", "pause", "pause", "save"}, true, {0, 1, 0}},
        {"pause then exit", {"pause", "stop"}, false, {0}},
        {"exit at once", {"stop"}, false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TfrmThreadInfo w;
        rec.codes.clear();
        std::vector<bool> saveShown;
        std::vector<QString> captions;
        // Display() blocks in its own event loop, so the clicks are queued beforehand and run once
        // that loop turns. The captured locals stay valid because Display() returns within the
        // same scope.
        QTimer::singleShot(0, &w, [&] {
            for (const char* c : k.clicks) {
                TqlButton* b = QString(c) == "pause" ? w.btnPause : QString(c) == "save" ? w.btnSave : w.btnStop;
                QTest::mouseClick(b, Qt::LeftButton);
                if (QString(c) == "pause") {
                    saveShown.push_back(w.btnSave->isVisible());
                    captions.push_back(w.btnPause->Caption());
                }
            }
        });
        EXPECT_EQ(w.Display(QStringLiteral("Autobrush running..."), 30, 40), k.result);
        EXPECT_EQ(rec.codes, k.codes);
        EXPECT_EQ(w.panDialog->title(), QStringLiteral("Autobrush running..."));
        for (std::size_t i = 0; i < saveShown.size(); ++i) {
            // Entries 0, 2, ... were taken after a click that paused, when Save shows and the
            // button reads "Continue"; the odd ones after a click that resumed.
            EXPECT_EQ(saveShown[i], i % 2 == 0);
            EXPECT_EQ(captions[i], i % 2 == 0 ? QStringLiteral("Continue") : QStringLiteral("Pause"));
        }
    }
    // Escape returns what the buttons left: finished.
    TfrmThreadInfo e;
    QTimer::singleShot(0, &e, [&] { QTest::keyClick(&e, Qt::Key_Escape); });
    EXPECT_TRUE(e.Display(QStringLiteral("x"), 0, 0));
    sigbus::Close();
}

// One window serves every pass of a run; each pass's worker starts running, so each pass
// opens with "Pause" and no "Save", even after the last pass was paused and saved.
TEST(ThreadInfo, EachPassOpensRunning) {
    sigbus::Open();
    sigbus::RegisterSignal(BUS_SIGNAL_THREAD);
    CodeRecorder rec;
    sigbus::Connect(BUS_SIGNAL_THREAD, sigbus::TSlotMethod(&rec, &CodeRecorder::slot));
    TfrmThreadInfo w;
    QTimer::singleShot(0, &w, [&] {
        QTest::mouseClick(w.btnPause, Qt::LeftButton);
        QTest::mouseClick(w.btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(w.Display(QStringLiteral("Autobrush running..."), 0, 0));
    // Save closes a paused pass without sending a continue code first.
    EXPECT_EQ(rec.codes, std::vector<int>{0});
    rec.codes.clear();
    QString caption;
    // Both flags start at the opposite of what is expected, so the checks fail if the queued
    // lambda does not run.
    bool saveShown = true, pauseShown = false;
    QTimer::singleShot(0, &w, [&] {
        caption = w.btnPause->Caption();
        saveShown = w.btnSave->isVisible();
        pauseShown = w.btnPause->isVisible();
        // The first click pauses the new pass's worker.
        QTest::mouseClick(w.btnPause, Qt::LeftButton);
        QTest::mouseClick(w.btnStop, Qt::LeftButton);
    });
    EXPECT_FALSE(w.Display(QStringLiteral("Autobrush running..."), 0, 0));
    EXPECT_EQ(caption.toStdString(), "Pause");
    EXPECT_FALSE(saveShown);
    EXPECT_TRUE(pauseShown);
    // Code 0 shows that the pause state itself was reset and not just the caption; a stale state
    // would have sent 1 on the first click.
    EXPECT_EQ(rec.codes, std::vector<int>{0});
    sigbus::Close();
}

// ---------------------------------------------------------------- worker

TEST(AutoBrushThread, SeedCountsAndProgress) {
    struct Case {
        const char* name;
        int size, window, method;
        int seeds;
    };
    // The number of cells is rounded up on each axis: 105 / 10 gives 11, so 11 x 11 = 121 seeds. A
    // window of 1 is raised to 2, and 10 / 2 gives 5 x 5 = 25.
    const Case cases[] = {
        {"100 x 100, window 10, dithered", 100, 10, 0, 100},
        {"105 x 105: partial cells count", 105, 10, 0, 121},
        {"fixed grid 105", 105, 10, 1, 121},
        {"random 105", 105, 10, 2, 121},
        {"window below 2 is 2", 10, 1, 0, 25},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Layer l(k.size, k.size);
        l.s().Mode = 4;
        l.s().SeedWindow = k.window;
        l.s().SeedMethod = k.method;
        TfrmThreadInfo info;
        TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, &info, 0, 0, 5, 5, 0, nullptr);
        // The seeds are laid out in the constructor, so the count is known before Start() and
        // later changes to the seed settings would come too late.
        EXPECT_EQ(t.SeedCount, k.seeds);
        int visited = 0;
        // A plain int will do because it is read after WaitFor(). The pause test reads its counter
        // while the worker runs and needs an atomic.
        t.OnSeed = [&](int) { ++visited; };
        std::vector<QString> shown;
        t.Start();
        // The window closes by itself when the pass is done.
        QTimer::singleShot(0, &info, [&] {});
        EXPECT_TRUE(info.Display(QStringLiteral("Autobrush running..."), 0, 0));
        t.WaitFor();
        EXPECT_EQ(visited, k.seeds);
        // Each seed counts as a full window, even in partial cells: 121 x 100 = 12100 on a layer
        // of just 105 x 105 = 11025 pixels. Unbounded, the percentage would read 109, hence the
        // check on the label below.
        EXPECT_EQ(t.Done, k.seeds * std::max(2, k.window) * std::max(2, k.window));
        EXPECT_FALSE(t.Crashed);
        // The label never shows more than 100 %.
        const QString p = info.labPercentage->text();
        EXPECT_TRUE(p.endsWith(QStringLiteral(" %"))) << p.toStdString();
        EXPECT_LE(p.left(p.size() - 2).toInt(), 100);
        for (const TPoint& s : t.Seeds) {
            if (k.method == 1) {
                // Grid seeds sit in the middle of their cells, at 5, 15, 25 and so on for a window
                // of 10. The last one may lie outside the layer, so the range checks apply to the
                // other methods.
                EXPECT_EQ((s.X - std::max(2, k.window) / 2) % std::max(2, k.window), 0);
            } else {
                EXPECT_GE(s.X, 0);
                EXPECT_LT(s.X, k.size);
                EXPECT_LT(s.Y, k.size);
            }
        }
        EXPECT_GT(l.darkCount(), 0);
    }
}

TEST(AutoBrushThread, FixedGridSeedsOutsideTheLayerPaintNothing) {
    Layer l(105, 105);
    l.s().Mode = 0;
    l.s().SeedMethod = 1;
    l.s().SeedWindow = 10;
    TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr);
    runPass(t);
    // Seeds at 5, 15, ... 95 paint; 105 is outside. Zero-length lines paint dots.
    int dots = l.darkCount();
    // Of the 121 seeds, 21 have a coordinate of 105 and paint nothing, which leaves 10 x 10 single
    // pixels.
    EXPECT_EQ(dots, 100);
}

TEST(AutoBrushThread, ErrorTests) {
    struct Case {
        const char* name;
        int mode;  // MultiDistanceMode
        bool pass;
    };
    // Image pixel differs from the engine's committed white by 40 in red and green, 10 in blue.
    const Case cases[] = {{"channels: blue within", 2, false}, {"euclid", 1, true}, {"luminance", 0, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Layer l(20, 20);
        l.s().MultiColorError = 30;
        l.s().MultiDistanceMode = k.mode;
        // There is deliberately no sync() after this, since the test needs the image and the
        // committed state to differ.
        setPixel(l.c, 5, 6, 215, 215, 245);
        TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, nullptr, 0, 0, 1, 1, 1, nullptr);
        // ErrorTest is a pointer to a member function that the constructor picks from the
        // settings, so it can be called without starting the worker. Against the limit of 30,
        // euclid gives sqrt(1600 + 1600 + 100) = 57.4 and luminance about 36.6, and both pass. The
        // channel mode fails because blue differs by just 10.
        EXPECT_EQ((t.*t.ErrorTest)(5, 6), k.pass);
        EXPECT_FALSE((t.*t.ErrorTest)(7, 7));    // same colours
        EXPECT_FALSE((t.*t.ErrorTest)(25, 7));   // outside
        // With 0 in place of 1 as the next to last argument there is no comparison, and the equal
        // pixel refused above passes.
        TAutoBrushThread d(true, &l.keeper, &l.c, nullptr, nullptr, 0, 0, 1, 1, 0, nullptr);
        EXPECT_TRUE((d.*d.ErrorTest)(7, 7));
    }
}

TEST(AutoBrushThread, EveryModePaintsAndPutsTheEngineBytesBack) {
    for (int mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        Layer l(80, 60, 3);
        fillRect(l.c, 0, 0, 80, 30, 250, 250, 250);
        fillRect(l.c, 0, 30, 80, 60, 120, 40, 40);
        l.sync();
        // The lower half is dark from the start, 80 x 30 = 2400 pixels by its green of 40, so the
        // test looks for a changed count and not for a positive one.
        const int dark0 = l.darkCount();
        l.s().Mode = mode;
        l.s().SeedWindow = 8;
        l.s().MomentColorTolerance = 60;
        TkreRenderParams* r = l.keeper.RenderParams;
        TkreSpreadParams* sp = l.keeper.SpreadParams;
        // The flags get a mix of true and false, so a worker that left its own values behind, or
        // reset them all to one constant, would be noticed after the pass.
        r->ClearStrokeMaskAtStart = true;
        r->MaskAutoUpdate = true;
        sp->PickAtPoint = false;
        sp->FinalColorAtEnd = true;
        std::unique_ptr<TStructureScan> scan;
        // Modes 1 and 2 walk on the grey map and mode 3 needs the moments; modes 0 and 4 get a
        // null scan. The scan is declared before the worker and so outlives it.
        if (mode == 1 || mode == 2) scan = std::make_unique<TStructureScan>(&l.c, ssGrayscale, &l.keeper, false);
        if (mode == 3) scan = std::make_unique<TStructureScan>(&l.c, ssMoments, &l.keeper, false);
        TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, nullptr, 10, 10, 12, 9, 0, scan.get());
        runPass(t);
        EXPECT_FALSE(t.Crashed);
        EXPECT_NE(l.darkCount(), dark0);
        EXPECT_TRUE(r->ClearStrokeMaskAtStart);
        EXPECT_TRUE(r->MaskAutoUpdate);
        EXPECT_FALSE(sp->PickAtPoint);
        EXPECT_TRUE(sp->FinalColorAtEnd);
        EXPECT_EQ(sp->PickerMode, 0);
    }
}

TEST(AutoBrushThread, RadialStepCounts) {
    Layer l(50, 50, 24);
    l.s().Mode = 2;
    l.s().RadarScanMaxStep = 3;
    TStructureScan scan(&l.c, ssGrayscale, &l.keeper, false);
    TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, nullptr, 0, 0, 30, 0, 0, &scan);
    runPass(t);
    EXPECT_EQ(t.Steps, 1);
    // The length of 30 divided by the maximum of 3 steps gives 10. The brush of 24 is wider than
    // that, and a single step is made; with a brush of 4 all three are.
    EXPECT_DOUBLE_EQ(t.StepLength, 10);
    // The brush size belongs to the engine and not to the worker, so it is changed before the
    // second worker is built.
    kreGetBrushCommon()->Size = 4;
    TAutoBrushThread u(true, &l.keeper, &l.c, nullptr, nullptr, 0, 0, 30, 0, 0, &scan);
    runPass(u);
    EXPECT_EQ(u.Steps, 3);
}

TEST(AutoBrushThread, LineDitherZeroPercentPaintsStraightLines) {
    for (int dither : {1, 2}) {
        Layer l(40, 40);
        l.s().Mode = 0;
        l.s().LineDither = dither;
        l.s().LineDitherPercentage = 0;
        TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, nullptr, 0, 0, 7, -3, 0, nullptr);
        runPass(t);
        // LineEnds runs parallel to Seeds. The ends are not clipped to the layer: a seed at Y = 1
        // ends at -2.
        for (int i = 0; i < t.SeedCount; ++i)
            EXPECT_EQ(t.LineEnds[std::size_t(i)], TPoint(t.Seeds[std::size_t(i)].X + 7, t.Seeds[std::size_t(i)].Y - 3));
    }
}

TEST(AutoBrushThread, PauseFreezesThePixelsAndResumeFinishes) {
    Layer l(300, 200, 3);
    l.s().Mode = 0;
    // A window of 4 gives 75 x 50 = 3750 seeds, so the worker still has plenty to do when the
    // pause comes after about 50.
    l.s().SeedWindow = 4;
    TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, nullptr, 0, 0, 6, 2, 0, nullptr);
    std::atomic<int> seen{0};
    t.OnSeed = [&](int) { ++seen; };
    t.Start();
    ASSERT_TRUE(waitUntil([&] { return seen.load() > 50; }));
    t.Suspend();
    // Suspend() is just a request, and the worker may go on painting for a moment. The snapshot
    // has to wait until Paused() confirms the stop.
    ASSERT_TRUE(waitUntil([&] { return t.Paused(); }));
    const auto frozen = l.pixels();
    const int at = seen.load();
    QTest::qWait(100);
    EXPECT_EQ(l.pixels(), frozen);
    EXPECT_EQ(seen.load(), at);
    t.Resume();
    ASSERT_TRUE(waitUntil([&] { return t.Finished(); }, 20000));
    // The count matches exactly, so the pause neither skipped a seed nor visited one twice.
    EXPECT_EQ(seen.load(), t.SeedCount);
}

TEST(AutoBrushThread, ExceptionShowsTheFailureAndLeavesOnlyExit) {
    Layer l(50, 50);
    l.s().Mode = 4;
    l.keeper.RenderParams->ClearStrokeMaskAtStart = true;
    TfrmThreadInfo info;
    TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, &info, 0, 0, 1, 1, 0, nullptr);
    t.OnSeed = [](int i) {
        if (i == 3) throw std::runtime_error("injected");
    };
    t.Start();
    QTimer::singleShot(0, &info, [&] {
        // Runs inside Display(), and waitUntil keeps pumping there so that the failure can reach
        // the labels. The window stays open after an error, so the click on Exit is needed to end
        // Display().
        waitUntil([&] { return t.Finished(); });
        EXPECT_EQ(info.labPercentage->text(), QStringLiteral("Thread error!"));
        EXPECT_EQ(info.labTime->text(), QStringLiteral("Shit happens..."));
        EXPECT_FALSE(info.btnPause->isVisible());
        EXPECT_FALSE(info.btnSave->isVisible());
        QTest::mouseClick(info.btnStop, Qt::LeftButton);
    });
    EXPECT_FALSE(info.Display(QStringLiteral("Autobrush running..."), 0, 0));
    t.WaitFor();
    EXPECT_TRUE(t.Crashed);
    // The engine flags are put back on the failure path as well.
    EXPECT_TRUE(l.keeper.RenderParams->ClearStrokeMaskAtStart);
}

TEST(AutoBrushThread, ContourClosures) {
    Layer l(40, 40);
    // The worker is never started here; the test calls its script callbacks directly.
    l.s().Mode = 5;
    TfrmThreadInfo info;
    TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, &info, 0, 0, 1, 1, 0, nullptr);
    struct Case {
        const char* command;
        const char* argument;
        bool ok;
    };
    const Case cases[] = {{" NumContours ", " 4 ", true}, {"numcontours", "x", false}, {"other", "4", false},
                          {"numcontours", "-2", false}};
    // Blanks and letter case do not matter, while unknown commands, non-numeric text and negative
    // counts are refused.
    for (const Case& k : cases) EXPECT_EQ(t.luaCommand(k.command, k.argument), k.ok) << k.command << k.argument;
    EXPECT_TRUE(t.luaCommand("numcontours", "4"));
    // Five points: five dots.
    std::int32_t pts[10] = {5, 5, 10, 5, 15, 5, 20, 5, 25, 5};
    TExportPoints rec{};
    rec.Count = 5;
    rec.Points = pts;
    t.luaContour(&rec, 0);
    EXPECT_EQ(l.darkCount(), 5);
    // The colour is picked at the contour's first point, (5, 5), and not at its last, (25, 5).
    EXPECT_EQ(l.keeper.SpreadParams->PickX, 5);
    // Broken records paint nothing but do not stop the count of the good ones.
    TExportPoints bad{};
    bad.Count = -3;
    t.luaContour(&bad, 0);
    bad.Count = 3;
    bad.Points = nullptr;
    t.luaContour(&bad, 0);
    // Two coordinates per point would need 2 x 0x7FFFFFFF values, more than a 32-bit int can hold,
    // while the array has just 10.
    bad.Count = 0x7FFFFFFF;
    bad.Points = pts;
    t.luaContour(&bad, 0);
    EXPECT_EQ(l.darkCount(), 5);
    // With the first call this makes four good contours out of the announced 4, so the label
    // reaches 100 % and the three broken ones have not been counted.
    for (int i = 0; i < 3; ++i) t.luaContour(&rec, 0);
    EXPECT_EQ(t.Done, 4);
    EXPECT_EQ(info.labPercentage->text(), QStringLiteral("100 %"));
}

namespace {
// These three stubs do nothing useful; their addresses serve as markers to tell whether the worker
// put the earlier callbacks back.
bool otherCommand(const char*, const char*) { return true; }
bool otherRaw(void*, int) { return true; }
void otherProgress(int, int) {}
}  // namespace

TEST(AutoBrushThread, ContourRunThroughTheScript) {
    // The shapes' outlines, never a frame round the picture, whichever side of the split
    // the ground is on and however the contours are retrieved.
    struct Case {
        const char* name;
        bool darkGround;
        int retrieval;
        int shapes;
    };
    const Case cases[] = {
        {"four dark shapes on white, list", false, 1, 4},
        {"four dark shapes on white, external", false, 0, 4},
        {"two light shapes on black, list", true, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer l(80, 60);
        const std::uint8_t shape = c.darkGround ? 255 : 0;
        if (c.darkGround) fillRect(l.c, 0, 0, 80, 60, 0, 0, 0);
        fillRect(l.c, 10, 10, 30, 25, shape, shape, shape);
        fillRect(l.c, 45, 30, 70, 52, shape, shape, shape);
        if (c.shapes == 4) {
            fillRect(l.c, 50, 5, 60, 15, shape, shape, shape);
            fillRect(l.c, 8, 38, 20, 50, shape, shape, shape);
        }
        l.sync();
        l.s().Mode = 5;
        l.s().ContourMinPts = 2;
        l.s().ContourRetMode = c.retrieval;
        l.s().ContourAppMode = 0;
        l.keeper.CommonBlock->LuaExtensionsDir = QStringLiteral(QUILLMOOR_DATA_DIR "/lua/extensions/");
        // Brush dots in a colour of their own so that they show against the black boxes.
        kreGetBrushCommon()->PrimaryColor = 0x0000FF;
        kreGetBrushCommon()->PolyColor = 0x0000FF;
        veskSetCbCommand(&otherCommand);
        veskSetCbExportRawData(&otherRaw);
        veskSetCbProgress(&otherProgress);
        l.keeper.SpreadParams->PickAtPoint = false;
        TStructureScan scan(&l.c, ssGrayscale, &l.keeper, false);
        TfrmThreadInfo info;
        TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, &info, 0, 0, 1, 1, 0, &scan);
        t.Start();
        const bool done = info.Display(QStringLiteral("Autobrush running..."), 0, 0);
        t.WaitFor();
        // Checked after the run, so the worker also has to come to an end where no engine can be
        // bound. The skip leaves the whole test and not just this case.
        if (!VeskEngineLibrary::bind()) GTEST_SKIP() << "no scripting engine";
        EXPECT_TRUE(done);
        EXPECT_EQ(t.Total, c.shapes);
        EXPECT_EQ(t.Done, c.shapes);
        int red = 0, redOnTheEdge = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                const std::uint8_t* p = l.c.Bitmap->ScanLine(y) + 3 * x;
                // White fails on its green and black on its red, so just the brush dots pass.
                const bool r = p[2] > 200 && p[1] < 60;
                red += r;
                redOnTheEdge += r && (x == 0 || y == 0 || x == 79 || y == 59);
            }
        EXPECT_GT(red, 60);
        // The shapes keep at least 5 pixels away from the border, so a red pixel on it would come
        // from a frame drawn round the whole picture.
        EXPECT_EQ(redOnTheEdge, 0);
        TVeskCallbackSet after{};
        veskGetCallbacks(&after);
        EXPECT_EQ(after.command, &otherCommand);
        EXPECT_EQ(after.exportRawData, &otherRaw);
        EXPECT_EQ(after.progress, &otherProgress);
        EXPECT_FALSE(l.keeper.SpreadParams->PickAtPoint);
    }
}

TEST(AutoBrushThread, AContourScriptThatNeverEndsStopsWithTheThread) {
    if (!VeskEngineLibrary::bind()) GTEST_SKIP() << "no scripting engine";
    Layer l(40, 30);
    l.sync();
    l.s().Mode = 5;
    QTemporaryDir extensions;
    const QString started = extensions.filePath("started");
    QFile script(extensions.filePath("EXT OpenCV Find Contours.lua"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes a marker file before its endless loop, which tells the test that the
    // script is really running. The loop calls nothing, so it will not hand control back by
    // itself.
    script.write("function main()\n  local f = io.open('" + started.toUtf8() +
                 "', 'w')\n  f:write('x')\n  f:close()\n  while true do end\nend\n");
    script.close();
    l.keeper.CommonBlock->LuaExtensionsDir = extensions.path() + u'/';
    // The rows are stored bottom up: the last row has the lowest address and row 0 ends the
    // buffer, so this range covers all of it.
    const std::vector<std::uint8_t> before(l.c.Bitmap->ScanLine(l.c.Height - 1),
                                           l.c.Bitmap->ScanLine(0) + l.c.Bitmap->RowLen());
    TStructureScan scan(&l.c, ssGrayscale, &l.keeper, false);
    TfrmThreadInfo info;
    TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, &info, 0, 0, 1, 1, 0, &scan);
    t.Start();
    // Terminating earlier could stop the worker before the script has begun, and the test would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }, 20000));
    QElapsedTimer clock;
    clock.start();
    t.Terminate();
    t.WaitFor();
    EXPECT_LT(clock.elapsed(), 1000);
    const std::vector<std::uint8_t> after(l.c.Bitmap->ScanLine(l.c.Height - 1),
                                          l.c.Bitmap->ScanLine(0) + l.c.Bitmap->RowLen());
    EXPECT_EQ(after, before);
}

TEST(AutoBrushThread, SeedsOutsideTheSelectionAreSkipped) {
    struct Case {
        const char* name;
        int mode;
        bool skip;
        bool bottomPainted;
    };
    const Case cases[] = {
        {"lines, skipping", 0, true, false},
        {"lines, not skipping", 0, false, true},
        {"dots ignore the selection", 4, true, true},
        {"moment strokes ask where they paint", 3, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Layer l(100, 100, 1);
        // A dark, flat picture: moment strokes are long and flat, drawn in black over it.
        fillRect(l.c, 0, 0, 100, 100, 250, 250, 250);
        l.sync();
        // Selects rows 0 to 49, the half counted as top below.
        l.view.Selection().SelectRect(TRect(0, 0, 100, 50));
        l.s().Mode = k.mode;
        l.s().SelOutsideSkip = k.skip;
        l.s().SeedWindow = 5;
        l.s().MomentColorTolerance = 30;
        std::unique_ptr<TStructureScan> scan;
        if (k.mode == 3) scan = std::make_unique<TStructureScan>(&l.c, ssMoments, &l.keeper, false);
        // Zero lengths turn the lines into dots, so no line starting in the selection can cross
        // its border and the bottom count can be held to exactly 0. Moment strokes need a real
        // extent.
        const int dx = k.mode == 3 ? 8 : 0, dy = k.mode == 3 ? 8 : 0;
        TAutoBrushThread t(true, &l.keeper, &l.c, nullptr, nullptr, 0, 0, dx, dy, 0, scan.get());
        // With skipping switched off the worker does not regard the selection at all, although one
        // exists.
        EXPECT_EQ(t.HasSelection, k.skip);
        runPass(t);
        int top = 0, bottom = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) (y < 50 ? top : bottom) += l.c.Bitmap->ScanLine(y)[3 * x + 1] < 128;
        EXPECT_GT(top, 0);
        if (k.bottomPainted) {
            EXPECT_GT(bottom, 0);
        } else {
            // A moment stroke that belongs to the selection may still run over its edge, so up to
            // 100 of the 5000 lower pixels are allowed; the ratio below makes sure that the bulk
            // stays inside.
            EXPECT_LE(bottom, k.mode == 3 ? 100 : 0) << "strokes reaching a little past the border";
        }
        if (k.mode == 3) {
            EXPECT_GT(top, 4 * bottom);
        }
    }
}
