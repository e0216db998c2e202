#include "TfrmPaint.h"
#include "TDataKeeper.h"
#include "TImageContainer.h"
#include "TUndoStep.h"
#include "TPageSplitter.h"
#include "structGeneralOptions.h"
#include "TActionLink.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIERulerBox.h"
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// The narrowest the master/slave window and the page's view become when the bar is dragged.
constexpr int kLeastSlavePart = 120;

bool noModifier(TShiftState shift) {
    return !shift.Contains(TShiftFlag::ssShift) && !shift.Contains(TShiftFlag::ssCtrl) &&
           !shift.Contains(TShiftFlag::ssAlt);
}

void emitKeystroke(int key) {
    std::uint16_t code = std::uint16_t(key);
    sigbus::Emit(BUS_SIGNAL_KEYSTROKE, BUS_KEYSTROKE, &code);
}

int* flagWordOf(const TIELayer* layer) {
    return layer ? reinterpret_cast<int*>(layer->UserData) : nullptr;
}

bool sameShape(const TIEBitmap& a, const TIEBitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() && a.PixelFormat() == b.PixelFormat() &&
           a.HasAlphaChannel() == b.HasAlphaChannel() && !a.IsEmpty();
}

// A state of a layer as the layer's fix makes it: the fix on a layer of the same geometry.
bool fixedCopy(const TIEBitmap& state, const TIELayer& layer, const std::function<void(TIELayer&)>& fix,
               TIEBitmap& out) {
    TIELayer scratch(nullptr);
    scratch.Bitmap()->Assign(state);
    if (!sameShape(*scratch.Bitmap(), state)) return false;
    scratch.PosX = layer.PosX;
    scratch.PosY = layer.PosY;
    scratch.SetWidth(layer.Width());
    scratch.SetHeight(layer.Height());
    scratch.Rotate = layer.Rotate;
    scratch.RotateCenterX = layer.RotateCenterX;
    scratch.RotateCenterY = layer.RotateCenterY;
    scratch.ResampleFilter = layer.ResampleFilter;
    scratch.UseResampleFilter = layer.UseResampleFilter;
    fix(scratch);
    out = std::move(*scratch.Bitmap());
    return !out.IsEmpty();
}

// Where two bitmaps of one shape differ, colour or alpha; empty where they do not.
TRect changedBox(const TIEBitmap& a, const TIEBitmap& b) {
    const int w = a.Width(), h = a.Height(), bytes = a.BitCount() / 8;
    const TIEBitmap* alphaA = a.AlphaChannelOrNull();
    const TIEBitmap* alphaB = b.AlphaChannelOrNull();
    int left = w, top = h, right = 0, bottom = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* ra = a.ScanLine(y);
        const std::uint8_t* rb = b.ScanLine(y);
        const std::uint8_t* qa = alphaA ? alphaA->ScanLine(y) : nullptr;
        const std::uint8_t* qb = alphaB ? alphaB->ScanLine(y) : nullptr;
        if (std::memcmp(ra, rb, size_t(w) * size_t(bytes)) == 0 && (!qa || std::memcmp(qa, qb, size_t(w)) == 0))
            continue;
        for (int x = 0; x < w; ++x) {
            if (std::memcmp(ra + x * bytes, rb + x * bytes, size_t(bytes)) == 0 && (!qa || qa[x] == qb[x])) continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = y + 1;
        }
    }
    return left < right ? TRect(left, top, right, bottom) : TRect();
}

// Copies box of from into to at (x, y), colour and alpha (both have alpha or neither).
void copyBox(const TIEBitmap& from, const TRect& box, TIEBitmap& to, int x, int y) {
    const int bytes = from.BitCount() / 8;
    const TIEBitmap* alphaFrom = from.AlphaChannelOrNull();
    TIEBitmap* alphaTo = alphaFrom ? to.AlphaChannel() : nullptr;
    for (int row = 0; row < box.Height(); ++row) {
        std::memcpy(to.ScanLine(y + row) + x * bytes, from.ScanLine(box.Top + row) + box.Left * bytes,
                    size_t(box.Width()) * size_t(bytes));
        if (alphaTo)
            std::memcpy(alphaTo->ScanLine(y + row) + x, alphaFrom->ScanLine(box.Top + row) + box.Left,
                        size_t(box.Width()));
    }
}

}  // namespace

TfrmPaint::TfrmPaint(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("frmPaint"));
    setWindowFlag(Qt::FramelessWindowHint);
    setFont(QFont(QStringLiteral("Tahoma"), font().pointSize()));

    PaintView = new TImageEnVect(this);
    PaintView->setObjectName(QStringLiteral("PaintView"));
    PaintView->SetBackground(clWhite);
    // The page lies framed, with a shadow, on a darker backdrop; zoomed out it is reduced
    // smoothly so thin lines stay visible.
    PaintView->SetBackgroundStyle(TImageEnView::iebsPhotoLike);
    PaintView->SetZoomOutFilter(rfTriangle);
    PaintView->MouseWheelZoom = true;
    PaintView->ObjAntialias = false;
    if (auto* keeper = static_cast<TDataKeeper*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_DATA_KEEPER, nullptr));
        keeper && keeper->GeneralOptions)
        PaintView->GripSize = keeper->GeneralOptions->GripSize;
    RulerH = new TIERulerBox(iroHorizontal, this);
    RulerH->setObjectName(QStringLiteral("RulerH"));
    RulerH->setFixedHeight(30);
    RulerH->LabelFrequency = 40;
    RulerV = new TIERulerBox(iroVertical, this);
    RulerV->setObjectName(QStringLiteral("RulerV"));
    RulerV->setFixedWidth(31);
    RulerV->LabelFrequency = 50;
    for (TIERulerBox* r : {RulerH, RulerV}) {
        r->TickFrequency = 10;
        r->DotPerUnit = 1.0;
        r->SetRulerColor(TColor(0xC0DCC0));
        r->SetView(PaintView);
        r->hide();
    }
    imageSplitter = new TPageSplitter(this);
    imageSplitter->setObjectName(QStringLiteral("imageSplitter"));
    imageSplitter->setFixedWidth(5);
    imageSplitter->hide();
    imageSplitter->OnDragged = [this](int left) {
        // What lies between the view's left edge and the bar, against what lies right of it.
        const int fixed = (RulerV && RulerV->isVisible() ? RulerV->width() : 0) + imageSplitter->width();
        const int shared = width() - fixed;
        if (!SlaveForm || shared <= 0) return;
        const int viewPart = left - (RulerV && RulerV->isVisible() ? RulerV->width() : 0);
        const int least = std::min(kLeastSlavePart, shared / 2);
        const int slavePart = std::clamp(shared - viewPart, least, shared - least);
        SlaveShare = double(slavePart) / shared;
        applySlaveShare();
    };

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(RulerH, 0, 0);
    grid->addWidget(PaintView, 1, 0);
    grid->addWidget(RulerV, 1, 1);
    grid->addWidget(imageSplitter, 0, 2, 2, 1);

    // The first container: layer 0 once the book loads or creates the image.
    auto* first = new TImageContainer();
    first->View = PaintView;
    first->OnImageModified = [this](void* sender) { imageModified(sender); };
    CurrentContainer = BackgroundContainer = first;

    PaintView->SetLayersDrawBox(false);
    if (TIELayer* l0 = PaintView->Layers(0)) l0->Locked = true;
    PaintView->OnLayerNotify = [this](TImageEnView* v, int layer, TIELayerEvent e) { PaintViewLayerNotify(v, layer, e); };
    PaintView->OnSelectionChange = [this](TImageEnView* v) { PaintViewSelectionChange(v); };
    PaintView->OnKeyDown = [this](TImageEnView* v, int& key, TShiftState s) { PaintViewKeyDown(v, key, s); };
    PaintView->OnKeyUp = [this](TImageEnView* v, int& key, TShiftState s) { PaintViewKeyUp(v, key, s); };
    PaintView->OnKeysLetGo = [this](TImageEnView*) { PaintViewKeysLetGo(); };
    PaintView->setFocusPolicy(Qt::StrongFocus);
    // A right click opens the popup of the operation mode when it opens by itself.
    PaintView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PaintView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (PopupMenu && PopupMenu->property("AutoPopup").toBool())
            PopupMenu->popup(PaintView->viewport()->mapToGlobal(at));
    });
    SetStandardEvents();
}

