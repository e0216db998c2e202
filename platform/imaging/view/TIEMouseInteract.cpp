#include "imaging/view/TIEMouseInteract.h"

#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The view's own cursor ids.
constexpr int CursorCross = 1785;
constexpr int CursorMove = 1786;
constexpr int CursorSizeFDiag = 1787;
constexpr int CursorSizeBDiag = 1788;
constexpr int CursorSizeHor = 1789;
constexpr int CursorSizeVer = 1790;

// A press and release closer than this are a click, not a drag.
constexpr int ClickSlack = 2;

// Distance from p to the segment a-b.
double distanceToSegment(TPoint p, TPoint a, TPoint b) {
    const double dx = b.X - a.X, dy = b.Y - a.Y, px = p.X - a.X, py = p.Y - a.Y;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(px - t * dx, py - t * dy);
}

// A lasso closes with a straight edge from its last point back to the press. A path that
// starts by running straight along that edge (pressed away from the loop and dragged to its
// start, where the loop later ends) or ends so (dragged straight off the loop from where it
// began) encloses with it a sliver no wider than the pointer's wobble: a hairline hole across
// the selection, or stray pixels beside it, which the outline shows as a line from the press
// to the loop. The points at either end that lie within tolerance of the closing edge are
// dropped, so the path closes where the loop meets itself; what they enclosed lies within
// tolerance of that edge.
void trimClosingSliver(std::vector<TPoint>& points, double tolerance) {
    const std::size_t n = points.size();
    if (n < 3) return;
    const TPoint first = points.front(), last = points.back();
    const auto alongClosingEdge = [&](TPoint p) { return distanceToSegment(p, last, first) <= tolerance; };
    std::size_t begin = 0;
    while (begin + 1 < n && alongClosingEdge(points[begin + 1])) ++begin;
    std::size_t end = n - 1;
    while (end > begin && alongClosingEdge(points[end - 1])) --end;
    points.erase(points.begin() + std::ptrdiff_t(end) + 1, points.end());
    points.erase(points.begin(), points.begin() + std::ptrdiff_t(begin));
}

double angleOf(QPointF centre, QPointF p) {
    // Counter-clockwise on screen, where y grows downwards.
    return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180.0 / std::numbers::pi;
}

}  // namespace

TIEMouseInteract::TIEMouseInteract(TImageEnView& view) : m_view(view) {
    m_selection.OnChange = [this] {
        m_outlinesDirty = true;
        m_view.Refresh();
        if (OnSelectionChange) OnSelectionChange();
    };
    m_view.AddOverlay(this);
}

// The view owns this and is going away with it: no calls back into it.
TIEMouseInteract::~TIEMouseInteract() { m_selection.OnChange = nullptr; }

void TIEMouseInteract::sync() { m_selection.SetImageSize(m_view.IdealImageWidth(), m_view.IdealImageHeight()); }

TIESelection& TIEMouseInteract::Selection() {
    sync();
    return m_selection;
}

void TIEMouseInteract::SetItems(TIEMouseInteractItems items) {
    m_items = items;
    m_drag = Drag::None;
    m_points.clear();
    m_view.Refresh();
}

bool TIEMouseInteract::CopySelectionToClipboard(bool withAlpha) {
    sync();
    const TIELayer* l = m_view.CurrentLayer();
    if (!l || !l->Bitmap()) return false;
    const QImage img = m_selection.CopySelected(*l->Bitmap(), l->PosX, l->PosY, withAlpha);
    if (img.isNull()) return false;
    QGuiApplication::clipboard()->setImage(img);
    return true;
}

void TIEMouseInteract::CancelRotateTool() {
    m_toolAngle = 0.0;
    if (m_drag == Drag::RotateTool) m_drag = Drag::None;
    if (TIELayer* l = m_view.Layers(0)) l->Rotate = 0.0;
    m_view.Update();
}

TIESelectionOp TIEMouseInteract::opFor(TShiftState shift) const {
    if (shift.Contains(TShiftFlag::ssShift)) return iespAdd;
    if (shift.Contains(TShiftFlag::ssAlt)) return iespSubtract;
    return iespReplace;
}

