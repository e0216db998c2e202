/*
 * Keeps the vector objects of a view, draws them into its frame and finds, moves and selects them
 * by handle. The objects live in a map by handle, while a second list of the same handles gives
 * their z-order from back to front, so the two must gain and lose handles together. Most changes
 * run the same way: take the object's footprint, alter the object, then repaint the old and new
 * places together, or the whole drawing where the extent can't be told. Painting, hit tests and
 * footprints share LayerToClient, which ties an object's layer pixels to client pixels. Objects
 * are painted into the frame after their layer, and selection frames and grips go over it as an
 * overlay.
 */
#include "imaging/view/TImageEnVect.h"

#include "imaging/view/TIESelection.h"
#include "imaging/view/TIEVectInteract.h"
#include "imaging/view/TIEVectRenderer.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

// The view is its own overlay: this registration is what brings Paint its calls.
TImageEnVect::TImageEnVect(QWidget* parent) : TImageEnView(parent) { AddOverlay(this); }

// Both overlays are taken off while the interactor and the base view still exist. The view knows
// the interactor by a plain pointer, so it has to go from the list before its owner frees it.
TImageEnVect::~TImageEnVect() {
    if (m_vectInteract) RemoveOverlay(m_vectInteract.get());
    RemoveOverlay(this);
}

// Null for an unknown handle. The public methods lean on this to ignore such handles or to answer
// with a default.
TIEVectObject* TImageEnVect::obj(int h) {
    auto it = m_objects.find(h);
    return it == m_objects.end() ? nullptr : it->second.get();
}

const TIEVectObject* TImageEnVect::obj(int h) const {
    auto it = m_objects.find(h);
    return it == m_objects.end() ? nullptr : it->second.get();
}

const TIEVectObject* TImageEnVect::Object(int h) const { return obj(h); }

void TImageEnVect::changed() { RefreshDrawing(); }

// `before` must be taken before the object is altered, since the old place can't be worked out
// afterwards. An empty rectangle means nothing was drawn there and adds nothing to the union; no
// value means the extent is unknown, and then everything is drawn anew.
void TImageEnVect::changed(const TIEVectObject& o, const std::optional<QRect>& before) {
    const std::optional<QRect> after = footprint(o);
    if (!before || !after) {
        RefreshDrawing();
        return;
    }
    refreshPart(*before | *after);
}

// Decides whether a part may be drawn anew by itself. Anti-aliasing rules it out, and so does a
// line object with a pen wider than 1 whose footprint meets the part. A hidden wide line has an
// empty footprint and doesn't count.
bool TImageEnVect::partsDrawExactly(const QRect& clientRect) const {
    if (ObjAntialias) return false;
    // A negative count means it must be made again. It is kept between calls so that a drawing
    // without wide lines is answered without walking the objects; a change that can alter the
    // count has to call lineWidthsChanged().
    if (m_wideLines < 0) {
        m_wideLines = 0;
        for (const auto& [h, o] : m_objects) m_wideLines += o->Kind == iekLINE && o->PenWidth > 1;
    }
    if (m_wideLines == 0) return true;
    for (const auto& [h, o] : m_objects) {
        if (o->Kind != iekLINE || o->PenWidth <= 1) continue;
        const std::optional<QRect> f = footprint(*o);
        if (f && f->intersects(clientRect)) return false;
    }
    return true;
}

// An empty part needs no drawing. Otherwise a part that can't be drawn by itself costs a refresh
// of the whole drawing, never a wrong part.
void TImageEnVect::refreshPart(const QRect& clientRect) {
    if (clientRect.isEmpty()) return;
    if (partsDrawExactly(clientRect)) RefreshDrawingRect(clientRect);
    else RefreshDrawing();
}

// How far, in client pixels, the drawing may reach past the object's box. The zoom is the
// geometric mean of both axes. A pen of 5 at zoom 2 gives 2 x 5 x 2 = 20, and 22 with the final
// allowance; a pen of 1 without end shapes or grips gives 1 + 2 = 3.
double TImageEnVect::footprintMargin(const TIEVectObject& o, const QTransform& toClient) const {
    const double zoom = std::sqrt(std::abs(toClient.determinant()));
    // A wide pen's square caps and mitred joins reach up to twice its width past the points.
    double m = o.PenWidth > 1 ? 2.0 * o.PenWidth * zoom : 1.0;
    // End shapes are measured in layer pixels and so grow with the zoom, while the grips below
    // have a fixed size on screen and don't.
    if (o.Kind == iekLINE && (o.BeginShape != iesNONE || o.EndShape != iesNONE))
        m = std::max(m, std::max(o.ShapeWidth, o.ShapeHeight) * zoom);
    if (o.Selected) m = std::max(m, GripSize / 2.0 + 1.0);
    // Anti-aliased edges and rounding.
    return m + 2.0;
}

// Has three kinds of answer: an empty rectangle when the object isn't shown, no value when its
// extent isn't known from its box (text and memo), else the client rectangle it may touch. Callers
// must keep the first two apart, as one means no repaint and the other a full one.
std::optional<QRect> TImageEnVect::footprint(const TIEVectObject& o) const {
    if (!m_objectsVisible || !(o.Style & ievsVisible)) return QRect();
    if (o.Kind == iekTEXT || o.Kind == iekMEMO) return std::nullopt;
    const QTransform t = LayerToClient(o.Layer);
    const TRect b = o.BoundsRect();
    // Two mapped corners are enough because LayerToClient only scales and shifts. A rotation there
    // would need all four. Normalizing covers boxes with a negative width or height.
    const QRectF box = QRectF(t.map(QPointF(b.Left, b.Top)), t.map(QPointF(b.Right, b.Bottom))).normalized();
    const double m = footprintMargin(o, t);
    return box.adjusted(-m, -m, m, m).toAlignedRect();
}

