#pragma once
#include "imaging/view/TIEVectObject.h"
#include "imaging/view/TIEViewOverlay.h"
#include "imaging/view/TImageEnView.h"

#include <QImage>
#include <algorithm>
#include <functional>
#include <unordered_map>
#include <memory>
#include <optional>
#include <vector>

class TIESelection;
class TIEVectInteract;

// The view that also carries vector objects; the page, slave and dialog views are of
// this class, and key forwarding tells the two apart by class name.
//
// Objects are addressed by integer handles from AddNewObject (never reused within a view;
// ievNoObject, -99, names none). Positions are in the pixels of the object's layer
// (SetObjLayer). Each object is drawn right after its layer, so layers above it cover it
// (an index past the top layer draws over all); among themselves objects go in z-order,
// the last one on top.
class TImageEnVect : public TImageEnView, private TIEViewOverlay {
    Q_OBJECT
public:
    explicit TImageEnVect(QWidget* parent = nullptr);
    ~TImageEnVect() override;

    // ---- lifecycle
    // A new object: kind none, visible, selectable, movable and sizeable, black one-pixel
    // pen, clear brush, on layer 0. With selectIt it becomes the only selected object.
    int AddNewObject(bool selectIt = false);
    // A new object of a kind with its box and pen colour.
    int AddNewObject(TIEVObjectKind kind, const TRect& box, TColor penColor);
    void RemoveObject(int handle);
    void RemoveAllObjects();
    int ObjectsCount() const { return int(m_order.size()); }
    // Handle of the object at z-order index (0 is the bottom one); ievNoObject outside.
    int GetObjFromIndex(int index) const;
    int GetIndexFromObj(int handle) const;
    bool ObjectExists(int handle) const { return m_objects.count(handle) != 0; }
    // Copies an object into dest (which may be this view); returns the copy's handle.
    int CopyObjectTo(int handle, TImageEnVect& dest);
    // First object (in z-order) with the ID; ievNoObject when none.
    int FindObjectByID(int id) const;
    // Topmost visible, selectable object whose drawn shape passes within tolerance
    // client pixels of client point (x, y); ievNoObject when none.
    int FindObjectAt(int x, int y, int tolerance = 3) const;
    // The object itself (null for an unknown handle), for reading several fields at once.
    const TIEVectObject* Object(int handle) const;

    // ---- z-order
    void BringObjToFront(int handle);
    void SendObjToBack(int handle);
    // Moves handle right under other.
    void SendObjBehind(int handle, int other);

    // ---- fields (an unknown handle is ignored and reads as the default)
    void SetObjKind(int h, TIEVObjectKind kind);
    TIEVObjectKind ObjKind(int h) const;
    void SetObjLeft(int h, int v);
    void SetObjTop(int h, int v);
    // Changing width or height of a polyline rescales its points to the new box.
    void SetObjWidth(int h, int v);
    void SetObjHeight(int h, int v);
    int ObjLeft(int h) const;
    int ObjTop(int h) const;
    int ObjWidth(int h) const;
    int ObjHeight(int h) const;
    void SetObjRect(int h, const TRect& r);
    TRect ObjRect(int h) const;
    void MoveObj(int h, int dx, int dy);
    void SetObjPenColor(int h, TColor c);
    void SetObjPenWidth(int h, int w);
    void SetObjPenStyle(int h, TPenStyle s);
    void SetObjBrushColor(int h, TColor c);
    void SetObjBrushStyle(int h, TBrushStyle s);
    TColor ObjPenColor(int h) const;
    int ObjPenWidth(int h) const;
    TPenStyle ObjPenStyle(int h) const;
    TColor ObjBrushColor(int h) const;
    TBrushStyle ObjBrushStyle(int h) const;
    void SetObjStyle(int h, TIEVStyle style);
    TIEVStyle ObjStyle(int h) const;
    void SetObjID(int h, int id);
    int ObjID(int h) const;
    void SetObjName(int h, const QString& name);
    QString ObjName(int h) const;
    void SetObjLayer(int h, int layer);
    int ObjLayer(int h) const;
    // 0 (invisible) to 255 (opaque).
    void SetObjTransparency(int h, int t);
    int ObjTransparency(int h) const;
    void SetObjBlendOperation(int h, TIERenderOperation op);
    TIERenderOperation ObjBlendOperation(int h) const;

