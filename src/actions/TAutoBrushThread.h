#pragma once
#include "vcl/TPoint.h"
#include "vcl/TThread.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <memory>
#include <random>
#include <vector>

class TActionBasic;
class TDataKeeper;
class TIEBitmap;
class TImageContainer;
class TStructureScan;
class TfrmThreadInfo;
struct structAutoBrushSettings;
struct TkreRenderParams;
struct TkreSpreadParams;

// Paints one pass of automatic brushing over a whole layer: lays seed points over the
// image and paints one stroke from each with the current brush, in the way the
// auto-brush settings choose (straight lines, single- and multi-step radial sweeps along
// the image structure, moment strokes, dots, dots along contours a script finds).
//
// Runs on its own thread and calls the engine from there; everything that touches a
// window goes through Synchronize. Paused (Suspend), it waits between strokes.
class TAutoBrushThread : public TThread {
public:
    TAutoBrushThread(bool createSuspended, TDataKeeper* keeper, TImageContainer* container, TActionBasic* action,
                     TfrmThreadInfo* info, int startX, int startY, int deltaX, int deltaY, int errorTests,
                     TStructureScan* scan);
    ~TAutoBrushThread() override;

    structAutoBrushSettings* Settings = nullptr;
    TImageContainer* Container = nullptr;
    TDataKeeper* Keeper = nullptr;
    TfrmThreadInfo* Info = nullptr;
    int StartX = 0, StartY = 0;
    int DeltaX = 0, DeltaY = 0;
    int Total = 0;
    int Done = 0;
    int Window = 2;
    int HalfWindow = 1;
    int GridColumns = 0, GridRows = 0;
    int SeedCount = 0;
    std::vector<TPoint> Seeds;
    std::vector<TPoint> LineEnds;
    int Steps = 1;
    double StepLength = 0;
    int Column = 0;
    int WindowArea = 0;
    int ErrorTests = 0;
    bool (TAutoBrushThread::*ErrorTest)(int x, int y) = nullptr;
    unsigned char SavedBytes[4] = {};
    bool HasSelection = false;
    QDateTime StartTime;
    QString InfoText1, InfoText2;
    std::atomic<bool> Crashed{false};
    TStructureScan* Scan = nullptr;

    // Error tests: true where a stroke may go (the engine's colour and the image's still
    // differ by more than the tolerance; always for the dummy).
    bool accErrorDummy(int x, int y);
    bool accErrorEuclid(int x, int y);
    bool accErrorChannels(int x, int y);
    bool accErrorLumina(int x, int y);

    // Script closures of the contour run.
    void luaContour(void* data, int kind);
    bool luaCommand(const char* command, const char* argument);

    // For tests: a hook run on the worker at the start of each seed (after the pause point).
    std::function<void(int seed)> OnSeed;

protected:
    void Execute() override;

    // Run on the user-interface thread.
    void updateInfo();
    void updateView();
    void customInfo();
    void killInfo();
    void shitInfo();

private:
    void seedFixGrid();
    void seedDitherGrid();
    void seedRandom();
    void prepareLines();
    bool processLines();
    bool processRadarScan();
    bool processMomentStrokes();
    bool processPointilize();
    bool processContours();
    void overrideExternalParams();
    void restoreExternalParams();
    void updateCounter(bool last);
    // Progress texts at most every 50 ms, and always when forced.
    void throttledInfo(bool force);
    // The pause point before each stroke; false when the thread was told to stop.
    bool nextStep();
    bool outsideSelection(int x, int y) const;
    void endPointRule(int x, int y);
    unsigned random();

    TkreRenderParams* render() const;
    TkreSpreadParams* spread() const;
    int brushSize() const;

    std::mt19937 m_random;
    // The selection as it was when the pass was made (layer pixels, 0 outside).
    std::unique_ptr<TIEBitmap> m_selection;
    QElapsedTimer m_infoClock;
    bool m_infoShown = false;
    qint64 m_startMs = 0;
};
