/*
 * Carries out the commands of the slave view, a layered image that exchanges pixels with the
 * master page. Apply takes a command code and passes it to a helper that copies master pixels into
 * a slave layer, moves whole images either way, or transforms, corrects and merges layers. The
 * partial copies first leave an 8-bit mask in AssistantMask; createAssistantImage then cuts out
 * the rectangle and uses the mask as the new layer's alpha. Layer 0 shows the slave image itself,
 * so the layer commands work from index 1 up. While Inside is set, a selected layer gets a mask
 * layer directly above it, until removeAssistantMasks clears both the flag and the masks.
 */
#include "TActionSlave.h"

#include "TColorCorrection.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQlImage.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TOpenImageEnDialog.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnVect.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace {

// The page a view belongs to, when it is a page's view.
TfrmPaint* pageOf(TImageEnVect* view) {
    // Climbs from the view itself through its parents. A null view, or one outside a page, gives
    // null, which slaveToMaster takes to mean that there is no page step to open.
    for (QWidget* w = view; w; w = w->parentWidget())
        if (auto* page = qobject_cast<TfrmPaint*>(w)) return page;
    return nullptr;
}

// An 8-bit copy of a part of grey (clipped parts stay 0).
std::unique_ptr<TIEBitmap> greyPart(const TIEBitmap& grey, const TRect& r) {
    auto out = std::make_unique<TIEBitmap>();
    if (!out->Allocate(r.Width(), r.Height(), ie8g)) return nullptr;
    out->Fill(0);
    // The result has the full size of r even where r leaves the source. For r from (-2, 0) to (3,
    // 4) the output is 5 by 4, the copy starts at column 0 - (-2) = 2, and columns 0 and 1 keep
    // the 0 of the fill.
    const TRect inside = r.Intersected(TRect(0, 0, grey.Width(), grey.Height()));
    if (!inside.IsEmpty())
        grey.CopyRectTo(*out, inside.Left, inside.Top, inside.Left - r.Left, inside.Top - r.Top, inside.Width(),
                        inside.Height());
    return out;
}

} // namespace

// Kept in a std::function so that another chooser can take its place; importImage does nothing
// when it is empty.
std::function<QString(QWidget*, const QString&, int*)> TActionSlave::ChooseOpenFile =
    [](QWidget* parent, const QString& title, int* frame) { return TOpenImageEnDialog::GetOpenImage(parent, title, frame); };

TActionSlave::TActionSlave(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    MasterContainer = container;
    // Without a container both views are null, which is why the methods below test them before
    // use.
    MasterView = container ? container->View : nullptr;
    SlaveView = container ? container->SlaveView : nullptr;
    Keeper = static_cast<TDataKeeper*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_DATA_KEEPER, nullptr));
    SubAction = nullptr;
    AssistantMask = nullptr;
    Inside = false;
    if (SlaveView) {
        SlaveView->SetMouseInteract(miMoveLayers | miResizeLayers);
        SlaveView->SetLayersDrawBox(true);
        SlaveView->LayerOptions = loAutoUndoChangesByUser;
        SlaveView->LayersRotationFilter = ierBilinear;
        SlaveView->LayersRotationAntialias = false;
    }
}

TActionSlave::~TActionSlave() {
    if (AssistantMask) {
        delete AssistantMask;
        AssistantMask = nullptr;
    }
    // ColorCorrection is set only while correctColors runs, so this usually deletes a null
    // pointer.
    delete ColorCorrection;
    ColorCorrection = nullptr;
}

void TActionSlave::SetSubAction(TActionBasic* shape) {
    // The old shape is deleted here, but passing the same shape again must not delete it, or
    // SubAction would point at freed memory.
    if (SubAction && SubAction != shape) delete SubAction;
    SubAction = shape;
    OnMouseDown = [this](TShiftState s, int x, int y) { return SimpleMouseDown(s, x, y); };
    OnMouseMove = [this](TShiftState s, int x, int y) { return SimpleMouseMove(s, x, y); };
    OnMouseUp = [this](TShiftState s, int x, int y) { return SimpleMouseUp(s, x, y); };
    OnMouseDblClick = nullptr;
}

TActionBasic* TActionSlave::GetSubAction() { return SubAction; }

bool TActionSlave::SimpleMouseDown(TShiftState shift, int x, int y) {
    // Without Ctrl the press is not taken and the base class never sees it. Moves and releases are
    // passed on without this test, so a stroke can still end after the key is let go.
    if (!shift.Contains(TShiftFlag::ssCtrl)) return false;
    TActionBasic::MouseDown(shift, x, y);
    return true;
}