// ---- lifecycle

int TImageEnVect::insertObject(std::unique_ptr<TIEVectObject> o) {
    // The handle comes from a counter and not from the position in the list, so changes of z-order
    // or removals leave the handles of other objects as they are.
    const int h = m_nextHandle++;
    // Moving the unique_ptr into the map hands over ownership but doesn't move the object itself,
    // so this reference stays good for the refresh below.
    const TIEVectObject& added = *o;
    m_objects.emplace(h, std::move(o));
    m_order.push_back(h);
    lineWidthsChanged();
    // The empty rectangle says that nothing of this object was on screen before.
    changed(added, QRect());
    return h;
}

int TImageEnVect::AddNewObject(bool selectIt) {
    const int h = insertObject(std::make_unique<TIEVectObject>());
    // The others are unselected first, so that the new object ends up as the only selected one.
    // Without selectIt the selection stays as it was.
    if (selectIt) {
        UnSelAllObjects();
        SelectObject(h);
    }
    return h;
}

int TImageEnVect::AddNewObject(TIEVObjectKind kind, const TRect& box, TColor penColor) {
    auto o = std::make_unique<TIEVectObject>();
    o->Kind = kind;
    o->Left = box.Left;
    o->Top = box.Top;
    o->Width = box.Width();
    o->Height = box.Height();
    o->PenColor = penColor;
    return insertObject(std::move(o));
}

void TImageEnVect::RemoveObject(int h) {
    const TIEVectObject* o = obj(h);
    if (!o) return;
    // Has to come before the erase, which frees the object and leaves `o` dangling.
    const std::optional<QRect> was = footprint(*o);
    m_objects.erase(h);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), h), m_order.end());
    // The interactor is told once the handle is gone from both containers, so a lookup it makes
    // from here finds no object.
    if (m_vectInteract) m_vectInteract->ObjectRemoved(h);
    lineWidthsChanged();
    if (was) refreshPart(*was);
    else changed();
}

void TImageEnVect::RemoveAllObjects() {
    lineWidthsChanged();
    m_objects.clear();
    m_order.clear();
    // No single handle fits here, so ievNoObject is passed in place of one.
    if (m_vectInteract) m_vectInteract->ObjectRemoved(ievNoObject);
    changed();
}

int TImageEnVect::GetObjFromIndex(int index) const {
    return index >= 0 && index < int(m_order.size()) ? m_order[std::size_t(index)] : ievNoObject;
}

int TImageEnVect::GetIndexFromObj(int h) const {
    auto it = std::find(m_order.begin(), m_order.end(), h);
    return it == m_order.end() ? -1 : int(it - m_order.begin());
}

// The copy gets a handle of dest's own, goes on top of dest's z-order and starts unselected. The
// object here is left alone.
int TImageEnVect::CopyObjectTo(int h, TImageEnVect& dest) {
    const TIEVectObject* o = obj(h);
    if (!o) return ievNoObject;
    auto copy = o->Clone();
    copy->Selected = false;
    return dest.insertObject(std::move(copy));
}

// Searches from the back, so among objects with the same ID the rearmost is found.
int TImageEnVect::FindObjectByID(int id) const {
    for (int h : m_order)
        if (obj(h)->ID == id) return h;
    return ievNoObject;
}

// Searches from the front, so that the object seen on top wins. Objects that are hidden or not
// selectable are passed over, and what lies under them can still be hit.
int TImageEnVect::FindObjectAt(int x, int y, int tolerance) const {
    if (!m_objectsVisible) return ievNoObject;
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        const TIEVectObject* o = obj(*it);
        if (!(o->Style & ievsVisible) || !(o->Style & ievsSelectable)) continue;
        bool invertible = false;
        const QTransform toLayer = LayerToClient(o->Layer).inverted(&invertible);
        if (!invertible) continue;
        // The centre of the client pixel is mapped to the layer. Half a pixel is taken off again
        // below, because object coordinates name whole pixels by their index.
        const QPointF p = toLayer.map(QPointF(x + 0.5, y + 0.5));
        const double zoom = std::sqrt(std::abs(LayerToClient(o->Layer).determinant()));
        // The tolerance is given in client pixels and turned into layer pixels; half the extra pen
        // width is added. Tolerance 4 at zoom 2 with a pen of 5 gives 4 / 2 + 4 / 2 = 4 layer
        // pixels. The lower bound on the zoom keeps the division finite.
        const double slack = tolerance / std::max(zoom, 1e-6) + std::max(0, o->PenWidth - 1) / 2.0;
        if (TIEVectRenderer::DistanceTo(*o, p.x() - 0.5, p.y() - 0.5) <= slack) return *it;
    }
    return ievNoObject;
}

// ---- z-order

