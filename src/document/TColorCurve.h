#pragma once
#include "vcl/TColor.h"
#include "vcl/TPoint.h"
#include "vcl/TShiftState.h"
#include <QString>
#include <cstdint>

class QImage;
class TImageContainer;

// The program's tone curves: four curves (0 intensity, 1 red, 2 green, 3 blue), each a
// list of control points joined by a natural cubic spline and turned into a 256-entry
// lookup table (output = table[input]). The object draws a curve over the layer's
// histogram into a 285 x 285 image, edits the points with the mouse and reads and
// writes ".acv" curve files (16-bit big-endian words).
//
// A new object holds four identity curves. The array of the four table pointers
// (Tables) is what the engine is handed; it and the tables live as long as the object.
class TColorCurve {
public:
    static constexpr int Channels = 4;
    static constexpr int MaxSlots = 33;        // slots 1..32 hold points
    static constexpr int MaxFilePoints = 32;   // per curve in a file
    static constexpr int MaxMousePoints = 31;  // adding with the mouse stops here
    // A curve file holds four curves of at most 32 points and the closing curve; other
    // programs may add curves, which are not read. Anything larger is not a curve file.
    static constexpr int MaxFileBytes = 4096;

    TColorCurve();
    virtual ~TColorCurve();
    TColorCurve(const TColorCurve&) = delete;
    TColorCurve& operator=(const TColorCurve&) = delete;

    // Reads a curve file into all four channels and rebuilds the tables. False, with
    // nothing changed, for a file that cannot be read or is not a curve file: version
    // other than 4, fewer than four curves, a curve of fewer than 2 or more than 32
    // points, inputs that do not rise from point to point, or too few or too many bytes.
    bool LoadCurve(const QString& path);
    // Writes the four curves and the closing identity curve. The file is written beside
    // the target and renamed over it, so a failed save leaves any previous file as it was.
    // Its folder is made when missing; the reason of a failure goes to *error.
    bool SaveCurve(const QString& path, QString* error = nullptr) const;
    // The bytes SaveCurve writes.
    QByteArray CurveBytes() const;

    // Counts the histograms of the container's layer pixels (nothing without a layer).
    void GetHisto(TImageContainer* container);
    // Solves the channel's spline, rebuilds its table and draws the histogram, the grid,
    // the points and the curve into the canvas (at least 285 x 285, 32-bit).
    void DrawCurve(QImage* canvas, int channel);
    void CurveMouseDown(Qt::MouseButton button, TShiftState shift, int x, int y, int channel);
    void CurveMouseMove(TShiftState shift, int x, int y, int channel);
    void CurveMouseUp(Qt::MouseButton button, TShiftState shift, int x, int y, int channel);
    // Two points (0, 0) and (255, 255) and the identity table.
    void ResetChannel(int channel);

    int PointX[Channels][MaxSlots] = {};
    int PointY[Channels][MaxSlots] = {};
    float P[Channels][MaxSlots] = {};
    float U[Channels][MaxSlots] = {};
    int PointCount[Channels] = {};
    int Histogram[Channels][256] = {};
    int HistogramMax[Channels] = {};
    int SelectedPoint = -1;
    std::uint8_t** Tables = nullptr;

    // The arithmetic the operations above use.
    void setPandU(int channel);
    float getCurvePoint(int channel, int interval, float x) const;
    void buildTable(int channel);
    static TColor blendColor(TColor fore, TColor back, std::uint8_t percent);
    // Inserts the point in input order and selects it; its index, or -1 when a point
    // with that input exists already (the spline needs rising inputs).
    int addPoint(TPoint point, int channel);
    // Removes a point unless only two are left; -1.
    int delPoint(int channel, int index);
    static bool ptInCircle(int x1, int y1, int x2, int y2, int r);

private:
    int hitPoint(int channel, int x, int y) const;
    static bool validChannel(int channel) { return channel >= 0 && channel < Channels; }
};
