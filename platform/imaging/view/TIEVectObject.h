#pragma once
#include "imaging/IETypes.h"
#include "imaging/TIEBitmap.h"
#include "vcl/TColor.h"
#include "vcl/TPoint.h"
#include "vcl/TRect.h"

#include <QPointF>
#include <QString>
#include <memory>
#include <vector>

// Kinds of vector objects. The values are fixed (the program stores and compares them);
// the gaps are kinds the program never uses.
enum TIEVObjectKind : int {
    iekNONE = 0,
    iekLINE = 1,
    iekBOX = 2,
    iekELLIPSE = 3,
    iekBITMAP = 5,
    iekTEXT = 6,
    iekPOLYLINE = 8,
    iekMEMO = 10,
};

// Style flags of an object (a bit set). The view's own mouse handling selects, moves and
// sizes only objects that carry the matching flag; ievsVisible alone shows the object.
enum TIEVStyleFlag : unsigned {
    ievsSelectable = 1,
    ievsMoveable = 2,
    ievsSizeable = 4,
    ievsVisible = 8,
};
using TIEVStyle = unsigned;
constexpr TIEVStyle ievsAll = ievsSelectable | ievsMoveable | ievsSizeable | ievsVisible;

// Pen and brush styles with the class library's values (a clear pen is 5).
enum TPenStyle : int { psSolid = 0, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum TBrushStyle : int { bsSolid = 0, bsClear };
// Font style bits.
enum TFontStyleFlag : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// Shape at the ends of a line.
enum TIELineEndShape : int { iesNONE = 0, iesINARROW, iesOUTARROW };
constexpr TIELineEndShape iesOutArrow = iesOUTARROW;
constexpr TIELineEndShape iesInArrow = iesINARROW;

enum TIEAlignment : int { iejLeft = 0, iejRight = 1, iejCenter = 2 };
enum TIEFontQuality : int { iefqDefault = 0, iefqDraft = 4, iefqProof = 6 };
// Curves a text object can be bent to.
enum TIECurve : int { iecNone = 0, iecEllipse = 1, iecCosine = 2, iecVertical = 3, iecHorizontal = 4, iecArc = 5 };

// Handle that names no object.
constexpr int ievNoObject = -99;

// One vector object. Positions are in the pixels of the layer the object belongs to;
// width and height may be negative (a line drawn up or left). Like a box, which covers
// Left .. Left + Width - 1, a line covers Width pixels: it runs from (Left, Top) to
// (Left + Width - 1, Top + Height - 1), so a line of width 1 is vertical. A polyline's box is
// the bounding box of its points (Width = max x - min x).
struct TIEVectObject {
    TIEVObjectKind Kind = iekNONE;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    TColor PenColor = clBlack;
    int PenWidth = 1;
    TPenStyle PenStyle = psSolid;
    TColor BrushColor = clWhite;
    TBrushStyle BrushStyle = bsClear;
    TIEVStyle Style = ievsAll;
    int ID = 0;
    QString Name;
    int Layer = 0;
    int Transparency = 255;
    TIERenderOperation BlendOperation = ielNormal;

    // Polyline points relative to the box: (0, 0) is (Left, Top), (1, 1) is
    // (Left + Width, Top + Height); an axis of zero size keeps its offsets in pixels
    // (PolyAbsX/Y) so that the first resize can start from them.
    std::vector<QPointF> PolyPoints;
    bool PolyAbsX = false;
    bool PolyAbsY = false;
    bool PolylineClosed = false;

    TIELineEndShape BeginShape = iesNONE;
    TIELineEndShape EndShape = iesNONE;
    int ShapeWidth = 10;
    int ShapeHeight = 20;

    // Bitmap objects: the bitmap drawn (own copy, or one shared with its owner), and an
    // 8-bit opacity per pixel: a shared grey bitmap, else the bitmap's own alpha channel.
    std::unique_ptr<TIEBitmap> OwnBitmap;
    TIEBitmap* Bitmap = nullptr;
    TIEBitmap* SharedAlpha = nullptr;

    // Text and memo objects. Text is drawn in the pen colour; the pen style governs only
    // the border. FontHeight < 0 is a pixel height, > 0 points.
    QString Text;
    QString FontName = QStringLiteral("Arial");
    int FontHeight = -12;
    unsigned FontStyles = 0;
    TIEAlignment TextAlign = iejLeft;
    double FontAngle = 0.0;
    TIEFontQuality FontQuality = iefqDefault;
    TIECurve Curve = iecNone;
    double CurveDegrees = 180.0;
    bool CurveClockwise = true;
    // Rotation of each character along a curve in degrees; -1 follows the curve.
    double CharRotation = -1.0;
    // Text laid along this polyline (layer pixels) when not empty.
    std::vector<QPointF> TextPath;
    TColor MemoBorderColor = clBlack;
    TPenStyle MemoBorderStyle = psSolid;
    bool MemoCharsBackgroundClear = true;

    bool Selected = false;

    TIEVectObject() = default;
    TIEVectObject(const TIEVectObject&) = delete;
    TIEVectObject& operator=(const TIEVectObject&) = delete;

    // A deep copy (an own bitmap is copied; a shared one stays shared).
    std::unique_ptr<TIEVectObject> Clone() const;

    // Polyline points in layer pixels.
    std::vector<QPointF> PolylinePointsF() const;
    std::vector<TPoint> PolylinePoints() const;
    // Sets the points; the box becomes their bounding box (Width = max x - min x).
    void SetPolylinePoints(const std::vector<QPointF>& points);
    // Moves point i (layer pixels) and refits the box around the points.
    void MovePolylinePoint(int index, QPointF p);
    // End point of a line object, and the line set to end at (x, y).
    TPoint LineEnd() const;
    void SetLineEnd(int x, int y);
    // Box in layer pixels with Width, Height possibly negative, as a normalised rectangle
    // (right and bottom exclusive: a line's end pixel included).
    TRect BoundsRect() const;
};