void TImageEnVect::BringObjToFront(int h) {
    const int i = GetIndexFromObj(h);
    if (i < 0) return;
    m_order.erase(m_order.begin() + i);
    m_order.push_back(h);
    // A new z-order doesn't move the object, so its footprint now also serves as the one before.
    changed(*obj(h), footprint(*obj(h)));
}

void TImageEnVect::SendObjToBack(int h) {
    const int i = GetIndexFromObj(h);
    if (i < 0) return;
    m_order.erase(m_order.begin() + i);
    m_order.insert(m_order.begin(), h);
    changed(*obj(h), footprint(*obj(h)));
}

void TImageEnVect::SendObjBehind(int h, int other) {
    if (h == other || GetIndexFromObj(h) < 0 || GetIndexFromObj(other) < 0) return;
    // The place of `other` is looked up again after the erase, which may have shifted it. With the
    // order 1, 2, 3, 4, sending 1 behind 4 leaves 2, 3, 4, finds 4 at index 2 and gives 2, 3, 1,
    // 4.
    m_order.erase(m_order.begin() + GetIndexFromObj(h));
    m_order.insert(m_order.begin() + GetIndexFromObj(other), h);
    changed(*obj(h), footprint(*obj(h)));
}

// ---- fields

// Setting a field to the value it has changes nothing drawn.
#define IE_SET(name, field, type)                                 \
    void TImageEnVect::SetObj##name(int h, type v) {              \
        TIEVectObject* o = obj(h);                                \
        if (!o || o->field == v) return;                          \
        const std::optional<QRect> was = footprint(*o);           \
        o->field = v;                                             \
        if (static_cast<const void*>(&o->field) == &o->Kind ||    \
            static_cast<const void*>(&o->field) == &o->PenWidth)  \
            lineWidthsChanged();                                  \
        changed(*o, was);                                         \
    }
// An unknown handle gives the default, which a caller can't tell from an object that really holds
// that value.
#define IE_GET(name, field, type, def)                            \
    type TImageEnVect::Obj##name(int h) const {                   \
        const TIEVectObject* o = obj(h);                          \
        return o ? o->field : def;                                \
    }

// One macro serves fields of different types, so it tells Kind and PenWidth by their address:
// these two decide which objects are wide lines, and the kept count must follow them. Width,
// Height and Transparency have their own setters further down because they do more than store the
// value.
IE_SET(Kind, Kind, TIEVObjectKind)
IE_GET(Kind, Kind, TIEVObjectKind, iekNONE)
IE_SET(Left, Left, int)
IE_SET(Top, Top, int)
IE_GET(Left, Left, int, 0)
IE_GET(Top, Top, int, 0)
IE_GET(Width, Width, int, 0)
IE_GET(Height, Height, int, 0)
IE_SET(PenColor, PenColor, TColor)
IE_SET(PenWidth, PenWidth, int)
IE_SET(PenStyle, PenStyle, TPenStyle)
IE_SET(BrushColor, BrushColor, TColor)
IE_SET(BrushStyle, BrushStyle, TBrushStyle)
IE_GET(PenColor, PenColor, TColor, clBlack)
IE_GET(PenWidth, PenWidth, int, 0)
IE_GET(PenStyle, PenStyle, TPenStyle, psSolid)
IE_GET(BrushColor, BrushColor, TColor, clWhite)
IE_GET(BrushStyle, BrushStyle, TBrushStyle, bsClear)
IE_SET(Style, Style, TIEVStyle)
IE_GET(Style, Style, TIEVStyle, 0)
IE_SET(ID, ID, int)
IE_GET(ID, ID, int, 0)
IE_SET(Name, Name, const QString&)
IE_GET(Name, Name, QString, QString())
IE_SET(Layer, Layer, int)
IE_GET(Layer, Layer, int, 0)
IE_GET(Transparency, Transparency, int, 255)
IE_SET(BlendOperation, BlendOperation, TIERenderOperation)
IE_GET(BlendOperation, BlendOperation, TIERenderOperation, ielNormal)
IE_SET(PolylineClosed, PolylineClosed, bool)
IE_GET(PolylineClosed, PolylineClosed, bool, false)
IE_SET(BeginShape, BeginShape, TIELineEndShape)
IE_SET(EndShape, EndShape, TIELineEndShape)
IE_SET(ShapeWidth, ShapeWidth, int)
IE_SET(ShapeHeight, ShapeHeight, int)
IE_SET(Text, Text, const QString&)
IE_GET(Text, Text, QString, QString())
IE_SET(FontName, FontName, const QString&)
IE_SET(FontHeight, FontHeight, int)
IE_GET(FontHeight, FontHeight, int, 0)
IE_SET(FontStyles, FontStyles, unsigned)
IE_SET(TextAlign, TextAlign, TIEAlignment)
IE_SET(FontAngle, FontAngle, double)
IE_GET(FontAngle, FontAngle, double, 0.0)
IE_SET(FontQuality, FontQuality, TIEFontQuality)
IE_GET(FontQuality, FontQuality, TIEFontQuality, iefqDefault)
IE_SET(TextCurveCharRotation, CharRotation, double)
IE_SET(MemoBorderColor, MemoBorderColor, TColor)
IE_SET(MemoBorderStyle, MemoBorderStyle, TPenStyle)

#undef IE_SET
#undef IE_GET