TfrmPaint::~TfrmPaint() {
    EventsEnabled = 0;
    delete SlaveForm;
    SlaveForm = nullptr;
    delete DecompositionForm;
    DecompositionForm = nullptr;
    FreeCurrentAction();
    PaintView->OnLayerNotify = nullptr;
    PaintView->OnSelectionChange = nullptr;
    ClearLayerHistory();
    // A form whose image never loaded still holds its first container outside the list.
    TImageContainer* unregistered = Containers.contains(BackgroundContainer) ? nullptr : BackgroundContainer;
    DeleteLayers(false);
    delete unregistered;
    Containers.clear();
    PaintView->Blank();
    CurrentContainer = nullptr;
    BackgroundContainer = nullptr;
}

// ---- layers ------------------------------------------------------------------

void TfrmPaint::selectCurrentSurface() {
    if (CurrentContainer) kreSelectSurfaceById(CurrentContainer->SurfaceId);
    SyncEngineSelection();
}

void TfrmPaint::gatherLayerFlags() {
    LayerFlags = 0;
    for (int i = 1; i < PaintView->LayersCount(); ++i)
        if (const int* w = flagWordOf(PaintView->Layers(i))) LayerFlags |= *w;
}

void TfrmPaint::followCurrentLayer() {
    const int current = PaintView->LayersCurrent();
    CurrentContainer = GetContainer(current) ? GetContainer(current) : BackgroundContainer;
    selectCurrentSurface();
}

// Every layer of the page knows the undo budget of the settings.
void TfrmPaint::takeUndoDepth(TImageContainer* container) {
    if (container->GeneralOptions) return;
    if (auto* keeper = static_cast<TDataKeeper*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_DATA_KEEPER, nullptr)))
        container->GeneralOptions = keeper->GeneralOptions;
}

void TfrmPaint::NewLayer(TImageContainer* container) {
    if (!container) return;
    takeUndoDepth(container);
    Containers.append(container);
    CurrentContainer = container;
    container->OnImageModified = [this](void* sender) { imageModified(sender); };
    watchContainer(container);
    TIELayer* layer = PaintView->CurrentLayer();
    if (m_stepDepth == 0 && !m_restoring) settle();
    if (!layer) return;
    layer->Cropped = true;
    if (PaintView->LayersCurrent() != 0) {
        layer->VisibleBox = true;
        layer->DrawOuter = DrawOuterOption != 0;
    } else {
        layer->Locked = true;
        layer->VisibleBox = false;
        layer->DrawOuter = false;
        m_fitPending = true;
    }
}

void TfrmPaint::NewContainer(TImageContainer* container) {
    if (!container) return;
    takeUndoDepth(container);
    Containers.append(container);
    CurrentContainer = Containers.last();
    container->OnImageModified = [this](void* sender) { imageModified(sender); };
    watchContainer(container);
    selectCurrentSurface();
}

void TfrmPaint::SelectLayer(int index, bool solo) {
    if (index < 0 || index >= Containers.size()) return;
    CurrentContainer = Containers[index];
    selectCurrentSurface();
    PaintView->SetLayersCurrent(index);
    if (solo)
        for (int i = 0; i < PaintView->LayersCount(); ++i) PaintView->Layers(i)->Visible = (i == index);
    PaintView->Update();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
}

void TfrmPaint::SetContainer(int index) {
    if (index < 0 || index >= Containers.size()) return;
    CurrentContainer = Containers[index];
    selectCurrentSurface();
}

TImageContainer* TfrmPaint::GetContainer(int index) const {
    return index >= 0 && index < Containers.size() ? Containers[index] : nullptr;
}

void TfrmPaint::freeFlagWord(int layer) {
    TIELayer* l = PaintView->Layers(layer);
    if (!l || layer == 0) return;
    delete flagWordOf(l);
    l->UserData = 0;
}

void TfrmPaint::LayerDelete(int index) {
    // Layer 0 carries the image itself; only layers above it are deleted.
    if (index <= 0 || index >= Containers.size()) return;
    // The layer is gone for good: no step may bring it back.
    ClearLayerHistory();
    TImageContainer* doomed = Containers[index];
    // An action bound to the layer that goes away must not outlive it.
    if (CurrentAction && TActionLink::Get()->Container(CurrentAction) == doomed) FreeCurrentAction();
    CurrentContainer = doomed;
    kreSelectSurfaceById(doomed->SurfaceId);
    Containers.removeAt(index);
    delete doomed;
    freeFlagWord(index);
    PaintView->LayersRemove(index);
    gatherLayerFlags();
    followCurrentLayer();
    PaintView->Update();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
}

int TfrmPaint::LayerFixed(int index) {
    TImageContainer* c = GetContainer(index);
    if (!c) return -2;
    const int r = c->ReCreateQuillmoorImage(index);
    SyncEngineSelection();
    if (m_stepDepth == 0) {
        keepFixInSteps(index);
        settle();
    }
    return r;
}

int TfrmPaint::FixLayer(int index, const std::function<void(TIELayer&)>& fix) {
    TIELayer* l = PaintView->Layers(index);
    TImageContainer* c = GetContainer(index);
    if (!l || !c || index <= 0 || !fix) return -2;
    // Each state the layer's steps keep is fixed like the layer: a long history of a large
    // layer takes a while.
    const bool wait = c->UndoCount() > 0;
    if (wait) QApplication::setOverrideCursor(Qt::WaitCursor);
    FixedHistory history;
    const bool kept = fixedHistory(c, *l, fix, history);
    fix(*l);
    PaintView->Refresh();
    const int r = LayerFixed(index);
    if (kept && r == 0) recordFixedHistory(c, history);
    if (CurrentContainer) kreSelectSurfaceById(CurrentContainer->SurfaceId);
    if (wait) QApplication::restoreOverrideCursor();
    return r;
}

bool TfrmPaint::fixedHistory(TImageContainer* c, const TIELayer& layer, const std::function<void(TIELayer&)>& fix,
                             FixedHistory& history) {
    if (!c->Bitmap || !c->Image || c->UndoCount() == 0) return false;
    // The states are gone through on the layer itself, its steps taken back and brought
    // again: only steps that keep the layer's size and alpha do that in place.
    for (int i = 0; i < c->UndoCount(); ++i) {
        const structUndoData* r = c->UndoRecord(i);
        if (!r) return false;
        const bool size = r->Region.Right - r->Region.Left == c->Width && r->Region.Bottom - r->Region.Top == c->Height;
        if (r->SizeChanged && (!size || (r->AlphaSize != 0) != c->Bitmap->HasAlphaChannel())) return false;
    }
    const bool wasRestoring = m_restoring;
    m_restoring = true;
    // Forward to the newest state, then back through every state to the oldest.
    bool ok = true;
    int forward = 0, back = 0;
    while (ok && c->RedoStamp() != 0) {
        const int was = c->UndoIndex;
        c->Redo();
        ok = c->UndoIndex != was;
        forward += ok ? 1 : 0;
    }
    ok = ok && c->UndoIndex == c->UndoCount() - 1;
    std::vector<FixedStep> steps;
    TIEBitmap newer, older;
    ok = ok && fixedCopy(*c->Bitmap, layer, fix, newer);
    while (ok && c->UndoStamp() != 0) {
        FixedStep step;
        step.stamp = c->UndoStamp();
        const int was = c->UndoIndex;
        c->Undo();
        if (c->UndoIndex == was) {
            ok = false;
            break;
        }
        ++back;
        if (!fixedCopy(*c->Bitmap, layer, fix, older) || !sameShape(older, newer)) {
            ok = false;
            break;
        }
        // A step the fix leaves without a visible change keeps one pixel, so that it stays a step.
        step.box = changedBox(older, newer);
        if (step.box.IsEmpty()) step.box = TRect(0, 0, 1, 1);
        step.pixels.Allocate(step.box.Width(), step.box.Height(), newer.PixelFormat());
        copyBox(newer, step.box, step.pixels, 0, 0);
        steps.push_back(std::move(step));
        std::swap(newer, older);
    }
    ok = ok && c->UndoIndex == -1;
    // The layer as the painter left it: as many steps done as before.
    for (int move = back - forward; move != 0;) {
        const int was = c->UndoIndex;
        if (move > 0) c->Redo();
        else c->Undo();
        if (c->UndoIndex == was) break;
        move += move > 0 ? -1 : 1;
    }
    m_restoring = wasRestoring;
    if (!ok) return false;
    history.first = std::move(newer);
    history.steps.assign(std::make_move_iterator(steps.rbegin()), std::make_move_iterator(steps.rend()));
    history.done = back - forward;
    return true;
}

