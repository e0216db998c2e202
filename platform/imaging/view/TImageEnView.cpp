#include "imaging/view/TImageEnView.h"

#include "imaging/TIEParallel.h"
#include "imaging/TIEResampler.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TIECursors.h"
#include "imaging/view/TIETouchPan.h"
#include "imaging/view/TIEViewOverlay.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double MinZoom = 0.01;    // percent
constexpr double MaxZoom = 100000;  // percent

TIEMouseButton buttonOf(Qt::MouseButton b) {
    switch (b) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
    }
}

// A 32-bit image for the frame and the page merged under it, in a bitmap's buffer: a
// large one is a fresh mapping offered 2 MB pages, so writing it the first time takes a few
// dozen page faults instead of one for every 4 KB. The pixels are undefined, as in a new
// QImage; rows go top-down like any QImage's.
QImage frameImage(int width, int height) {
    auto* store = new TIEBitmap;
    // Four bytes a pixel: the 32-bit float format only lends its layout.
    if (width <= 0 || height <= 0 || !store->Allocate(width, height, ie32f)) {
        delete store;
        return QImage(std::max(0, width), std::max(0, height), QImage::Format_RGB32);
    }
    QImage image(store->Bits(), width, height, store->RowLen(), QImage::Format_RGB32,
                 [](void* info) { delete static_cast<TIEBitmap*>(info); }, store);
    if (image.isNull()) delete store;
    return image;
}

}  // namespace

TImageEnView::TImageEnView(QWidget* parent) : QAbstractScrollArea(parent) {
    m_layers.push_back(makeLayer(nullptr));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The pan gesture only while fingers are down: the pointer's moves stay clear of it.
    TIETouchPan::TakeOnTouch(viewport());
    horizontalScrollBar()->setSingleStep(16);
    verticalScrollBar()->setSingleStep(16);
    setFrameShape(QFrame::NoFrame);
    m_filterTimer = new QTimer(this);
    m_filterTimer->setSingleShot(true);
    m_filterTimer->setInterval(250);
    connect(m_filterTimer, &QTimer::timeout, this, [this] {
        m_filterHeldBack = false;
        requestViewRepaint(false);
    });
}

TImageEnView::~TImageEnView() = default;

std::unique_ptr<TIELayer> TImageEnView::makeLayer(const TIEBitmap* bitmapOrNull) {
    auto layer = std::make_unique<TIELayer>(this);
    if (bitmapOrNull) {
        layer->Bitmap()->Assign(*bitmapOrNull);
    } else if (!m_layers.empty()) {
        // A new layer covers the background and starts transparent.
        const TIELayer& bg = *m_layers.front();
        if (layer->Bitmap()->Allocate(bg.Width(), bg.Height(), ie24RGB)) layer->Bitmap()->AlphaFill(0);
    }
    return layer;
}

// ---- bitmaps

TIEBitmap* TImageEnView::IEBitmap() {
    TIELayer* l = CurrentLayer();
    return l ? l->Bitmap() : nullptr;
}

void TImageEnView::SetExternalBitmap(TIEBitmap* bitmapOrNull) {
    m_layers.front()->SetExternalBitmap(bitmapOrNull);
    layoutChanged(iecSize);
}

void TImageEnView::Blank() { LayersClear(); }

// ---- layers

TIELayer* TImageEnView::Layers(int index) {
    return index >= 0 && index < LayersCount() ? m_layers[std::size_t(index)].get() : nullptr;
}

const TIELayer* TImageEnView::Layers(int index) const {
    return index >= 0 && index < LayersCount() ? m_layers[std::size_t(index)].get() : nullptr;
}

int TImageEnView::LayersAdd(TIELayerKind, const TIEBitmap* bitmapOrNull) {
    m_layers.push_back(makeLayer(bitmapOrNull));
    m_current = LayersCount() - 1;
    requestRepaint(false);
    return m_current;
}

int TImageEnView::LayersAdd(TIEBitmap&& bitmap) {
    auto layer = std::make_unique<TIELayer>(this);
    *layer->Bitmap() = std::move(bitmap);
    m_layers.push_back(std::move(layer));
    m_current = LayersCount() - 1;
    requestRepaint(false);
    return m_current;
}

int TImageEnView::LayersInsert(int index, const TIEBitmap* bitmapOrNull) {
    index = std::clamp(index, 0, LayersCount());
    m_layers.insert(m_layers.begin() + index, makeLayer(bitmapOrNull));
    m_current = index;
    if (index == 0) layoutChanged(iecSize);
    requestRepaint(false);
    return index;
}

bool TImageEnView::LayersRemove(int index) {
    if (index < 0 || index >= LayersCount() || LayersCount() == 1) return false;
    m_layers.erase(m_layers.begin() + index);
    if (m_current >= LayersCount()) m_current = LayersCount() - 1;
    else if (m_current > index) --m_current;
    if (index == 0) layoutChanged(iecSize);
    requestRepaint(false);
    return true;
}

std::unique_ptr<TIELayer> TImageEnView::LayersTake(int index) {
    if (index < 1 || index >= LayersCount()) return nullptr;
    std::unique_ptr<TIELayer> layer = std::move(m_layers[std::size_t(index)]);
    m_layers.erase(m_layers.begin() + index);
    if (m_current >= LayersCount()) m_current = LayersCount() - 1;
    else if (m_current > index) --m_current;
    requestRepaint(false);
    return layer;
}

int TImageEnView::LayersPut(int index, std::unique_ptr<TIELayer> layer) {
    if (!layer) return -1;
    index = std::clamp(index, 1, LayersCount());
    layer->SetOwner(this);
    m_layers.insert(m_layers.begin() + index, std::move(layer));
    m_current = index;
    requestRepaint(false);
    return index;
}

void TImageEnView::LayersClear() {
    m_layers.clear();
    m_layers.push_back(makeLayer(nullptr));
    m_current = 0;
    layoutChanged(iecSize);
}

bool TImageEnView::LayersMove(int from, int to) {
    if (from < 0 || from >= LayersCount() || to < 0 || to >= LayersCount()) return false;
    if (from == to) return true;
    auto layer = std::move(m_layers[std::size_t(from)]);
    m_layers.erase(m_layers.begin() + from);
    m_layers.insert(m_layers.begin() + to, std::move(layer));
    if (m_current == from) m_current = to;
    layoutChanged(iecSize);
    return true;
}

void TImageEnView::SetLayersCurrent(int index) {
    if (index < 0 || index >= LayersCount()) return;
    m_current = index;
    for (int i = 0; i < LayersCount(); ++i) m_layers[std::size_t(i)]->Selected = (i == index);
    NotifyLayer(index, ielSelected);
}

TIELayer* TImageEnView::GetLayerMask(int index) {
    TIELayer* above = Layers(index + 1);
    return above && above->IsMask && index >= 0 ? above : nullptr;
}

void TImageEnView::LayersFixSizes(int index) {
    if (TIELayer* l = Layers(index)) {
        l->FixSize();
        if (index == 0) layoutChanged(iecSize);
        requestRepaint(false);
    }
}

void TImageEnView::LayersFixRotations(int index) {
    if (TIELayer* l = Layers(index)) {
        l->FixRotation(LayersRotationAntialias ? LayersRotationFilter : ierNone);
        requestRepaint(false);
    }
}

TRect TImageEnView::LayersBounds() const {
    TRect r;
    for (const auto& l : m_layers) r = r.United(l->ShownRect());
    return r;
}

std::vector<const TIELayer*> TImageEnView::layerList() const {
    std::vector<const TIELayer*> list;
    list.reserve(m_layers.size());
    for (const auto& l : m_layers) list.push_back(l.get());
    return list;
}

bool TImageEnView::DrawLayersTo(TIEBitmap& dest, bool growCanvas) const {
    const TRect area = growCanvas ? LayersBounds() : TRect(0, 0, IdealImageWidth(), IdealImageHeight());
    return TIECompositor::ComposeToBitmap(layerList(), area, m_background, dest);
}

