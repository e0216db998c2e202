/*
 * Copies vector objects and converts between their stored box and the positions of their points.
 * Polyline points are kept as fractions of the box, so changing the box moves and scales them
 * without touching the list, while setting points refits the box. A line's signed size counts its
 * pixels with both ends included, and BoundsRect brings these conventions to one rectangle with
 * exclusive right and bottom edges.
 */
#include "imaging/view/TIEVectObject.h"

#include <algorithm>
#include <cmath>

std::unique_ptr<TIEVectObject> TIEVectObject::Clone() const {
    // Copied field by field, as the copy constructor is deleted: a new field must be added here
    // too. Selected is left out, so a clone starts unselected.
    auto o = std::make_unique<TIEVectObject>();
    o->Kind = Kind;
    o->Left = Left;
    o->Top = Top;
    o->Width = Width;
    o->Height = Height;
    o->PenColor = PenColor;
    o->PenWidth = PenWidth;
    o->PenStyle = PenStyle;
    o->BrushColor = BrushColor;
    o->BrushStyle = BrushStyle;
    o->Style = Style;
    o->ID = ID;
    o->Name = Name;
    o->Layer = Layer;
    o->Transparency = Transparency;
    o->BlendOperation = BlendOperation;
    o->PolyPoints = PolyPoints;
    o->PolyAbsX = PolyAbsX;
    o->PolyAbsY = PolyAbsY;
    o->PolylineClosed = PolylineClosed;
    o->BeginShape = BeginShape;
    o->EndShape = EndShape;
    o->ShapeWidth = ShapeWidth;
    o->ShapeHeight = ShapeHeight;
    if (OwnBitmap) {
        o->OwnBitmap = std::make_unique<TIEBitmap>();
        o->OwnBitmap->Assign(*OwnBitmap);
        // Must point at the clone's own copy; the source's bitmap is freed with the source.
        o->Bitmap = o->OwnBitmap.get();
    } else {
        o->Bitmap = Bitmap;
    }
    o->SharedAlpha = SharedAlpha;
    o->Text = Text;
    o->FontName = FontName;
    o->FontHeight = FontHeight;
    o->FontStyles = FontStyles;
    o->TextAlign = TextAlign;
    o->FontAngle = FontAngle;
    o->FontQuality = FontQuality;
    o->Curve = Curve;
    o->CurveDegrees = CurveDegrees;
    o->CurveClockwise = CurveClockwise;
    o->CharRotation = CharRotation;
    o->TextPath = TextPath;
    o->MemoBorderColor = MemoBorderColor;
    o->MemoBorderStyle = MemoBorderStyle;
    o->MemoCharsBackgroundClear = MemoCharsBackgroundClear;
    return o;
}

std::vector<QPointF> TIEVectObject::PolylinePointsF() const {
    std::vector<QPointF> out;
    out.reserve(PolyPoints.size());
    for (const QPointF& p : PolyPoints)
        out.emplace_back(Left + (PolyAbsX ? p.x() : p.x() * Width), Top + (PolyAbsY ? p.y() : p.y() * Height));
    return out;
}

std::vector<TPoint> TIEVectObject::PolylinePoints() const {
    std::vector<TPoint> out;
    for (const QPointF& p : PolylinePointsF()) out.emplace_back(int(std::lround(p.x())), int(std::lround(p.y())));
    return out;
}

void TIEVectObject::SetPolylinePoints(const std::vector<QPointF>& points) {
    PolyPoints.clear();
    if (points.empty()) return;
    double minX = points[0].x(), maxX = minX, minY = points[0].y(), maxY = minY;
    for (const QPointF& p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    // Rounded outwards so that the whole-pixel box encloses fractional points: x from 1.2 to 3.5
    // gives Left 1 and Width 3.
    Left = int(std::floor(minX));
    Top = int(std::floor(minY));
    Width = int(std::ceil(maxX)) - Left;
    Height = int(std::ceil(maxY)) - Top;
    // A zero size cannot be divided by, so that axis stores plain pixel offsets.
    PolyAbsX = Width == 0;
    PolyAbsY = Height == 0;
    PolyPoints.reserve(points.size());
    for (const QPointF& p : points)
        PolyPoints.emplace_back(PolyAbsX ? p.x() - Left : (p.x() - Left) / Width,
                                PolyAbsY ? p.y() - Top : (p.y() - Top) / Height);
}

void TIEVectObject::MovePolylinePoint(int index, QPointF p) {
    // All points go to layer pixels first, because the refit changes the box that their fractions
    // refer to.
    std::vector<QPointF> pts = PolylinePointsF();
    if (index < 0 || index >= int(pts.size())) return;
    pts[std::size_t(index)] = p;
    SetPolylinePoints(pts);
}

namespace {
// Start 10 with size 5 ends at 14, with size -5 at 6; size 0 ends at the start. sizeFor reverses
// this but never returns 0: equal ends give 1.
int endOf(int start, int size) { return size > 0 ? start + size - 1 : size < 0 ? start + size + 1 : start; }
int sizeFor(int start, int end) { return end >= start ? end - start + 1 : end - start - 1; }
}  // namespace

TPoint TIEVectObject::LineEnd() const { return TPoint(endOf(Left, Width), endOf(Top, Height)); }

void TIEVectObject::SetLineEnd(int x, int y) {
    Width = sizeFor(Left, x);
    Height = sizeFor(Top, y);
}

TRect TIEVectObject::BoundsRect() const {
    if (Kind == iekLINE) {
        const TPoint e = LineEnd();
        return TRect(std::min(Left, e.X), std::min(Top, e.Y), std::max(Left, e.X) + 1, std::max(Top, e.Y) + 1);
    }
    const int x0 = std::min(Left, Left + Width), x1 = std::max(Left, Left + Width);
    const int y0 = std::min(Top, Top + Height), y1 = std::max(Top, Top + Height);
    if (Kind == iekBOX || Kind == iekELLIPSE || Kind == iekBITMAP || Kind == iekTEXT || Kind == iekMEMO)
        return TRect(x0, y0, x1, y1);
    // A polyline's Width is max x - min x, so its last pixel needs the extra 1: points from 2 to 5
    // have Width 3 and Right 6.
    return TRect(x0, y0, x1 + 1, y1 + 1);
}