void TImageEnVect::SetObjTransparency(int h, int t) {
    if (TIEVectObject* o = obj(h)) {
        const std::optional<QRect> was = footprint(*o);
        // Kept within 0 to 255: 300 is stored as 255 and -5 as 0.
        o->Transparency = std::clamp(t, 0, 255);
        changed(*o, was);
    }
}

void TImageEnVect::SetObjWidth(int h, int v) {
    if (TIEVectObject* o = obj(h)) {
        const std::optional<QRect> was = footprint(*o);
        // Polyline points are kept relative to the box, so they follow it.
        if (o->PolyAbsX) o->PolyAbsX = false;
        o->Width = v;
        changed(*o, was);
    }
}

// Only the flag of the y axis is cleared here; the x axis keeps its own until a width is set.
void TImageEnVect::SetObjHeight(int h, int v) {
    if (TIEVectObject* o = obj(h)) {
        const std::optional<QRect> was = footprint(*o);
        if (o->PolyAbsY) o->PolyAbsY = false;
        o->Height = v;
        changed(*o, was);
    }
}

// Goes through the single setters, so polyline points follow the new box, and each step that
// changes something asks for its own refresh. A rectangle from (10, 20) to (110, 70) gives left
// 10, top 20, width 100 and height 50.
void TImageEnVect::SetObjRect(int h, const TRect& r) {
    if (!obj(h)) return;
    SetObjLeft(h, r.Left);
    SetObjTop(h, r.Top);
    SetObjWidth(h, r.Width());
    SetObjHeight(h, r.Height());
}

TRect TImageEnVect::ObjRect(int h) const {
    const TIEVectObject* o = obj(h);
    return o ? TRect(o->Left, o->Top, o->Left + o->Width, o->Top + o->Height) : TRect();
}

void TImageEnVect::MoveObj(int h, int dx, int dy) {
    if (TIEVectObject* o = obj(h)) {
        const std::optional<QRect> was = footprint(*o);
        o->Left += dx;
        o->Top += dy;
        // The text path has points of its own that don't hang on Left and Top; without this the
        // text would stay on its old curve.
        for (QPointF& p : o->TextPath) p += QPointF(dx, dy);
        changed(*o, was);
    }
}

// ---- polylines

void TImageEnVect::SetObjPolylinePoints(int h, const TPoint* points, int lastIndex) {
    // lastIndex is the index of the last point, not a count: with 3, four points are read, and the
    // array must hold that many.
    TIEVectObject* o = obj(h);
    if (!o || !points || lastIndex < 0) return;
    std::vector<QPointF> pts;
    pts.reserve(std::size_t(lastIndex) + 1);
    for (int i = 0; i <= lastIndex; ++i) pts.emplace_back(points[i].X, points[i].Y);
    const std::optional<QRect> was = footprint(*o);
    // Read before the new points go in, to compare them one by one. An object of another kind
    // gives an empty list here, whose size never matches, so it takes the path that refreshes the
    // whole footprint.
    const std::vector<QPointF> before = o->Kind == iekPOLYLINE ? o->PolylinePointsF() : std::vector<QPointF>();
    o->SetPolylinePoints(pts);
    // A filled polygon is filled anew as a whole: the painter's fill of the edges that stayed
    // may change where another point moved.
    const bool filled = o->PolylineClosed && o->BrushStyle != bsClear;
    if (!was || was->isEmpty() || before.size() != pts.size() || filled) {
        changed(*o, was);
        return;
    }
    // The same number of points on a shown outline: only the segments at the points that
    // moved are drawn anew.
    const std::size_t n = pts.size();
    auto moved = [&](std::size_t i) {
        return std::abs(before[i].x() - pts[i].x()) > 1e-6 || std::abs(before[i].y() - pts[i].y()) > 1e-6;
    };
    QRectF area;
    // Adds the old and new place of one point. The extra pixel to the right and below covers the
    // pixel the point names, and keeps the rectangle from being null even for a point that stayed,
    // so a null area can only mean that nothing was taken.
    auto take = [&](std::size_t i) {
        const QRectF p = QRectF(before[i], pts[i]).normalized().adjusted(0, 0, 1, 1);
        area = area.isNull() ? p : area.united(p);
    };
    // A moved point drags the segments on both sides along, so its neighbours are taken too. If
    // only point 2 of an open line of five moved, the area spans points 1 to 3. In a closed line
    // the first and last points are neighbours.
    for (std::size_t i = 0; i < n; ++i) {
        if (!moved(i)) continue;
        take(i);
        if (i > 0) take(i - 1);
        else if (o->PolylineClosed) take(n - 1);
        if (i + 1 < n) take(i + 1);
        else if (o->PolylineClosed) take(0);
    }
    // No point moved by more than the rounding slack, so the picture is the same.
    if (area.isNull()) return;
    const QTransform t = LayerToClient(o->Layer);
    // The area holds bare points, so it needs the same margin for pen, end shapes and grips as a
    // footprint.
    const double m = footprintMargin(*o, t);
    refreshPart(t.mapRect(area).adjusted(-m, -m, m, m).toAlignedRect());
}

void TImageEnVect::SetObjPolylinePoints(int h, const std::vector<TPoint>& points) {
    if (!points.empty()) SetObjPolylinePoints(h, points.data(), int(points.size()) - 1);
}

int TImageEnVect::ObjPolylinePointsCount(int h) const {
    const TIEVectObject* o = obj(h);
    return o ? int(o->PolyPoints.size()) : 0;
}