bool TActionSlave::SimpleMouseMove(TShiftState shift, int x, int y) { return TActionBasic::MouseMove(shift, x, y); }

bool TActionSlave::SimpleMouseUp(TShiftState shift, int x, int y) {
    TActionBasic::MouseUp(shift, x, y);
    return true;
}

TIEBitmap* TActionSlave::slaveBitmap() const {
    return MasterContainer && MasterContainer->SlaveImage ? MasterContainer->SlaveImage->Bitmap : nullptr;
}

TIEBitmap* TActionSlave::masterBitmap() const {
    return MasterContainer && MasterContainer->Image ? MasterContainer->Image->Bitmap : nullptr;
}

TImageContainer* TActionSlave::currentContainer() const {
    // A MasterLayer that has been set wins over the current container reported on the bus.
    if (MasterLayer) return MasterLayer;
    return static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
}

// The master view's layer that shows the container's bitmap; -1 when none does.
int TActionSlave::masterLayerIndex(TImageContainer* layer) const {
    // Layers are matched by the address of their bitmap, not by content, so a copy with equal
    // pixels is not found.
    if (!MasterView || !layer || !layer->Bitmap) return -1;
    for (int i = 0; i < MasterView->LayersCount(); ++i)
        if (MasterView->Layers(i)->Bitmap() == layer->Bitmap) return i;
    return -1;
}

void TActionSlave::setInteraction(bool rotate, bool move) {
    if (!SlaveView) return;
    // Rotating and resizing exclude each other, while moving is added to either. Code 1003 passes
    // (true, false), which leaves rotation alone.
    TIEMouseInteractItems items = rotate ? miRotateLayers : miResizeLayers;
    if (move) items |= miMoveLayers;
    SlaveView->SetMouseInteract(items);
}

bool TActionSlave::Apply(int code) {
    if (!SlaveView || !MasterContainer) return true;
    // Read once, before the command changes the layer list. Cases 1004 and 1005 ask for the index
    // again, because removing masks shifts the layers above them.
    const int current = SlaveView->LayersCurrent();
    switch (code) {
    case 1:
        copySelection();
        break;
    case 2:
        return copyMarked();
    case 3:
        masterToSlave();
        break;
    case 4:
        slaveToMaster(false);
        break;
    case 5:
        slaveToMaster(true);
        break;
    case 6:
        importImage(false);
        break;
    case 7:
        correctColors();
        break;
    case 8:
        if (current > 0) {
            // The mask has to be looked up before the removal, while the index still means this
            // layer. With layers 0, 1 and 2, where 2 is the mask of 1, removing index 1 twice
            // leaves only layer 0. A current index past the end is then set to the last layer.
            const bool hadMask = SlaveView->GetLayerMask(current) != nullptr;
            SlaveView->LayersRemove(current);
            // The mask layer moved down into the removed layer's place.
            if (hadMask) SlaveView->LayersRemove(current);
            if (SlaveView->LayersCurrent() >= SlaveView->LayersCount())
                SlaveView->SetLayersCurrent(SlaveView->LayersCount() - 1);
            SlaveView->Update();
        }
        break;
    case 9:
        stamp();
        break;
    case 10:
        if (SlaveView->LayersCount() >= 2) SlaveView->Proc().Undo();
        break;
    case 11:
        importImage(true);
        break;
    case 12:
        copyLayer();
        break;
    case 101:
        if (TIELayer* l = current > 0 ? SlaveView->Layers(current) : nullptr) {
            l->Opacity = Opacity;
            // The value is capped before the cast, so 60 is used as 43.
            l->Operation = TIERenderOperation(std::min<int>(BlendOperation, 43));
            SlaveView->Update();
        }
        break;
    case 102:
        SlaveView->LayersRotationFilter = TIEAntialiasMode(std::min<int>(RotationFilter, ierBicubic));
        SlaveView->LayersRotationAntialias = PreviewFilters;
        SlaveView->LayersRotationUseFilterOnPreview = PreviewFilters;
        SlaveView->LayersRotationDelayFilterOnPreview = PreviewFilters;
        // The rotation settings above belong to the view and need setting once; the resample
        // filter belongs to each layer, hence the loop.
        for (int i = 1; i < SlaveView->LayersCount(); ++i) {
            TIELayer* l = SlaveView->Layers(i);
            l->ResampleFilter = TResampleFilter(ResampleFilter);
            l->UseResampleFilter = PreviewFilters;
        }
        SlaveView->Update();
        break;
    case 1000:
        // Codes 1000 to 1003 choose between resizing and rotating, the first two without mask
        // layers and the last two with them.
        removeAssistantMasks();
        setInteraction(false);
        break;
    case 1001:
        removeAssistantMasks();
        setInteraction(true);
        break;
    case 1002:
        // Set even when no layer above 0 is current: a layer selected later then gets its mask
        // through LayerSelected.
        Inside = true;
        setInteraction(false);
        if (current > 0) createAssistantMask();
        break;
    case 1003:
        Inside = true;
        setInteraction(true, false);
        if (current > 0) createAssistantMask();
        break;
    case 1004:
    case 1005:
        removeAssistantMasks();
        if (SlaveView->LayersCurrent() > 0) flipLayer(code == 1004 ? fdHorizontal : fdVertical);
        break;
    case 1006:
    case 1007:
        if (current > 0) {
            Inside = true;
            // The mask is taken from the alpha as it was before the flip. The removal afterwards
            // also switches Inside off, so this command ends any mask mode that was on.
            createAssistantMask();
            flipLayer(code == 1006 ? fdHorizontal : fdVertical);
            removeAssistantMasks();
        }
        break;
    case 1008:
        pasteClipboard(true);
        break;
    case 1009:
        pasteClipboard(false);
        break;
    default:
        break;
    }
    return true;
}