// Topmost visible, selectable, unlocked layer (masks aside) under a client point; -1 when none.
int TIEMouseInteract::layerAt(int x, int y) const {
    const int bx = m_view.XScr2Bmp(x), by = m_view.YScr2Bmp(y);
    for (int i = m_view.LayersCount() - 1; i >= 0; --i) {
        const TIELayer* l = m_view.Layers(i);
        if (!l->Visible || l->IsMask || !l->Selectable || l->Locked) continue;
        if (l->IsRotated()) {
            // A turned layer is hit where it is shown, tested at the pixel's centre.
            const QPointF u = l->UprightPoint(bx + 0.5, by + 0.5);
            if (u.x() >= l->PosX && u.y() >= l->PosY && u.x() < l->PosX + l->Width() && u.y() < l->PosY + l->Height())
                return i;
        } else if (l->Rect().Contains(TPoint(bx, by))) {
            return i;
        }
    }
    return -1;
}

// Corners clockwise from the top-left, then the middles of the top, right, bottom and left
// edges, in client pixels.
// A display-rotated layer's points turn with it.
std::vector<QPointF> TIEMouseInteract::gripPoints(const TIELayer& l) const {
    const TIEViewGeometry& g = m_view.Geometry();
    const double x0 = l.PosX, y0 = l.PosY, x1 = x0 + l.Width(), y1 = y0 + l.Height();
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
    std::vector<QPointF> points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {cx, y0}, {x1, cy}, {cx, y1}, {x0, cy}};
    for (QPointF& p : points) {
        const QPointF shown = l.ShownPoint(p.x(), p.y());
        p = QPointF(g.OffsetX - g.ViewX + shown.x() * g.ZoomX, g.OffsetY - g.ViewY + shown.y() * g.ZoomY);
    }
    return points;
}

// A display-rotated layer has no size grips: sizing works on the upright box, which the
// user gets back by turning the layer upright.
int TIEMouseInteract::gripAt(int layer, int x, int y) const {
    const TIELayer* l = m_view.Layers(layer);
    if (!l || l->IsRotated()) return -1;
    const std::vector<QPointF> grips = gripPoints(*l);
    const double half = GripSize / 2.0 + 1.0;
    for (int i = 0; i < int(grips.size()); ++i)
        if (std::abs(x + 0.5 - grips[std::size_t(i)].x()) <= half && std::abs(y + 0.5 - grips[std::size_t(i)].y()) <= half)
            return i;
    return -1;
}

QPointF TIEMouseInteract::layerCentreClient(const TIELayer& l) const {
    const TIEViewGeometry& g = m_view.Geometry();
    const double cx = l.PosX + l.Width() * l.RotateCenterX, cy = l.PosY + l.Height() * l.RotateCenterY;
    return QPointF(g.OffsetX - g.ViewX + cx * g.ZoomX, g.OffsetY - g.ViewY + cy * g.ZoomY);
}

void TIEMouseInteract::setCursor(int id) {
    if (!m_cursorOwned) {
        m_savedCursor = m_view.CursorId();
        m_cursorOwned = true;
    }
    if (m_view.CursorId() != id) m_view.SetCursorId(id);
}

void TIEMouseInteract::hoverCursor(int x, int y) {
    int want = 0;
    const int cur = m_view.LayersCurrent();
    const TIELayer* l = m_view.Layers(cur);
    if ((m_items & miResizeLayers) && l && !l->Locked) {
        static const int gripCursors[8] = {CursorSizeFDiag, CursorSizeBDiag, CursorSizeFDiag, CursorSizeBDiag,
                                           CursorSizeVer,   CursorSizeHor,   CursorSizeVer,   CursorSizeHor};
        const int g = gripAt(cur, x, y);
        if (g >= 0) want = gripCursors[g];
    }
    if (!want && (m_items & miRotateLayers) && l && !l->Locked && !(m_items & miMoveLayers && layerAt(x, y) >= 0))
        want = CursorCross;
    if (!want && (m_items & miMoveLayers) && layerAt(x, y) >= 0) want = CursorMove;
    if (want) {
        setCursor(want);
    } else if (m_cursorOwned) {
        m_cursorOwned = false;
        m_view.SetCursorId(m_savedCursor);
    }
}