TPoint TImageEnVect::ObjPolylinePoints(int h, int index) const {
    const TIEVectObject* o = obj(h);
    // The index is checked against the stored points; one out of range gives a default point, as
    // an unknown handle does.
    if (!o || index < 0 || index >= int(o->PolyPoints.size())) return TPoint();
    return o->PolylinePoints()[std::size_t(index)];
}

std::vector<TPoint> TImageEnVect::GetObjPolylinePoints(int h) const {
    const TIEVectObject* o = obj(h);
    return o ? o->PolylinePoints() : std::vector<TPoint>();
}

// ---- bitmap objects

void TImageEnVect::SetObjBitmap(int h, TIEBitmap* bitmap) {
    TIEVectObject* o = obj(h);
    if (!o) return;
    const std::optional<QRect> was = footprint(*o);
    // With ShareBitmaps the object only points at the caller's bitmap, which must then live as
    // long as the object uses it. Otherwise the object keeps a bitmap of its own. OwnBitmap is set
    // only in that second case, and Bitmap is the pointer to read in both.
    if (ShareBitmaps || !bitmap) {
        o->OwnBitmap.reset();
        o->Bitmap = bitmap;
    } else {
        o->OwnBitmap = std::make_unique<TIEBitmap>();
        o->OwnBitmap->Assign(*bitmap);
        o->Bitmap = o->OwnBitmap.get();
    }
    changed(*o, was);
}

TIEBitmap* TImageEnVect::ObjBitmap(int h) {
    TIEVectObject* o = obj(h);
    if (!o) return nullptr;
    // An object without a bitmap gets an empty one of its own on first request, so a known handle
    // never gives null. Nothing is refreshed here or when the caller later draws into it.
    if (!o->Bitmap) {
        o->OwnBitmap = std::make_unique<TIEBitmap>();
        o->Bitmap = o->OwnBitmap.get();
    }
    return o->Bitmap;
}

void TImageEnVect::SetObjBitmapAlpha(int h, TIEBitmap* alpha) {
    TIEVectObject* o = obj(h);
    if (!o) return;
    const std::optional<QRect> was = footprint(*o);
    // A shared alpha is kept as a pointer beside the bitmap and must outlive its use. Passing null
    // drops that pointer but leaves an alpha channel held by the bitmap itself.
    if (ShareBitmaps || !alpha) {
        o->SharedAlpha = alpha;
    } else {
        o->SharedAlpha = nullptr;
        // ObjBitmap makes a bitmap if there is none, so `b` isn't null. The alpha is taken only if
        // it is 8-bit grey and of exactly the bitmap's size.
        TIEBitmap* b = ObjBitmap(h);
        if (b->Width() == alpha->Width() && b->Height() == alpha->Height() && alpha->PixelFormat() == ie8g)
            b->SetAlphaChannel(*alpha);
    }
    changed(*o, was);
}

TIEBitmap* TImageEnVect::ObjBitmapAlpha(int h) {
    TIEVectObject* o = obj(h);
    if (!o) return nullptr;
    // The shared alpha comes before the bitmap's own channel.
    if (o->SharedAlpha) return o->SharedAlpha;
    return o->Bitmap && o->Bitmap->HasAlphaChannel() ? o->Bitmap->AlphaChannel() : nullptr;
}

// ---- text

void TImageEnVect::SetObjTextCurve(int h, TIECurve curve, double degrees, bool clockwise) {
    if (TIEVectObject* o = obj(h)) {
        const std::optional<QRect> was = footprint(*o);
        o->Curve = curve;
        o->CurveDegrees = degrees;
        o->CurveClockwise = clockwise;
        // Drops a path taken from a polyline earlier.
        o->TextPath.clear();
        changed(*o, was);
    }
}

bool TImageEnVect::SetObjTextCurveFromPolyline(int h, int polylineHandle) {
    TIEVectObject* o = obj(h);
    const TIEVectObject* poly = obj(polylineHandle);
    if (!o || !poly || poly->PolyPoints.size() < 2) return false;
    // The points are copied, so later changes to the polyline, or its removal, don't alter the
    // text.
    o->TextPath = poly->PolylinePointsF();
    // A path has no closed flag, so the first point is repeated at the end: a closed triangle
    // becomes a path of four points.
    if (poly->PolylineClosed) o->TextPath.push_back(o->TextPath.front());
    changed();
    return true;
}

void TImageEnVect::SetObjMemoCharsBrushStyle(int h, TBrushStyle s) {
    if (TIEVectObject* o = obj(h)) {
        const std::optional<QRect> was = footprint(*o);
        // Only whether the style is bsClear is kept; the other brush styles all count as a filled
        // background.
        o->MemoCharsBackgroundClear = s == bsClear;
        changed(*o, was);
    }
}

// ---- object selection

void TImageEnVect::SelectObject(int h) {
    if (TIEVectObject* o = obj(h)) {
        const std::optional<QRect> was = footprint(*o);
        // Other selected objects stay selected. The footprint after this is wide enough for the
        // grips, so they are drawn along with the object.
        o->Selected = true;
        changed(*o, was);
    }
}

void TImageEnVect::UnSelObject(int h) {
    if (TIEVectObject* o = obj(h)) {
        const std::optional<QRect> was = footprint(*o);
        o->Selected = false;
        changed(*o, was);
    }
}