// ---- slave layers from the master ----------------------------------------------

bool TActionSlave::copySelection() {
    TImageContainer* layer = currentContainer();
    const int index = masterLayerIndex(layer);
    if (!MasterView || !layer || !layer->Image || index < 0 || !MasterView->Selected()) return false;
    // The layer's place on the page is needed because the selection is in page coordinates and the
    // layer's pixels are not.
    const TIELayer* l = MasterView->Layers(index);
    const TPoint origin(l->PosX, l->PosY);

    // The feathered selection, as the painter set it up, only for the copy.
    MasterView->SaveSelection();
    MasterView->MakeSelectionFeather(Keeper && Keeper->SelectionSettings ? double(Keeper->SelectionSettings->Feather) : 0.0);
    // This refers to the view's own mask, so greyPart has to make its copy before the selection is
    // restored below.
    const TIEBitmap& mask = *MasterView->SelectionMask();
    // The selection's box on the page, within the layer and the page's selection.
    TRect rect = MasterView->GetSelectedRect();
    // With a layer at (100, 50) of 200 by 100 and a selection from (50, 60) to (150, 120), what is
    // left runs from (100, 60) to (150, 120).
    rect = rect.Intersected(TRect(origin.X, origin.Y, origin.X + layer->Width, origin.Y + layer->Height));
    rect = rect.Intersected(TRect(0, 0, mask.Width(), mask.Height()));
    std::unique_ptr<TIEBitmap> part = rect.IsEmpty() ? nullptr : greyPart(mask, rect);
    MasterView->MakeSelectionFeather(0);
    MasterView->RestoreSelection(true, iersMoveToAdapt);
    // Tested only now, so that the user's selection is restored on the failing path too.
    if (!part) return false;

    delete AssistantMask;
    AssistantMask = new TQlImage(part.release(), mhOwn);
    return createAssistantImage(&rect, layer->Image, origin);
}

bool TActionSlave::copyMarked() {
    // The marked area comes from the page's marker (MarkedArea over MarkedLayer's pixels).
    TImageContainer* layer = MarkedLayer;
    const TIEBitmap* marked = MarkedArea;
    // The scan below reads one byte for each pixel, so only an 8-bit area will do.
    if (!layer || !layer->Image || !layer->Image->Bitmap || !marked || marked->PixelFormat() != ie8g) return false;
    const TRect layerRect(0, 0, std::min(layer->Width, marked->Width()), std::min(layer->Height, marked->Height()));
    // The marked pixels' own bounds, within the layer.
    TRect bounds(layerRect.Right, layerRect.Bottom, 0, 0);
    // The bounds start inside out, so the first marked pixel sets all four sides and an area
    // without marks stays empty. Right and bottom are exclusive: marks at (3, 5) and (7, 6) give
    // left 3, top 5, right 8 and bottom 7.
    for (int y = 0; y < layerRect.Bottom; ++y) {
        const std::uint8_t* row = marked->ScanLine(y);
        for (int x = 0; x < layerRect.Right; ++x)
            if (row[x]) {
                bounds.Left = std::min(bounds.Left, x);
                bounds.Right = std::max(bounds.Right, x + 1);
                bounds.Top = std::min(bounds.Top, y);
                bounds.Bottom = std::max(bounds.Bottom, y + 1);
            }
    }
    if (bounds.IsEmpty()) return false;
    // The marked pixels' own box (the engine's marked-area rectangle may be stale or wider).
    const TRect rect = bounds;
    std::unique_ptr<TIEBitmap> part = greyPart(*marked, rect);
    if (!part) return false;
    delete AssistantMask;
    AssistantMask = new TQlImage(part.release(), mhOwn);
    // Placed where the marked pixels lie on the page.
    const int index = masterLayerIndex(layer);
    const TIELayer* l = index >= 0 ? MasterView->Layers(index) : nullptr;
    // A layer that the master view does not show is treated as lying at the page's origin.
    const TPoint origin(l ? l->PosX : 0, l ? l->PosY : 0);
    TRect placed = rect;
    // From layer to page coordinates: marks starting at (3, 5) in a layer at (10, 20) are placed
    // at (13, 25). createAssistantImage subtracts the same origin to find the pixels again.
    placed.Offset(origin.X, origin.Y);
    createAssistantImage(&placed, layer->Image, origin);
    return true;
}