bool TIEMouseInteract::down(TIEMouseButton button, TShiftState shift, int x, int y) {
    m_pressSeen = true;
    if (!m_items) return false;
    const QPoint p(x, y);
    const TPoint bp(m_view.XScr2Bmp(x), m_view.YScr2Bmp(y));
    if (m_drag == Drag::Polygon) {
        if (button == mbRight) {
            finishPolygon();
            return true;
        }
        if (button != mbLeft) return true;
        // A click on the first corner closes the polygon.
        const QPoint first(m_view.XBmp2Scr(m_points.front().X), m_view.YBmp2Scr(m_points.front().Y));
        if (m_points.size() > 2 && (first - p).manhattanLength() <= 4) {
            finishPolygon();
            return true;
        }
        m_points.push_back(bp);
        m_last = p;
        m_view.Refresh();
        return true;
    }
    if (button != mbLeft) return false;
    m_start = m_last = p;
    m_op = opFor(shift);

    if (m_items & miRotateTool) {
        const TIELayer* l0 = m_view.Layers(0);
        if (!l0) return false;
        m_drag = Drag::RotateTool;
        m_startAngle = m_toolAngle - angleOf(layerCentreClient(*l0), p);
        return true;
    }
    if (m_items & (miMoveLayers | miResizeLayers | miRotateLayers)) {
        const int cur = m_view.LayersCurrent();
        const TIELayer* curLayer = m_view.Layers(cur);
        const bool curUsable = curLayer && !curLayer->Locked;
        const int grip = (m_items & miResizeLayers) && curUsable ? gripAt(cur, x, y) : -1;
        const int under = layerAt(x, y);
        if (grip >= 0) {
            m_drag = Drag::Resize;
            m_layer = cur;
            m_grip = grip;
        } else if ((m_items & miMoveLayers) && under >= 0) {
            m_drag = Drag::Move;
            m_layer = under;
        } else if ((m_items & miRotateLayers) && curUsable) {
            m_drag = Drag::Rotate;
            m_layer = cur;
        } else {
            return false;
        }
        if (m_layer != cur) m_view.SetLayersCurrent(m_layer);  // raises ielSelected
        m_undoSaved = false;
        TIELayer* l = m_view.Layers(m_layer);
        m_startPos = QPointF(l->PosX, l->PosY);
        m_startW = l->Width();
        m_startH = l->Height();
        m_startAngle = l->Rotate - angleOf(layerCentreClient(*l), p);
        return true;
    }
    if (m_items & miScroll) {
        m_drag = Drag::Scroll;
        m_startPos = QPointF(m_view.ViewX(), m_view.ViewY());
        setCursor(-22);
        return true;
    }
    if (m_items & miSelectZoom) {
        m_drag = Drag::Zoom;
        return true;
    }
    sync();
    if (m_items & miSelectMagicWand) {
        const TIELayer* l0 = m_view.Layers(0);
        if (l0 && l0->Bitmap())
            m_selection.SelectMagicWand(*l0->Bitmap(), bp.X, bp.Y, MagicWandTolerance, MagicWandMode, MagicWandMaxFilter,
                                        m_op);
        return true;
    }
    if (m_items & miSelectPolygon) {
        m_drag = Drag::Polygon;
        m_points.assign(1, bp);
        m_view.Refresh();
        return true;
    }
    if (m_items & miSelectLasso) {
        m_drag = Drag::Lasso;
        m_points.assign(1, bp);
        return true;
    }
    if (m_items & miSelect) {
        m_drag = Drag::Rect;
        return true;
    }
    if (m_items & miSelectCircle) {
        m_drag = Drag::Ellipse;
        return true;
    }
    return false;
}