bool TImageEnView::CanDrawLayersOntoLowest(bool growCanvas) const {
    const TRect area = growCanvas ? LayersBounds() : TRect(0, 0, IdealImageWidth(), IdealImageHeight());
    return TIECompositor::ComposesOntoLowest(layerList(), area);
}

bool TImageEnView::DrawLayersOntoLowest(bool growCanvas) {
    if (m_layers.empty()) return false;
    const TRect area = growCanvas ? LayersBounds() : TRect(0, 0, IdealImageWidth(), IdealImageHeight());
    return TIECompositor::ComposeOntoLowest(layerList(), area, m_background, *m_layers.front()->Bitmap());
}

bool TImageEnView::DrawLayersOntoLowest(bool growCanvas,
                                        const std::function<bool(const std::function<void(int, int)>&)>& run) {
    if (m_layers.empty() || !run) return false;
    const TRect area = growCanvas ? LayersBounds() : TRect(0, 0, IdealImageWidth(), IdealImageHeight());
    const std::vector<const TIELayer*> layers = layerList();
    TIEBitmap* lowest = m_layers.front()->Bitmap();
    if (!lowest || !TIECompositor::ComposesOntoLowest(layers, area)) return false;
    const TColor background = m_background;
    return run([&](int top, int bottom) {
        TIECompositor::ComposeRowsOntoLowest(layers, area, background, *lowest, top, bottom);
    });
}

int TImageEnView::LayersMerge(int lower, int upper) {
    TIELayer* lo = Layers(lower);
    TIELayer* up = Layers(upper);
    if (!lo || !up || upper != lower + 1 || lo->Bitmap()->PixelFormat() != ie24RGB ||
        up->Bitmap()->PixelFormat() != ie24RGB)
        return -1;
    // Each layer as shown: a display-rotated one is first turned (at its shown size, with
    // the view's rotation quality) into a copy that covers its turned bounds.
    struct Placed {
        const TIELayer* layer;
        TIEBitmap turned;
        TRect rect;
        const TIEBitmap* bitmap() const { return turned.IsEmpty() ? layer->Bitmap() : &turned; }
    };
    Placed placed[2] = {{lo, {}, lo->Rect()}, {up, {}, up->Rect()}};
    for (Placed& p : placed) {
        const TIELayer& l = *p.layer;
        if (!l.IsRotated() || !l.Visible || l.Bitmap()->IsEmpty()) continue;
        TIEBitmap shown;
        if (!shown.Allocate(std::max(1, l.Width()), std::max(1, l.Height()), ie24RGB)) return -1;
        l.Bitmap()->StretchRectTo(shown, TRect(0, 0, shown.Width(), shown.Height()),
                                  TRect(0, 0, l.Bitmap()->Width(), l.Bitmap()->Height()),
                                  l.UseResampleFilter ? l.ResampleFilter : rfFastLinear, true);
        int ox = 0, oy = 0;
        if (!TImageEnProc::RotateBitmap(shown, l.Rotate, shown.Width() * l.RotateCenterX,
                                        shown.Height() * l.RotateCenterY,
                                        LayersRotationAntialias ? LayersRotationFilter : ierNone, clNone, p.turned,
                                        ox, oy))
            return -1;
        p.rect = TRect(l.PosX + ox, l.PosY + oy, l.PosX + ox + p.turned.Width(), l.PosY + oy + p.turned.Height());
    }
    const TRect area = placed[0].rect.United(placed[1].rect);
    auto merged = std::make_unique<TIELayer>(this);
    TIEBitmap& out = *merged->Bitmap();
    if (area.IsEmpty() || !out.Allocate(area.Width(), area.Height(), ie24RGB)) return -1;
    out.AlphaFill(0);
    for (const Placed& p : placed) {
        const TIELayer* l = p.layer;
        if (!l->Visible || l->Bitmap()->IsEmpty()) continue;
        const TIEBitmap& b = *p.bitmap();
        TRect dr = p.rect;
        dr.Offset(-area.Left, -area.Top);
        b.RenderToTIEBitmap(out, dr, TRect(0, 0, b.Width(), b.Height()), true, l->Transparency, l->Opacity,
                            l->UseResampleFilter ? l->ResampleFilter : rfFastLinear, l == lo ? ielNormal : l->Operation);
    }
    merged->PosX = area.Left;
    merged->PosY = area.Top;
    merged->Name = lo->Name;
    merged->Operation = lo->Operation;
    m_layers.erase(m_layers.begin() + upper);
    m_layers[std::size_t(lower)] = std::move(merged);
    if (m_current >= upper) m_current = std::max(lower, m_current - 1);
    layoutChanged(iecSize);
    return lower;
}

void TImageEnView::LayersMergeAll(bool growCanvas) {
    TIEBitmap merged;
    if (!DrawLayersTo(merged, growCanvas)) return;
    TIELayer& bg = *m_layers.front();
    bg.Bitmap()->Assign(merged);
    bg.SetWidth(-1);
    bg.SetHeight(-1);
    bg.PosX = 0;
    bg.PosY = 0;
    bg.Rotate = 0;
    bg.Visible = true;
    bg.Opacity = 1.0;
    bg.Transparency = 255;
    bg.Operation = ielNormal;
    m_layers.erase(m_layers.begin() + 1, m_layers.end());
    m_current = 0;
    layoutChanged(iecSize);
}

void TImageEnView::NotifyLayer(int index, TIELayerEvent event) {
    if (OnLayerNotify) OnLayerNotify(this, index, event);
}

// ---- zoom and scroll

int TImageEnView::IdealImageWidth() const { return m_layers.front()->Width(); }
int TImageEnView::IdealImageHeight() const { return m_layers.front()->Height(); }

// A zoom that is not a number is ignored: it would make every coordinate undefined.
void TImageEnView::SetZoom(double percent) {
    if (std::isnan(percent)) return;
    percent = std::clamp(percent, MinimumZoom(), MaxZoom);
    zoomAround(percent, percent, viewport()->width() / 2, viewport()->height() / 2);
}

void TImageEnView::SetZoomX(double percent) {
    if (std::isnan(percent)) return;
    zoomAround(std::clamp(percent, MinimumZoom(), MaxZoom), m_zoomY, viewport()->width() / 2, viewport()->height() / 2);
}

void TImageEnView::SetZoomY(double percent) {
    if (std::isnan(percent)) return;
    zoomAround(m_zoomX, std::clamp(percent, MinimumZoom(), MaxZoom), viewport()->width() / 2, viewport()->height() / 2);
}

void TImageEnView::zoomAround(double zx, double zy, int cx, int cy) {
    // The bitmap point under (cx, cy) stays under it.
    const double fx = m_geometry.XScr2BmpF(cx), fy = m_geometry.YScr2BmpF(cy);
    m_zoomX = zx;
    m_zoomY = zy;
    m_geometry.ZoomX = zx / 100.0;
    m_geometry.ZoomY = zy / 100.0;
    updateGeometry();
    const int vx = int(std::lround(fx * m_geometry.ZoomX)) - cx + m_geometry.OffsetX;
    const int vy = int(std::lround(fy * m_geometry.ZoomY)) - cy + m_geometry.OffsetY;
    m_geometry.ViewX = vx;
    m_geometry.ViewY = vy;
    updateGeometry();
    syncScrollBars();
    requestViewRepaint(false);
    viewMoved();
    if (OnViewChange) OnViewChange(this, iecZoom);
}