bool TfrmPaint::recordFixedHistory(TImageContainer* c, const FixedHistory& history) {
    TIEBitmap* b = c->Bitmap;
    if (!b || !c->Image || !sameShape(*b, history.first) || c->UndoCount() != 0) return false;
    const TRect whole(0, 0, b->Width(), b->Height());
    TIEBitmap fixedNow;
    fixedNow.Assign(*b);
    const bool wasRestoring = m_restoring;
    m_restoring = true;
    kreSelectSurfaceById(c->SurfaceId);
    // From the oldest state, each step again as a step of its own over the box it changed.
    copyBox(history.first, whole, *b, 0, 0);
    c->UpdateSurface();
    for (const FixedStep& step : history.steps) {
        // Each step again, also one that changed nothing: the history keeps its length.
        TUndoStep undo;
        undo.Begin(c, &step.box, {.Stamp = step.stamp});
        copyBox(step.pixels, TRect(0, 0, step.box.Width(), step.box.Height()), *b, step.box.Left, step.box.Top);
        undo.Commit({.DropUnchanged = false, .Report = false});
    }
    for (size_t i = size_t(history.done); i < history.steps.size(); ++i) c->Undo();
    bool same = c->UndoCount() == int(history.steps.size()) && changedBox(*b, fixedNow).IsEmpty();
    if (!same) {
        // Not the layer the fix made: it keeps that, without a history.
        c->DeleteUndoData(0);
        c->UndoIndex = -1;
        copyBox(fixedNow, whole, *b, 0, 0);
        c->UpdateSurface();
    }
    m_restoring = wasRestoring;
    return same;
}

void TfrmPaint::DeleteLayers(bool keepFirst) {
    const int keep = keepFirst ? 1 : 0;
    // The layers go for good, and so does the layer history, even with none to delete: layers
    // it keeps must not come back among the ones put in next (the decomposition's levels).
    ClearLayerHistory();
    // Every container that goes takes the action working on it along.
    if (CurrentAction && Containers.indexOf(TActionLink::Get()->Container(CurrentAction)) >= keep) FreeCurrentAction();
    while (Containers.size() > keep) {
        CurrentContainer = Containers.last();
        kreSelectSurfaceById(CurrentContainer->SurfaceId);
        Containers.removeLast();
        delete CurrentContainer;
        CurrentContainer = nullptr;
    }
    while (PaintView->LayersCount() > 1) {
        const int last = PaintView->LayersCount() - 1;
        freeFlagWord(last);
        PaintView->LayersRemove(last);
    }
    if (keepFirst && !Containers.isEmpty()) {
        CurrentContainer = Containers.first();
        selectCurrentSurface();
    }
    LayerFlags = 0;
}

void TfrmPaint::SetLayersOptions(bool drawBox, bool drawOuter) {
    DrawOuterOption = drawOuter ? 1 : 0;
    DrawBoxOption = drawBox ? 1 : 0;
    if (ImageMode == 2) {
        for (int i = 1; i < PaintView->LayersCount(); ++i) {
            PaintView->Layers(i)->VisibleBox = true;
            PaintView->Layers(i)->DrawOuter = drawOuter;
        }
    } else if (TIELayer* l = PaintView->CurrentLayer()) {
        l->DrawOuter = drawOuter;
    }
    PaintView->SetLayersDrawBox(drawBox);
}

void TfrmPaint::FreeCurrentAction() {
    TActionBasic* a = CurrentAction;
    CurrentAction = nullptr;
    if (a) TActionLink::Get()->Free(a);
}

void TfrmPaint::SyncEngineSelection(bool force) {
    if (force) m_handedMask = nullptr;
    // Whether anything is selected takes a pass over the whole mask: it is kept until the
    // view reports a change of the selection (every edit of the mask does) or the mask is
    // another memory or size. (The view makes its selection on first use: with nothing
    // selected there is nothing to look at until it reports one.)
    SelectionSeen& seen = m_selectionSeen;
    if (seen.known && seen.selected) {
        const TIEBitmap* m = PaintView->SelectionMask();
        if (m->Bits() != seen.bits || m->Width() != seen.width || m->Height() != seen.height) seen.known = false;
    }
    if (!seen.known) {
        seen.selected = PaintView->Selected();
        const TIEBitmap* m = seen.selected ? PaintView->SelectionMask() : nullptr;
        seen.bits = m ? m->Bits() : nullptr;
        seen.width = m ? m->Width() : 0;
        seen.height = m ? m->Height() : 0;
        seen.known = true;
        m_layerMaskMade.valid = false;
    }
    TIEBitmap* mask = seen.selected ? PaintView->SelectionMask() : nullptr;
    const TIELayer* layer = PaintView->CurrentLayer();
    const bool usable = mask && !mask->IsEmpty() && CurrentContainer && CurrentContainer->Image && layer;
    if (!usable) {
        if (m_handedMask || force) kreDeleteSelection();
        m_handedMask = nullptr;
        m_handedWidth = m_handedHeight = -1;
        return;
    }
    // The selection lies in layer 0's pixels; a layer of another size or place gets its
    // own copy, moved into the layer (the engine reads a mask of the layer's size).
    TIEBitmap* handed = mask;
    const int w = CurrentContainer->Width, h = CurrentContainer->Height;
    if (mask->Width() != w || mask->Height() != h || layer->PosX != 0 || layer->PosY != 0) {
        LayerMaskMade& made = m_layerMaskMade;
        const bool same = made.valid && made.bits == mask->Bits() && made.posX == layer->PosX &&
                          made.posY == layer->PosY && made.width == w && made.height == h &&
                          m_layerMask.Width() == w && m_layerMask.Height() == h;
        if (!same) {
            made.valid = false;
            if (!m_layerMask.Allocate(w, h, ie8g)) {
                kreDeleteSelection();
                m_handedMask = nullptr;
                return;
            }
            m_layerMask.Fill(0);
            const TRect r = TRect(layer->PosX, layer->PosY, layer->PosX + w, layer->PosY + h)
                                .Intersected(TRect(0, 0, mask->Width(), mask->Height()));
            for (int y = r.Top; y < r.Bottom; ++y)
                std::memcpy(m_layerMask.ScanLine(y - layer->PosY) + (r.Left - layer->PosX), mask->ScanLine(y) + r.Left,
                            size_t(r.Width()));
            made = LayerMaskMade{true, mask->Bits(), layer->PosX, layer->PosY, w, h};
        }
        handed = &m_layerMask;
    }
    if (m_handedMask == handed->Bits() && m_handedWidth == w && m_handedHeight == h) return;
    kreSetSelection(handed->Bits(), 1);
    m_handedMask = handed->Bits();
    m_handedWidth = w;
    m_handedHeight = h;
}

// ---- event sets -----------------------------------------------------------------

void TfrmPaint::SetStandardEvents() {
    PaintView->OnMouseDown = [this](TImageEnView* v, TIEMouseButton b, TShiftState s, int x, int y) { StandardMouseDown(v, b, s, x, y); };
    PaintView->OnMouseMove = [this](TImageEnView* v, TShiftState s, int x, int y) { StandardMouseMove(v, s, x, y); };
    PaintView->OnMouseUp = [this](TImageEnView* v, TIEMouseButton b, TShiftState s, int x, int y) { StandardMouseUp(v, b, s, x, y); };
    PaintView->OnDblClick = nullptr;
}

void TfrmPaint::SetSpecialEvents() {
    SetStandardEvents();
    PaintView->OnMouseMove = [this](TImageEnView* v, TShiftState s, int x, int y) { SpecMouseMove(v, s, x, y); };
    PaintView->OnDblClick = [this](TImageEnView* v) { SpecMouseDblClick(v); };
}

void TfrmPaint::SetPanEvents() {
    SetStandardEvents();
    PaintView->OnMouseMove = [this](TImageEnView* v, TShiftState s, int x, int y) { PanMouseMove(v, s, x, y); };
}

void TfrmPaint::SetPickerEvents() {
    PaintView->OnMouseDown = nullptr;
    PaintView->OnMouseMove = [this](TImageEnView* v, TShiftState s, int x, int y) { StandardMouseMove(v, s, x, y); };
    PaintView->OnMouseUp = [this](TImageEnView* v, TIEMouseButton b, TShiftState s, int x, int y) { PickerMouseUp(v, b, s, x, y); };
    PaintView->OnDblClick = nullptr;
}

void TfrmPaint::KillAllEvents() {
    PaintView->OnMouseDown = nullptr;
    PaintView->OnMouseMove = nullptr;
    PaintView->OnMouseUp = nullptr;
    PaintView->OnDblClick = nullptr;
}

// ---- mouse ------------------------------------------------------------------------

TPoint TfrmPaint::layerPoint(int x, int y) {
    if (const TIELayer* l = PaintView->CurrentLayer()) return TPoint(l->ConvXScr2Bmp(x), l->ConvYScr2Bmp(y));
    return TPoint(PaintView->XScr2Bmp(x), PaintView->YScr2Bmp(y));
}

