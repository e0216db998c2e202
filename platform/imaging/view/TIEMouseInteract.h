#pragma once
#include "imaging/view/TIESelection.h"
#include "imaging/view/TIEViewOverlay.h"

#include <QPoint>
#include <QPointF>
#include <functional>
#include <vector>

class TIELayer;

// What a press and drag on a view does (a set; several may be on together).
enum TIEMouseInteractItem : unsigned {
    miSelect = 1u << 0,           // rectangle selection
    miSelectCircle = 1u << 1,     // ellipse selection in the dragged rectangle
    miSelectPolygon = 1u << 2,    // a click per corner; a click on the first corner, a right
                                  // click, a double click or Enter closes it, Esc drops it
    miSelectLasso = 1u << 3,      // free-hand outline closed on release; a straight lead from
                                  // the press to the loop, or off it, is left out
    miSelectMagicWand = 1u << 4,  // the magic wand at the click
    miSelectZoom = 1u << 5,       // the dragged rectangle fills the view
    miScroll = 1u << 6,           // the image follows the pointer
    miMoveLayers = 1u << 7,
    miResizeLayers = 1u << 8,
    miRotateLayers = 1u << 9,
    miRotateTool = 1u << 10,      // turns layer 0 around its centre for display
};
using TIEMouseInteractItems = unsigned;

// The view's own mouse interactions and its selection. Selection shapes replace the
// selection; with Shift they add to it, with Alt they take away from it. The selection lies
// in layer 0's pixels and follows its size (a new size drops it). Layer moves, resizes and
// rotations raise the view's layer-notify event with ielSelected on the press (when another
// layer becomes current) and ielMoved, ielResized or ielRotated on the release; selection
// changes raise OnSelectionChange. While the pointer is over a layer grip or a movable layer
// the view shows the grip cursors (1786-1790) and its own cursor again afterwards.
class TIEMouseInteract : public TIEViewOverlay {
public:
    // Adds itself as an overlay of view.
    explicit TIEMouseInteract(TImageEnView& view);
    ~TIEMouseInteract() override;

    // The selection, sized to the view's image first.
    TIESelection& Selection();
    const TIESelection& Selection() const { return m_selection; }

    TIEMouseInteractItems Items() const { return m_items; }
    // Switching drops a selection shape or drag in progress.
    void SetItems(TIEMouseInteractItems items);

    // Magic-wand settings.
    int MagicWandTolerance = 15;
    TIEMagicWandMode MagicWandMode = iewInclusive;
    bool MagicWandMaxFilter = true;
    // Shows the selection's outline.
    bool SelectionVisible = true;
    // Draws the current layer's box (and its grips while resizing is on).
    bool LayersDrawBox = false;
    // Side of a layer grip in client pixels.
    int GripSize = 9;

    // Rotate tool: the angle in degrees (counter-clockwise) the user turned layer 0 by,
    // and back to 0.
    double RotateToolAngle() const { return m_toolAngle; }
    void CancelRotateTool();
    // True while the mouse turns a layer (or the rotate tool turns layer 0).
    bool Rotating() const { return m_drag == Drag::Rotate || m_drag == Drag::RotateTool; }

    // Puts the selected part of the current layer on the clipboard, the mask as alpha
    // (times the layer's own alpha when withAlpha). False when nothing is selected.
    bool CopySelectionToClipboard(bool withAlpha = true);

    // After every change of the selection (by the mouse or by a call).
    std::function<void()> OnSelectionChange;

    // TIEViewOverlay
    void Paint(QPainter& painter, TImageEnView& view) override;
    bool MouseDown(TImageEnView& view, TIEMouseButton button, TShiftState shift, int x, int y) override;
    bool MouseMove(TImageEnView& view, TShiftState shift, int x, int y) override;
    bool MouseUp(TImageEnView& view, TIEMouseButton button, TShiftState shift, int x, int y) override;
    bool KeyDown(TImageEnView& view, int key, TShiftState shift) override;

private:
    enum class Drag { None, Rect, Ellipse, Polygon, Lasso, Zoom, Scroll, Move, Resize, Rotate, RotateTool };

    // Each returns whether it used the event.
    bool down(TIEMouseButton button, TShiftState shift, int x, int y);
    bool move(int x, int y);
    bool up(TIEMouseButton button, int x, int y);
    void sync();
    void saveUserUndo();
    void finishPolygon();
    TIESelectionOp opFor(TShiftState shift) const;
    int layerAt(int x, int y) const;
    int gripAt(int layer, int x, int y) const;
    std::vector<QPointF> gripPoints(const TIELayer& layer) const;
    QPointF layerCentreClient(const TIELayer& layer) const;
    void hoverCursor(int x, int y);
    void setCursor(int id);

    TImageEnView& m_view;
    TIESelection m_selection;
    TIEMouseInteractItems m_items = 0;
    Drag m_drag = Drag::None;
    TIESelectionOp m_op = iespReplace;
    QPoint m_start;
    QPoint m_last;
    std::vector<TPoint> m_points;  // polygon and lasso, bitmap pixels
    int m_layer = -1;
    int m_grip = -1;
    QPointF m_startPos;
    int m_startW = 0, m_startH = 0;
    double m_startAngle = 0.0;
    double m_toolAngle = 0.0;
    bool m_pressSeen = false;
    bool m_undoSaved = false;
    int m_savedCursor = 0;
    bool m_cursorOwned = false;
    bool m_outlinesDirty = true;
    std::vector<std::vector<TPoint>> m_outlines;
};