void TImageEnView::Fit(bool stretchSmall) {
    const int iw = IdealImageWidth(), ih = IdealImageHeight();
    const int cw = viewport()->width(), ch = viewport()->height();
    if (iw <= 0 || ih <= 0 || cw <= 0 || ch <= 0) return;
    double z = std::min(double(cw) / iw, double(ch) / ih) * 100.0;
    if (!stretchSmall && z > 100.0) z = 100.0;
    viewMoved();
    m_zoomX = m_zoomY = std::clamp(z, MinimumZoom(), MaxZoom);
    m_geometry.ZoomX = m_geometry.ZoomY = m_zoomX / 100.0;
    m_geometry.ViewX = m_geometry.ViewY = 0;
    updateGeometry();
    syncScrollBars();
    requestViewRepaint(false);
    if (OnViewChange) OnViewChange(this, iecZoom);
}

void TImageEnView::FitToWidth() {
    const int iw = IdealImageWidth();
    if (iw <= 0 || viewport()->width() <= 0) return;
    const double z = std::clamp(double(viewport()->width()) / iw * 100.0, MinimumZoom(), MaxZoom);
    viewMoved();
    m_zoomX = m_zoomY = z;
    m_geometry.ZoomX = m_geometry.ZoomY = z / 100.0;
    m_geometry.ViewX = m_geometry.ViewY = 0;
    updateGeometry();
    syncScrollBars();
    requestViewRepaint(false);
    if (OnViewChange) OnViewChange(this, iecZoom);
}

void TImageEnView::SetCenter(bool centre) {
    m_centre = centre;
    updateGeometry();
    requestViewRepaint(false);
}

void TImageEnView::SetViewXY(int x, int y) {
    m_geometry.ViewX = x;
    m_geometry.ViewY = y;
    viewMoved();
    updateGeometry();
    syncScrollBars();
    requestScrollRepaint();
    if (OnViewChange) OnViewChange(this, iecScroll);
}

TRect TImageEnView::VisibleBitmapRect() const {
    const int cw = viewport()->width(), ch = viewport()->height();
    // Every bitmap pixel that the client area covers, even in part.
    const TRect shown(XScr2Bmp(0), YScr2Bmp(0), int(std::ceil(m_geometry.XScr2BmpF(cw) - 1e-9)),
                      int(std::ceil(m_geometry.YScr2BmpF(ch) - 1e-9)));
    return shown.Intersected(TRect(0, 0, IdealImageWidth(), IdealImageHeight()));
}

void TImageEnView::SetVisibleBitmapRect(const TRect& r0) {
    const TRect r = r0.Normalized();
    if (r.IsEmpty() || viewport()->width() <= 0 || viewport()->height() <= 0) return;
    const double z = std::clamp(std::min(double(viewport()->width()) / r.Width(),
                                         double(viewport()->height()) / r.Height()) * 100.0, MinimumZoom(), MaxZoom);
    m_zoomX = m_zoomY = z;
    m_geometry.ZoomX = m_geometry.ZoomY = z / 100.0;
    updateGeometry();
    SetViewXY(int(std::lround(r.Left * m_geometry.ZoomX)), int(std::lround(r.Top * m_geometry.ZoomY)));
}

void TImageEnView::updateGeometry() {
    const int cw = viewport()->width(), ch = viewport()->height();
    const int zw = int(std::ceil(IdealImageWidth() * m_geometry.ZoomX - 1e-9));
    const int zh = int(std::ceil(IdealImageHeight() * m_geometry.ZoomY - 1e-9));
    m_geometry.OffsetX = (m_centre && zw < cw) ? (cw - zw) / 2 : 0;
    m_geometry.OffsetY = (m_centre && zh < ch) ? (ch - zh) / 2 : 0;
    m_geometry.ViewX = std::clamp(m_geometry.ViewX, 0, std::max(0, zw - cw));
    m_geometry.ViewY = std::clamp(m_geometry.ViewY, 0, std::max(0, zh - ch));
}

void TImageEnView::syncScrollBars() {
    const int cw = viewport()->width(), ch = viewport()->height();
    const int zw = int(std::ceil(IdealImageWidth() * m_geometry.ZoomX - 1e-9));
    const int zh = int(std::ceil(IdealImageHeight() * m_geometry.ZoomY - 1e-9));
    m_syncingScrollBars = true;
    horizontalScrollBar()->setRange(0, std::max(0, zw - cw));
    horizontalScrollBar()->setPageStep(std::max(1, cw));
    horizontalScrollBar()->setValue(m_geometry.ViewX);
    verticalScrollBar()->setRange(0, std::max(0, zh - ch));
    verticalScrollBar()->setPageStep(std::max(1, ch));
    verticalScrollBar()->setValue(m_geometry.ViewY);
    m_syncingScrollBars = false;
}

void TImageEnView::layoutChanged(TIEViewChange change) {
    // A new size is a new picture (layer 0 changed).
    if (change == iecSize) m_pyramid.Invalidate();
    if (AutoFit) { Fit(true); return; }
    updateGeometry();
    syncScrollBars();
    if (change == iecSize) requestRepaint(false);
    else requestViewRepaint(false);
    if (OnViewChange) OnViewChange(this, change);
}

TImageEnProc& TImageEnView::Proc() {
    if (!m_proc) {
        m_proc = std::make_unique<TImageEnProc>();
        m_proc->AttachedImageEnView(this);
    }
    m_proc->AttachedIEBitmap(IEBitmap());  // the current layer, whichever it is now
    return *m_proc;
}

// ---- coordinates

TColor TImageEnView::CanvasPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= viewport()->width() || y >= viewport()->height()) return clNone;
    QImage one(1, 1, QImage::Format_RGB32);
    compose(one, QPoint(x, y));
    decorate(one, QPoint(x, y));
    return QRgbToTColor(one.pixel(0, 0));
}

// ---- locks and redraw

void TImageEnView::LockUpdate() {
    // A paint while locked draws the frame as it is.
    if (m_updateLocks == 0 && m_paintLocks == 0) holdFrame();
    ++m_updateLocks;
}

void TImageEnView::UnLockUpdate() {
    if (m_updateLocks > 0 && --m_updateLocks == 0) {
        updateGeometry();
        syncScrollBars();
        requestRepaint(false);
    }
}

void TImageEnView::LockPaint() {
    if (m_updateLocks == 0 && m_paintLocks == 0) holdFrame();
    ++m_paintLocks;
}

void TImageEnView::UnLockPaint() {
    if (m_paintLocks > 0 && --m_paintLocks == 0) requestRepaint(false);
}

void TImageEnView::Update() {
    updateGeometry();
    syncScrollBars();
    requestRepaint(true);
}

void TImageEnView::Refresh() { requestRepaint(false); }

void TImageEnView::requestRepaint(bool now) {
    m_pyramid.Invalidate();
    requestViewRepaint(now);
}

void TImageEnView::requestViewRepaint(bool now) {
    m_frameValid = false;
    m_underValid = false;
    if (m_updateLocks > 0 || m_paintLocks > 0) return;
    if (now) viewport()->repaint();
    else viewport()->update();
}

void TImageEnView::requestScrollRepaint() {
    if (m_updateLocks > 0 || m_paintLocks > 0) return;
    viewport()->update();
}

void TImageEnView::RefreshDrawing() {
    m_drawingChanged = true;
    if (m_updateLocks > 0 || m_paintLocks > 0) return;
    viewport()->update();
}

void TImageEnView::RefreshDrawingRect(const QRect& clientRect) {
    const QRect r = clientRect.intersected(QRect(QPoint(0, 0), viewport()->size()));
    if (r.isEmpty()) return;
    m_drawingDirty |= r;
    if (m_updateLocks > 0 || m_paintLocks > 0) return;
    viewport()->update(r);
}

void TImageEnView::RefreshLayers(int fromIndex) {
    if (fromIndex <= 0) { requestRepaint(false); return; }
    m_pyramid.Invalidate();
    m_layersChangedFrom = std::min(m_layersChangedFrom, fromIndex);
    if (m_updateLocks > 0 || m_paintLocks > 0) return;
    viewport()->update();
}

// ---- appearance

