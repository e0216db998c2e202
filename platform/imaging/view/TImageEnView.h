#pragma once
#include <QHash>
#include "imaging/IETypes.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TIEMouseInteract.h"
#include "imaging/view/TIEViewGeometry.h"
#include "imaging/view/TIEViewPyramid.h"
#include "vcl/TColor.h"
#include "vcl/TRect.h"
#include "vcl/TShiftState.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QTimer;
class TIEViewOverlay;
class TImageEnProc;

// The image view: a scroll area that composes its layers itself (TIECompositor), with
// separate X and Y zoom, scrolling, fitting, centring, coordinate conversion, update and
// paint locks, events and cursors. Selections, object grips and mouse interactions are
// overlays (TIEViewOverlay) added by their own classes; drawing that belongs to a layer
// (vector objects) goes into the composed frame through DrawAfterLayer.
//
// Coordinates: "client" is the viewport's pixel grid; "bitmap" is layer 0's pixel grid,
// in which every layer's PosX, PosY lies. Zooms are percentages.
class TImageEnView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TImageEnView(QWidget* parent = nullptr);
    ~TImageEnView() override;

    // ---- bitmaps
    // The current layer's bitmap.
    TIEBitmap* IEBitmap();
    // Layer 0 shows bitmap without owning or copying it; null detaches (layer 0 gets its
    // own empty bitmap). The owner must detach before freeing the bitmap.
    void SetExternalBitmap(TIEBitmap* bitmapOrNull);
    // One empty background layer, no external bitmap.
    void Blank();

    // ---- layers (layer 0 is the background)
    int LayersCount() const { return int(m_layers.size()); }
    // The layer at index, null when out of range.
    TIELayer* Layers(int index);
    const TIELayer* Layers(int index) const;
    // Adds a layer on top with an empty bitmap the size of layer 0 (or a copy of
    // bitmapOrNull); it becomes current. Returns its index.
    int LayersAdd(TIELayerKind kind = ielkImage, const TIEBitmap* bitmapOrNull = nullptr);
    // Adds a layer on top that takes the bitmap over; it becomes current.
    int LayersAdd(TIEBitmap&& bitmap);
    // Inserts a layer at index (0..count), shifting the ones above; it becomes current.
    int LayersInsert(int index, const TIEBitmap* bitmapOrNull = nullptr);
    // Removes a layer; the last remaining layer is never removed. Returns success.
    bool LayersRemove(int index);
    // Takes a layer above the background out of the view, bitmap and all; the caller owns
    // it until it is put back. Null for layer 0 or an index out of range.
    std::unique_ptr<TIELayer> LayersTake(int index);
    // Puts a taken layer back at index (1..count, clamped); it becomes current. Returns its
    // index, -1 for a null layer.
    int LayersPut(int index, std::unique_ptr<TIELayer> layer);
    // Back to one empty background layer.
    void LayersClear();
    // Moves layer from to index to.
    bool LayersMove(int from, int to);
    int LayersCurrent() const { return m_current; }
    // Makes a layer current and raises the layer-notify event with ielSelected.
    void SetLayersCurrent(int index);
    TIELayer* CurrentLayer() { return Layers(m_current); }
    // The mask layer of layer index: the layer right above it when that one is a mask.
    TIELayer* GetLayerMask(int index);
    // Resamples layer index's bitmap to its shown size.
    void LayersFixSizes(int index);
    // Bakes layer index's display rotation into its bitmap.
    void LayersFixRotations(int index);
    // Merges layer upper onto layer lower (the one under it) into a new layer in lower's
    // place, covering both; upper is removed. The merged layer keeps transparency where
    // neither covered, and takes lower's name; user data is not carried over. Returns the
    // merged layer's index, or -1.
    int LayersMerge(int lower, int upper);
    // Merges every visible layer into layer 0 (grown to hold them all when growCanvas),
    // leaving one layer.
    void LayersMergeAll(bool growCanvas = false);
    // The visible layers merged at 1:1 over layer 0's rectangle (or over all layers when
    // growCanvas), on the background colour.
    bool DrawLayersTo(TIEBitmap& dest, bool growCanvas = false) const;
    // DrawLayersTo straight into layer 0's own bitmap, where that gives the same bytes
    // without a second bitmap (TIECompositor::ComposesOntoLowest); false, and nothing
    // changed, elsewhere.
    bool CanDrawLayersOntoLowest(bool growCanvas = false) const;
    bool DrawLayersOntoLowest(bool growCanvas = false);
    // DrawLayersOntoLowest with the rows run by the caller: run is handed a function that
    // draws rows [top, bottom) of layer 0's bitmap (calls for distinct rows may run at once,
    // on any thread), has it draw every row once, and says whether it did. False, without
    // calling run, where CanDrawLayersOntoLowest says no; else run's answer.
    bool DrawLayersOntoLowest(bool growCanvas, const std::function<bool(const std::function<void(int, int)>&)>& run);
    // Rectangle holding every layer as shown (a turned layer by its turned corners), in
    // bitmap coordinates.
    TRect LayersBounds() const;
    // Raises the layer-notify event.
    void NotifyLayer(int index, TIELayerEvent event);
    // With loAutoUndoChangesByUser a user's move, resize or rotation of a layer saves a
    // layer undo entry in Proc() first.
    TIELayerOptions LayerOptions = 0;
    // Quality of display-rotated layers. LayersFixRotations bakes a rotation with
    // LayersRotationFilter when LayersRotationAntialias is on, with nearest pixels when off.
    // With LayersRotationUseFilterOnPreview the view shows turned layers smoothed (bilinear
    // for any filter but ierNone); with LayersRotationDelayFilterOnPreview as well, only
    // once the mouse has stopped turning them.
    TIEAntialiasMode LayersRotationFilter = ierBilinear;
    bool LayersRotationAntialias = true;
    bool LayersRotationUseFilterOnPreview = false;
    bool LayersRotationDelayFilterOnPreview = false;

    // ---- the view's image processor: works on the current layer's bitmap and keeps the
    // view's undo and redo entries (made on first use).
    TImageEnProc& Proc();

    // ---- zoom and scroll
    double Zoom() const { return m_zoomX; }
    void SetZoom(double percent);
    double ZoomX() const { return m_zoomX; }
    double ZoomY() const { return m_zoomY; }
    void SetZoomX(double percent);
    void SetZoomY(double percent);
    void ZoomIn() { SetZoom(m_zoomX * 2.0); }
    void ZoomOut() { SetZoom(m_zoomX / 2.0); }
    // Zooms so the whole image fits the client area, also enlarging when stretchSmall.
    void Fit(bool stretchSmall = true);
    void FitToWidth();
    // With AutoFit the view fits again whenever its size or image changes.
    bool AutoFit = false;
    // Centres an image smaller than the client area (on by default).
    void SetCenter(bool centre);
    bool Centered() const { return m_centre; }
    int ViewX() const { return m_geometry.ViewX; }
    int ViewY() const { return m_geometry.ViewY; }
    void SetViewX(int x) { SetViewXY(x, m_geometry.ViewY); }
    void SetViewY(int y) { SetViewXY(m_geometry.ViewX, y); }
    // Scrolls to (x, y) in zoomed pixels, kept within the scrollable range.
    void SetViewXY(int x, int y);
    // The bitmap rectangle the client area shows, clipped to the image.
    TRect VisibleBitmapRect() const;
    // Zooms and scrolls so r (bitmap coordinates) fills the client area, keeping the aspect.
    void SetVisibleBitmapRect(const TRect& r);
    // Width and height of layer 0, the extent zoom and scroll work on.
    int IdealImageWidth() const;
    int IdealImageHeight() const;
    const TIEViewGeometry& Geometry() const { return m_geometry; }

    // ---- coordinates (client <-> bitmap), not clipped
    int XScr2Bmp(int x) const { return m_geometry.XScr2Bmp(x); }
    int YScr2Bmp(int y) const { return m_geometry.YScr2Bmp(y); }
    int XBmp2Scr(int x) const { return m_geometry.XBmp2Scr(x); }
    int YBmp2Scr(int y) const { return m_geometry.YBmp2Scr(y); }
    // Colour the client area shows at a client point (from the last composed frame);
    // clNone outside it.
    TColor CanvasPixel(int x, int y);

    // ---- locks and redraw
    // Counted: the view repaints when the count returns to 0.
    void LockUpdate();
    void UnLockUpdate();
    int LockUpdateCount() const { return m_updateLocks; }
    // Counted: no painting at all while held.
    void LockPaint();
    void UnLockPaint();
    int LockPaintCount() const { return m_paintLocks; }
    // Recomposes and repaints at once (unless locked).
    void Update();
    // Queues a repaint (unless locked). Update, Refresh and every change made through the
    // view recompose the frame; a repaint the window system asks for reuses it.
    void Refresh();
    // Recomposes only the client pixels showing bitmapRect (after pixels changed there)
    // and repaints them.
    void UpdateRect(const TRect& bitmapRect);
    // Queues a repaint after a change of layers from index up only (their pixels or how
    // they are shown); the layers under them, their order and the view are as they were.
    // The frame is then composed onto the layers under them, kept from the last time.
    // Index 0 (or less) is Refresh.
    void RefreshLayers(int fromIndex);

    // ---- appearance and input
    void SetBackground(TColor c);
    TColor Background() const { return m_background; }
    // Solid: the client area around the image is the background colour. Photo-like: the
    // image lies framed, with a soft shadow, on a backdrop darker than the background, so a
    // page of the background's own colour still stands out.
    enum TIEBackgroundStyle : int { iebsSolid = 0, iebsPhotoLike = 1 };
    void SetBackgroundStyle(TIEBackgroundStyle style);
    TIEBackgroundStyle BackgroundStyle() const { return m_backgroundStyle; }
    // The colour around the image in the photo-like style, and the frame's colour.
    TColor PhotoBackdrop() const;
    static constexpr TColor PhotoFrame = 0x303030;
    // The least zoom: the longer side of the image stays this many client pixels across
    // (or 100 % for a smaller image).
    static constexpr int MinShownSide = 16;
    double MinimumZoom() const;
    void SetScrollBars(bool shown);
    // Wheel zooms around the pointer when on; otherwise the wheel scrolls, unless
    // MouseWheelScroll is off too (the wheel action switched off: the wheel does nothing).
    bool MouseWheelZoom = true;
    bool MouseWheelScroll = true;
    // Filter for showing the image at zooms other than 100 % (rfNone: nearest pixel).
    void SetZoomFilter(TResampleFilter filter);
    TResampleFilter ZoomFilter() const { return m_zoomFilter; }
    // Filter for zooms below 100 % when the zoom filter picks the nearest pixel (rfNone: the
    // zoom filter there too). A reducing filter keeps one-pixel lines visible. While a mouse
    // button is held on the view the nearest pixel is shown, and the filtered picture a
    // moment after the release, so drawing stays quick.
    void SetZoomOutFilter(TResampleFilter filter);
    TResampleFilter ZoomOutFilter() const { return m_zoomOutFilter; }
    // The filter in force at the present zoom.
    TResampleFilter EffectiveZoomFilter() const;
    // With a delayed zoom filter, zooming and scrolling show nearest pixels at once and the
    // filtered picture a moment after the last change.
    void SetDelayZoomFilter(bool delay) { m_delayZoomFilter = delay; }
    bool DelayZoomFilter() const { return m_delayZoomFilter; }
    // View cursor by id (see TIECursors).
    void SetCursorId(int id);
    int CursorId() const { return m_cursorId; }
    // Shown on a right click when set.
    QMenu* PopupMenu = nullptr;

    void AddOverlay(TIEViewOverlay* overlay);
    void RemoveOverlay(TIEViewOverlay* overlay);

    // ---- selection and mouse interactions (TIEMouseInteract, made on first use). The
    // selection is an 8-bit mask in layer 0's pixels; a new image size drops it.
    TIEMouseInteract& MouseInteractor() {
        if (!m_interact) {
            m_interact = std::make_unique<TIEMouseInteract>(*this);
            m_interact->OnSelectionChange = [this] { if (OnSelectionChange) OnSelectionChange(this); };
        }
        return *m_interact;
    }
    TIESelection& Selection() { return MouseInteractor().Selection(); }
    void SetMouseInteract(TIEMouseInteractItems items) { MouseInteractor().SetItems(items); }
    TIEMouseInteractItems MouseInteract() const { return m_interact ? m_interact->Items() : 0; }
    bool Selected() { return m_interact && m_interact->Selection().Selected(); }
    void Deselect() { Selection().Deselect(); }
    void InvertSelection() { Selection().InvertSelection(); }
    void MakeSelectionFeather(double radius) { Selection().MakeSelectionFeather(radius); }
    void SaveSelection() { Selection().SaveSelection(); }
    bool RestoreSelection(bool remove = true, TIERestoreSelectionOption option = iersMoveToAdapt) {
        return Selection().RestoreSelection(remove, option);
    }
    void DiscardSavedSelection() { Selection().DiscardSavedSelection(); }
    TIEBitmap* SelectionMask() { return &Selection().SelectionMask(); }
    TRect GetSelectedRect() { return Selection().GetSelectedRect(); }
    bool IsPointInsideSelection(int x, int y) { return Selection().IsPointInsideSelection(x, y); }
    std::int64_t SelectionArea() { return Selection().SelectionArea(); }
    double SelectionPerimeter() { return Selection().SelectionPerimeter(); }
    void SetVisibleSelection(bool shown) { MouseInteractor().SelectionVisible = shown; Refresh(); }
    bool SaveSelectionToFile(const QString& fileName, QString* error = nullptr) {
        return Selection().SaveSelectionToFile(fileName, error);
    }
    bool LoadSelectionFromFile(const QString& fileName, TIERestoreSelectionOption option = iersMoveToAdapt) {
        return Selection().LoadSelectionFromFile(fileName, option);
    }
    bool SaveSelectionToStream(QIODevice& stream) { return Selection().SaveToStream(stream); }
    bool LoadSelectionFromStream(QIODevice& stream, TIERestoreSelectionOption option = iersMoveToAdapt) {
        return Selection().LoadFromStream(stream, option);
    }
    bool SelCopyToClip(bool withAlpha = true) { return MouseInteractor().CopySelectionToClipboard(withAlpha); }
    void SetMagicWandSettings(int tolerance, TIEMagicWandMode mode, bool maxFilter) {
        MouseInteractor().MagicWandTolerance = tolerance;
        MouseInteractor().MagicWandMode = mode;
        MouseInteractor().MagicWandMaxFilter = maxFilter;
    }
    int MagicWandTolerance() { return MouseInteractor().MagicWandTolerance; }
    TIEMagicWandMode MagicWandMode() { return MouseInteractor().MagicWandMode; }
    bool MagicWandMaxFilter() { return MouseInteractor().MagicWandMaxFilter; }
    void SetLayersDrawBox(bool on) { MouseInteractor().LayersDrawBox = on; Refresh(); }
    double RotateToolAngle() const { return m_interact ? m_interact->RotateToolAngle() : 0.0; }
    void CancelRotateTool() { MouseInteractor().CancelRotateTool(); }

    // ---- events (sender, then the values; coordinates are client pixels; keys are Qt key codes)
    std::function<void(TImageEnView*, TIEMouseButton, TShiftState, int, int)> OnMouseDown;
    std::function<void(TImageEnView*, TShiftState, int, int)> OnMouseMove;
    std::function<void(TImageEnView*, TIEMouseButton, TShiftState, int, int)> OnMouseUp;
    std::function<void(TImageEnView*)> OnDblClick;
    std::function<void(TImageEnView*)> OnMouseEnter;
    std::function<void(TImageEnView*, int&, TShiftState)> OnKeyDown;
    std::function<void(TImageEnView*, int&, TShiftState)> OnKeyUp;
    // The view lost the focus with keys still down: their releases will not come here.
    std::function<void(TImageEnView*)> OnKeysLetGo;
    // handled set to true stops the view's own wheel zoom or scroll.
    std::function<void(TImageEnView*, TShiftState, int, int, int, bool&)> OnMouseWheel;
    std::function<void(TImageEnView*, int, TIELayerEvent)> OnLayerNotify;
    std::function<void(TImageEnView*, TIEViewChange)> OnViewChange;
    // After every change of the selection.
    std::function<void(TImageEnView*)> OnSelectionChange;
    // Before the view reads its layers to compose a frame: painting that waits
    // for its reader (a stroke's end at the pointer) is done then.
    std::function<void(TImageEnView*)> OnBeforeLayersRead;

    // Paints clientRect of the client area into painter (what paintEvent does), from the
    // composed frame; public for benchmarks and off-screen rendering.
    void PaintTo(QPainter& painter, const QRect& clientRect);