bool TActionSlave::copyLayer() {
    TImageContainer* layer = currentContainer();
    const int index = masterLayerIndex(layer);
    // Index 0, the lowest layer of the master view, is refused along with -1.
    if (!layer || !layer->Image || !layer->Bitmap || index <= 0) return false;
    // Starting at (0, 0) puts the new layer in the slave's top-left corner, wherever the source
    // layer lies on the page.
    TRect rect(0, 0, layer->Width, layer->Height);
    std::unique_ptr<TIEBitmap> mask;
    if (layer->Bitmap->HasAlphaChannel()) {
        mask = std::make_unique<TIEBitmap>();
        mask->Assign(*layer->Bitmap->AlphaChannel());
    } else {
        mask = std::make_unique<TIEBitmap>();
        if (!mask->Allocate(layer->Width, layer->Height, ie8g)) return false;
        mask->Fill(TColor(0xFFFFFF));
    }
    // A mask of another size would be passed over by createAssistantImage, and the copy would come
    // out fully opaque.
    if (mask->PixelFormat() != ie8g || mask->Width() != layer->Width || mask->Height() != layer->Height) return false;
    delete AssistantMask;
    AssistantMask = new TQlImage(mask.release(), mhOwn);
    return createAssistantImage(&rect, layer->Image);
}

bool TActionSlave::createAssistantImage(TRect* rect, TQlImage* source, TPoint origin) {
    if (!rect || rect->Left == rect->Right || rect->Top == rect->Bottom) return false;
    if (!SlaveView || !source || !source->Bitmap || source->Bitmap->IsEmpty()) return false;
    const int w = rect->Width(), h = rect->Height();
    TIEBitmap copy;
    if (w <= 0 || h <= 0 || !copy.Allocate(w, h, ie24RGB)) return false;
    copy.Fill(0);
    const TIEBitmap* from = source->Bitmap;
    // Declared outside the block because from points at it until the pixels have been copied.
    TIEBitmap converted;
    if (from->PixelFormat() != ie24RGB) {
        converted.Assign(*from);
        TImageEnProc(&converted).ConvertTo24Bit();
        from = &converted;
    }
    // From page to source coordinates: a rectangle from (100, 60) to (150, 120) with its origin at
    // (100, 50) reads the source from (0, 10) to (50, 70). Parts outside the source stay black
    // from the fill.
    const TRect src = TRect(rect->Left - origin.X, rect->Top - origin.Y, rect->Right - origin.X, rect->Bottom - origin.Y);
    const TRect inside = src.Intersected(TRect(0, 0, from->Width(), from->Height()));
    if (!inside.IsEmpty())
        from->CopyRectTo(copy, inside.Left, inside.Top, inside.Left - src.Left, inside.Top - src.Top, inside.Width(),
                         inside.Height(), false);

    // The alpha: the assistant mask shaped by the masking setting.
    if (AssistantMask && AssistantMask->Bitmap && AssistantMask->Bitmap->Width() == w &&
        AssistantMask->Bitmap->Height() == h) {
        // Both settings change AssistantMask in place, which is why each copy command builds a
        // fresh mask first. Other values leave the mask's soft edges as they are.
        if (Masking == 2) TCommonFunctions::AddVal(AssistantMask, 255);
        else if (Masking == 1) TCommonFunctions::MultiplyVal(AssistantMask, 255);
        copy.SetAlphaChannel(*AssistantMask->Bitmap);
    } else {
        copy.AlphaFill(255);
    }

    // The bitmap is moved into the layer, so copy must not be used after this line.
    const int index = SlaveView->LayersAdd(std::move(copy));
    TIELayer* l = SlaveView->Layers(index);
    if (!l) return false;
    l->Cropped = true;
    l->ResampleFilter = TResampleFilter(ResampleFilter);
    l->UseResampleFilter = PreviewFilters;
    l->Visible = true;
    l->VisibleBox = true;
    l->Selectable = true;
    l->Locked = false;
    // Page coordinates are taken over as slave coordinates, so the piece lies where it lay on the
    // master.
    l->PosX = rect->Left;
    l->PosY = rect->Top;
    l->Opacity = 1.0;
    SlaveView->SetLayersCurrent(index);
    SlaveView->Update();
    return true;
}