void TImageEnView::SetBackground(TColor c) {
    m_background = c;
    requestRepaint(false);
}

void TImageEnView::SetScrollBars(bool shown) {
    const Qt::ScrollBarPolicy p = shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(p);
    setVerticalScrollBarPolicy(p);
}

void TImageEnView::SetCursorId(int id) {
    m_cursorId = id;
    viewport()->setCursor(TIECursors::CursorFor(id));
}

void TImageEnView::AddOverlay(TIEViewOverlay* overlay) {
    if (overlay && std::find(m_overlays.begin(), m_overlays.end(), overlay) == m_overlays.end())
        m_overlays.push_back(overlay);
    requestViewRepaint(false);
}

void TImageEnView::RemoveOverlay(TIEViewOverlay* overlay) {
    m_overlays.erase(std::remove(m_overlays.begin(), m_overlays.end(), overlay), m_overlays.end());
    requestViewRepaint(false);
}

// ---- painting

void TImageEnView::SetZoomFilter(TResampleFilter filter) {
    m_zoomFilter = filter;
    requestViewRepaint(false);
}

void TImageEnView::SetZoomOutFilter(TResampleFilter filter) {
    m_zoomOutFilter = filter;
    requestViewRepaint(false);
}

TResampleFilter TImageEnView::EffectiveZoomFilter() const {
    const bool nearest = m_zoomFilter == rfNone || m_zoomFilter == rfNearest;
    if (nearest && m_zoomOutFilter != rfNone && m_zoomX < 100.0 && m_zoomY < 100.0) return m_zoomOutFilter;
    return m_zoomFilter;
}

bool TImageEnView::filterInForce() const {
    const TResampleFilter filter = EffectiveZoomFilter();
    return filter != rfNone && filter != rfNearest && (m_zoomX != 100.0 || m_zoomY != 100.0);
}

void TImageEnView::SetBackgroundStyle(TIEBackgroundStyle style) {
    m_backgroundStyle = style;
    requestViewRepaint(false);
}

TColor TImageEnView::PhotoBackdrop() const {
    const QRgb b = TColorToQRgb(m_background == clNone ? clWhite : m_background);
    // A shade of the background: a white page on a white view still has an edge.
    const auto shade = [](int v) { return v * 42 / 100; };
    return RGB(shade(qRed(b)), shade(qGreen(b)), shade(qBlue(b)));
}

double TImageEnView::MinimumZoom() const {
    const int side = m_layers.empty() ? 0 : std::max(IdealImageWidth(), IdealImageHeight());
    if (side <= 0) return MinZoom;
    return std::clamp(100.0 * MinShownSide / side, MinZoom, 100.0);
}

bool TImageEnView::decorates(const QRect& area) const {
    if (m_backgroundStyle != iebsPhotoLike || area.isEmpty() || m_layers.empty()) return false;
    const int iw = IdealImageWidth(), ih = IdealImageHeight();
    if (iw <= 0 || ih <= 0) return false;
    const QRect image(QPoint(XBmp2Scr(0), YBmp2Scr(0)), QPoint(XBmp2Scr(iw) - 1, YBmp2Scr(ih) - 1));
    return !image.contains(area);
}

void TImageEnView::decorate(QImage& frame, QPoint clientOrigin) const {
    if (frame.isNull()) return;
    const QRect area(clientOrigin, frame.size());
    if (!decorates(area)) return;
    const int iw = IdealImageWidth(), ih = IdealImageHeight();
    const QRect image(QPoint(XBmp2Scr(0), YBmp2Scr(0)), QPoint(XBmp2Scr(iw) - 1, YBmp2Scr(ih) - 1));
    QPainter p(&frame);
    p.translate(-clientOrigin);
    // Everything but the image's own pixels.
    p.setClipRegion(QRegion(area).subtracted(QRegion(image)));
    p.fillRect(area, TColorToQColor(PhotoBackdrop()));
    // A soft shadow below and to the right: thin layers, darkest next to the image.
    constexpr int Spread = 8, Drop = 3;
    for (int i = Spread; i >= 1; --i)
        p.fillRect(image.translated(Drop, Drop).adjusted(-i, -i, i, i), QColor(0, 0, 0, 14));
    p.setPen(TColorToQColor(PhotoFrame));
    p.setBrush(Qt::NoBrush);
    p.drawRect(image.adjusted(-1, -1, 0, 0));
}

void TImageEnView::viewMoved() {
    const TResampleFilter filter = EffectiveZoomFilter();
    if (!m_delayZoomFilter || filter == rfNone || filter == rfNearest) return;
    m_filterHeldBack = true;
    m_filterTimer->start();
}

bool TImageEnView::reducesFromPyramid() const {
    const bool nearest = m_zoomFilter == rfNone || m_zoomFilter == rfNearest;
    return nearest && m_zoomOutFilter != rfNone && m_zoomOutFilter != rfNearest &&
           TIEViewPyramid::LevelFor(m_geometry.ZoomX, m_geometry.ZoomY) >= 1;
}

std::uint64_t TImageEnView::layersSignature() const {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    auto mixDouble = [&mix](double d) { std::uint64_t v; std::memcpy(&v, &d, sizeof v); mix(v); };
    mix(std::uint64_t(m_background));
    mix(smoothRotation());
    for (const auto& l : m_layers) {
        const TIEBitmap* b = l->Bitmap();
        mix(std::uint64_t(reinterpret_cast<std::uintptr_t>(b)));
        mix(b ? std::uint64_t(reinterpret_cast<std::uintptr_t>(b->Bits())) : 0);
        mix(b ? std::uint64_t(b->Width()) << 32 | std::uint32_t(b->Height()) : 0);
        mix(b ? std::uint64_t(b->PixelFormat()) << 1 | std::uint64_t(b->HasAlphaChannel()) : 0);
        mix(std::uint64_t(std::uint32_t(l->Width())) << 32 | std::uint32_t(l->Height()));
        mix(std::uint64_t(std::uint32_t(l->PosX)) << 32 | std::uint32_t(l->PosY));
        mix(std::uint64_t(l->Visible) | std::uint64_t(l->IsMask) << 1 | std::uint64_t(l->Cropped) << 2 |
            std::uint64_t(l->UseResampleFilter) << 3);
        mix(std::uint64_t(l->Transparency) << 32 | std::uint32_t(l->Operation));
        mix(std::uint64_t(l->ResampleFilter));
        mixDouble(l->Opacity);
        mixDouble(l->Rotate);
        mixDouble(l->RotateCenterX);
        mixDouble(l->RotateCenterY);
    }
    return h;
}

// The reduced copies brought up to date where the picture changed, then the shown pixels
// sampled from the level nearest the zoom: no merge of the visible part at full size.
bool TImageEnView::visiblePart(TRect& visible, QRect& client, QRect& shown) const {
    visible = VisibleBitmapRect();
    if (visible.IsEmpty()) return false;
    client = QRect(QPoint(XBmp2Scr(visible.Left), YBmp2Scr(visible.Top)),
                   QPoint(XBmp2Scr(visible.Right) - 1, YBmp2Scr(visible.Bottom) - 1));
    shown = client.intersected(m_frame.rect());
    return !shown.isEmpty();
}