protected:
    // Drawing that belongs to a layer and goes into the composed frame right after it,
    // under the layers above (vector objects on their layer). LayersWithDrawing lists the
    // layers that have some; DrawAfterLayer draws one layer's share into frame, whose pixel
    // (0, 0) is client point clientOrigin.
    virtual std::vector<int> LayersWithDrawing() const { return {}; }
    virtual void DrawAfterLayer(int /*layer*/, QImage& /*frame*/, QPoint /*clientOrigin*/) {}
    // The same drawing for the part clip (client pixels) of a whole frame (its pixel (0, 0) is
    // client point (0, 0)): placed as in the whole frame, and kept to clip, so that the part
    // gets the pixels a whole frame has there. The base draws into the part as a frame.
    virtual void DrawAfterLayerIn(int layer, QImage& frame, const QRect& clip);
    // True while that drawing shows memory its owners change without telling the view
    // (bitmaps handed out to be written into): every paint then composes the frame again.
    virtual bool DrawingIsLive() const { return false; }
    // Of the layers in hook.Layers, those whose drawing can go onto bands of rows while they
    // are composed move to hook.BandLayers, and hook.DrawRows draws it there with the bytes
    // DrawAfterLayer gives, for a frame of frameSize whose pixel (0, 0) is client point
    // clientOrigin. The base moves none.
    virtual void DrawByRows(TIECompositor::AfterLayer& /*hook*/, QSize /*frameSize*/, QPoint /*clientOrigin*/) {}
    // Only that drawing changed (layers, their pixels and the view are as they were): the
    // next paint puts the drawing again onto the layers under it, kept from the last time,
    // instead of composing every layer.
    void RefreshDrawing();
    // Only the drawing changed, and only within clientRect (client pixels): the next paint
    // composes that part of the frame again (the layers and the drawing there) and keeps the
    // rest, where the frame is otherwise current; elsewhere as RefreshDrawing. Only that part
    // of the client area is repainted.
    void RefreshDrawingRect(const QRect& clientRect);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void layoutChanged(TIEViewChange change);
    void updateGeometry();
    void syncScrollBars();
    // The frame is to be composed again after a change of the layers or their pixels.
    void requestRepaint(bool now);
    // The same after a change of the view alone (zoom, scroll, filters, overlays): the
    // reduced copies of the picture still hold.
    void requestViewRepaint(bool now);
    // Only the scroll position changed: the frame is moved and only what comes into view
    // is composed.
    void requestScrollRepaint();
    // Moves the frame's pixels by the scroll since it was composed and composes the
    // strips that came into view; false when the frame cannot be reused.
    bool scrollFrame();
    void zoomAround(double zx, double zy, int cx, int cy);
    std::vector<const TIELayer*> layerList() const;
    void compose(QImage& frame, QPoint clientOrigin, const TIECompositor::Rows* rowsOrNull = nullptr);
    bool smoothRotation() const;
    // Makes the frame current. With paintOrNull, a frame composed now also goes straight
    // to the painted image as its rows are finished (true then; false when the frame is to
    // be drawn as usual).
    bool ensureFrame(const TIECompositor::Rows* paintOrNull = nullptr);
    // Where the painter's pixels for clientRect are, when the frame can be written there
    // as drawImage would draw it (its own image, unscaled, unclipped there, plain drawing).
    bool paintTarget(QPainter& painter, const QRect& clientRect, TIECompositor::Rows& rows);
    bool composeFiltered();
    // The visible part of the picture: its client rectangle (it may reach past the frame)
    // and the part of that the frame shows. False when nothing of the picture shows.
    bool visiblePart(TRect& visible, QRect& client, QRect& shown) const;
    // Zoomed out to a half or less with the zoom-out filter: the frame is sampled from the
    // reduced copies of the picture (m_pyramid) instead of a merge of the visible part.
    bool reducesFromPyramid() const;
    bool composeReduced();
    // What the merged picture depends on besides the layers' pixels (their bitmaps, place,
    // look and order, the background): a change the view was not told of still makes the
    // reduced copies again.
    std::uint64_t layersSignature() const;
    void viewMoved();
    std::unique_ptr<TIELayer> makeLayer(const TIEBitmap* bitmapOrNull);

    std::vector<std::unique_ptr<TIELayer>> m_layers;
    std::vector<TIEViewOverlay*> m_overlays;
    // Keys whose press reached this view, with the modifiers held at the press. A release
    // whose press went elsewhere (a window shortcut took it) is not the view's key.
    QHash<int, Qt::KeyboardModifiers> m_keysDown;
    int m_current = 0;
    double m_zoomX = 100.0;
    double m_zoomY = 100.0;
    bool m_centre = true;
    TIEViewGeometry m_geometry;
    TColor m_background = clWhite;
    int m_updateLocks = 0;
    int m_paintLocks = 0;
    bool m_syncingScrollBars = false;
    int m_cursorId = 0;
    // The composed client area, valid until something changes.
    QImage m_frame;
    bool m_frameValid = false;
    // Whether m_frame holds the frame last composed: not when that went to the painted
    // image alone (see paintsAlone); it is then composed again where it is wanted.
    bool m_frameHeld = true;
    // Whole frames composed since m_frame was last read (drawn, scrolled, partly composed
    // again, kept for a lock).
    int m_framesUnread = 0;
    // Whether a whole frame with no drawing between layers, painted through paintOrNull,
    // goes to the painted image alone: where it covers the frame and the last frame went
    // unread too (changes keep coming, each painted once).
    bool paintsAlone(const TIECompositor::Rows* paintOrNull) const;
    // The frame is about to be read as it is: composed into m_frame if it went to the
    // painted image alone, and the frames after it kept there too.
    void holdFrame();
    void moveHeldFrame();
    // A whole frame was composed: into the painted image alone, or into m_frame too.
    void frameComposed(bool alone);
    // The geometry the frame was composed at, and whether through the zoom filter.
    TIEViewGeometry m_frameGeometry;
    bool m_frameFiltered = false;
    // Only the drawing between layers, or only layers from m_layersChangedFrom up, changed
    // since the frame was composed.
    bool m_drawingChanged = false;
    // The client area where only the drawing changed since the frame was composed.
    QRect m_drawingDirty;
    // Composes client rectangle r of the frame again in place (layers, drawing, decoration).
    void composePart(const QRect& r);
    int m_layersChangedFrom = 1 << 30;
    // The frame as it was right before the drawing after layer m_underLayer, at
    // m_underGeometry, with no drawing in it (kept at or under the lowest layer with
    // drawing): what a change of the drawing or of the layers above starts from.
    QImage m_under;
    int m_underLayer = -1;
    bool m_underValid = false;
    // Where the next whole frame keeps its under part (-1: only under the drawing), and how
    // many whole frames went by with no use for it.
    int m_underWanted = -1;
    int m_underUnused = 0;
    bool m_underSmooth = false;
    TIEViewGeometry m_underGeometry;
    bool composeFrame(bool keepUnder, const TIECompositor::Rows* paintOrNull = nullptr);
    bool composeResumed(const TIECompositor::Rows* paintOrNull);
    bool backgroundLayerReadsFaster(const std::vector<int>& layersWithDrawing) const;
    void keepUnderFrame(const QImage& frame, int layer);
    // Makes m_under the memory for a kept copy of frame (false when there is none).
    bool underMemoryFor(const QImage& frame);
    // m_under now holds layers 0..layer at the present view.
    void underKept(int layer);
    // The visible part merged at 1:1, for the zoom filter.
    QImage m_merged;
    // Reduced copies of the merged picture for the zoom-out filter, and the signature of the
    // layers they were made from.
    TIEViewPyramid m_pyramid;
    std::uint64_t m_pyramidSignature = 0;
    TResampleFilter m_zoomFilter = rfNone;
    bool m_delayZoomFilter = false;
    TResampleFilter m_zoomOutFilter = rfNone;
    TIEBackgroundStyle m_backgroundStyle = iebsSolid;
    // Paints the photo-like backdrop, shadow and frame around the image into frame, whose
    // top-left pixel is client pixel clientOrigin; the image's own pixels are left alone.
    void decorate(QImage& frame, QPoint clientOrigin) const;
    // Whether decorate paints anything in area (client coordinates).
    bool decorates(const QRect& area) const;
    bool filterInForce() const;
    bool m_filterHeldBack = false;
    QTimer* m_filterTimer = nullptr;
    std::unique_ptr<TImageEnProc> m_proc;
    // Last member: goes first, while the view is still whole.
    std::unique_ptr<TIEMouseInteract> m_interact;
};