    // ---- polylines
    // Sets points[0..lastIndex] (lastIndex + 1 points: the index of the last point, not
    // the count); the object's box becomes their bounding box.
    void SetObjPolylinePoints(int h, const TPoint* points, int lastIndex);
    void SetObjPolylinePoints(int h, const std::vector<TPoint>& points);
    int ObjPolylinePointsCount(int h) const;
    TPoint ObjPolylinePoints(int h, int index) const;
    std::vector<TPoint> GetObjPolylinePoints(int h) const;
    void SetObjPolylineClosed(int h, bool closed);
    bool ObjPolylineClosed(int h) const;

    // ---- line ends
    void SetObjBeginShape(int h, TIELineEndShape s);
    void SetObjEndShape(int h, TIELineEndShape s);
    void SetObjShapeWidth(int h, int w);
    void SetObjShapeHeight(int h, int v);

    // ---- bitmap objects
    // With ShareBitmaps on, SetObjBitmap and SetObjBitmapAlpha keep the given bitmaps
    // (the caller keeps them alive while the object exists); off, the object takes copies.
    bool ShareBitmaps = false;
    void SetObjBitmap(int h, TIEBitmap* bitmap);
    // The object's bitmap (own or shared); made (empty, owned) when it has none.
    TIEBitmap* ObjBitmap(int h);
    // An 8-bit grey bitmap of the object bitmap's size as per-pixel opacity.
    void SetObjBitmapAlpha(int h, TIEBitmap* alpha);
    // The opacity plane drawn: the shared one, else the bitmap's alpha channel (null when none).
    TIEBitmap* ObjBitmapAlpha(int h);

    // ---- text and memo objects
    void SetObjText(int h, const QString& text);
    QString ObjText(int h) const;
    void SetObjFontName(int h, const QString& name);
    // Negative: pixel height; positive: points.
    void SetObjFontHeight(int h, int height);
    int ObjFontHeight(int h) const;
    void SetObjFontStyles(int h, unsigned styles);
    void SetObjTextAlign(int h, TIEAlignment a);
    void SetObjFontAngle(int h, double degrees);
    double ObjFontAngle(int h) const;
    void SetObjFontQuality(int h, TIEFontQuality q);
    TIEFontQuality ObjFontQuality(int h) const;
    // Bends the text to a curve inside its box.
    void SetObjTextCurve(int h, TIECurve curve, double degrees, bool clockwise);
    // Character rotation in degrees along a curve; -1 follows the curve.
    void SetObjTextCurveCharRotation(int h, double degrees);
    // Lays the text along the points of a polyline object (layer pixels). False when
    // either handle is unknown or the polyline has fewer than two points.
    bool SetObjTextCurveFromPolyline(int h, int polylineHandle);
    void SetObjMemoBorderColor(int h, TColor c);
    void SetObjMemoBorderStyle(int h, TPenStyle s);
    void SetObjMemoCharsBrushStyle(int h, TBrushStyle s);

    // ---- selection of objects and display
    void SelectObject(int h);
    void UnSelObject(int h);
    void UnSelAllObjects();
    bool IsSelObject(int h) const;
    int SelObjectsCount() const;
    int SelObjects(int index) const;
    // Shows or hides every object at once (each keeps its own style).
    void SetObjectsVisible(bool visible);
    bool ObjectsVisible() const { return m_objectsVisible; }
    // Anti-aliased object drawing (also switched by the "graphic rendering" option).
    bool ObjAntialias = false;
    void SetObjGraphicRender(bool on) { ObjAntialias = on; Update(); }
    // Side of a grip square in client pixels.
    int GripSize = 8;