bool TImageEnView::composeReduced() {
    TRect vis;
    QRect client, shown;
    if (!visiblePart(vis, client, shown)) return false;
    m_merged = QImage();
    const std::uint64_t signature = layersSignature();
    if (signature != m_pyramidSignature) {
        m_pyramid.Invalidate();
        m_pyramidSignature = signature;
    }
    const std::vector<const TIELayer*> layers = layerList();
    const bool smooth = smoothRotation();
    const TColor background = m_background;
    // A picture that is one opaque layer's pixels is halved straight from that layer.
    TIEViewPyramid::OpaqueRowFn opaqueRow;
    if (const TIEBitmap* sole = TIECompositor::SoleOpaqueLayer(layers, IdealImageWidth(), IdealImageHeight()))
        opaqueRow = [sole](int y) { return sole->ScanLine(y); };
    m_pyramid.Prepare(IdealImageWidth(), IdealImageHeight(), [&](QImage& band, int x, int y) {
        TIEViewGeometry oneToOne;
        oneToOne.ViewX = x;
        oneToOne.ViewY = y;
        TIECompositor::Compose(band, QPoint(0, 0), layers, oneToOne, background, nullptr, smooth);
    }, TIEViewPyramid::LevelFor(m_geometry.ZoomX, m_geometry.ZoomY), opaqueRow);
    if (!m_pyramid.Ready()) return false;
    // The background around the shown part only: Draw writes every pixel of it.
    const QRgb around = TColorToQRgb(m_background == clNone ? clWhite : m_background);
    for (const QRect& r : QRegion(m_frame.rect()).subtracted(QRegion(shown)))
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(m_frame.scanLine(y)) + r.left(), r.width(), around);
    m_pyramid.Draw(m_frame, shown, m_geometry);
    return true;
}

// The visible part merged at 1:1, then resampled with the zoom filter: only the client
// pixels the frame holds, straight into it.
bool TImageEnView::composeFiltered() {
    if (reducesFromPyramid()) return composeReduced();
    TRect vis;
    QRect client, shown;
    if (!visiblePart(vis, client, shown)) return false;
    // Kept between frames: a page merged at 1:1 is large, and fresh memory costs a page
    // fault for every 4 KB of it.
    if (m_merged.size() != QSize(vis.Width(), vis.Height())) m_merged = frameImage(vis.Width(), vis.Height());
    if (m_merged.isNull()) return false;
    QImage& merged = m_merged;
    TIEViewGeometry oneToOne;
    oneToOne.ViewX = vis.Left;
    oneToOne.ViewY = vis.Top;
    TIECompositor::Compose(merged, QPoint(0, 0), layerList(), oneToOne, m_background, nullptr, smoothRotation());
    std::vector<int> cols(std::size_t(shown.width())), rows(std::size_t(shown.height()));
    for (int i = 0; i < shown.width(); ++i) cols[std::size_t(i)] = shown.left() - client.left() + i;
    for (int j = 0; j < shown.height(); ++j) rows[std::size_t(j)] = shown.top() - client.top() + j;
    m_frame.fill(TColorToQRgb(m_background == clNone ? clWhite : m_background));
    const qsizetype bpl = m_frame.bytesPerLine();
    TIEResampler::ResamplePicked({merged.constBits(), merged.bytesPerLine(), merged.width(), merged.height()}, 4,
                                 EffectiveZoomFilter(), client.width(), client.height(), cols, rows,
                                 {m_frame.bits() + shown.top() * bpl + shown.left() * 4, bpl, shown.width(),
                                  shown.height()});
    return true;
}

bool TImageEnView::ensureFrame(const TIECompositor::Rows* paintOrNull) {
    const QSize size = viewport()->size();
    if (size.isEmpty()) return false;
    if (OnBeforeLayersRead) OnBeforeLayersRead(this);
    if (m_frame.size() != size) {
        m_frame = frameImage(size.width(), size.height());
        m_frameValid = false;
    }
    if (DrawingIsLive()) m_frameValid = false;
    if (!m_drawingDirty.isEmpty()) {
        // The drawing changed in part: that part is composed again where the rest holds.
        const QRect dirty = m_drawingDirty.intersected(m_frame.rect());
        m_drawingDirty = QRect();
        if (m_frameValid && m_frameHeld && !m_drawingChanged && m_layersChangedFrom == (1 << 30) &&
            m_frameGeometry == m_geometry && !m_frameFiltered && !(filterInForce() && !m_filterHeldBack))
            composePart(dirty);
        else
            m_drawingChanged = true;
    }
    const bool partChanged = m_drawingChanged || m_layersChangedFrom < (1 << 30);
    if (m_frameValid && !m_frameHeld && !(partChanged && m_frameGeometry == m_geometry)) {
        // The last frame went to the painted image alone and is wanted again as it was
        // (drawn once more, or scrolled): it is composed anew, and the next ones kept.
        m_frameValid = false;
        m_framesUnread = 0;
    }
    if (m_frameValid && !(m_frameGeometry == m_geometry) && !partChanged) m_framesUnread = 0;
    if (m_frameValid && !(m_frameGeometry == m_geometry) && (partChanged || !scrollFrame())) m_frameValid = false;
    if (!m_frameValid) return composeFrame(true, paintOrNull);
    if (partChanged) return composeResumed(paintOrNull);
    return false;
}

// The whole frame; with keepUnder the frame right before the drawing after layer
// m_underWanted (or the lowest layer with drawing, if lower) is kept for composeResumed.
bool TImageEnView::composeFrame(bool keepUnder, const TIECompositor::Rows* paintOrNull) {
    m_drawingChanged = false;
    m_layersChangedFrom = 1 << 30;
    m_underValid = false;
    m_frameGeometry = m_geometry;
    m_frameFiltered = false;
    const bool filtered = filterInForce() && !m_filterHeldBack;
    if (!filtered) m_merged = QImage();
    const std::vector<int> stops = LayersWithDrawing();
    // Kept for a change of layers only while such changes keep coming.
    if (keepUnder && ++m_underUnused > 2) m_underWanted = -1;
    int keepAt = m_underWanted;
    if (!stops.empty()) {
        const int lowest = *std::min_element(stops.begin(), stops.end());
        keepAt = keepAt < 0 ? lowest : std::min(keepAt, lowest);
    }
    if (keepAt == 0 && backgroundLayerReadsFaster(stops)) keepAt = -1;
    // The painted image gets the rows as they are finished, unless the frame is decorated
    // after them.
    const TIECompositor::Rows* paint = paintOrNull && !decorates(m_frame.rect()) ? paintOrNull : nullptr;
    bool alone = false;
    if (filtered && composeFiltered()) {
        // The filtered picture is made from the merged layers: what belongs to layers
        // goes over all of them.
        m_frameFiltered = true;
        paint = nullptr;
        for (int layer : stops) DrawAfterLayer(layer, m_frame, QPoint(0, 0));
    } else if (DrawingIsLive() && paintsAlone(paint) && !stops.empty() &&
               *std::min_element(stops.begin(), stops.end()) >= LayersCount() - 1) {
        // Live drawing over every layer: such a frame is composed again at every paint, so it
        // goes to the painted image alone, as a frame without drawing does, and the drawing
        // over it there.
        // Drawing that goes onto the rows as they are made goes there when all of it does.
        m_under = QImage();
        TIECompositor::Rows rows = *paint;
        rows.MirrorOnly = true;
        TIECompositor::AfterLayer hook;
        hook.Layers = stops;
        DrawByRows(hook, m_frame.size(), QPoint(0, 0));
        const bool byRows = hook.Layers.empty();
        TIECompositor::Compose(m_frame, QPoint(0, 0), layerList(), m_geometry, m_background, byRows ? &hook : nullptr,
                               smoothRotation(), -1, &rows);
        if (!byRows) {
            QImage painted(paint->MirrorBits, m_frame.width(), m_frame.height(), paint->MirrorBytesPerLine,
                           QImage::Format_RGB32);
            for (int layer : stops) DrawAfterLayer(layer, painted, QPoint(0, 0));
        }
        alone = true;
    } else if (!keepUnder || keepAt < 0 || DrawingIsLive()) {
        // The kept frame's memory stays while changes of layers keep coming (one of them
        // may want it again, and fresh memory costs a page fault for every few kilobytes).
        if (m_underWanted < 0 || DrawingIsLive()) m_under = QImage();
        alone = stops.empty() && paintsAlone(paint);
        if (alone) {
            TIECompositor::Rows rows = *paint;
            rows.MirrorOnly = true;
            compose(m_frame, QPoint(0, 0), &rows);
        } else {
            compose(m_frame, QPoint(0, 0), paint);
        }
    } else if (stops.empty() && underMemoryFor(m_frame)) {
        // No drawing between layers: each row is kept on its way through the layers, in the
        // same pass.
        TIECompositor::Rows rows;
        if (paint) rows = *paint;
        alone = paintsAlone(paint);
        rows.MirrorOnly = alone;
        rows.KeepAfter = keepAt;
        rows.KeepBits = m_under.bits();
        rows.KeepBytesPerLine = m_under.bytesPerLine();
        TIECompositor::Compose(m_frame, QPoint(0, 0), layerList(), m_geometry, m_background, nullptr, smoothRotation(),
                               -1, &rows);
        underKept(keepAt);
    } else {
        TIECompositor::AfterLayer hook;
        hook.Layers = stops;
        hook.Layers.push_back(keepAt);
        hook.Draw = [this, &stops](int layer, QImage& f, QPoint origin) {
            if (std::find(stops.begin(), stops.end(), layer) != stops.end()) DrawAfterLayer(layer, f, origin);
        };
        hook.Before = [this, keepAt](int layer, const QImage& f) {
            if (layer == keepAt) keepUnderFrame(f, layer);
        };
        TIECompositor::Compose(m_frame, QPoint(0, 0), layerList(), m_geometry, m_background, &hook, smoothRotation(),
                               -1, paint);
    }
    decorate(m_frame, QPoint(0, 0));
    m_frameValid = true;
    frameComposed(alone);
    return paint != nullptr;
}