bool TfrmPaint::drawingModeOn() const {
    return CurrentAction && TActionLink::Get()->DrawingMode(CurrentAction);
}

void TfrmPaint::displayPaintData(int code) {
    PaintData.X = BitmapPoint.X;
    PaintData.Y = BitmapPoint.Y;
    PaintData.PressX = PressBitmapPoint.X;
    PaintData.PressY = PressBitmapPoint.Y;
    PaintData.ScreenX = ScreenPoint.X;
    PaintData.ScreenY = ScreenPoint.Y;
    PaintData.ButtonDown = ButtonDown;
    // The status shows moves at most once a frame: a move within a frame of the last one
    // shown waits for the frame, which shows the newest; a press or a release shows at once.
    const bool status = code == BUS_MOUSE_MOVE_DATA || code == BUS_MOUSE_DOWN_DATA || code == BUS_MOUSE_UP_DATA;
    if (code == BUS_MOUSE_MOVE_DATA) {
        // The frame's showing already waits, and takes the newest move then: no need to ask
        // the clock at every move in between.
        if (m_moveDataTimer && m_moveDataTimer->isActive()) return;
        constexpr qint64 frameMs = 16;
        const qint64 since = m_moveDataShown.isValid() ? m_moveDataShown.elapsed() : frameMs;
        if (since < frameMs) {
            if (!m_moveDataTimer) {
                m_moveDataTimer = new QTimer(this);
                m_moveDataTimer->setSingleShot(true);
                m_moveDataTimer->setTimerType(Qt::PreciseTimer);
                connect(m_moveDataTimer, &QTimer::timeout, this, [this] {
                    m_moveDataShown.invalidate();   // the frame has come
                    displayPaintData(BUS_MOUSE_MOVE_DATA);
                });
            }
            m_moveDataTimer->start(int(frameMs - since));
            return;
        }
    }
    if (status) {
        if (m_moveDataTimer) m_moveDataTimer->stop();
        m_moveDataShown.start();
    }
    const TColor c = PaintView->CanvasPixel(ScreenPoint.X, ScreenPoint.Y);
    PaintData.Color = c == clNone ? clWhite : c;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, code, &PaintData);
}

void TfrmPaint::StandardMouseDown(TImageEnView*, TIEMouseButton button, TShiftState shift, int x, int y) {
    if (button != mbLeft) return;
    if (LayerFlags >= 2) {
        auto* keeper = static_cast<TDataKeeper*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_DATA_KEEPER, nullptr));
        if (keeper) {
            keeper->HintPoint = TPoint(mapToGlobal(PaintView->mapTo(this, QPoint(x, y))));
            keeper->HintControl = nullptr;
            keeper->HintTitle = QStringLiteral("Warning");
            keeper->HintText =
                QStringLiteral("One of the layers has been rotated. You must fix layers befor applying any shape.");
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SHOW_BALLOON, nullptr);
        }
        return;
    }
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CLICKED, this);
    ButtonDown = 1;
    ScreenPoint = PressScreenPoint = TPoint(x, y);
    BitmapPoint = PressBitmapPoint = TPoint(PaintView->XScr2Bmp(x), PaintView->YScr2Bmp(y));
    LayerPoint = layerPoint(x, y);
    displayPaintData(BUS_MOUSE_DOWN_DATA);
    m_pressContainer = CurrentAction ? TActionLink::Get()->Container(CurrentAction) : nullptr;
    m_pressGroup = m_pressContainer ? m_pressContainer->UndoGroup : 0;
    m_pressUndoIndex = m_pressContainer ? m_pressContainer->UndoIndex : 0;
    m_pressUndoCount = m_pressContainer ? m_pressContainer->UndoCount() : 0;
    m_pressNewest = m_pressContainer && m_pressUndoIndex >= 0 ? m_pressContainer->UndoRecord(m_pressUndoIndex) : nullptr;
    m_pressNewestGroup = m_pressNewest ? m_pressNewest->Group : 0;
    if (drawingModeOn()) TActionLink::Get()->MouseDown(CurrentAction, shift, LayerPoint.X, LayerPoint.Y);
}

void TfrmPaint::StandardMouseMove(TImageEnView*, TShiftState shift, int x, int y) {
    if (!PaintView->hasFocus()) PaintView->setFocus();
    ScreenPoint = TPoint(x, y);
    BitmapPoint = TPoint(PaintView->XScr2Bmp(x), PaintView->YScr2Bmp(y));
    displayPaintData(BUS_MOUSE_MOVE_DATA);
    const TPoint p = layerPoint(x, y);
    if (drawingModeOn() && (ButtonDown || TActionLink::Get()->HoverMoves(CurrentAction)))
        if (TActionLink::Get()->MouseMove(CurrentAction, shift, p.X, p.Y)) PaintView->Update();
}

void TfrmPaint::SpecMouseMove(TImageEnView*, TShiftState shift, int x, int y) {
    if (!PaintView->hasFocus()) PaintView->setFocus();
    ScreenPoint = TPoint(x, y);
    BitmapPoint = TPoint(PaintView->XScr2Bmp(x), PaintView->YScr2Bmp(y));
    displayPaintData(BUS_MOUSE_MOVE_DATA);
    const TPoint p = layerPoint(x, y);
    if (drawingModeOn())
        if (TActionLink::Get()->MouseMove(CurrentAction, shift, p.X, p.Y)) PaintView->Update();
}

void TfrmPaint::StandardMouseUp(TImageEnView*, TIEMouseButton button, TShiftState shift, int x, int y) {
    if (button != mbLeft || !ButtonDown) return;
    ButtonDown = 0;
    ScreenPoint = TPoint(x, y);
    BitmapPoint = TPoint(PaintView->XScr2Bmp(x), PaintView->YScr2Bmp(y));
    const TPoint p = layerPoint(x, y);
    if (drawingModeOn()) TActionLink::Get()->MouseUp(CurrentAction, shift, p.X, p.Y);
    // A stroke that changed no pixel leaves no step behind.
    bool dropped = false;
    // Only a step the press made: one it opened and dropped already leaves an older step newest.
    if (m_pressContainer && Containers.contains(m_pressContainer) && m_pressContainer->UndoGroup != m_pressGroup &&
        m_pressContainer->UndoIndex >= 0 && m_pressContainer->UndoRecord(m_pressContainer->UndoIndex)->Group > m_pressGroup)
        dropped = m_pressContainer->DropUnchangedStep();
    TImageContainer* pressed = m_pressContainer;
    m_pressContainer = nullptr;
    displayPaintData(BUS_MOUSE_UP_DATA);
    // The layer lists need to look again only where the press's undo step lies.
    TPressChange change;
    const bool known = pressChange(pressed, dropped, change);
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, known ? &change : nullptr);
}

bool TfrmPaint::pressChange(TImageContainer* c, bool stepDropped, TPressChange& change) const {
    if (!c || !Containers.contains(c) || c->UndoGroup == m_pressGroup || !c->Bitmap) return false;
    const int newest = c->UndoIndex;
    if (newest != c->UndoCount() - 1) return false;
    // Whether record r (null: none) is the one that was newest at the press.
    const auto newestAtPress = [this](const structUndoData* r) {
        return r == m_pressNewest && (r || m_pressUndoIndex < 0) && (!r || r->Group == m_pressNewestGroup);
    };
    TRect box;
    const structUndoData* newestRecord = newest >= 0 ? c->UndoRecord(newest) : nullptr;
    if (stepDropped || newestAtPress(newestRecord)) {
        // The step held every pixel the press changed, and each was as before (or the step
        // dropped itself so): nothing changed, if the step was all the press made (the
        // newest record is again the one that was newest at the press).
        if (!newestAtPress(newestRecord)) return false;
    } else {
        if (newest < 0) return false;
        // The records of the newest step, which must be all the press made: the record before
        // them is the one that was newest at the press.
        const structUndoData* last = c->UndoRecord(newest);
        if (!last) return false;
        int first = newest;
        while (first > 0 && c->UndoRecord(first - 1) && c->UndoRecord(first - 1)->Group == last->Group) --first;
        if (!newestAtPress(first > 0 ? c->UndoRecord(first - 1) : nullptr)) return false;
        for (int i = first; i <= newest; ++i) {
            const structUndoData* r = c->UndoRecord(i);
            if (!r || r->SizeChanged) return false;
            const TRect region(r->Region.Left, r->Region.Top, r->Region.Right, r->Region.Bottom);
            if (region.IsEmpty()) continue;
            box = box.IsEmpty() ? region : box.United(region);
        }
        box = box.Intersected(TRect(0, 0, c->Bitmap->Width(), c->Bitmap->Height()));
    }
    change.Container = c;
    change.UndoIndexBefore = m_pressUndoIndex;
    change.UndoCountBefore = m_pressUndoCount;
    change.UndoGroupBefore = m_pressGroup;
    change.Region = box;
    return true;
}