bool TIEMouseInteract::move(int x, int y) {
    const QPoint p(x, y);
    switch (m_drag) {
    case Drag::None:
        hoverCursor(x, y);
        return false;
    case Drag::Polygon:
    case Drag::Rect:
    case Drag::Ellipse:
    case Drag::Zoom:
        m_last = p;
        m_view.Refresh();
        return true;
    case Drag::Lasso: {
        const TPoint bp(m_view.XScr2Bmp(x), m_view.YScr2Bmp(y));
        if (!(m_points.back() == bp)) m_points.push_back(bp);
        m_last = p;
        m_view.Refresh();
        return true;
    }
    case Drag::Scroll:
        m_view.SetViewXY(int(m_startPos.x()) - (x - m_start.x()), int(m_startPos.y()) - (y - m_start.y()));
        return true;
    case Drag::Move:
    case Drag::Resize: {
        TIELayer* l = m_view.Layers(m_layer);
        if (!l) {
            m_drag = Drag::None;
            return true;
        }
        saveUserUndo();
        const TIEViewGeometry& g = m_view.Geometry();
        const int dx = int(std::lround((x - m_start.x()) / g.ZoomX)), dy = int(std::lround((y - m_start.y()) / g.ZoomY));
        if (m_drag == Drag::Move) {
            l->PosX = int(m_startPos.x()) + dx;
            l->PosY = int(m_startPos.y()) + dy;
        } else {
            int left = int(m_startPos.x()), top = int(m_startPos.y());
            int right = left + m_startW, bottom = top + m_startH;
            if (m_grip == 0 || m_grip == 3 || m_grip == 7) left = std::min(left + dx, right - 1);
            if (m_grip == 1 || m_grip == 2 || m_grip == 5) right = std::max(right + dx, left + 1);
            if (m_grip == 0 || m_grip == 1 || m_grip == 4) top = std::min(top + dy, bottom - 1);
            if (m_grip == 2 || m_grip == 3 || m_grip == 6) bottom = std::max(bottom + dy, top + 1);
            l->PosX = left;
            l->PosY = top;
            l->SetWidth(right - left);
            l->SetHeight(bottom - top);
        }
        m_last = p;
        m_view.Update();
        return true;
    }
    case Drag::Rotate:
    case Drag::RotateTool: {
        TIELayer* l = m_view.Layers(m_drag == Drag::RotateTool ? 0 : m_layer);
        if (!l) {
            m_drag = Drag::None;
            return true;
        }
        if (m_drag == Drag::Rotate) saveUserUndo();
        double a = m_startAngle + angleOf(layerCentreClient(*l), p);
        a = std::fmod(a, 360.0);
        if (a < 0) a += 360.0;
        l->Rotate = a;
        if (m_drag == Drag::RotateTool) m_toolAngle = a;
        m_last = p;
        m_view.Update();
        return true;
    }
    }
    return false;
}

// The layer as it was before the user's change, once per drag, at its first move (a
// click that moves nothing leaves no entry).
void TIEMouseInteract::saveUserUndo() {
    if (m_undoSaved || !(m_view.LayerOptions & loAutoUndoChangesByUser)) return;
    m_undoSaved = true;
    if (m_view.LayersCurrent() == m_layer) m_view.Proc().SaveUndo(ieuLayer);
}

bool TIEMouseInteract::up(TIEMouseButton button, int x, int y) {
    const bool pressSeen = m_pressSeen;
    m_pressSeen = false;
    if (m_drag == Drag::None) return false;
    if (m_drag == Drag::Polygon) {
        // The release of a double click comes without its own press: it closes the polygon.
        if (!pressSeen && button == mbLeft) finishPolygon();
        return true;
    }
    if (button != mbLeft) return true;
    const Drag d = m_drag;
    m_drag = Drag::None;
    const QPoint p(x, y);
    const bool click = (p - m_start).manhattanLength() <= ClickSlack;
    const TRect r = TRect(m_view.XScr2Bmp(std::min(m_start.x(), x)), m_view.YScr2Bmp(std::min(m_start.y(), y)),
                          m_view.XScr2Bmp(std::max(m_start.x(), x)), m_view.YScr2Bmp(std::max(m_start.y(), y)));
    switch (d) {
    case Drag::Rect:
    case Drag::Ellipse:
        sync();
        if (click) {
            // A plain click drops the selection; with a modifier it changes nothing.
            if (m_op == iespReplace) m_selection.Deselect();
        } else if (d == Drag::Rect) {
            m_selection.SelectRect(r, m_op);
        } else {
            m_selection.SelectEllipse(r, m_op);
        }
        break;
    case Drag::Lasso: {
        sync();
        // The pointer's wobble: two client pixels, in bitmap pixels (at least one).
        const TIEViewGeometry& g = m_view.Geometry();
        const double zoom = std::min(g.ZoomX, g.ZoomY);
        trimClosingSliver(m_points, zoom > 0 ? std::max(1.0, ClickSlack / zoom) : 1.0);
        if (m_points.size() > 2) m_selection.SelectPolygon(m_points, m_op);
        else if (m_op == iespReplace) m_selection.Deselect();
        m_points.clear();
        break;
    }
    case Drag::Zoom:
        if (!click && r.Width() > 0 && r.Height() > 0) m_view.SetVisibleBitmapRect(r);
        break;
    case Drag::Scroll:
        if (m_cursorOwned) {
            m_cursorOwned = false;
            m_view.SetCursorId(m_savedCursor);
        }
        break;
    case Drag::Move:
        m_view.NotifyLayer(m_layer, ielMoved);
        break;
    case Drag::Resize:
        m_view.NotifyLayer(m_layer, ielResized);
        break;
    case Drag::Rotate:
        m_view.NotifyLayer(m_layer, ielRotated);
        break;
    default: break;
    }
    m_view.Refresh();
    return true;
}