bool TImageEnView::paintsAlone(const TIECompositor::Rows* paintOrNull) const {
    return paintOrNull && paintOrNull->MirrorBits && m_framesUnread > 0 && m_updateLocks == 0 && m_paintLocks == 0 &&
           paintOrNull->Mirror == m_frame.rect();
}

void TImageEnView::frameComposed(bool alone) {
    m_frameHeld = !alone;
    m_framesUnread = std::min(m_framesUnread + 1, 2);
}

void TImageEnView::holdFrame() {
    m_framesUnread = 0;
    if (!m_frameHeld) ensureFrame();
}

// Locked, the view shows the frame it held without reading the layers (their owner may be
// writing them). When the view changes size meanwhile, the held picture moves to where the
// picture now lies; what it never showed is the background. The next unlocked paint composes
// afresh.
void TImageEnView::moveHeldFrame() {
    const QSize size = viewport()->size();
    if (m_frame.isNull() || size.isEmpty() || (m_frame.size() == size && m_frameGeometry == m_geometry)) return;
    QImage moved = frameImage(size.width(), size.height());
    moved.fill(TColorToQColor(m_background));
    {
        QPainter p(&moved);
        p.drawImage(QPoint(m_geometry.XBmp2Scr(0) - m_frameGeometry.XBmp2Scr(0),
                           m_geometry.YBmp2Scr(0) - m_frameGeometry.YBmp2Scr(0)),
                    m_frame);
    }
    m_frame = moved;
    m_frameGeometry = m_geometry;
    m_frameValid = false;
    m_underValid = false;
    viewport()->update();
}

// f holds layers 0..layer at the present view, without the drawing after layer: kept for
// composeResumed.
void TImageEnView::keepUnderFrame(const QImage& f, int layer) {
    m_underValid = false;
    if (!underMemoryFor(f)) return;
    // Rows shared out over the pool like the compose that made them: one thread alone
    // cannot keep up with the memory on a large frame.
    std::uint8_t* to = m_under.bits();
    const std::uint8_t* from = f.constBits();
    const qsizetype bytesPerLine = f.bytesPerLine();
    TIEParallel::ForRows(f.height(), TIEParallel::ChunksFor((long long)f.width() * f.height()), [&](int y0, int y1, int) {
        std::memcpy(to + y0 * bytesPerLine, from + y0 * bytesPerLine, std::size_t(y1 - y0) * std::size_t(bytesPerLine));
    });
    underKept(layer);
}

bool TImageEnView::underMemoryFor(const QImage& f) {
    if (m_under.size() != f.size() || m_under.bytesPerLine() != f.bytesPerLine())
        m_under = frameImage(f.width(), f.height());
    return !m_under.isNull() && m_under.bytesPerLine() == f.bytesPerLine();
}

void TImageEnView::underKept(int layer) {
    m_underLayer = layer;
    m_underGeometry = m_geometry;
    m_underSmooth = smoothRotation();
    m_underValid = true;
}

// At 1:1 a frame kept right over layer 0 holds no more than layer 0 itself, whose own
// pixels (three bytes each, or none when hidden) are quicker to read than the kept copy's
// four: such a frame is not kept.
bool TImageEnView::backgroundLayerReadsFaster(const std::vector<int>& layersWithDrawing) const {
    if (m_geometry.ZoomX != 1.0 || m_geometry.ZoomY != 1.0 || m_layers.empty()) return false;
    if (std::find(layersWithDrawing.begin(), layersWithDrawing.end(), 0) != layersWithDrawing.end()) return false;
    const TIELayer& base = *m_layers.front();
    const TIEBitmap* b = base.Bitmap();
    return !base.IsRotated() && b && base.Width() == b->Width() && base.Height() == b->Height();
}

// Only the drawing or the layers from some index up changed: the kept frame under them,
// then the drawing and the layers from there on.
bool TImageEnView::composeResumed(const TIECompositor::Rows* paintOrNull) {
    const std::vector<int> stops = LayersWithDrawing();
    constexpr int None = 1 << 30;
    const int lowest = stops.empty() ? None : *std::min_element(stops.begin(), stops.end());
    // The kept frame serves when it lies under everything that changed.
    int need = m_layersChangedFrom < None ? m_layersChangedFrom - 1 : None;
    if (m_drawingChanged) need = std::min(need, lowest);
    const bool usable = m_underValid && !m_frameFiltered && m_underGeometry == m_geometry &&
                        m_under.size() == m_frame.size() && m_under.bytesPerLine() == m_frame.bytesPerLine() &&
                        m_underSmooth == smoothRotation() && m_underLayer <= need && m_underLayer <= lowest &&
                        !DrawingIsLive() && !(filterInForce() && !m_filterHeldBack) &&
                        !(m_underLayer == 0 && backgroundLayerReadsFaster(stops));
    if (!usable) {
        if (m_layersChangedFrom < None) {
            m_underWanted = need;
            m_underUnused = 0;
        }
        return composeFrame(true, paintOrNull);
    }
    m_drawingChanged = false;
    m_layersChangedFrom = None;
    m_underUnused = 0;
    // Each row starts from the kept frame's, in the same pass as the layers above.
    TIECompositor::Rows rows;
    if (paintOrNull && !decorates(m_frame.rect())) rows = *paintOrNull;
    rows.StartFrom = &m_under;
    TIECompositor::AfterLayer hook;
    hook.Layers = stops;
    // A change higher up than the kept frame: the frame right under the changed layers is
    // kept on the way instead, so that further changes of them compose only from there.
    const int keepAt = need < None && need > m_underLayer && need <= lowest && need < LayersCount() ? need : -1;
    if (keepAt >= 0 && stops.empty() && underMemoryFor(m_frame)) {
        // No drawing between layers: the rows are kept on their way, in the same pass (each
        // kept row is written after its start there was read).
        m_underWanted = keepAt;
        rows.KeepAfter = keepAt;
        rows.KeepBits = m_under.bits();
        rows.KeepBytesPerLine = m_under.bytesPerLine();
        rows.MirrorOnly = paintsAlone(&rows);
        TIECompositor::Compose(m_frame, QPoint(0, 0), layerList(), m_geometry, m_background, nullptr, smoothRotation(),
                               m_underLayer, &rows);
        underKept(keepAt);
        decorate(m_frame, QPoint(0, 0));
        frameComposed(rows.MirrorOnly);
        return rows.MirrorBits != nullptr;
    }
    if (keepAt >= 0) {
        m_underWanted = keepAt;
        hook.Layers.push_back(keepAt);
        hook.Before = [this, keepAt](int layer, const QImage& f) {
            if (layer == keepAt) keepUnderFrame(f, layer);
        };
    }
    hook.Draw = [this, &stops](int layer, QImage& f, QPoint origin) {
        if (std::find(stops.begin(), stops.end(), layer) != stops.end()) DrawAfterLayer(layer, f, origin);
    };
    // Nothing drawn between layers: each row is made from the kept frame's in one run.
    rows.MirrorOnly = hook.Layers.empty() && paintsAlone(&rows);
    TIECompositor::Compose(m_frame, QPoint(0, 0), layerList(), m_geometry, m_background, &hook, smoothRotation(),
                           m_underLayer, &rows);
    decorate(m_frame, QPoint(0, 0));
    frameComposed(rows.MirrorOnly);
    return rows.MirrorBits != nullptr;
}