void TfrmPaint::SpecMouseDblClick(TImageEnView*) {
    if (drawingModeOn()) TActionLink::Get()->MouseDblClick(CurrentAction, PaintView);
}

void TfrmPaint::PanMouseMove(TImageEnView*, TShiftState, int x, int y) {
    if (!PaintView->hasFocus()) PaintView->setFocus();
    ScreenPoint = TPoint(x, y);
    BitmapPoint = TPoint(PaintView->XScr2Bmp(x), PaintView->YScr2Bmp(y));
    displayPaintData(BUS_MOUSE_MOVE_DATA);
    const TPoint p = layerPoint(x, y);
    if (!ButtonDown) return;
    TImageContainer* sc = CurrentContainer;
    if (sc && sc->StencilImage && sc->StencilActive) {
        // The current layer's stencil follows the pointer by the step since the last drag
        // point; its overlay moves with it and gives the engine the new place.
        const int dx = p.X - LayerPoint.X;
        const int dy = p.Y - LayerPoint.Y;
        const int handle = sc->StencilAssistor ? TActionLink::Get()->StencilHandle(sc->StencilAssistor) : ievNoObject;
        if (handle != ievNoObject && PaintView->ObjectExists(handle)) {
            PaintView->MoveObj(handle, dx, dy);
            sc->StencilX = PaintView->ObjLeft(handle);
            sc->StencilY = PaintView->ObjTop(handle);
        } else {
            sc->StencilX += dx;
            sc->StencilY += dy;
        }
        kreSelectSurfaceById(sc->SurfaceId);
        kreSetStencilPositionStatus(sc->StencilX, sc->StencilY, sc->StencilActive);
        LayerPoint = p;
        PaintView->Update();
        return;
    }
    const double zoom = PaintView->ZoomX();
    const int nx = int(PaintView->ViewX() + (PressBitmapPoint.X - BitmapPoint.X) * zoom / 100.0);
    const int ny = int(PaintView->ViewY() + (PressBitmapPoint.Y - BitmapPoint.Y) * zoom / 100.0);
    PaintView->SetViewXY(nx, ny);
}

void TfrmPaint::PickerMouseUp(TImageEnView*, TIEMouseButton button, TShiftState shift, int x, int y) {
    TColor c = PaintView->CanvasPixel(x, y);
    if (c == clNone) return;   // outside the image there is no colour to pick
    if (shift.Contains(TShiftFlag::ssCtrl)) {
        sigbus::Emit(BUS_SIGNAL_GLOBAL, button == mbLeft ? BUS_SET_PRIMARY_COLOR : BUS_SET_SECONDARY_COLOR, &c);
    } else if (button == mbLeft) {
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SET_PALETTE_ENTRY_COLOR, &c);
    } else if (PopupMenu) {
        PopupMenu->setProperty("Tag", int(c));
        PopupMenu->popup(PaintView->mapToGlobal(QPoint(x, y)));
    }
}

// ---- view events ------------------------------------------------------------------

void TfrmPaint::imageModified(void*) {
    PaintView->Update();
}

void TfrmPaint::PaintViewLayerNotify(TImageEnView*, int layer, TIELayerEvent event) {
    TIELayer* l = PaintView->Layers(layer);
    switch (event) {
    case ielRotated:
        if (int* w = flagWordOf(l); w && layer != 0) {
            *w |= 2;
            LayerFlags |= 2;
        }
        recordGeometryStep(layer);
        break;
    case ielResized:
        if (int* w = flagWordOf(l); w && layer != 0) {
            *w |= 1;
            LayerFlags |= 1;
        }
        recordGeometryStep(layer);
        break;
    case ielMoved:
        recordGeometryStep(layer);
        break;
    case ielSelected:
        if (TImageContainer* c = GetContainer(layer)) {
            CurrentContainer = c;
            selectCurrentSurface();
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
            // A layer chosen on its own (a command or a step brought back rebinds at its end).
            if (!m_restoring && m_stepDepth == 0) rebindAction(CurrentAction != nullptr);
        }
        break;
    default:
        break;
    }
    if (DecompositionForm)
        for (int i = 0; i < PaintView->LayersCount(); ++i) PaintView->Layers(i)->Visible = (i == layer);
}

void TfrmPaint::PaintViewSelectionChange(TImageEnView*) {
    // The engine reads the selection from the mask's memory; hand it over again only
    // when it fits the current layer (a new hand-over also follows a reallocated mask).
    m_handedMask = nullptr;
    m_selectionSeen.known = false;
    SyncEngineSelection();
}

void TfrmPaint::PaintViewKeyDown(TImageEnView*, int& key, TShiftState shift) {
    if (!noModifier(shift)) return;
    switch (key) {
    case Qt::Key_A:
    case Qt::Key_Q:
    case Qt::Key_S:
    case Qt::Key_W:
        if (BrushKeyHeld == 0) {
            char k = char(key);
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_START_BRUSH_THREAD, &k);
            BrushKeyHeld = 1;
        }
        break;
    case Qt::Key_P:
        if (PreviewKeyHeld == 0) {
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PREVIEW_ON, this);
            PreviewKeyHeld = 1;
        }
        break;
    default:
        break;
    }
}

void TfrmPaint::PaintViewKeysLetGo() {
    if (BrushKeyHeld) {
        char k = 0;
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_STOP_BRUSH_THREAD, &k);
        BrushKeyHeld = 0;
    }
    if (PreviewKeyHeld) {
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PREVIEW_OFF, this);
        PreviewKeyHeld = 0;
    }
}

void TfrmPaint::PaintViewKeyUp(TImageEnView*, int& key, TShiftState shift) {
    if (!noModifier(shift)) return;
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        int n = key - Qt::Key_1;
        if (ButtonDown) {
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_UPDATE, &n);
            emitKeystroke(key);
        } else {
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &n);
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CLICKED, this);
        }
        return;
    }
    switch (key) {
    case Qt::Key_A:
    case Qt::Key_Q:
    case Qt::Key_S:
    case Qt::Key_W: {
        char k = char(key);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_STOP_BRUSH_THREAD, &k);
        BrushKeyHeld = 0;
        break;
    }
    case Qt::Key_P:
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PREVIEW_OFF, this);
        PreviewKeyHeld = 0;
        break;
    case Qt::Key_B:
    case Qt::Key_E:
    case Qt::Key_R:
    case Qt::Key_T:
        if (CurrentAction && ButtonDown && TActionLink::Get()->ClassName(CurrentAction) == QLatin1String("TActionOrna"))
            emitKeystroke(key);
        break;
    case Qt::Key_C:
        PaintData.CloneContainer = CurrentContainer;
        PaintData.CloneFromSlave = 0;
        displayPaintData(BUS_CLONE_SOURCE_PICKED);
        break;
    case Qt::Key_F:
        displayPaintData(BUS_TOGGLE_STICKY_FORMS);
        break;
    case Qt::Key_X:
    case Qt::Key_Y: {
        if (ButtonDown) {
            auto* keeper = static_cast<TDataKeeper*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_DATA_KEEPER, nullptr));
            int n = -1;
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_BRUSH_SLOT_INDEX, &n);
            TColor c = clNone;
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_PALETTE_COLOR, &c);
            if (keeper && n >= 0 && n < TDataKeeper::BrushSlotCount && c != clNone && keeper->BrushSlots[n] &&
                keeper->BrushSlots[n]->BrushCommon) {
                keeper->BrushSlots[n]->BrushCommon->PrimaryColor = c;
                kreUpdateBrush();
            }
        }
        sigbus::Emit(BUS_SIGNAL_GLOBAL, key == Qt::Key_X ? BUS_NEXT_PALETTE_ENTRY : BUS_PREV_PALETTE_ENTRY, nullptr);
        emitKeystroke(key);
        break;
    }
    default:
        break;
    }
}

// ---- image modes ------------------------------------------------------------------

std::function<QWidget*(TfrmPaint*, TImageContainer*)> TfrmPaint::MakeDecompositionForm;