// The view's own mouse events still follow, as they do without an interaction.
bool TIEMouseInteract::MouseDown(TImageEnView&, TIEMouseButton button, TShiftState shift, int x, int y) {
    down(button, shift, x, y);
    return false;
}

bool TIEMouseInteract::MouseMove(TImageEnView&, TShiftState, int x, int y) {
    move(x, y);
    return false;
}

bool TIEMouseInteract::MouseUp(TImageEnView&, TIEMouseButton button, TShiftState, int x, int y) {
    up(button, x, y);
    return false;
}

bool TIEMouseInteract::KeyDown(TImageEnView&, int key, TShiftState) {
    if (m_drag != Drag::Polygon) return false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) finishPolygon();
    else if (key == Qt::Key_Escape) {
        m_drag = Drag::None;
        m_points.clear();
        m_view.Refresh();
    } else {
        return false;
    }
    return true;
}

void TIEMouseInteract::finishPolygon() {
    m_drag = Drag::None;
    sync();
    if (m_points.size() > 2) m_selection.SelectPolygon(m_points, m_op);
    m_points.clear();
    m_view.Refresh();
}

void TIEMouseInteract::Paint(QPainter& painter, TImageEnView&) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const TIEViewGeometry& g = m_view.Geometry();
    auto toClient = [&](double bx, double by) {
        return QPointF(g.OffsetX - g.ViewX + bx * g.ZoomX, g.OffsetY - g.ViewY + by * g.ZoomY);
    };
    QPen white(Qt::white, 0), black(Qt::black, 0, Qt::DashLine);

    // The selection's outline, through the centres of its edge pixels.
    if (SelectionVisible && !m_selection.SelectionMask().IsEmpty()) {
        if (m_outlinesDirty) {
            m_outlines = m_selection.Outlines();
            m_outlinesDirty = false;
        }
        for (const auto& outline : m_outlines) {
            QPolygonF poly;
            poly.reserve(qsizetype(outline.size()));
            for (const TPoint& q : outline) poly << toClient(q.X + 0.5, q.Y + 0.5);
            painter.setPen(white);
            painter.drawPolygon(poly);
            painter.setPen(black);
            painter.drawPolygon(poly);
        }
    }

    // The shape being drawn.
    const QRectF band = QRectF(QPointF(m_start), QPointF(m_last)).normalized();
    for (const QPen& pen : {white, black}) {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        switch (m_drag) {
        case Drag::Rect:
        case Drag::Zoom: painter.drawRect(band); break;
        case Drag::Ellipse: painter.drawEllipse(band); break;
        case Drag::Polygon:
        case Drag::Lasso: {
            QPolygonF poly;
            for (const TPoint& q : m_points) poly << toClient(q.X + 0.5, q.Y + 0.5);
            poly << QPointF(m_last);
            painter.drawPolyline(poly);
            break;
        }
        default: break;
        }
    }

    // Boxes of the layers that show theirs, then the current layer's box and grips; black
    // dashes on white, like the selection, so a box shows on any picture.
    auto drawBox = [&](const QPolygonF& box) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(white);
        painter.drawPolygon(box);
        painter.setPen(black);
        painter.drawPolygon(box);
    };
    for (int i = 0; i < m_view.LayersCount(); ++i) {
        const TIELayer* other = m_view.Layers(i);
        if (!other->VisibleBox || !other->Visible || other->IsMask) continue;
        if (LayersDrawBox && i == m_view.LayersCurrent()) continue;
        const std::vector<QPointF> corners = gripPoints(*other);
        drawBox(QPolygonF({corners[0], corners[1], corners[2], corners[3]}));
    }
    const TIELayer* l = m_view.Layers(m_view.LayersCurrent());
    if (LayersDrawBox && l && !l->IsMask) {
        const std::vector<QPointF> grips = gripPoints(*l);
        drawBox(QPolygonF({grips[0], grips[1], grips[2], grips[3]}));
        // A locked layer cannot be resized: no grips for it.
        if ((m_items & miResizeLayers) && !l->IsRotated() && !l->Locked) {
            painter.setPen(QPen(Qt::black, 0));
            painter.setBrush(Qt::white);
            for (const QPointF& c : grips)
                painter.drawRect(QRectF(c.x() - GripSize / 2.0, c.y() - GripSize / 2.0, GripSize, GripSize));
        }
    }
    painter.restore();
}