// A client pixel shows the same bitmap point whatever the scroll, as long as the zoom is
// the same: the pixels still in view move, and only the strips that came into view are
// composed. Drawing between layers is always composed whole.
bool TImageEnView::scrollFrame() {
    const TIEViewGeometry& was = m_frameGeometry;
    const TIEViewGeometry& now = m_geometry;
    if (was.ZoomX != now.ZoomX || was.ZoomY != now.ZoomY || m_frameFiltered || (filterInForce() && !m_filterHeldBack) ||
        !LayersWithDrawing().empty())
        return false;
    const int W = m_frame.width(), H = m_frame.height();
    // Frame pixel (x, y) now shows what (x + dx, y + dy) showed.
    const int dx = (now.ViewX - now.OffsetX) - (was.ViewX - was.OffsetX);
    const int dy = (now.ViewY - now.OffsetY) - (was.ViewY - was.OffsetY);
    if (std::abs(dx) >= W || std::abs(dy) >= H) return false;
    m_underValid = false;
    m_frameGeometry = m_geometry;
    if (dx == 0 && dy == 0) return true;
    const int x0 = std::max(0, -dx), x1 = std::min(W, W - dx);
    const int y0 = std::max(0, -dy), y1 = std::min(H, H - dy);
    const qsizetype bpl = m_frame.bytesPerLine();
    std::uint8_t* bits = m_frame.bits();
    const std::size_t bytes = std::size_t(x1 - x0) * 4;
    auto move = [&](int y) { std::memmove(bits + y * bpl + x0 * 4, bits + (y + dy) * bpl + (x0 + dx) * 4, bytes); };
    if (dy > 0) for (int y = y0; y < y1; ++y) move(y);
    else for (int y = y1 - 1; y >= y0; --y) move(y);
    auto composePart = [&](const QRect& r) {
        if (r.isEmpty()) return;
        QImage part(bits + r.top() * bpl + r.left() * 4, r.width(), r.height(), bpl, QImage::Format_RGB32);
        compose(part, r.topLeft());
        decorate(part, r.topLeft());
    };
    composePart(QRect(0, 0, W, y0));
    composePart(QRect(0, y1, W, H - y1));
    composePart(QRect(0, y0, x0, y1 - y0));
    composePart(QRect(x1, y0, W - x1, y1 - y0));
    return true;
}

void TImageEnView::UpdateRect(const TRect& bitmapRect) {
    const TRect r = bitmapRect.Normalized();
    m_pyramid.Invalidate(r);
    if (m_updateLocks > 0 || m_paintLocks > 0) { m_frameValid = false; m_underValid = false; return; }
    const bool filtered = filterInForce() && !m_filterHeldBack;
    if (!m_frameValid || filtered || r.IsEmpty() || m_frame.size() != viewport()->size()) {
        // The reduced copies are made again only where r lies.
        requestViewRepaint(false);
        return;
    }
    // The rectangle is at the present scroll: a scroll or drawing change not yet shown goes
    // in first (and a frame that went to the painted image alone is composed into the
    // frame, which is read here).
    holdFrame();
    ensureFrame();
    // Layer pixels changed: the frame kept under the drawing no longer holds.
    m_underValid = false;
    if (!m_frameValid) return;
    const QRect client = QRect(QPoint(XBmp2Scr(r.Left), YBmp2Scr(r.Top)), QPoint(XBmp2Scr(r.Right), YBmp2Scr(r.Bottom)))
                             .adjusted(-1, -1, 0, 0)
                             .intersected(m_frame.rect());
    if (client.isEmpty()) return;
    composePart(client);
    viewport()->update(client);
}

void TImageEnView::composePart(const QRect& client) {
    if (client.isEmpty()) return;
    // Recompose only that part, in place in the frame; the drawing goes onto the whole frame,
    // kept to the part, so that it lands as in a whole frame.
    QImage part(m_frame.bits() + client.top() * m_frame.bytesPerLine() + client.left() * 4, client.width(),
                client.height(), m_frame.bytesPerLine(), QImage::Format_RGB32);
    {
        // A part of up to about 512 x 512 pixels is composed here: waking the helpers and
        // waiting for the rows they took costs more than they save on it.
        const TIEParallel::KeepSmallWorkHere here(262144);
        TIECompositor::AfterLayer hook;
        hook.Layers = LayersWithDrawing();
        hook.Draw = [this, &client](int layer, QImage&, QPoint) { DrawAfterLayerIn(layer, m_frame, client); };
        TIECompositor::Compose(part, client.topLeft(), layerList(), m_geometry, m_background,
                               hook.Layers.empty() ? nullptr : &hook, smoothRotation(), -1, nullptr);
    }
    decorate(part, client.topLeft());
}

void TImageEnView::DrawAfterLayerIn(int layer, QImage& frame, const QRect& clip) {
    const QRect r = clip.intersected(frame.rect());
    if (r.isEmpty()) return;
    QImage part(frame.bits() + r.top() * frame.bytesPerLine() + r.left() * 4, r.width(), r.height(),
                frame.bytesPerLine(), frame.format());
    DrawAfterLayer(layer, part, r.topLeft());
}

bool TImageEnView::smoothRotation() const {
    return LayersRotationUseFilterOnPreview && LayersRotationFilter != ierNone &&
           !(LayersRotationDelayFilterOnPreview && m_interact && m_interact->Rotating());
}

void TImageEnView::compose(QImage& frame, QPoint clientOrigin, const TIECompositor::Rows* rowsOrNull) {
    TIECompositor::AfterLayer hook;
    hook.Layers = LayersWithDrawing();
    if (hook.Layers.empty()) {
        TIECompositor::Compose(frame, clientOrigin, layerList(), m_geometry, m_background, nullptr, smoothRotation(),
                               -1, rowsOrNull);
        return;
    }
    DrawByRows(hook, frame.size(), clientOrigin);
    hook.Draw = [this](int layer, QImage& f, QPoint origin) { DrawAfterLayer(layer, f, origin); };
    TIECompositor::Compose(frame, clientOrigin, layerList(), m_geometry, m_background, &hook, smoothRotation(), -1,
                           rowsOrNull);
}

bool TImageEnView::paintTarget(QPainter& painter, const QRect& clientRect, TIECompositor::Rows& rows) {
    QPaintEngine* engine = painter.paintEngine();
    if (!painter.isActive() || !engine || engine->type() != QPaintEngine::Raster) return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return false;
    auto* image = static_cast<QImage*>(device);
    // Formats whose pixels drawImage makes an exact copy of the frame's.
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    if (image->devicePixelRatio() != 1.0 || !image->isDetached()) return false;
    if (painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
    if (!QRect(QPoint(0, 0), viewport()->size()).contains(clientRect)) return false;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()))
        return false;
    const QRect onImage = clientRect.translated(int(t.dx()), int(t.dy()));
    if (!image->rect().contains(onImage)) return false;
    if (painter.hasClipping() && !QRegion(clientRect).subtracted(painter.clipRegion()).isEmpty()) return false;
    const QRegion system = engine->systemClip();
    if (!system.isEmpty() && !QRegion(onImage).subtracted(system).isEmpty()) return false;
    rows.Mirror = clientRect;
    rows.MirrorBytesPerLine = image->bytesPerLine();
    rows.MirrorBits = image->bits() + onImage.top() * rows.MirrorBytesPerLine + qsizetype(onImage.left()) * 4;
    return true;
}

