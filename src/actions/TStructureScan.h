#pragma once
#include "vcl/TPoint.h"

#include <QString>
#include <vector>

class TDataKeeper;
class TIEBitmap;
class TImageContainer;
class TQlImage;

// Where the structure scan reads its map from.
enum TStructureSelection : int {
    ssGrayscale = 0,  // a grey copy of the source image
    ssMask = 1,       // the layer's assistant mask (the grey copy when it has none)
    ssContour = 2,    // the layer's assistant contour image (the grey copy when it has none)
    ssMoments = 3,    // moment scans on the source image itself
};

// Measures the local structure of a layer for automatic brushing.
//
// The radial sweep looks from a point along every straight line out to a radius and
// answers the direction along which the map stays most like the point. The moment scan
// weights a window of pixels by how close their colours are to the centre's and derives
// a stroke (centroid, principal axis, length and width) from the image moments of those
// weights.
//
// Made and deleted on the user-interface thread; used in between by one worker only.
class TStructureScan {
public:
    struct structMomentData {
        double Width = 0;
        double Length = 0;
        double Angle = 0;
        double M[3][3] = {};
        double U[3][3] = {};
        double CenterX = 0;
        double CenterY = 0;
    };
    struct Line {
        int count = 0;
        TPoint* points = nullptr;
    };
    using LineScanFn = void (TStructureScan::*)(int x, int y, bool swap, bool check, int sx, int sy);

    TStructureScan(TImageContainer* container, TStructureSelection selection, TDataKeeper* keeper, bool useSidekick);
    virtual ~TStructureScan();
    TStructureScan(const TStructureScan&) = delete;
    TStructureScan& operator=(const TStructureScan&) = delete;
    virtual QString ClassName() const { return QStringLiteral("TStructureScan"); }

    // A copy of Source's bitmap in 8-bit grey; the caller owns it.
    TIEBitmap* createGmap();
    // The end offset of the best line from (x, y) (y from the top) within radius.
    void RadarScan(int x, int y, int radius, double* dx, double* dy, bool successive);
    void SetMomentWindow(int width, int height);
    // x a column, row a stored row (counted from the bottom). True with a new stroke.
    bool MomentScan(int x, int row, double tolerance);

    TImageContainer* Container = nullptr;
    TDataKeeper* Keeper = nullptr;
    TQlImage* Map = nullptr;
    TQlImage* MomentWindow = nullptr;
    TQlImage* Source = nullptr;
    TStructureSelection Selection = ssGrayscale;
    int BestX = 0, BestY = 0;
    int ReverseX = 0, ReverseY = 0;
    int Radius = 0;
    int LineCapacity = 0, LineCount = 0;
    TPoint* CurrentLine = nullptr;
    int CurrentCount = 0;
    unsigned char* CenterPixel = nullptr;
    int BestSum = 0, BestSuccSum = 0;
    LineScanFn LineScan = nullptr;
    std::vector<Line> Lines;
    int WindowWidth = 0, WindowHeight = 0;
    structMomentData Moments;
    double StrokeX[3] = {}, StrokeY[3] = {};
    int ReverseRadius = 0;

private:
    void createSweepCollecton(int radius);
    void freeLines();
    void radialSweep(int x, int y, int radius, double* dx, double* dy, bool successive);
    void lineScanSingle(int x, int y, bool swap, bool check, int sx, int sy);
    bool getImageMoments();
    // The map pixel at layer point (x, y), y from the top, clamped to the border.
    unsigned char mapAt(int x, int y) const;

    bool m_statisticsBound = false;
    unsigned char m_centre = 0;
};