void TActionSlave::addSlaveLayer(const TIEBitmap& bitmap) {
    if (!SlaveView || bitmap.IsEmpty()) return;
    TIEBitmap copy;
    // The caller keeps its bitmap, so the layer gets a copy of its own.
    copy.Assign(bitmap);
    if (copy.Width() != bitmap.Width()) return;  // no memory
    // Alpha that came with the image is kept; an image without it becomes an opaque layer.
    if (!copy.HasAlphaChannel()) copy.AlphaFill(255);
    const int index = SlaveView->LayersAdd(std::move(copy));
    TIELayer* l = SlaveView->Layers(index);
    l->Cropped = true;
    l->ResampleFilter = TResampleFilter(ResampleFilter);
    l->UseResampleFilter = PreviewFilters;
    l->Visible = true;
    l->VisibleBox = true;
    l->Selectable = true;
    l->Locked = false;
    l->Opacity = 1.0;
    SlaveView->SetLayersCurrent(index);
}

// ---- mask layers ------------------------------------------------------------------

bool TActionSlave::createAssistantMask() {
    if (!SlaveView) return false;
    const int i = SlaveView->LayersCurrent();
    TIELayer* li = SlaveView->Layers(i);
    // Layer 0, a mask itself, or one that has its mask already.
    if (i <= 0 || !li || li->IsMask || SlaveView->GetLayerMask(i)) return false;
    TIEBitmap mask;
    const TIEBitmap* b = li->Bitmap();
    // The mask repeats the layer's transparency, or is all white when the layer has none.
    if (b->HasAlphaChannel()) {
        mask.Assign(*b->AlphaChannelOrNull());
    } else {
        if (!mask.Allocate(b->Width(), b->Height(), ie8g)) return false;
        mask.Fill(TColor(0xFFFFFF));
    }
    // The mask belongs at i + 1, directly above its layer. With layers 0, 1 and 2 and layer 1
    // current, the mask becomes 2 and the old 2 becomes 3.
    const int m = i == SlaveView->LayersCount() - 1 ? SlaveView->LayersAdd(std::move(mask))
                                                     : SlaveView->LayersInsert(i + 1, &mask);
    TIELayer* lm = SlaveView->Layers(m);
    if (!lm) return false;
    lm->Cropped = true;
    lm->SetIsMask(true);
    // Hidden and not selectable, so that the user works on the layer and not on its mask.
    lm->Visible = false;
    lm->Selectable = false;
    // The mask gets the layer's place and shown size, which may differ from the bitmap's size.
    lm->PosX = li->PosX;
    lm->PosY = li->PosY;
    lm->SetWidth(li->Width());
    lm->SetHeight(li->Height());
    // While Inside is set this selection can lead back here through LayerSelected; the
    // GetLayerMask test above then ends the second call at once.
    SlaveView->SetLayersCurrent(i);
    SlaveView->Update();
    return true;
}

void TActionSlave::removeAssistantMasks() {
    // Off first: selecting the current layer again below must not make its mask anew.
    Inside = false;
    if (SlaveView) {
        // Remembered by address, because removing masks changes the indexes.
        TIELayer* current = SlaveView->CurrentLayer();
        bool removed = false;
        // Runs downwards so that a removal shifts only layers already visited. Layer 0 is never a
        // candidate.
        for (int i = SlaveView->LayersCount() - 1; i >= 1; --i)
            if (SlaveView->Layers(i)->IsMask) {
                SlaveView->LayersRemove(i);
                removed = true;
            }
        if (removed) {
            // Finds the layer at its new index: one that was at 3 with a single mask below it is
            // now at 2. If the current layer was itself a mask there is no match, and the check
            // below keeps the index in range.
            for (int i = 0; i < SlaveView->LayersCount(); ++i)
                if (SlaveView->Layers(i) == current) SlaveView->SetLayersCurrent(i);
            if (SlaveView->LayersCurrent() >= SlaveView->LayersCount())
                SlaveView->SetLayersCurrent(SlaveView->LayersCount() - 1);
            SlaveView->Update();
        }
    }
}