void TImageEnView::PaintTo(QPainter& painter, const QRect& clientRect) {
    if (clientRect.isEmpty()) return;
    // A frame composed now is written into the painted image as it goes, when it can be:
    // the same pixels drawImage would put there, without a further pass over them.
    TIECompositor::Rows direct;
    const bool painted = ensureFrame(paintTarget(painter, clientRect, direct) ? &direct : nullptr);
    if (m_frame.isNull()) return;
    if (!painted) {
        // A repaint of several boxes (the pieces of a stroke) clips to all of them at once,
        // which the painter fills span by span; each box on its own is a rectangle it copies
        // row by row. The same pixels land either way. (Each box's clip is made from the
        // whole region: for very many boxes the joint clip is cheaper.)
        constexpr int mostBoxes = 128;
        QPaintEngine* engine = painter.paintEngine();
        const QRegion system = engine ? engine->systemClip() : QRegion();
        const QTransform t = painter.deviceTransform();
        if (system.rectCount() > 1 && system.rectCount() <= mostBoxes && !painter.hasClipping() &&
            t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy())) {
            for (const QRect& box : system.translated(-int(t.dx()), -int(t.dy()))) {
                const QRect r = box.intersected(clientRect);
                if (r.isEmpty()) continue;
                painter.setClipRect(r);
                painter.drawImage(r.topLeft(), m_frame, r);
            }
            painter.setClipping(false);
        } else {
            painter.drawImage(clientRect.topLeft(), m_frame, clientRect);
        }
        m_framesUnread = 0;
    }
    for (TIEViewOverlay* o : m_overlays) o->Paint(painter, *this);
}

void TImageEnView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    if (m_paintLocks > 0 || m_updateLocks > 0) {
        // Locked: show the last frame as it was.
        if (!m_frame.isNull()) painter.drawImage(event->rect().topLeft(), m_frame, event->rect());
        return;
    }
    PaintTo(painter, event->rect());
}

void TImageEnView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (AutoFit) { Fit(true); return; }
    updateGeometry();
    syncScrollBars();
    if (m_updateLocks > 0 || m_paintLocks > 0) moveHeldFrame();
    if (OnViewChange) OnViewChange(this, iecSize);
}

void TImageEnView::scrollContentsBy(int, int) {
    if (m_syncingScrollBars) return;
    viewMoved();
    m_geometry.ViewX = horizontalScrollBar()->value();
    m_geometry.ViewY = verticalScrollBar()->value();
    updateGeometry();
    requestScrollRepaint();
    if (OnViewChange) OnViewChange(this, iecScroll);
}

// ---- input

void TImageEnView::mousePressEvent(QMouseEvent* event) {
    // While drawing, the view shows nearest pixels; the filtered picture follows the release.
    if (filterInForce() && m_zoomFilter != EffectiveZoomFilter()) {
        m_filterHeldBack = true;
        m_filterTimer->stop();
    }
    const QPoint p = event->position().toPoint();
    const TShiftState shift = TShiftState::fromQt(event->modifiers(), event->buttons());
    const TIEMouseButton b = buttonOf(event->button());
    for (TIEViewOverlay* o : m_overlays)
        if (o->MouseDown(*this, b, shift, p.x(), p.y())) return;
    if (OnMouseDown) OnMouseDown(this, b, shift, p.x(), p.y());
}

void TImageEnView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const TShiftState shift = TShiftState::fromQt(event->modifiers(), event->buttons());
    for (TIEViewOverlay* o : m_overlays)
        if (o->MouseMove(*this, shift, p.x(), p.y())) return;
    if (OnMouseMove) OnMouseMove(this, shift, p.x(), p.y());
}

void TImageEnView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_filterHeldBack && event->buttons() == Qt::NoButton) m_filterTimer->start();
    const QPoint p = event->position().toPoint();
    // As with the class library, the released button is no longer in the state.
    const TShiftState shift = TShiftState::fromQt(event->modifiers(), event->buttons());
    const TIEMouseButton b = buttonOf(event->button());
    for (TIEViewOverlay* o : m_overlays)
        if (o->MouseUp(*this, b, shift, p.x(), p.y())) return;
    if (OnMouseUp) OnMouseUp(this, b, shift, p.x(), p.y());
}

void TImageEnView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (OnDblClick) OnDblClick(this);
    else QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void TImageEnView::wheelEvent(QWheelEvent* event) {
    const QPoint p = event->position().toPoint();
    const int delta = event->angleDelta().y();
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(this, TShiftState::fromQt(event->modifiers(), event->buttons()), delta, p.x(), p.y(), handled);
    if (handled || delta == 0) { event->accept(); return; }
    if (MouseWheelZoom) {
        const double steps = delta / 120.0;
        const double factor = std::pow(1.25, steps);
        zoomAround(std::clamp(m_zoomX * factor, MinimumZoom(), MaxZoom), std::clamp(m_zoomY * factor, MinimumZoom(), MaxZoom),
                   p.x(), p.y());
        event->accept();
    } else if (MouseWheelScroll) {
        QAbstractScrollArea::wheelEvent(event);
    } else {
        event->accept();
    }
}

void TImageEnView::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    if (!event->isAutoRepeat() || !m_keysDown.contains(key)) m_keysDown.insert(key, event->modifiers());
    const TShiftState shift = TShiftState::fromQt(event->modifiers(), Qt::NoButton);
    for (TIEViewOverlay* o : m_overlays)
        if (o->KeyDown(*this, key, shift)) return;
    if (OnKeyDown) {
        OnKeyDown(this, key, shift);
        if (key == 0) return;  // the handler used the key
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TImageEnView::keyReleaseEvent(QKeyEvent* event) {
    int key = event->key();
    // A held key's auto-repeat comes as release and press pairs on some systems: the key is still held.
    if (OnKeyUp && !event->isAutoRepeat()) {
        // Only a key pressed here is released here; a modifier held at the press counts as
        // held at the release (Ctrl let go before the letter still made a shortcut).
        const auto down = m_keysDown.constFind(key);
        if (down == m_keysDown.constEnd()) {
            QAbstractScrollArea::keyReleaseEvent(event);
            return;
        }
        const Qt::KeyboardModifiers held = *down | event->modifiers();
        m_keysDown.remove(key);
        OnKeyUp(this, key, TShiftState::fromQt(held, Qt::NoButton));
        if (key == 0) return;
    } else if (!event->isAutoRepeat()) {
        m_keysDown.remove(key);
    }
    QAbstractScrollArea::keyReleaseEvent(event);
}

void TImageEnView::focusOutEvent(QFocusEvent* event) {
    // Keys released while another widget has the focus are never seen here.
    const bool held = !m_keysDown.isEmpty();
    m_keysDown.clear();
    if (held && OnKeysLetGo) OnKeysLetGo(this);
    QAbstractScrollArea::focusOutEvent(event);
}

void TImageEnView::enterEvent(QEnterEvent* event) {
    QAbstractScrollArea::enterEvent(event);
    if (OnMouseEnter) OnMouseEnter(this);
}

void TImageEnView::contextMenuEvent(QContextMenuEvent* event) {
    if (PopupMenu) {
        PopupMenu->popup(event->globalPos());
        event->accept();
    } else {
        QAbstractScrollArea::contextMenuEvent(event);
    }
}
