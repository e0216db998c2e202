#include "TfrmPaint.h"
#include "actions/TAssistorStencil.h"
#include "TDataKeeper.h"
#include "TImageContainer.h"
#include "actions/TActionBasic.h"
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
#include <cstdint>
#include <cstring>

namespace {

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

}  // namespace

TfrmPaint::TfrmPaint(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("frmPaint"));
    setWindowFlag(Qt::FramelessWindowHint);
    setFont(QFont(QStringLiteral("Tahoma"), font().pointSize()));

    PaintView = new TImageEnVect(this);
    PaintView->setObjectName(QStringLiteral("PaintView"));
    PaintView->SetBackground(clWhite);
    PaintView->MouseWheelZoom = true;
    PaintView->ObjAntialias = false;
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
    imageSplitter = new QFrame(this);
    imageSplitter->setObjectName(QStringLiteral("imageSplitter"));
    imageSplitter->setFixedWidth(5);
    imageSplitter->hide();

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

void TfrmPaint::NewLayer(TImageContainer* container) {
    if (!container) return;
    Containers.append(container);
    CurrentContainer = container;
    container->OnImageModified = [this](void* sender) { imageModified(sender); };
    TIELayer* layer = PaintView->CurrentLayer();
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
    Containers.append(container);
    CurrentContainer = Containers.last();
    container->OnImageModified = [this](void* sender) { imageModified(sender); };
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
    TImageContainer* doomed = Containers[index];
    // An action bound to the layer that goes away must not outlive it.
    if (CurrentAction && CurrentAction->Container == doomed) FreeCurrentAction();
    CurrentContainer = doomed;
    kreSelectSurfaceById(doomed->SurfaceId);
    Containers.removeAt(index);
    delete doomed;
    freeFlagWord(index);
    PaintView->LayersRemove(index);
    LayerFlags = 0;
    for (int i = 1; i < PaintView->LayersCount(); ++i)
        if (const int* w = flagWordOf(PaintView->Layers(i))) LayerFlags |= *w;
    const int current = PaintView->LayersCurrent();
    CurrentContainer = GetContainer(current) ? GetContainer(current) : BackgroundContainer;
    selectCurrentSurface();
    PaintView->Update();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
}

int TfrmPaint::LayerFixed(int index) {
    TImageContainer* c = GetContainer(index);
    if (!c) return -2;
    const int r = c->ReCreateQuillmoorImage(index);
    SyncEngineSelection();
    return r;
}

void TfrmPaint::DeleteLayers(bool keepFirst) {
    const int keep = keepFirst ? 1 : 0;
    // Every container that goes takes the action working on it along.
    if (CurrentAction && Containers.indexOf(CurrentAction->Container) >= keep) FreeCurrentAction();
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
    delete a;
}

void TfrmPaint::SyncEngineSelection(bool force) {
    if (force) m_handedMask = nullptr;
    TIEBitmap* mask = PaintView->Selected() ? PaintView->SelectionMask() : nullptr;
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
    return CurrentAction && CurrentAction->DrawParams && CurrentAction->DrawParams->DrawingMode != 0;
}

void TfrmPaint::displayPaintData(int code) {
    const TColor c = PaintView->CanvasPixel(ScreenPoint.X, ScreenPoint.Y);
    PaintData.Color = c == clNone ? clWhite : c;
    PaintData.X = BitmapPoint.X;
    PaintData.Y = BitmapPoint.Y;
    PaintData.PressX = PressBitmapPoint.X;
    PaintData.PressY = PressBitmapPoint.Y;
    PaintData.ScreenX = ScreenPoint.X;
    PaintData.ScreenY = ScreenPoint.Y;
    PaintData.ButtonDown = ButtonDown;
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
    if (drawingModeOn() && CurrentAction->OnMouseDown) CurrentAction->OnMouseDown(shift, LayerPoint.X, LayerPoint.Y);
}

void TfrmPaint::StandardMouseMove(TImageEnView*, TShiftState shift, int x, int y) {
    if (!PaintView->hasFocus()) PaintView->setFocus();
    ScreenPoint = TPoint(x, y);
    BitmapPoint = TPoint(PaintView->XScr2Bmp(x), PaintView->YScr2Bmp(y));
    displayPaintData(BUS_MOUSE_MOVE_DATA);
    const TPoint p = layerPoint(x, y);
    if (drawingModeOn() && (ButtonDown || CurrentAction->HoverMoves) && CurrentAction->OnMouseMove)
        if (CurrentAction->OnMouseMove(shift, p.X, p.Y)) PaintView->Update();
}

void TfrmPaint::SpecMouseMove(TImageEnView*, TShiftState shift, int x, int y) {
    if (!PaintView->hasFocus()) PaintView->setFocus();
    ScreenPoint = TPoint(x, y);
    BitmapPoint = TPoint(PaintView->XScr2Bmp(x), PaintView->YScr2Bmp(y));
    displayPaintData(BUS_MOUSE_MOVE_DATA);
    const TPoint p = layerPoint(x, y);
    if (drawingModeOn() && CurrentAction->OnMouseMove)
        if (CurrentAction->OnMouseMove(shift, p.X, p.Y)) PaintView->Update();
}

void TfrmPaint::StandardMouseUp(TImageEnView*, TIEMouseButton button, TShiftState shift, int x, int y) {
    if (button != mbLeft || !ButtonDown) return;
    ButtonDown = 0;
    ScreenPoint = TPoint(x, y);
    BitmapPoint = TPoint(PaintView->XScr2Bmp(x), PaintView->YScr2Bmp(y));
    const TPoint p = layerPoint(x, y);
    if (drawingModeOn() && CurrentAction->OnMouseUp) CurrentAction->OnMouseUp(shift, p.X, p.Y);
    displayPaintData(BUS_MOUSE_UP_DATA);
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
}

void TfrmPaint::SpecMouseDblClick(TImageEnView*) {
    if (drawingModeOn() && CurrentAction->OnMouseDblClick) CurrentAction->OnMouseDblClick(PaintView);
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
        const int handle = sc->StencilAssistor ? sc->StencilAssistor->StencilHandle : ievNoObject;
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
        break;
    case ielResized:
        if (int* w = flagWordOf(l); w && layer != 0) {
            *w |= 1;
            LayerFlags |= 1;
        }
        break;
    case ielSelected:
        if (TImageContainer* c = GetContainer(layer)) {
            CurrentContainer = c;
            selectCurrentSurface();
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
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
        if (CurrentAction && ButtonDown && CurrentAction->ClassName() == QLatin1String("TActionOrna"))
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

void TfrmPaint::SetImageMode(int mode) {
    if (mode == ImageMode) return;
    setUpdatesEnabled(false);
    // The side forms and the layers they may free must not leave an action behind.
    if (CurrentAction && CurrentAction->Container != BackgroundContainer) FreeCurrentAction();
    if (PaintView->LayersCount() > 0) PaintView->SetLayersCurrent(0);
    if (SlaveForm) {
        delete SlaveForm;
        SlaveForm = nullptr;
        imageSplitter->hide();
    }
    if (DecompositionForm) {
        delete DecompositionForm;
        DecompositionForm = nullptr;
    }
    if (mode == 2) {
        DeleteLayers(true);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        // The decomposition form takes its place here when it exists.
    } else if (mode == 1) {
        // The slave window takes its place beside the view when it exists.
    }
    ImageMode = mode;
    setUpdatesEnabled(true);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_MODE_CHANGED, nullptr);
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