void TActionSlave::LayerSelected(int) {
    // The index passed in is not used. createAssistantMask works on the view's current layer, so
    // that has to be set before this call.
    if (Inside) createAssistantMask();
}

void TActionSlave::flipLayer(TFlipDirection dir) {
    TIELayer* l = SlaveView ? SlaveView->CurrentLayer() : nullptr;
    if (!l) return;
    auto proc = std::make_unique<TImageEnProc>(l->Bitmap());
    proc->Flip(dir);
    // The bitmap belongs to the layer, so the processor lets go of it before it is destroyed.
    proc->AttachedIEBitmap(nullptr);
    proc.reset();
    SlaveView->Update();
}

// ---- whole images -----------------------------------------------------------------

void TActionSlave::replaceSlaveImage(TIEBitmap* bitmap) {
    if (!bitmap || !MasterContainer) return;
    // Takes ownership of the bitmap, which is why callers hand it over with release().
    auto* image = new TQlImage(bitmap, mhOwn);
    // The view shows the new bitmap before the old one goes.
    if (SlaveView) SlaveView->SetExternalBitmap(bitmap);
    // Pointers fetched earlier through slaveBitmap must not be used after the swap; fetch them
    // again.
    TQlImage* old = MasterContainer->SlaveImage;
    MasterContainer->SlaveImage = image;
    delete old;
}

void TActionSlave::masterToSlave() {
    TIEBitmap* m = masterBitmap();
    TIEBitmap* s = slaveBitmap();
    if (!m || !s || m->IsEmpty()) return;
    // With equal size and format the pixels are written into the existing bitmap and the view can
    // keep it. The alpha channel is copied, or removed if the master has none, so that no old
    // transparency stays behind.
    if (m->Width() == s->Width() && m->Height() == s->Height() && m->PixelFormat() == s->PixelFormat()) {
        m->CopyRectTo(*s, 0, 0, 0, 0, m->Width(), m->Height(), false);
        if (m->HasAlphaChannel()) s->SetAlphaChannel(*m->AlphaChannelOrNull());
        else if (s->HasAlphaChannel()) s->RemoveAlphaChannel();
    } else {
        auto copy = std::make_unique<TIEBitmap>();
        copy->Assign(*m);
        if (copy->Width() != m->Width()) return;  // no memory
        SlaveView->SetLayersCurrent(0);
        SlaveView->Update();
        replaceSlaveImage(copy.release());
    }
    SlaveView->Update();
}

void TActionSlave::slaveToMaster(bool exchange) {
    TImageContainer* bg = MasterContainer;
    TIEBitmap* m = masterBitmap();
    TIEBitmap* s = slaveBitmap();
    if (!bg || !m || !s || s->IsEmpty() || m->IsEmpty()) return;
    const bool sameSize = bg->Width == s->Width() && bg->Height == s->Height();

    // Everything the change needs, made before the master is touched.
    TIEBitmap slaveCopy;
    // The copy also allows the conversion to 24 bits below without changing the slave. A failed
    // copy shows in its width, and the method leaves with both images as they were.
    slaveCopy.Assign(*s);
    if (slaveCopy.Width() != s->Width()) return;
    std::unique_ptr<TIEBitmap> masterCopy;
    if (exchange) {
        // The master's old pixels have to be saved here, as they are overwritten before the slave
        // receives them.
        masterCopy = std::make_unique<TIEBitmap>();
        masterCopy->Assign(*m);
        if (masterCopy->Width() != m->Width()) return;
    }
    if (slaveCopy.PixelFormat() != ie24RGB) TImageEnProc(&slaveCopy).ConvertTo24Bit();

    // One undo step of the background, made on its own surface.
    TfrmPaint* page = pageOf(MasterView);
    if (page) page->BeginLayerStep();
    // The background need not be the layer being worked on, so its surface is selected first and
    // synchronised before the step begins. The current layer's surface is selected again after the
    // commit.
    kreSelectSurfaceById(bg->SurfaceId);
    kreSyncBackSurface();
    TUndoStep step;
    step.Begin(bg);
    if (sameSize) {
        // Equal sizes keep the master's bitmap. If it has alpha, the slave's alpha is copied in,
        // or it is made opaque when the slave has none.
        slaveCopy.CopyRectTo(*m, 0, 0, 0, 0, m->Width(), m->Height(), false);
        if (m->HasAlphaChannel()) {
            if (slaveCopy.HasAlphaChannel()) slaveCopy.AlphaChannelOrNull()->CopyRectTo(*m->AlphaChannel(), 0, 0, 0, 0, m->Width(), m->Height());
            else m->AlphaFill(255);
        }
    } else {
        // Treat m as invalid from here on; nothing below reads it.
        bg->ReCreateQuillmoorImage(&slaveCopy);
        // Only the region to commit: the step holds the record, the engine keeps none.
        kreSetUndoRect(nullptr, 0);
    }
    const bool stays = step.Commit();
    if (page) {
        // Only a step that Commit kept is added to the page's step, but EndLayerStep runs either
        // way to match BeginLayerStep.
        if (stays) page->AddPixelStepToLayerStep(bg);
        page->EndLayerStep();
    }
    if (page && page->CurrentContainer) {
        kreSelectSurfaceById(page->CurrentContainer->SurfaceId);
        page->SyncEngineSelection(true);
    }
    if (bg->OnImageModified) bg->OnImageModified(nullptr);

    if (exchange && masterCopy) {
        // The slave's bitmap is reused only if size and format both fit. Exchanging an 800 by 600
        // master with a 400 by 300 slave takes the other branch, and the slave gets a new 800 by
        // 600 image.
        if (sameSize && masterCopy->PixelFormat() == s->PixelFormat()) {
            s->Assign(*masterCopy);
        } else {
            SlaveView->SetLayersCurrent(0);
            replaceSlaveImage(masterCopy.release());
        }
        SlaveView->Update();
    }
    if (MasterView) MasterView->Update();
}