void TImageEnVect::UnSelAllObjects() {
    // Only the selected objects' frames and grips go.
    for (auto& [h, o] : m_objects) {
        if (!o->Selected) continue;
        const std::optional<QRect> was = footprint(*o);
        o->Selected = false;
        changed(*o, was);
    }
}

bool TImageEnVect::IsSelObject(int h) const {
    const TIEVectObject* o = obj(h);
    return o && o->Selected;
}

int TImageEnVect::SelObjectsCount() const {
    return int(std::count_if(m_objects.begin(), m_objects.end(), [](const auto& e) { return e.second->Selected; }));
}

// The index counts the selected objects only, from the back. It is lowered just for these, because
// the right side of && isn't reached for the others.
int TImageEnVect::SelObjects(int index) const {
    for (int h : m_order)
        if (obj(h)->Selected && index-- == 0) return h;
    return ievNoObject;
}

void TImageEnVect::SetObjectsVisible(bool visible) {
    m_objectsVisible = visible;
    // The flag changes the footprint of all objects at once, so the whole drawing is refreshed.
    changed();
}

// ---- grips

std::vector<QPointF> TImageEnVect::ObjGrips(int h) const {
    // The place in this list is the grip's number for FindObjGripAt and MoveObjGrip, so the order
    // is fixed: a line has its two ends, a polyline its points, other kinds the four corners
    // clockwise from top-left and then the middles of the top, right, bottom and left edges.
    const TIEVectObject* o = obj(h);
    if (!o) return {};
    if (o->Kind == iekLINE) return {QPointF(o->Left, o->Top), QPointF(o->LineEnd().X, o->LineEnd().Y)};
    if (o->Kind == iekPOLYLINE) return o->PolylinePointsF();
    const double l = o->Left, t = o->Top, r = o->Left + o->Width, b = o->Top + o->Height;
    const double cx = (l + r) / 2.0, cy = (t + b) / 2.0;
    return {{l, t}, {r, t}, {r, b}, {l, b}, {cx, t}, {r, cy}, {cx, b}, {l, cy}};
}

int TImageEnVect::FindObjGripAt(int h, int x, int y) const {
    const TIEVectObject* o = obj(h);
    if (!o) return -1;
    const QTransform t = LayerToClient(o->Layer);
    const std::vector<QPointF> grips = ObjGrips(h);
    // One client pixel more than the drawn half size, to make grips easier to catch. Selected and
    // Style aren't looked at, so the caller decides whether the object's grips count.
    const double half = GripSize / 2.0 + 1.0;
    // The last grip drawn lies on top.
    for (int i = int(grips.size()) - 1; i >= 0; --i) {
        const QPointF c = t.map(grips[std::size_t(i)]);
        if (std::abs(x + 0.5 - c.x()) <= half && std::abs(y + 0.5 - c.y()) <= half) return i;
    }
    return -1;
}

void TImageEnVect::MoveObjGrip(int h, int grip, double x, double y) {
    TIEVectObject* o = obj(h);
    if (!o || grip < 0) return;
    const std::optional<QRect> was = footprint(*o);
    // x and y are layer pixels, as in ObjGrips, and are rounded so that objects stay on whole
    // pixels.
    const int ix = int(std::lround(x)), iy = int(std::lround(y));
    if (o->Kind == iekLINE) {
        if (grip == 0) {
            // The far end is read before Left and Top change and set again afterwards, so that it
            // stays where it is while the start moves.
            const TPoint e = o->LineEnd();
            o->Left = ix;
            o->Top = iy;
            o->SetLineEnd(e.X, e.Y);
        } else if (grip == 1) {
            o->SetLineEnd(ix, iy);
        }
    } else if (o->Kind == iekPOLYLINE) {
        o->MovePolylinePoint(grip, QPointF(ix, iy));
    } else if (grip < 8) {
        // Works on the four sides, so that those the grip doesn't touch stay put. Dragging past
        // the opposite side gives a negative size: with left 10 and width 20, grip 0 at x = 40
        // gives left 40 and width -10. Footprint and Paint normalize such a box.
        int l = o->Left, t = o->Top, r = o->Left + o->Width, b = o->Top + o->Height;
        // Corners 0-3 clockwise from top-left; edges 4-7 top, right, bottom, left.
        if (grip == 0 || grip == 3 || grip == 7) l = ix;
        if (grip == 1 || grip == 2 || grip == 5) r = ix;
        if (grip == 0 || grip == 1 || grip == 4) t = iy;
        if (grip == 2 || grip == 3 || grip == 6) b = iy;
        o->Left = l;
        o->Top = t;
        o->Width = r - l;
        o->Height = b - t;
    }
    changed(*o, was);
}

// ---- rendering

QTransform TImageEnVect::LayerToClient(int layer) const {
    // Maps a pixel of the layer's bitmap to the client area by scaling and shifting only. At zoom
    // 2, with the layer at x = 100 and shown twice as wide as its bitmap, offset 0 and view
    // position 50, pixel 10 lands at 10 x 2 x 2 + 0 - 50 + 100 x 2 = 190. A missing layer counts
    // as one at (0, 0) that isn't stretched.
    const TIEViewGeometry& g = Geometry();
    const TIELayer* l = Layers(layer);
    const double px = l ? l->PosX : 0, py = l ? l->PosY : 0;
    // A layer shown stretched stretches its pixels, as the layer's own conversions do.
    double sx = 1.0, sy = 1.0;
    if (l && l->Bitmap() && !l->Bitmap()->IsEmpty() && l->Width() > 0 && l->Height() > 0) {
        sx = double(l->Width()) / l->Bitmap()->Width();
        sy = double(l->Height()) / l->Bitmap()->Height();
    }
    return QTransform(g.ZoomX * sx, 0, 0, g.ZoomY * sy, g.OffsetX - g.ViewX + px * g.ZoomX,
                      g.OffsetY - g.ViewY + py * g.ZoomY);
}