void TfrmPaint::SetImageMode(int mode) {
    if (mode == ImageMode) return;
    setUpdatesEnabled(false);
    // The side forms and the layers they may free must not leave an action behind.
    if (CurrentAction && TActionLink::Get()->Container(CurrentAction) != BackgroundContainer) FreeCurrentAction();
    if (PaintView->LayersCount() > 0) PaintView->SetLayersCurrent(0);
    if (SlaveForm) {
        delete SlaveForm;
        SlaveForm = nullptr;
        imageSplitter->hide();
        if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
            grid->setColumnStretch(0, 0);
            grid->setColumnStretch(3, 0);
        }
    }
    if (DecompositionForm) {
        delete DecompositionForm;
        DecompositionForm = nullptr;
    }
    if (mode == 2) {
        DeleteLayers(true);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        if (MakeDecompositionForm) {
            DecompositionForm = MakeDecompositionForm(this, BackgroundContainer);
            // Docked at the page's right edge.
            if (auto* grid = qobject_cast<QGridLayout*>(layout()); grid && DecompositionForm)
                grid->addWidget(DecompositionForm, 0, 4, 2, 1);
            if (DecompositionForm) DecompositionForm->show();
        }
    } else if (mode == 1 && CreateSlaveForm) {
        SlaveForm = CreateSlaveForm(this, BackgroundContainer,
                                    [this](structPaintData*& d, TActionBasic*& a, TImageContainer*& l) {
                                        getMasterData(d, a, l);
                                    });
        if (SlaveForm) {
            // The page's right part (half at first), with the splitter between view and window.
            auto* grid = qobject_cast<QGridLayout*>(layout());
            SlaveForm->setParent(this);
            // Its width is the share alone, whatever the window's own wish.
            SlaveForm->setSizePolicy(QSizePolicy::Ignored, SlaveForm->sizePolicy().verticalPolicy());
            SlaveForm->setMinimumWidth(std::min(kLeastSlavePart, width() / 2));
            SlaveForm->resize(int(width() * SlaveShare), SlaveForm->height());
            if (grid) grid->addWidget(SlaveForm, 0, 3, 2, 1);
            applySlaveShare();
            SlaveForm->show();
            imageSplitter->show();
        }
    }
    ImageMode = mode;
    setUpdatesEnabled(true);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_MODE_CHANGED, nullptr);
}

std::function<QWidget*(TfrmPaint*, TImageContainer*, TfrmPaint::TGetMasterData)> TfrmPaint::CreateSlaveForm;

void TfrmPaint::applySlaveShare() {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid || !SlaveForm) return;
    const int slave = std::clamp(int(std::lround(SlaveShare * 1000)), 1, 999);
    grid->setColumnStretch(0, 1000 - slave);
    grid->setColumnStretch(3, slave);
}

void TfrmPaint::getMasterData(structPaintData*& paintData, TActionBasic*& action, TImageContainer*& layer) {
    paintData = &PaintData;
    action = CurrentAction;
    layer = CurrentContainer;
}

// ---- form events ------------------------------------------------------------------

void TfrmPaint::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TfrmPaint::FormShow() {
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_WAND_SETTINGS, this);
    // A new image larger than the page first shows whole; once laid out.
    if (m_fitPending) QTimer::singleShot(0, this, [this] { fitOnce(); });
}

void TfrmPaint::fitOnce() {
    if (!m_fitPending || !PaintView->isVisible() || PaintView->viewport()->width() < 16 ||
        PaintView->viewport()->height() < 16)
        return;
    m_fitPending = false;
    PaintView->Fit(false);
}

void TfrmPaint::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_fitPending && isVisible()) fitOnce();
}

// ---- the page's layer history -------------------------------------------------------

bool TfrmPaint::LayerEntry::operator==(const LayerEntry& o) const {
    return layer == o.layer && container == o.container && posX == o.posX && posY == o.posY && width == o.width &&
           height == o.height && transparency == o.transparency && opacity == o.opacity &&
           operation == o.operation && visible == o.visible && rotate == o.rotate && name == o.name &&
           flags == o.flags;
}

void TfrmPaint::watchContainer(TImageContainer* container) {
    if (!container) return;
    // A new pixel step outside a layer command ends the layer steps that were undone; any
    // new pixel step may take the page's undo past its budget.
    container->OnUndoRecorded = [this] {
        if (m_restoring) return;
        if (m_stepDepth == 0) dropRedoSteps();
        keepUndoBudget();
    };
}

void TfrmPaint::keepUndoBudget() {
    std::vector<TImageContainer*> all;
    for (TImageContainer* c : Containers)
        if (c) all.push_back(c);
    for (const KeptLayer& kl : m_kept)
        if (kl.container) all.push_back(kl.container);
    const structGeneralOptions* options = BackgroundContainer ? BackgroundContainer->GeneralOptions : nullptr;
    const std::size_t budget = TImageContainer::UndoBudgetBytes(options);
    std::size_t bytes = 0;
    for (const TImageContainer* c : all) bytes += c->UndoBytes();
    // The oldest step of the page goes first, whichever layer it is on; but while some layer
    // holds more than its newest few steps, the oldest of such layers' steps go before any of
    // another layer's few, so that painting on one layer does not empty the others' history.
    const auto oldestOf = [&all](bool beyondTheFew) {
        TImageContainer* oldest = nullptr;
        std::uint64_t oldestStamp = 0;
        for (TImageContainer* c : all) {
            if (beyondTheFew && c->UndoGroupCount() <= UndoStepsEachLayerKeepsFirst) continue;
            const std::uint64_t stamp = c->OldestUndoStamp();
            if (stamp != 0 && (!oldest || stamp < oldestStamp)) oldest = c, oldestStamp = stamp;
        }
        return std::make_pair(oldest, oldestStamp);
    };
    while (bytes > budget) {
        std::pair<TImageContainer*, std::uint64_t> pick = oldestOf(true);
        if (!pick.first) pick = oldestOf(false);
        TImageContainer* oldest = pick.first;
        const std::uint64_t oldestStamp = pick.second;
        if (!oldest) break;
        const bool stoodOnIt = oldest->UndoIndex >= 0;
        bytes -= std::min(bytes, oldest->DropOldestUndoGroup());
        if (stoodOnIt) keepDroppedChange(oldest, oldestStamp);
    }
}

void TfrmPaint::keepDroppedChange(const TImageContainer* c, std::uint64_t stamp) {
    const qsizetype i = Containers.indexOf(const_cast<TImageContainer*>(c));
    const bool listed = !m_savedState.empty() && i >= 0 && m_savedState.size() == std::size_t(Containers.size()) + 1;
    const std::uint64_t saved = listed ? m_savedState[std::size_t(i) + 1] : 0;
    if (listed && saved == stamp) {
        // Saved standing on that step: the layer's first state is now the saved one.
        m_savedState[std::size_t(i) + 1] = 0;
        return;
    }
    // Saved (or opened, or made) before the change, or in a way not told here: taking the
    // layer's remaining steps back no longer reaches the state it was saved in, so the page
    // differs from any state it was saved in until it is saved again. Saved on a later
    // step, the page is still at its saved state there.
    if (!listed || saved < stamp) m_savedState.assign(1, ~std::uint64_t(0));
}

TfrmPaint::LayerState TfrmPaint::captureLayers() const {
    LayerState s;
    s.current = PaintView->LayersCurrent();
    for (int i = 0; i < PaintView->LayersCount(); ++i) {
        const TIELayer* l = PaintView->Layers(i);
        LayerEntry e;
        e.layer = const_cast<TIELayer*>(l);
        e.container = GetContainer(i);
        e.posX = l->PosX;
        e.posY = l->PosY;
        const bool ownSize = !l->Bitmap() || (l->Width() == l->Bitmap()->Width() && l->Height() == l->Bitmap()->Height());
        e.width = ownSize ? -1 : l->Width();
        e.height = ownSize ? -1 : l->Height();
        e.transparency = l->Transparency;
        e.opacity = l->Opacity;
        e.operation = int(l->Operation);
        e.visible = l->Visible;
        e.rotate = l->Rotate;
        e.name = l->Name;
        if (const int* w = flagWordOf(l); w && i > 0) e.flags = *w;
        s.entries.push_back(e);
    }
    return s;
}

void TfrmPaint::BeginLayerStep() {
    if (m_restoring) return;
    if (m_stepDepth++ > 0) return;
    m_open = LayerStep{};
    m_open.before = captureLayers();
    m_openHadAction = CurrentAction != nullptr;
}

void TfrmPaint::rebindAction(bool hadAction) {
    // As a press on the page would: the action panels and the shape popup work through the
    // action, on the layer it is bound to, so it must be there and on the current layer now.
    if (!hadAction || ButtonDown) return;
    if (!CurrentAction || TActionLink::Get()->Container(CurrentAction) != CurrentContainer)
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_RECREATE_ACTION, this);
}