    // ---- grips: handles drawn around a selected, sizeable object
    // Grip points in layer pixels: a line's two ends, a polyline's points, else the box's
    // four corners then the four edge middles (top, right, bottom, left).
    std::vector<QPointF> ObjGrips(int h) const;
    // Index of the grip of object h under client point (x, y); -1 when none.
    int FindObjGripAt(int h, int x, int y) const;
    // Moves grip index of object h to the layer point (x, y).
    void MoveObjGrip(int h, int grip, double x, double y);

    // ---- rendering
    // Draws one object alone into dest at its own position (dest pixels, the layer's
    // position ignored). Into an 8-bit bitmap every drawn part is white, kept where the
    // bitmap is already brighter (white on black masks); into 24-bit the colours blend.
    bool DrawOneObjectToBitmap(int h, TIEBitmap& dest) const;
    // Adds one closed polyline object per outline of the selection (bitmap pixels, on
    // layer 0). Returns the number added.
    int CreatePolygonsFromSelection(const TIESelection& selection);
    // The same for the view's own selection.
    int CreatePolygonsFromSelection();

    // Transform from the pixels of layer to client pixels.
    QTransform LayerToClient(int layer) const;

    // Raised when an object is selected or deselected by the mouse, and after a grip drag
    // or move (handle, or ievNoObject when all were deselected).
    std::function<void(TImageEnVect*, int)> OnObjectSelect;
    std::function<void(TImageEnVect*, int)> OnObjectChange;

    // Vector-object mouse interaction: select by clicking, move, size with grips.
    void SetMouseInteractVt(bool on);
    bool MouseInteractVt() const;

protected:
    std::vector<int> LayersWithDrawing() const override;
    void DrawAfterLayer(int layer, QImage& frame, QPoint clientOrigin) override;
    void DrawAfterLayerIn(int layer, QImage& frame, const QRect& clip) override;
    // Bitmap objects: their bitmaps and opacity planes are written into by their owners.
    bool DrawingIsLive() const override;
    // A layer whose drawing is bitmap objects alone: they blend onto the bands of rows.
    void DrawByRows(TIECompositor::AfterLayer& hook, QSize frameSize, QPoint clientOrigin) override;

private:
    // The layer an object is drawn after.
    int drawnAfter(const TIEVectObject& o) const { return std::clamp(o.Layer, 0, std::max(0, LayersCount() - 1)); }
    // TIEViewOverlay
    void Paint(QPainter& painter, TImageEnView& view) override;

    TIEVectObject* obj(int h);
    const TIEVectObject* obj(int h) const;
    int insertObject(std::unique_ptr<TIEVectObject> o);
    // Everything drawn may have changed.
    void changed();
    // Only object o changed; before is what footprint gave for it before the change.
    void changed(const TIEVectObject& o, const std::optional<QRect>& before);
    // The client pixels object o covers as drawn, its selection frame and grips included
    // (empty when nothing of it shows); none where its box does not bound it (texts).
    std::optional<QRect> footprint(const TIEVectObject& o) const;
    // The margin in client pixels around an object's box that its pen, line ends and grips
    // may reach.
    double footprintMargin(const TIEVectObject& o, const QTransform& toClient) const;
    // Whether a part of the frame can be drawn again with the pixels a whole frame has there:
    // not with anti-aliasing, nor where a straight line wider than a pixel shows (the painter
    // places those on other pixels when it keeps them to a part).
    bool partsDrawExactly(const QRect& clientRect) const;
    // Marks a change that may add or take away a wide line.
    void lineWidthsChanged() { m_wideLines = -1; }
    // The number of wide straight lines (-1: not counted since the last change).
    mutable int m_wideLines = -1;
    // Only the drawing in clientRect changed.
    void refreshPart(const QRect& clientRect);
    // Draws the objects after layer into frame (pixel (0, 0) at client point clientOrigin),
    // kept to clip (frame pixels; empty: the whole frame).
    void drawAfterLayer(int layer, QImage& frame, QPoint clientOrigin, const QRect& clip);

    std::unordered_map<int, std::unique_ptr<TIEVectObject>> m_objects;
    std::vector<int> m_order;
    int m_nextHandle = 1;
    bool m_objectsVisible = true;
    std::unique_ptr<TIEVectInteract> m_vectInteract;
};