void TActionSlave::importImage(bool asLayer) {
    if (!ChooseOpenFile) return;
    int frame = 0;
    const QString file = ChooseOpenFile(SlaveView ? SlaveView->window() : nullptr,
                                        asLayer ? QStringLiteral("Import new layer") : QStringLiteral("Import new slave image"),
                                        &frame);
    // No file name means nothing was chosen, and the slave stays as it is.
    if (file.isEmpty()) return;
    // Read through the master, which keeps its own last error as it was.
    const int lastError = MasterContainer->LastError;
    const QString lastErrorText = MasterContainer->LastErrorText;
    std::unique_ptr<TIEBitmap> bitmap(MasterContainer->LoadSingleImage(file, nullptr, frame));
    MasterContainer->LastError = lastError;
    MasterContainer->LastErrorText = lastErrorText;
    if (!bitmap || bitmap->IsEmpty()) return;
    if (asLayer) {
        // addSlaveLayer copies the bitmap, and this one is freed on return; the other branch gives
        // it away instead.
        addSlaveLayer(*bitmap);
        SlaveView->Update();
    } else {
        SlaveView->SetLayersCurrent(0);
        SlaveView->Update();
        replaceSlaveImage(bitmap.release());
        SlaveView->Update();
    }
}

void TActionSlave::pasteClipboard(bool asLayer) {
    if (!TImageEnProc::IsClipboardAvailable()) return;
    auto pasted = std::make_unique<TIEBitmap>();
    auto proc = std::make_unique<TImageEnProc>(pasted.get());
    try {
        if (!proc->PasteFromClipboard(iecpAuto) || pasted->IsEmpty()) pasted.reset();
        else if (pasted->PixelFormat() != ie24RGB) proc->ConvertTo24Bit();
        // An image that is still not 24-bit after the conversion is dropped, so only 24-bit images
        // reach the slave from here.
        if (pasted && pasted->PixelFormat() != ie24RGB) pasted.reset();
        if (pasted) {
            if (asLayer) {
                addSlaveLayer(*pasted);
            } else {
                replaceSlaveImage(pasted.release());
                SlaveView->Update();
            }
        }
    } catch (const std::exception&) {
        // Out of memory on the way: the slave stays as it was.
    }
    // By now the bitmap may belong to the slave image, so the processor is detached before it
    // goes.
    proc->AttachedIEBitmap(nullptr);
}

// ---- colour correction and stamp ------------------------------------------------

void TActionSlave::correctColors() {
    const int current = SlaveView->LayersCurrent();
    // A layer above 0 must be current even when AllLayersCC is set.
    if (current <= 0 || !slaveBitmap()) return;
    std::vector<int> layers;
    if (AllLayersCC) {
        for (int i = 1; i < SlaveView->LayersCount(); ++i)
            if (!SlaveView->Layers(i)->IsMask) layers.push_back(i);
    } else {
        layers.push_back(current);
    }
    // One undo entry for every layer the correction touches.
    SlaveView->Proc().SaveUndoLayers(layers);
    // One object serves all the layers in turn; doColorCorrection resets it before and after each.
    ColorCorrection = new TColorCorrection();
    for (int i : layers) doColorCorrection(i);
    delete ColorCorrection;
    ColorCorrection = nullptr;
    SlaveView->Update();
}