void TfrmPaint::keepFixInSteps(int layer) {
    const TIELayer* l = PaintView->Layers(layer);
    if (!l || layer <= 0) return;
    const LayerEntry* settled = nullptr;
    for (const LayerEntry& e : m_settled.entries)
        if (e.layer == l) settled = &e;
    if (!settled) return;
    const int dx = l->PosX - settled->posX, dy = l->PosY - settled->posY;
    const LayerEntry now = captureLayers().entries[size_t(layer)];
    auto fix = [&](LayerState& state) {
        for (LayerEntry& e : state.entries) {
            if (e.layer != l) continue;
            e.posX += dx;
            e.posY += dy;
            e.width = now.width;
            e.height = now.height;
            e.rotate = now.rotate;
            e.flags = now.flags;
        }
    };
    // Steps that only turned or sized the layer have nothing left to do.
    for (size_t i = m_steps.size(); i-- > 0;) {
        LayerStep& st = m_steps[i];
        fix(st.before);
        fix(st.after);
        if (st.before.entries != st.after.entries || !st.pixels.empty()) continue;
        m_steps.erase(m_steps.begin() + std::ptrdiff_t(i));
        if (int(i) <= m_stepIndex) --m_stepIndex;
    }
}

void TfrmPaint::AddPixelStepToLayerStep(TImageContainer* container) {
    if (m_stepDepth <= 0 || !container || container->UndoStamp() == 0) return;
    m_open.pixels.push_back({container, container->UndoStamp()});
}

void TfrmPaint::settle() { m_settled = captureLayers(); }

void TfrmPaint::recordGeometryStep(int layer) {
    if (m_restoring || m_stepDepth > 0 || layer <= 0) return;
    LayerState now = captureLayers();
    LayerState before = now;
    bool found = false;
    for (const LayerEntry& e : m_settled.entries) {
        if (layer >= int(before.entries.size()) || e.layer != before.entries[size_t(layer)].layer) continue;
        LayerEntry& b = before.entries[size_t(layer)];
        b.posX = e.posX;
        b.posY = e.posY;
        b.width = e.width;
        b.height = e.height;
        b.rotate = e.rotate;
        b.flags = e.flags;
        found = true;
    }
    if (!found) {
        settle();
        return;
    }
    m_stepDepth = 1;
    m_open = LayerStep{};
    m_open.before = before;
    m_openHadAction = false;
    EndLayerStep();
    // The layer lists show the new place and size.
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
}

bool TfrmPaint::EndLayerStep(int key) {
    if (m_restoring || m_stepDepth <= 0) return false;
    if (--m_stepDepth > 0) return false;
    m_open.after = captureLayers();
    m_open.key = key;
    settle();
    const bool paired = PaintView->LayersCount() == Containers.size() &&
                        int(m_open.before.entries.size()) >= 1;
    bool changed = m_open.before.entries != m_open.after.entries || !m_open.pixels.empty();
    // Once the step is in the history (or dropped).
    struct ActionBack {
        TfrmPaint* page;
        bool had;
        ~ActionBack() { page->rebindAction(had); }
    } actionBack{this, m_openHadAction};
    if (!paired) {
        // Someone changed the layers without the page: no step can be trusted any more.
        ClearLayerHistory();
        return false;
    }
    if (!changed) {
        m_open = LayerStep{};
        freeUnreachableKept();
        return false;
    }
    if (key != 0 && m_stepIndex >= 0 && m_stepIndex == int(m_steps.size()) - 1) {
        LayerStep& last = m_steps.back();
        bool join = last.key == key && last.pixels.empty() && last.after.current == m_open.before.current &&
                    last.after.entries.size() == m_open.after.entries.size();
        for (size_t i = 0; join && i < last.after.entries.size(); ++i)
            join = last.after.entries[i].layer == m_open.after.entries[i].layer;
        for (TImageContainer* c : Containers)
            if (join && c && c->UndoStamp() > last.stamp) join = false;
        if (join) {
            last.after = m_open.after;
            m_open = LayerStep{};
            return true;
        }
    }
    // The undone steps go; the layers only they kept are freed once this step is in (it may
    // keep some of them: a layer it took away that no older step names).
    eraseRedoSteps();
    // One line of history: what the layers could still redo is gone as well, on the layers
    // the command took away too. Undo brings those back, and a step dropped before the
    // command must not come back with them.
    for (TImageContainer* c : Containers)
        if (c) c->DeleteUndoData(c->UndoIndex + 1);
    for (const LayerEntry& e : m_open.before.entries)
        if (e.container && !Containers.contains(e.container) && isKept(e.container))
            e.container->DeleteUndoData(e.container->UndoIndex + 1);
    m_open.stamp = TImageContainer::NextStamp();
    m_steps.push_back(std::move(m_open));
    m_open = LayerStep{};
    m_stepIndex = int(m_steps.size()) - 1;
    const int limit = std::max(1, LayerStepLimit);
    while (int(m_steps.size()) > limit) {
        m_steps.erase(m_steps.begin());
        --m_stepIndex;
    }
    freeUnreachableKept();
    return true;
}

bool TfrmPaint::eraseRedoSteps() {
    if (m_stepIndex + 1 >= int(m_steps.size())) return false;
    m_steps.erase(m_steps.begin() + (m_stepIndex + 1), m_steps.end());
    return true;
}

void TfrmPaint::dropRedoSteps() {
    if (eraseRedoSteps() && m_stepDepth == 0) freeUnreachableKept();
}

void TfrmPaint::freeUnreachableKept() {
    std::vector<const TIELayer*> reachable;
    auto collect = [&](const LayerState& s) {
        for (const LayerEntry& e : s.entries) reachable.push_back(e.layer);
    };
    for (const LayerStep& st : m_steps) {
        collect(st.before);
        collect(st.after);
    }
    if (m_stepDepth > 0) collect(m_open.before);
    for (size_t k = m_kept.size(); k-- > 0;) {
        if (std::find(reachable.begin(), reachable.end(), m_kept[k].layer.get()) != reachable.end()) continue;
        KeptLayer gone = std::move(m_kept[k]);
        m_kept.erase(m_kept.begin() + std::ptrdiff_t(k));
        if (gone.container) {
            if (CurrentAction && TActionLink::Get()->Container(CurrentAction) == gone.container) FreeCurrentAction();
            kreSelectSurfaceById(gone.container->SurfaceId);
            delete gone.container;
        }
        if (gone.layer) delete flagWordOf(gone.layer.get());
    }
    if (CurrentContainer) kreSelectSurfaceById(CurrentContainer->SurfaceId);
}

bool TfrmPaint::isKept(const TImageContainer* container) const {
    for (const KeptLayer& kl : m_kept)
        if (kl.container == container) return true;
    return false;
}

void TfrmPaint::ClearLayerHistory() {
    if (PaintView) settle();
    m_steps.clear();
    m_stepIndex = -1;
    m_open = LayerStep{};
    m_stepDepth = 0;
    freeUnreachableKept();
}

void TfrmPaint::applyLayers(const LayerState& state) {
    auto wanted = [&](const TIELayer* l) {
        for (const LayerEntry& e : state.entries)
            if (e.layer == l) return true;
        return false;
    };
    // Every layer of the state is either in the view or kept; else the history is broken.
    for (size_t k = 1; k < state.entries.size(); ++k) {
        const TIELayer* l = state.entries[k].layer;
        bool found = false;
        for (int i = 1; i < PaintView->LayersCount() && !found; ++i) found = PaintView->Layers(i) == l;
        for (const KeptLayer& kl : m_kept)
            if (kl.layer.get() == l) found = true;
        if (!found) {
            ClearLayerHistory();
            return;
        }
    }
    if (state.entries.empty() || PaintView->Layers(0) != state.entries[0].layer) {
        ClearLayerHistory();
        return;
    }
    for (int i = PaintView->LayersCount() - 1; i >= 1; --i) {
        if (wanted(PaintView->Layers(i))) continue;
        KeptLayer kl;
        kl.container = i < Containers.size() ? Containers.takeAt(i) : nullptr;
        if (CurrentAction && kl.container && TActionLink::Get()->Container(CurrentAction) == kl.container) FreeCurrentAction();
        kl.layer = PaintView->LayersTake(i);
        m_kept.push_back(std::move(kl));
    }
    for (int k = 1; k < int(state.entries.size()); ++k) {
        const LayerEntry& e = state.entries[size_t(k)];
        if (PaintView->Layers(k) == e.layer) continue;
        int at = -1;
        for (int i = k + 1; i < PaintView->LayersCount(); ++i)
            if (PaintView->Layers(i) == e.layer) at = i;
        if (at > 0) {
            PaintView->LayersMove(at, k);
            if (at < Containers.size()) Containers.move(at, k);
            continue;
        }
        for (size_t j = 0; j < m_kept.size(); ++j) {
            if (m_kept[j].layer.get() != e.layer) continue;
            PaintView->LayersPut(k, std::move(m_kept[j].layer));
            Containers.insert(k, m_kept[j].container);
            m_kept.erase(m_kept.begin() + std::ptrdiff_t(j));
            break;
        }
    }
    for (int k = 0; k < int(state.entries.size()) && k < PaintView->LayersCount(); ++k) {
        const LayerEntry& e = state.entries[size_t(k)];
        TIELayer* l = PaintView->Layers(k);
        l->PosX = e.posX;
        l->PosY = e.posY;
        l->SetWidth(e.width);
        l->SetHeight(e.height);
        l->Transparency = e.transparency;
        l->Opacity = e.opacity;
        l->Operation = TIERenderOperation(e.operation);
        l->Visible = e.visible;
        l->Rotate = e.rotate;
        l->Name = e.name;
        if (int* w = flagWordOf(l); w && k > 0) *w = e.flags;
        if (k > 0) {
            l->Cropped = true;
            l->VisibleBox = true;
            l->DrawOuter = DrawOuterOption != 0;
        }
    }
    gatherLayerFlags();
    const int current = std::clamp(state.current, 0, PaintView->LayersCount() - 1);
    CurrentContainer = GetContainer(current) ? GetContainer(current) : BackgroundContainer;
    PaintView->SetLayersCurrent(current);
    CurrentContainer = GetContainer(current) ? GetContainer(current) : BackgroundContainer;
    selectCurrentSurface();
    SyncEngineSelection(true);
    PaintView->Update();
    settle();
}

