/*
 * Paints over a layer by itself on a worker thread: it spreads seed points over the picture and
 * sets a stroke, a path or a dot at each, or follows contours that a Lua script finds. The
 * constructor copies what the worker needs and picks the error test; Execute then seeds, shuffles
 * if asked and runs one process routine chosen by the mode. Those routines change shared engine
 * parameters and put the saved ones back on leaving. Each seed or contour is also a point where
 * the run can pause or stop, and window updates go through Synchronize.
 */
#include "TAutoBrushThread.h"

#include "TStructureScan.h"
#include "bus/TfrmThreadInfo.h"
#include "controls/TqlButton.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "document/structCommonBlock.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "veskengine.h"

#include <QLabel>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace {

// v to single precision, then to the nearest integer, halves to even.
int roundHalfEven(double v) { return int(std::lrintf(float(v))); }

// The run whose script closures the engine's callbacks reach during a contour run.
std::atomic<TAutoBrushThread*> g_contourRun{nullptr};

// Returns true for any record with data, even when no run is registered and the record is dropped.
bool contourRawData(void* data, int kind) {
    if (!data) return false;
    if (TAutoBrushThread* t = g_contourRun.load()) t->luaContour(data, kind);
    return true;
}

// While the contour script runs on the worker: a thread told to stop stops its script too,
// however long the script would have run.
void contourIdle() {
    // Loaded once into a local, so that the null check and the call see the same thread.
    TAutoBrushThread* t = g_contourRun.load();
    if (t && t->Terminated()) veskStop();
}

bool contourCommand(const char* command, const char* argument) {
    TAutoBrushThread* t = g_contourRun.load();
    return t ? t->luaCommand(command, argument) : false;
}

// A contour record is at most this many points (far more than any picture's border).
constexpr std::int64_t MaxContourPoints = 64LL * 1024 * 1024;

}  // namespace

TAutoBrushThread::TAutoBrushThread(bool createSuspended, TDataKeeper* keeper, TImageContainer* container,
                                   TActionBasic*, TfrmThreadInfo* info, int startX, int startY, int deltaX,
                                   int deltaY, int errorTests, TStructureScan* scan)
    : TThread(createSuspended), Container(container), Keeper(keeper), Info(info), StartX(startX), StartY(startY),
      DeltaX(deltaX), DeltaY(deltaY), ErrorTests(errorTests), Scan(scan) {
    // One default set shared by all threads that have no settings of their own; the pointer stays
    // valid because it is static.
    static structAutoBrushSettings defaults;
    Settings = keeper && keeper->AutoBrushSettings ? keeper->AutoBrushSettings : &defaults;
    const int w = container ? container->Width : 0, h = container ? container->Height : 0;
    // Seed method 3 ties the cell size to the brush: size 31 gives cells of 15. The floor of 2
    // keeps the divisions and modulo operations by Window valid and HalfWindow at 1 or more.
    Window = std::max(2, Settings->SeedMethod == 3 ? brushSize() >> 1 : Settings->SeedWindow);
    HalfWindow = Window >> 1;
    // Rounded up, so that a strip left at the edge gets a cell too: width 100 with Window 15 gives
    // 114 / 15 = 7 columns.
    GridColumns = (w + Window - 1) / Window;
    GridRows = (h + Window - 1) / Window;
    SeedCount = GridColumns * GridRows;
    Seeds.assign(std::size_t(std::max(0, SeedCount)), TPoint(0, 0));
    LineEnds.assign(Seeds.size(), TPoint(0, 0));
    WindowArea = Window * Window;
    // The worker must not ask the view: the selection is copied now.
    if (Settings->SelOutsideSkip && container && container->View && w > 0 && h > 0) {
        auto mask = std::make_unique<TIEBitmap>(w, h, ie8g);
        TRect box;
        if (container->SelectionInLayer(box, mask.get())) {
            HasSelection = true;
            m_selection = std::move(mask);
        }
    }
    Column = 0;
    // Chosen once here; the process routines call it through the pointer for each candidate point,
    // and a true result lets the stroke be drawn.
    if (errorTests == 0) ErrorTest = &TAutoBrushThread::accErrorDummy;
    else if (Settings->MultiDistanceMode == 2) ErrorTest = &TAutoBrushThread::accErrorChannels;
    else if (Settings->MultiDistanceMode == 1) ErrorTest = &TAutoBrushThread::accErrorEuclid;
    else ErrorTest = &TAutoBrushThread::accErrorLumina;
}