void TActionSlave::doColorCorrection(int layer) {
    if (!ColorCorrection || !SlaveView) return;
    // Comes before the checks, so a skipped layer leaves no data of the previous one behind.
    ColorCorrection->Reset();
    TIELayer* l = SlaveView->Layers(layer);
    TIEBitmap* slave = slaveBitmap();
    if (!l || layer <= 0 || l->IsMask || !slave || !MasterContainer->SlaveImage) return;
    TIEBitmap* b = l->Bitmap();
    if (!b || b->IsEmpty() || b->PixelFormat() != ie24RGB) return;
    int w = 0, h = 0;
    std::unique_ptr<TIEBitmap> alpha;
    // Fixing writes the shown size and rotation into the bitmap, so w, h and the alpha are read
    // only afterwards. Without it the layer's shown size is used and no mask is passed on.
    if (FixLayerBeforeCC) {
        SlaveView->LayersFixSizes(layer);
        SlaveView->LayersFixRotations(layer);
        w = b->Width();
        h = b->Height();
        if (b->HasAlphaChannel()) {
            alpha = std::make_unique<TIEBitmap>();
            alpha->Assign(*b->AlphaChannelOrNull());
        }
    } else {
        w = l->Width();
        h = l->Height();
    }
    // The part of the slave image under the layer.
    const TRect covered = TRect(l->PosX, l->PosY, l->PosX + w, l->PosY + h).Intersected(TRect(0, 0, slave->Width(), slave->Height()));
    // A layer lying wholly outside the slave image has nothing to be matched against.
    if (covered.IsEmpty()) return;
    // The reference side weighs each slave pixel by the layer pixel over it: the mask cut
    // to the covered part.
    std::unique_ptr<TIEBitmap> referenceMask;
    // Shifts the covered part into layer coordinates. A 50 by 40 layer at (-10, 20) over a 100 by
    // 100 slave covers (0, 20) to (40, 60), so the mask is cut from (10, 0) to (50, 40).
    if (alpha) {
        referenceMask = greyPart(*alpha, TRect(covered.Left - l->PosX, covered.Top - l->PosY, covered.Right - l->PosX,
                                               covered.Bottom - l->PosY));
        if (!referenceMask) return;
    }
    // The slave image addresses its rows from the last scan line up.
    const int sh = slave->Height();
    TRect reference(covered.Left, sh - covered.Bottom, covered.Right, sh - covered.Top);
    // Borrowed, because the bitmap stays the property of the layer.
    auto source = std::make_unique<TQlImage>(b, mhBorrow);
    // Both masks are handed over with release(), so this method must neither use nor free them
    // afterwards.
    const bool sourceOk = ColorCorrection->CollectSourceData(source.get(), nullptr, alpha.release());
    const bool referenceOk =
        ColorCorrection->CollectCorrectionData(MasterContainer->SlaveImage, &reference, referenceMask.release());
    // Correcting needs both sets of data; if either fails the layer keeps its colours.
    if (sourceOk && referenceOk) ColorCorrection->CorrectSource();
    ColorCorrection->Reset();
}

void TActionSlave::stamp() {
    // The merge uses the filters even when PreviewFilters is off; the lines at the end set the
    // view's options back to that setting.
    SlaveView->LayersRotationAntialias = true;
    for (int i = 1; i < SlaveView->LayersCount(); ++i) {
        SlaveView->Layers(i)->UseResampleFilter = true;
        // Rotations are written into the pixels before the layers are merged.
        SlaveView->LayersFixRotations(i);
    }
    SlaveView->SetLayersCurrent(0);
    SlaveView->LayersMergeAll(false);
    if (const TIEBitmap* merged = SlaveView->Layers(0) ? SlaveView->Layers(0)->Bitmap() : nullptr) {
        // The merged bitmap belongs to layer 0 while replaceSlaveImage takes ownership, so it is
        // given a copy. If the copy fails the slave image is not replaced.
        auto copy = std::make_unique<TIEBitmap>();
        copy->Assign(*merged);
        if (copy->Width() == merged->Width() && !copy->IsEmpty()) replaceSlaveImage(copy.release());
    }
    SlaveView->LayersRotationAntialias = PreviewFilters;
    SlaveView->LayersRotationUseFilterOnPreview = PreviewFilters;
    SlaveView->LayersRotationDelayFilterOnPreview = PreviewFilters;
}