bool TImageEnVect::DrawOneObjectToBitmap(int h, TIEBitmap& dest) const {
    const TIEVectObject* o = obj(h);
    if (!o || dest.IsEmpty() || (dest.PixelFormat() != ie8g && dest.PixelFormat() != ie24RGB)) return false;
    const bool grey = dest.PixelFormat() == ie8g;
    // Drawn alone, visible, onto a transparent image of dest's size.
    QImage layer(dest.Width(), dest.Height(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    // A copy is painted, so making it visible doesn't touch the object itself.
    auto copy = o->Clone();
    copy->Style |= ievsVisible;
    {
        // The painter lives in its own block so that it has finished with the image before the
        // rows are read.
        QPainter p(&layer);
        TIEVectRenderer::Options opt;
        opt.Antialias = ObjAntialias;
        opt.White = grey;
        TIEVectRenderer::PaintObject(p, *copy, QTransform(), opt, nullptr);
    }
    for (int y = 0; y < dest.Height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        std::uint8_t* d = dest.ScanLine(y);
        for (int x = 0; x < dest.Width(); ++x) {
            const int a = qAlpha(src[x]);
            if (a == 0) continue;
            if (grey) {
                // A grey bitmap takes only the coverage, not the colour. Keeping the larger value
                // means drawing the same object twice changes nothing.
                d[x] = std::max<std::uint8_t>(d[x], std::uint8_t(a));
            } else {
                // Premultiplied: out = src + dst x (1 - a).
                std::uint8_t* px = d + x * 3;
                // The source already holds its colour times alpha. Blue 100 at alpha 128 over 200
                // gives 100 + 200 x 127 / 255 = 199. A premultiplied colour is at most its alpha,
                // so the sum can't pass 255.
                px[0] = std::uint8_t(qBlue(src[x]) + px[0] * (255 - a) / 255);
                px[1] = std::uint8_t(qGreen(src[x]) + px[1] * (255 - a) / 255);
                px[2] = std::uint8_t(qRed(src[x]) + px[2] * (255 - a) / 255);
            }
        }
    }
    return true;
}

// Makes one closed polyline of each outline that has points and returns how many were added. They
// are ordinary objects afterwards and don't follow the selection.
int TImageEnVect::CreatePolygonsFromSelection(const TIESelection& selection) {
    int added = 0;
    for (const std::vector<TPoint>& outline : selection.Outlines()) {
        if (outline.empty()) continue;
        const int h = AddNewObject();
        SetObjKind(h, iekPOLYLINE);
        SetObjPolylinePoints(h, outline);
        SetObjPolylineClosed(h, true);
        ++added;
    }
    return added;
}

int TImageEnVect::CreatePolygonsFromSelection() { return CreatePolygonsFromSelection(Selection()); }

// ---- painting

std::vector<int> TImageEnVect::LayersWithDrawing() const {
    std::vector<int> layers;
    if (!m_objectsVisible) return layers;
    for (int h : m_order) {
        const int l = drawnAfter(*obj(h));
        if (std::find(layers.begin(), layers.end(), l) == layers.end()) layers.push_back(l);
    }
    return layers;
}

// A single bitmap object is enough. Its pixels can be altered through the pointer ObjBitmap gives,
// without any setter being called.
bool TImageEnVect::DrawingIsLive() const {
    if (!m_objectsVisible) return false;
    for (int h : m_order)
        if (obj(h)->Kind == iekBITMAP) return true;
    return false;
}

// Moves layers followed by bitmap objects alone from hook.Layers to hook.BandLayers, where they
// are blended in bands of rows; the rest stay to be drawn whole. A layer is moved entirely or not
// at all, since splitting its objects between the two ways would break their z-order.
void TImageEnVect::DrawByRows(TIECompositor::AfterLayer& hook, QSize frameSize, QPoint clientOrigin) {
    if (hook.Layers.empty() || !DrawingIsLive()) return;
    // Per layer in hook.Layers: whether every object after it is a bitmap object, and the
    // blends of those that draw something, in z-order.
    struct Share {
        bool bitmapsOnly = true;
        std::vector<TIEVectRenderer::BitmapRows> blends;
    };
    std::vector<Share> shares(hook.Layers.size());
    const QTransform toFrame = QTransform::fromTranslate(-clientOrigin.x(), -clientOrigin.y());
    TIEVectRenderer::Options opt;
    opt.Antialias = ObjAntialias;
    for (int h : m_order) {
        const TIEVectObject& o = *obj(h);
        const auto at = std::find(hook.Layers.begin(), hook.Layers.end(), drawnAfter(o));
        if (at == hook.Layers.end()) continue;
        Share& share = shares[std::size_t(at - hook.Layers.begin())];
        if (!share.bitmapsOnly) continue;
        if (o.Kind != iekBITMAP) {
            // One object of another kind settles it for the layer: blends gathered so far are left
            // unused, and later objects are skipped.
            share.bitmapsOnly = false;
            continue;
        }
        if (auto b = TIEVectRenderer::PrepareBitmapRows(o, LayerToClient(o.Layer) * toFrame, frameSize,
                                                        QImage::Format_RGB32, opt))
            share.blends.push_back(std::move(*b));
    }
    // Shared ownership lets the function stored in the hook keep the blends after this method
    // returns, and lets copies of it use the same ones.
    auto byLayer = std::make_shared<std::vector<std::pair<int, std::vector<TIEVectRenderer::BitmapRows>>>>();
    std::vector<int> whole;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        if (!shares[i].bitmapsOnly) {
            whole.push_back(hook.Layers[i]);
            continue;
        }
        // The union of what the blends cover. It stays empty if none of the layer's bitmaps draws
        // anything, and the layer is still taken off the list of those drawn whole.
        QRect area;
        for (const TIEVectRenderer::BitmapRows& b : shares[i].blends) area |= b.Covered;
        hook.BandLayers.push_back({hook.Layers[i], area});
        byLayer->emplace_back(hook.Layers[i], std::move(shares[i].blends));
    }
    // No layer qualified, so BandLayers got nothing here either and the hook is left as it came.
    if (byLayer->empty()) return;
    hook.Layers = std::move(whole);
    hook.DrawRows = [byLayer](int layer, const TIECompositor::Band& band) {
        for (const auto& [l, blends] : *byLayer) {
            if (l != layer) continue;
            for (const TIEVectRenderer::BitmapRows& b : blends)
                b.Blend(band.Top, band.Bottom, band.Bits, band.BytesPerLine);
        }
    };
}

void TImageEnVect::DrawAfterLayer(int layer, QImage& frame, QPoint clientOrigin) {
    drawAfterLayer(layer, frame, clientOrigin, QRect());
}

void TImageEnVect::DrawAfterLayerIn(int layer, QImage& frame, const QRect& clip) {
    // An empty clip must stop here, because drawAfterLayer takes an empty one to mean the whole
    // frame.
    const QRect r = clip.intersected(frame.rect());
    if (!r.isEmpty()) drawAfterLayer(layer, frame, QPoint(0, 0), r);
}

// Paints the objects that follow one layer, from back to front. clientOrigin is the client pixel
// at the frame's (0, 0): with an origin of x = 100, client x = 130 is painted at 30. The painter's
// clip limits what is written, and opt.Visible passes the same area on to the renderer.
void TImageEnVect::drawAfterLayer(int layer, QImage& frame, QPoint clientOrigin, const QRect& clip) {
    std::vector<const TIEVectObject*> list;
    for (int h : m_order) {
        const TIEVectObject* o = obj(h);
        if (drawnAfter(*o) == layer) list.push_back(o);
    }
    if (list.empty()) return;
    QPainter painter(&frame);
    if (!clip.isEmpty()) painter.setClipRect(clip);
    TIEVectRenderer::Options opt;
    opt.Antialias = ObjAntialias;
    opt.Visible = clip.isEmpty() ? frame.rect() : clip;
    const QTransform toFrame = QTransform::fromTranslate(-clientOrigin.x(), -clientOrigin.y());
    TIEVectRenderer::PaintObjects(
        painter, list, [this, &toFrame](int l) { return LayerToClient(l) * toFrame; }, opt, &frame);
}

void TImageEnVect::Paint(QPainter& painter, TImageEnView&) {
    // The objects are in the composed frame already; over it go the grips of the selected
    // objects that may be sized.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::white);
    for (int h : m_order) {
        const TIEVectObject* o = obj(h);
        if (!o->Selected || !(o->Style & ievsVisible)) continue;
        const QTransform t = LayerToClient(o->Layer);
        // Lines and polylines get no dotted frame, as their grips lie on their own points. Pen and
        // brush are set back after the frame because the grips that follow, of this object and
        // later ones, need them.
        if (o->Kind != iekLINE && o->Kind != iekPOLYLINE) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Qt::black, 0, Qt::DotLine));
            painter.drawRect(t.mapRect(QRectF(o->Left, o->Top, o->Width, o->Height).normalized()));
            painter.setPen(QPen(Qt::black, 0));
            painter.setBrush(Qt::white);
        }
        if (!(o->Style & ievsSizeable)) continue;
        for (const QPointF& g : ObjGrips(h)) {
            const QPointF c = t.map(g);
            painter.drawRect(QRectF(c.x() - GripSize / 2.0, c.y() - GripSize / 2.0, GripSize, GripSize));
        }
    }
    painter.restore();
}

// ---- mouse interaction on objects

void TImageEnVect::SetMouseInteractVt(bool on) {
    // The interactor's existence is itself the on state, so switching on twice keeps the present
    // one and what it holds. When switching off, it leaves the overlay list before it is freed, as
    // in the destructor.
    if (on && !m_vectInteract) {
        m_vectInteract = std::make_unique<TIEVectInteract>(*this);
        AddOverlay(m_vectInteract.get());
    } else if (!on && m_vectInteract) {
        RemoveOverlay(m_vectInteract.get());
        m_vectInteract.reset();
    }
}

bool TImageEnVect::MouseInteractVt() const { return m_vectInteract != nullptr; }