TAutoBrushThread::~TAutoBrushThread() {
    // The worker uses this object's members, so it is told to stop and waited for before they are
    // destroyed.
    Terminate();
    WaitFor();
}

// The keeper's parameters win; the engine's own block is the fallback. Both the override and the
// restore step come through here and so reach the same block as long as the keeper's pointer stays
// the same.
TkreRenderParams* TAutoBrushThread::render() const {
    return Keeper && Keeper->RenderParams ? Keeper->RenderParams : kreGetRenderParams();
}

TkreSpreadParams* TAutoBrushThread::spread() const {
    return Keeper && Keeper->SpreadParams ? Keeper->SpreadParams : kreGetSpreadParams();
}

int TAutoBrushThread::brushSize() const {
    const TkreBrushCommon* b = kreGetBrushCommon();
    return b ? b->Size : 0;
}

// Keeps the low 31 bits; callers reduce the result with a modulo, whose divisor must not be zero.
unsigned TAutoBrushThread::random() { return unsigned(m_random() & 0x7FFFFFFFu); }

void TAutoBrushThread::Execute() {
    NameThreadForDebugging(QStringLiteral("AutoBrushThread"));
    Crashed = false;
    m_random.seed(unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
    try {
        const int mode = Settings->Mode;
        // Contour mode gets its points from the script and needs no seeds.
        if (mode != 5) {
            switch (Settings->SeedMethod) {
            case 1: seedFixGrid(); break;
            case 2: seedRandom(); break;
            default: seedDitherGrid(); break;
            }
            if (Settings->ShuffleSeed && SeedCount >= 3) {
                // Swaps each place, from the last down, with a random one at or before it. Line
                // ends are worked out after this, so they still match their seeds by index.
                for (int i = SeedCount - 1; i > 0; --i) {
                    const int j = int(random() % unsigned(i + 1));
                    std::swap(Seeds[std::size_t(i)], Seeds[std::size_t(j)]);
                }
            }
        }
        // Progress is measured in pixels here: each seed later adds one whole cell area to Done.
        // Contour mode replaces this with a count of contours.
        Total = (Container ? Container->Width : 0) * (Container ? Container->Height : 0);
        Done = 0;
        StartTime = QDateTime::currentDateTime();
        m_startMs = QDateTime::currentMSecsSinceEpoch();
        m_infoClock.start();
        bool finished = false;
        switch (mode) {
        case 0:
            prepareLines();
            finished = processLines();
            break;
        case 1:
            StepLength = std::hypot(double(DeltaX), double(DeltaY));
            Steps = 1;
            finished = processRadarScan();
            break;
        case 2: {
            const int maxStep = std::max(1, Settings->RadarScanMaxStep);
            StepLength = std::hypot(double(DeltaX), double(DeltaY)) / maxStep;
            Steps = maxStep;
            // Steps shorter than half the brush give way to a single step. Delta (30, 40) with 5
            // steps makes StepLength 10; a brush of 24 has radius 12, so Steps becomes 1 while
            // StepLength stays 10.
            if (brushSize() / 2.0 > StepLength) Steps = 1;
            finished = processRadarScan();
            break;
        }
        case 3: finished = processMomentStrokes(); break;
        case 4: finished = processPointilize(); break;
        case 5: finished = processContours(); break;
        default: finished = true; break;
        }
        // A routine that returns false was stopped or failed, and the info window is then left as
        // it is.
        if (finished && !Terminated()) Synchronize([this] { killInfo(); });
    } catch (...) {
        // The error text is shown through Synchronize, which may throw as well; the inner catch
        // keeps that from leaving the thread function.
        Crashed = true;
        try {
            Synchronize([this] { shitInfo(); });
        } catch (...) {
        }
    }
}

// ---- seeding

void TAutoBrushThread::seedFixGrid() {
    // Puts a seed in the middle of each cell. In a cell cut by the edge the seed can fall outside:
    // width 92 and Window 15 give a last cell at 90 with its seed at 97. The process routines
    // check the bounds and skip such a seed.
    const int w = Container->Width, h = Container->Height;
    int n = 0;
    for (int y = 0; y < h; y += Window)
        for (int x = 0; x < w; x += Window)
            if (n < SeedCount) Seeds[std::size_t(n++)] = TPoint(x + HalfWindow, y + HalfWindow);
    SeedCount = n;
}

// Moves each seed to a random place inside its own cell. An axis that lands past the layer falls
// back to the cell's origin, which lies inside, so these seeds need no further trimming.
void TAutoBrushThread::seedDitherGrid() {
    const int w = Container->Width, h = Container->Height;
    int n = 0;
    for (int y = 0; y < h; y += Window)
        for (int x = 0; x < w; x += Window) {
            if (n >= SeedCount) continue;
            int sy = y + int(random() % unsigned(Window));
            int sx = x + int(random() % unsigned(Window));
            if (sy > Container->MaxY) sy = y;
            if (sx > Container->MaxX) sx = x;
            Seeds[std::size_t(n++)] = TPoint(sx, sy);
        }
    SeedCount = n;
}

// The loops only set how many seeds there are, one per cell. The positions are drawn from the
// whole layer, so seeds may coincide or leave areas empty.
void TAutoBrushThread::seedRandom() {
    const int w = Container->Width, h = Container->Height;
    int n = 0;
    for (int y = 0; y < h; y += Window)
        for (int x = 0; x < w; x += Window) {
            if (n >= SeedCount) continue;
            const int sy = int(random() % unsigned(h));
            const int sx = int(random() % unsigned(w));
            Seeds[std::size_t(n++)] = TPoint(sx, sy);
        }
    SeedCount = n;
}

// ---- error tests

namespace {
// Small letters hold the colour the engine reports for a pixel, capitals the colour of the layer's
// image at the same place.
struct Colours {
    int r, g, b, R, G, B;
};
// Returns false for a missing image or a point outside the layer. The colour tests pass that on as
// false, so no stroke starts there.
bool coloursAt(TImageContainer* c, int x, int y, Colours& k) {
    if (!c || !c->Image || !c->Image->Pixels || x < 0 || y < 0 || x >= c->Width || y >= c->Height) return false;
    int yy = y, xx = x;
    kreGetPixelRGB(&yy, &xx, &k.r, &k.g, &k.b);
    // Rows are stored from the bottom up and pixels as blue, green, red: with Height 100, y = 0 is
    // read from row 99.
    const unsigned char* p =
        c->Image->Pixels + std::size_t(c->Height - 1 - y) * std::size_t(c->Image->RowStride) + std::size_t(x) * 3;
    k.B = p[0];
    k.G = p[1];
    k.R = p[2];
    return true;
}
}  // namespace

// Lets every seed through; used when error tests are off.
bool TAutoBrushThread::accErrorDummy(int, int) { return true; }

// Compares squared distances and so needs no root. The limit itself does not pass: with a limit of
// 10, differences of 6, 8 and 0 give 100 > 100, which is false.
bool TAutoBrushThread::accErrorEuclid(int x, int y) {
    Colours k;
    if (!coloursAt(Container, x, y, k)) return false;
    const float t = float(Settings->MultiColorError);
    const float d = float((k.r - k.R) * (k.r - k.R) + (k.g - k.G) * (k.g - k.G) + (k.b - k.B) * (k.b - k.B));
    return d > t * t;
}

// All three channels must exceed the limit: with a limit of 10, differences of 20, 20 and 5 fail
// because of the last one.
bool TAutoBrushThread::accErrorChannels(int x, int y) {
    Colours k;
    if (!coloursAt(Container, x, y, k)) return false;
    const int t = Settings->MultiColorError;
    return std::abs(k.r - k.R) > t && std::abs(k.g - k.G) > t && std::abs(k.b - k.B) > t;
}

// Compares weighted brightness, so the channels count unequally: a difference of 100 in red alone
// gives 30, in blue alone 11.
bool TAutoBrushThread::accErrorLumina(int x, int y) {
    Colours k;
    if (!coloursAt(Container, x, y, k)) return false;
    const float a = 0.3f * float(k.r) + 0.59f * float(k.g) + 0.11f * float(k.b);
    const float b = 0.3f * float(k.R) + 0.59f * float(k.G) + 0.11f * float(k.B);
    return std::fabs(a - b) > float(Settings->MultiColorError);
}

// ---- shared steps

bool TAutoBrushThread::outsideSelection(int x, int y) const {
    // Without a stored selection no point counts as outside. With one, points beyond the mask do,
    // and this check also guards the row access below.
    if (!HasSelection || !m_selection) return false;
    if (x < 0 || y < 0 || x >= m_selection->Width() || y >= m_selection->Height()) return true;
    return m_selection->ScanLine(y)[x] == 0;
}

// The stop flag is read again after the wait, because a stop may arrive while the thread is
// paused. False tells the caller to leave its loop.
bool TAutoBrushThread::nextStep() {
    if (Terminated()) return false;
    if (!WaitWhileSuspended()) return false;
    return !Terminated();
}

void TAutoBrushThread::throttledInfo(bool force) {
    if (!Info) return;
    // At most one update per 50 ms, since each one waits for the user-interface thread. The first
    // call and forced calls pass regardless.
    if (!force && m_infoShown && m_infoClock.elapsed() < 50) return;
    m_infoShown = true;
    m_infoClock.restart();
    Synchronize([this] { updateInfo(); });
}

// Called once per seed, drawn or skipped, so that progress keeps moving. Column counts seeds, and
// the view is refreshed after every GridColumns of them, whatever their order after a shuffle.
void TAutoBrushThread::updateCounter(bool last) {
    throttledInfo(last);
    Done += WindowArea;
    Column += 1;
    if (Column >= GridColumns) {
        Column = 0;
        if (Settings->Watch) Synchronize([this] { updateView(); });
    }
}

// PickAtPoint and FinalColorAtEnd are saved here though they are not changed here: the sweep,
// moment and contour routines set them afterwards. This call must therefore come before those
// changes.
void TAutoBrushThread::overrideExternalParams() {
    TkreRenderParams* r = render();
    TkreSpreadParams* s = spread();
    SavedBytes[0] = r->ClearStrokeMaskAtStart;
    SavedBytes[1] = r->MaskAutoUpdate;
    SavedBytes[2] = s->PickAtPoint;
    SavedBytes[3] = s->FinalColorAtEnd;
    r->ClearStrokeMaskAtStart = false;
    r->MaskAutoUpdate = false;
    s->PickerMode = 0;
}

void TAutoBrushThread::restoreExternalParams() {
    TkreRenderParams* r = render();
    TkreSpreadParams* s = spread();
    r->ClearStrokeMaskAtStart = SavedBytes[0];
    r->MaskAutoUpdate = SavedBytes[1];
    s->PickAtPoint = SavedBytes[2];
    s->FinalColorAtEnd = SavedBytes[3];
}

namespace {
// Puts the four bytes back however the routine ends.
struct OverrideGuard {
    TAutoBrushThread* t;
    std::function<void()> restore;
    // Runs on early returns and on exceptions too, which is why the process routines can leave
    // from inside their loops.
    ~OverrideGuard() { restore(); }
};
}  // namespace

// Matters only when the final colour is taken at the stroke's end. Each axis is checked alone, so
// an end point past the right edge can still set EndY.
void TAutoBrushThread::endPointRule(int x, int y) {
    TkreSpreadParams* s = spread();
    if (!s->FinalColorAtEnd) return;
    if (x > 0 && x < Container->Width) s->EndX = x;
    if (y > 0 && y < Container->Height) s->EndY = y;
}

// ---- lines

void TAutoBrushThread::prepareLines() {
    const int p = Settings->LineDitherPercentage;
    for (int i = 0; i < SeedCount; ++i) {
        const TPoint s = Seeds[std::size_t(i)];
        TPoint e(s.X + DeltaX, s.Y + DeltaY);
        if (Settings->LineDither == 2) {
            // Stretches each axis by its own random share below p percent. With p = 20 and DeltaX
            // = 50, r1 is at most 19 and adds 9.5, rounded to 10. The test for p > 0 avoids a
            // modulo by zero.
            const int r1 = p > 0 ? int(random() % unsigned(p)) : 0;
            e.X += roundHalfEven(double(DeltaX) * r1 / 100.0);
            const int r2 = p > 0 ? int(random() % unsigned(p)) : 0;
            e.Y += roundHalfEven(double(r2) * DeltaY / 100.0);
        } else if (Settings->LineDither == 1) {
            // Turns the line about its seed by an angle on either side. With p = 25, r runs from 0
            // to 49 and p - r from 25 to -24, which is 45 down to -43.2 degrees.
            const int r = p > 0 ? int(random() % unsigned(2 * p)) : 0;
            TCommonFunctions::RotatePoints(&e, 1, &s, double(p - r) * std::numbers::pi / 100.0);
        }
        LineEnds[std::size_t(i)] = e;
    }
}

bool TAutoBrushThread::processLines() {
    overrideExternalParams();
    OverrideGuard guard{this, [this] { restoreExternalParams(); }};
    for (int i = 0; i < SeedCount; ++i) {
        if (!nextStep()) return false;
        if (OnSeed) OnSeed(i);
        const TPoint s = Seeds[std::size_t(i)];
        // Only the upper bounds are tested, as the seeding routines produce no negative
        // coordinates. The line's end is not tested and may lie outside the layer.
        if (!outsideSelection(s.X, s.Y) && s.X < Container->Width && s.Y < Container->Height &&
            (this->*ErrorTest)(s.X, s.Y)) {
            const TPoint e = LineEnds[std::size_t(i)];
            kreDrawLine(s.X, s.Y, e.X, e.Y, 1);
        }
        updateCounter(i == SeedCount - 1);
    }
    return true;
}

// ---- radial sweep

bool TAutoBrushThread::processRadarScan() {
    overrideExternalParams();
    OverrideGuard guard{this, [this] { restoreExternalParams(); }};
    TkreSpreadParams* sp = spread();
    // Has to follow the override above, which has already saved the old value for the guard to put
    // back.
    if (sp->SpreadMode == 2 && sp->MulticolorMode == 3) sp->FinalColorAtEnd = true;
    if (!Scan) return true;
    // The weight of the scanned direction against the previous one: Curvature 100 follows the scan
    // alone, 0 keeps the direction of Delta.
    const double w = Settings->Curvature / 100.0;
    int radius = int(std::lround(StepLength));
    if (radius == 0) radius = 1;
    Scan->ReverseRadius = brushSize() / 2;
    const bool spline = Settings->RadarScanSpline;
    kreSetShape(spline ? 6 : 2);
    // Holds the start point and up to Steps further ones, so the highest index written is Steps.
    std::vector<TkrePoint> P(std::size_t(Steps + 5), TkrePoint{0, 0});
    bool stopped = false;
    for (int i = 0; i < SeedCount; ++i) {
        if (!nextStep()) {
            // Leaves the loop instead of returning, so that the engine's shape is set back to 2
            // below.
            stopped = true;
            break;
        }
        if (OnSeed) OnSeed(i);
        const TPoint seed = Seeds[std::size_t(i)];
        if (!outsideSelection(seed.X, seed.Y)) {
            int x = seed.X, y = seed.Y;
            P[0] = TkrePoint{x, y};
            double vx = DeltaX, vy = DeltaY;
            int n = 0;
            while (n < Steps) {
                // Tested before each step and not after it, so the last point of a path may lie
                // outside the layer. A seed outside yields no step and thus no stroke.
                if (x < 0 || y < 0 || x > Container->MaxX || y > Container->MaxY) break;
                double sx = 0, sy = 0;
                Scan->RadarScan(x, y, radius, &sx, &sy, n > 0);
                // With w = 0.25, a previous direction (1, 0) and a scan result (0, 1), the mix is
                // (0.75, 0.25), which scales to about (0.95, 0.32). A StepLength of 10 then moves
                // the point by (9, 3).
                vx = w * sx + (1 - w) * vx;
                vy = w * sy + (1 - w) * vy;
                const double len = std::hypot(vx, vy);
                // Two opposite directions can cancel out; the path ends here, as the division
                // below needs a length.
                if (len == 0) break;
                vx /= len;
                vy /= len;
                x += roundHalfEven(StepLength * vx);
                y += roundHalfEven(StepLength * vy);
                n += 1;
                P[std::size_t(n)] = TkrePoint{x, y};
            }
            // A single-step run draws a plain line. With more steps allowed, a path that ended
            // after one step is dropped, and the error test looks at the seed alone.
            if (Steps == 1) {
                if (n == 1) {
                    endPointRule(P[1].X, P[1].Y);
                    if ((this->*ErrorTest)(P[0].X, P[0].Y)) kreDrawLine(P[0].X, P[0].Y, P[1].X, P[1].Y, 1);
                }
            } else if (n >= 2) {
                endPointRule(P[std::size_t(n)].X, P[std::size_t(n)].Y);
                if ((this->*ErrorTest)(P[0].X, P[0].Y)) {
                    if (spline) kreDrawSplineSimple(P.data(), n + 1, 1);
                    else kreDrawPolySimple(P.data(), n + 1, 1);
                }
            }
        }
        updateCounter(i == SeedCount - 1);
    }
    kreSetShape(2);
    return !stopped;
}

// ---- moments

bool TAutoBrushThread::processMomentStrokes() {
    overrideExternalParams();
    OverrideGuard guard{this, [this] { restoreExternalParams(); }};
    TkreSpreadParams* sp = spread();
    // Makes the engine take its colour at PickX and PickY, which are set for each seed below; the
    // guard puts the old value back.
    sp->PickAtPoint = true;
    if (sp->SpreadMode == 2 && sp->MulticolorMode == 3) sp->FinalColorAtEnd = true;
    if (!Scan) return true;
    Scan->SetMomentWindow(std::abs(DeltaX), std::abs(DeltaY));
    const double tolerance = Settings->MomentColorTolerance;
    const int B = brushSize();
    const int maxY = Container->MaxY;
    for (int i = 0; i < SeedCount; ++i) {
        if (!nextStep()) return false;
        if (OnSeed) OnSeed(i);
        const TPoint seed = Seeds[std::size_t(i)];
        const int x = seed.X, y = seed.Y;
        // The scan takes y as a row from the bottom: the stroke lies round (x, MaxY - y),
        // and that is where the selection and the colour error are asked.
        const int py = maxY - y;
        if (x >= 0 && y >= 0 && x < Container->Width && y < Container->Height && !outsideSelection(x, py)) {
            sp->PickX = x;
            sp->PickY = py;
            const bool ok = (this->*ErrorTest)(x, py);
            if (Scan->MomentScan(x, y, tolerance)) {
                // B was read before the loop, so every seed is compared with the starting size and
                // not with a size set for an earlier seed. A width below 1 would truncate to 0,
                // hence the floor of 1.
                if (Settings->MomentStrokesOption == 1 && B >= Scan->Moments.Width) {
                    if (TkreBrushCommon* bc = kreGetBrushCommon()) bc->Size = std::max(1, int(Scan->Moments.Width));
                }
                // Turns the scan's rows from the bottom back into rows from the top: with maxY 99
                // and StrokeY 9.5 the result is 89.5, rounded to the even 90.
                const int x0 = roundHalfEven(Scan->StrokeX[1]), y0 = roundHalfEven(maxY - Scan->StrokeY[1]);
                const int x1 = roundHalfEven(Scan->StrokeX[2]), y1 = roundHalfEven(maxY - Scan->StrokeY[2]);
                endPointRule(x1, y1);
                if (ok) kreDrawLine(x0, y0, x1, y1, 1);
            }
        }
        updateCounter(i == SeedCount - 1);
    }
    return true;
}

// ---- dots

bool TAutoBrushThread::processPointilize() {
    overrideExternalParams();
    OverrideGuard guard{this, [this] { restoreExternalParams(); }};
    for (int i = 0; i < SeedCount; ++i) {
        if (!nextStep()) return false;
        if (OnSeed) OnSeed(i);
        const TPoint s = Seeds[std::size_t(i)];
        // A line from a point to itself sets a single dot.
        if (s.X >= 0 && s.Y >= 0 && s.X < Container->Width && s.Y < Container->Height && (this->*ErrorTest)(s.X, s.Y))
            kreDrawLine(s.X, s.Y, s.X, s.Y, 1);
        updateCounter(i == SeedCount - 1);
    }
    return true;
}

// ---- contours

bool TAutoBrushThread::processContours() {
    InfoText1 = QStringLiteral("Collecting data");
    InfoText2 = QStringLiteral("Lua ext. running...");
    Synchronize([this] { customInfo(); });
    if (!nextStep()) return false;

    // The current callbacks are saved before any is changed, so that the guard can hand back the
    // full set.
    TVeskCallbackSet savedCallbacks{};
    veskGetCallbacks(&savedCallbacks);
    TCommonFunctions::LuaZeroCb();
    overrideExternalParams();
    TkreSpreadParams* sp = spread();
    sp->PickAtPoint = true;
    // The engine's callbacks are plain functions without a context argument, so they find this
    // thread through the global pointer. It is set before they are installed; the former value
    // goes back at the end.
    TAutoBrushThread* previous = g_contourRun.exchange(this);
    veskSetCbExportRawData(&contourRawData);
    veskSetCbCommand(&contourCommand);
    veskSetCbIdle(&contourIdle);
    OverrideGuard guard{this, [this, previous, &savedCallbacks] {
                            veskSetCbIdle(nullptr);
                            g_contourRun.store(previous);
                            veskSetCallbacks(&savedCallbacks);
                            restoreExternalParams();
                        }};
    // The whole run takes its colour at the start point; otherwise luaContour moves the pick point
    // to the first point of each contour.
    if (Settings->ContourMouseColor) {
        sp->PickX = StartX;
        sp->PickY = StartY;
    }
    // Replaces the pixel total from Execute. While Total is 0, updateInfo returns early, so the
    // text set above stays until the script reports its count.
    Total = 0;
    Done = 0;
    const QString folder = Keeper && Keeper->CommonBlock ? Keeper->CommonBlock->LuaExtensionsDir : QString();
    // Joined without a separator, so LuaExtensionsDir has to end with one.
    const QString script = folder + QStringLiteral("EXT OpenCV Find Contours.lua");
    const QString params = QStringLiteral("%1, %2, %3")
                               .arg(Settings->ContourMinPts)
                               .arg(Settings->ContourRetMode)
                               .arg(Settings->ContourAppMode + 1);
    TIEBitmap* map = Scan && Scan->Map ? Scan->Map->Bitmap : nullptr;
    QString error;
    const bool ok = TCommonFunctions::LuaExecuteSilent(script, Container->Bitmap, Container->Bitmap, nullptr, nullptr,
                                                       map, nullptr, nullptr, nullptr, params, error, false);
    return ok && !Terminated();
}

// Takes the contour count from the script. Case and outer blanks do not matter, so "NumContours"
// with " 12 " sets Total to 12. Another command, a non-number or a negative count returns false
// and leaves the progress untouched.
bool TAutoBrushThread::luaCommand(const char* command, const char* argument) {
    const QString c = QString::fromUtf8(command ? command : "").trimmed().toLower();
    const QString a = QString::fromUtf8(argument ? argument : "").trimmed().toLower();
    if (c != QLatin1String("numcontours")) return false;
    bool ok = false;
    const int n = a.toInt(&ok);
    if (!ok || n < 0) return false;
    Total = n;
    Done = 0;
    return true;
}

// Handles one contour while the script is still running on the worker, so the script waits through
// any pause here. After a stop it removes the raw data callback, so later contours no longer
// arrive.
void TAutoBrushThread::luaContour(void* data, int) {
    if (Terminated()) {
        g_contourRun.store(nullptr);
        veskSetCbExportRawData(nullptr);
        return;
    }
    // The pause point of a contour run; a stop while paused ends it.
    if (!nextStep()) {
        g_contourRun.store(nullptr);
        veskSetCbExportRawData(nullptr);
        return;
    }
    if (!data) return;
    const auto* rec = static_cast<const TExportPoints*>(data);
    const std::int64_t count = rec->Count;
    // The record comes from the script side, so count and pointer are checked before use. Points
    // holds x and y in turn, two integers per point.
    if (count < 0 || count > MaxContourPoints || (count > 0 && !rec->Points)) return;
    TkreSpreadParams* sp = spread();
    if (!Settings->ContourMouseColor && count > 0) {
        sp->PickX = rec->Points[0];
        sp->PickY = rec->Points[1];
    }
    // Draws each border point as its own dot. A contour with fewer than two points draws nothing
    // but still counts as done below.
    if (count >= 2) {
        for (std::int64_t i = 0; i < count; ++i) {
            const int x = rec->Points[2 * i], y = rec->Points[2 * i + 1];
            kreDrawLine(x, y, x, y, 1);
        }
    }
    Done += 1;
    throttledInfo(Done >= Total);
    if (Settings->Watch) Synchronize([this] { updateView(); });
}

// ---- on the user-interface thread

void TAutoBrushThread::updateInfo() {
    if (!Info || Total <= 0) return;
    // Computed in 64 bits, since 50,000,000 pixels times 100 would overflow an int. Cells cut by
    // the edge count in full, so the value can pass 100; the last text then stays.
    const std::int64_t p = std::int64_t(Done) * 100 / Total;
    if (p > 100) return;
    Info->labPercentage->setText(QString::number(p) + QStringLiteral(" %"));
    const qint64 ms = QDateTime::currentMSecsSinceEpoch() - m_startMs;
    // Held to the last millisecond of a day, so a longer run shows 23:59:59 and does not start
    // again from zero.
    const QTime t = QTime(0, 0).addMSecs(int(std::clamp<qint64>(ms, 0, 86399999)));
    Info->labTime->setText(QLocale().toString(t, QStringLiteral("HH:mm:ss")));
}

void TAutoBrushThread::updateView() {
    if (Container && Container->View) Container->View->Update();
}

void TAutoBrushThread::customInfo() {
    if (!Info) return;
    Info->labPercentage->setText(InfoText1);
    Info->labTime->setText(InfoText2);
}

void TAutoBrushThread::killInfo() {
    // A pass already ended by the window ("Save", "Exit!") closes nothing more.
    if (!Info || Terminated()) return;
    // A visible window is closed through its own save handler, the same path as a click. One not
    // yet shown gets a flag instead.
    if (Info->isVisible()) Info->btnSaveClick(Info);
    else Info->CloseOnShow = true;   // finished before the window came up
}

// Runs after an exception has ended the pass, so the buttons to pause and save are hidden.
void TAutoBrushThread::shitInfo() {
    if (!Info) return;
    Info->labPercentage->setText(QStringLiteral("Thread error!"));
    Info->labTime->setText(QStringLiteral("Shit happens..."));
    Info->btnPause->hide();
    Info->btnSave->hide();
}