bool TfrmPaint::undoLayerStep() {
    if (m_stepIndex < 0 || m_stepIndex >= int(m_steps.size())) return false;
    // A copy: a broken history is cleared on the way.
    const LayerStep step = m_steps[size_t(m_stepIndex)];
    const bool hadAction = CurrentAction != nullptr;
    m_restoring = true;
    for (auto it = step.pixels.rbegin(); it != step.pixels.rend(); ++it)
        if (Containers.contains(it->container) && it->container->UndoStamp() == it->stamp) it->container->Undo();
    --m_stepIndex;
    applyLayers(step.before);
    m_restoring = false;
    rebindAction(hadAction);
    return true;
}

bool TfrmPaint::redoLayerStep() {
    if (m_stepIndex + 1 >= int(m_steps.size())) return false;
    const LayerStep step = m_steps[size_t(m_stepIndex + 1)];
    const bool hadAction = CurrentAction != nullptr;
    m_restoring = true;
    ++m_stepIndex;
    // The layers are put back before their pixels: the view shows them once both are.
    PaintView->LockUpdate();
    applyLayers(step.after);
    if (!m_steps.empty()) {
        for (const PixelStep& p : step.pixels) {
            if (!Containers.contains(p.container)) continue;
            // The layer's steps older than the command were all done when it was made: a
            // layer taken back further on its own comes forward to there first, so the
            // command's pixels go onto the layer they were taken from.
            while (p.container->RedoStamp() != 0 && p.container->RedoStamp() < p.stamp) {
                const int was = p.container->UndoIndex;
                p.container->Redo();
                if (p.container->UndoIndex == was) break;
            }
            if (p.container->RedoStamp() == p.stamp) p.container->Redo();
        }
        if (CurrentContainer) kreSelectSurfaceById(CurrentContainer->SurfaceId);
    }
    PaintView->UnLockUpdate();
    m_restoring = false;
    rebindAction(hadAction);
    return true;
}

std::vector<std::uint64_t> TfrmPaint::stepState() const {
    std::vector<std::uint64_t> state;
    state.reserve(std::size_t(Containers.size()) + 1);
    state.push_back(m_stepIndex >= 0 && m_stepIndex < int(m_steps.size()) ? m_steps[std::size_t(m_stepIndex)].stamp : 0);
    for (const TImageContainer* c : Containers) state.push_back(c ? c->UndoStamp() : 0);
    return state;
}

bool TfrmPaint::HasUnsavedChanges() const {
    if (BackgroundContainer && BackgroundContainer->NoFile) return true;
    const std::vector<std::uint64_t> state = stepState();
    if (m_savedState.empty()) return std::any_of(state.begin(), state.end(), [](std::uint64_t s) { return s != 0; });
    return state != m_savedState;
}

void TfrmPaint::MarkSaved() { m_savedState = stepState(); }

// No state of the page has this one: the page differs from what it was saved as until it is
// saved again, whatever is taken back or brought again.
void TfrmPaint::MarkSavedIncompletely() { m_savedState.assign(1, ~std::uint64_t(0)); }

bool TfrmPaint::NewestStepIsPartOfLayerCommand(const TImageContainer* container) const {
    const std::uint64_t pixel = container ? container->UndoStamp() : 0;
    if (pixel == 0) return false;
    for (int i = 0; i <= m_stepIndex && i < int(m_steps.size()); ++i)
        if (m_steps[size_t(i)].Holds(container, pixel)) return true;
    return false;
}

TImageContainer* TfrmPaint::newerStepOfLayerTakenAway(const LayerStep& step) const {
    TImageContainer* newest = nullptr;
    for (TImageContainer* c : Containers) {
        if (!c || step.before.Holds(c)) continue;
        const std::uint64_t stamp = c->UndoStamp();
        if (stamp > step.stamp && (!newest || stamp > newest->UndoStamp())) newest = c;
    }
    return newest;
}

void TfrmPaint::FinishPress() {
    if (ButtonDown && PaintView) StandardMouseUp(PaintView, mbLeft, {}, ScreenPoint.X, ScreenPoint.Y);
}

bool TfrmPaint::Undo() {
    FinishPress();
    TImageContainer* c = CurrentContainer;
    const std::uint64_t pixel = c ? c->UndoStamp() : 0;
    const LayerStep* step = m_stepIndex >= 0 && m_stepIndex < int(m_steps.size()) ? &m_steps[size_t(m_stepIndex)] : nullptr;
    // The layer command first when it is newer than the pixel step or holds it.
    const bool layerFirst = step && (step->stamp > pixel || (pixel != 0 && step->Holds(c, pixel)));
    // Before a command that takes a layer away goes, the newer steps on that layer go (the
    // newest of them is newer than the command, so newer than the current layer's step too).
    TImageContainer* hidden = layerFirst ? newerStepOfLayerTakenAway(*step) : nullptr;
    if (hidden) {
        hidden->Undo();
        if (hidden->OnImageModified) hidden->OnImageModified(nullptr);
        if (CurrentContainer) kreSelectSurfaceById(CurrentContainer->SurfaceId);
    } else if (layerFirst) {
        undoLayerStep();
    } else if (pixel != 0) {
        c->Undo();
        if (c->OnImageModified) c->OnImageModified(nullptr);
        kreSelectSurfaceById(CurrentContainer ? CurrentContainer->SurfaceId : c->SurfaceId);
    } else {
        return false;
    }
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
    return true;
}

bool TfrmPaint::Redo() {
    FinishPress();
    TImageContainer* c = CurrentContainer;
    const std::uint64_t pixel = c ? c->RedoStamp() : 0;
    const LayerStep* step = m_stepIndex + 1 < int(m_steps.size()) ? &m_steps[size_t(m_stepIndex + 1)] : nullptr;
    // The layer command first when it is older than the pixel step or holds it.
    const bool layerFirst = step && (pixel == 0 || step->stamp < pixel || step->Holds(c, pixel));
    if (layerFirst) {
        redoLayerStep();
    } else if (pixel != 0) {
        c->Redo();
        if (c->OnImageModified) c->OnImageModified(nullptr);
    } else {
        return false;
    }
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
    return true;
}

void TfrmPaint::LayerRemove(int index) {
    if (index <= 0 || index >= Containers.size() || index >= PaintView->LayersCount()) return;
    KeptLayer kl;
    kl.container = Containers.takeAt(index);
    if (CurrentAction && TActionLink::Get()->Container(CurrentAction) == kl.container) FreeCurrentAction();
    kl.layer = PaintView->LayersTake(index);
    m_kept.push_back(std::move(kl));
    gatherLayerFlags();
    followCurrentLayer();
    if (m_stepDepth == 0) freeUnreachableKept();
    PaintView->Update();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
}

void TfrmPaint::InsertContainer(int index, TImageContainer* container) {
    if (!container || index < 0 || index > Containers.size()) return;
    Containers.insert(index, container);
    container->OnImageModified = [this](void* sender) { imageModified(sender); };
    watchContainer(container);
    if (TIELayer* layer = PaintView->Layers(index); layer && index > 0) {
        layer->Cropped = true;
        layer->VisibleBox = true;
        layer->DrawOuter = DrawOuterOption != 0;
    }
}
