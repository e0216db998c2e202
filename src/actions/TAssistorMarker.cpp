/*
 * Keeps the painter's marker as the alpha plane of one layer-sized vector object and a snapshot of
 * the layer in a second, and clones, resizes, mirrors, fills, pastes or inpaints what is marked.
 * The engine works on the marker plane's own bytes, so it must let go of them before the object is
 * removed. Prepare cuts the marked piece into Clip and sets BoundRect and PlaceRect, on which the
 * edits build. Previews are drawn into the snapshot object, commits into the layer inside a
 * TUndoStep. Engine calls run under a SurfaceScope, which selects the former surface again.
 */
#include "TAssistorMarker.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "document/TQlImage.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnVect.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

namespace {

// Runs a piece of work with one surface current in the engine and selects the surface that
// was current before again: another page's or layer's marker stays where it is.
class SurfaceScope {
public:
    // Id 0 stands for no surface and selects nothing, so the work then runs on whatever surface is
    // current.
    explicit SurfaceScope(int id) : m_previous(kreGetSurfaceId()) {
        if (id != 0 && id != m_previous) kreSelectSurfaceById(id);
    }
    ~SurfaceScope() {
        // Asks the engine again instead of remembering whether it switched, because the work in
        // between may select a surface itself, as Crop does.
        if (kreGetSurfaceId() != m_previous) kreSelectSurfaceById(m_previous);
    }
    SurfaceScope(const SurfaceScope&) = delete;
    SurfaceScope& operator=(const SurfaceScope&) = delete;

private:
    int m_previous;
};

// Never returns null, so callers may dereference the result at once; without a keeper or its
// settings they read the defaults.
const structMarkerSettings* settingsOf(const TDataKeeper* keeper) {
    static const structMarkerSettings defaults;
    return keeper && keeper->MarkerSettings ? keeper->MarkerSettings : &defaults;
}

// A stored index outside the enumeration is pulled to its nearest end instead of being cast as it
// is.
TIERenderOperation blendOf(int index) {
    return TIERenderOperation(std::clamp(index, 0, RenderOperationCount - 1));
}

TResampleFilter filterOf(int index) {
    return TResampleFilter(std::clamp(index, 0, int(rfBicubic)));
}

// A draw target that is inverted or misses dest draws nothing; one far larger than any
// bitmap we keep is refused rather than resampled.
bool drawable(const TRect& dr, const TIEBitmap& dest) {
    // Both tests come before the area is looked at, so width and height are positive below. The
    // product is taken in 64 bits: 50000 by 50000 is 2500000000, more than a 32-bit int holds.
    if (dr.IsEmpty()) return false;
    if (TRect(0, 0, dest.Width(), dest.Height()).Intersected(dr).IsEmpty()) return false;
    return std::int64_t(dr.Width()) * dr.Height() <= TIEBitmap::MaxPixels;
}

// A plane whose pixels in r are all zero.
bool zeroIn(const TIEBitmap& plane, const TRect& r) {
    // The rectangle must lie within the plane, as the row pointers are not clipped. An empty one
    // counts as all zero.
    for (int y = r.Top; y < r.Bottom; ++y) {
        const std::uint8_t* p = plane.ScanLine(y) + r.Left;
        const std::uint8_t* end = p + r.Width();
        // Eight bytes at a time: a marker is mostly empty.
        for (; p + 8 <= end; p += 8) {
            // Copied with memcpy because the row start plus r.Left need not be aligned for a
            // 64-bit read.
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            if (v) return false;
        }
        for (; p < end; ++p)
            if (*p) return false;
    }
    return true;
}

// The bounding rectangle of the non-zero pixels of a plane.
TRect boundsOf(const TIEBitmap& plane) {
    // The bounds start inside out, so the first marked pixel sets all four. A single pixel at (3,
    // 4) gives (3, 4, 4, 5); with none, r stays -1 and the result is empty.
    int l = plane.Width(), t = plane.Height(), r = -1, b = -1;
    for (int y = 0; y < plane.Height(); ++y) {
        const std::uint8_t* p = plane.ScanLine(y);
        for (int x = 0; x < plane.Width(); ++x)
            if (p[x]) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    }
    return r < 0 ? TRect() : TRect(l, t, r + 1, b + 1);
}

// Zeroes the alpha of `bitmap` over r except where r meets keep.
void zeroAlphaOutside(TIEBitmap& bitmap, const TRect& r, const TRect& keep) {
    const TRect k = r.Intersected(keep);
    if (k.IsEmpty()) {
        bitmap.AlphaFillRect(r, 0);
        return;
    }
    // Two strips of full width above and below, then two beside the kept part. For r (0, 0, 10,
    // 10) and keep (2, 3, 6, 8) they are (0, 0, 10, 3), (0, 8, 10, 10), (0, 3, 2, 8) and (6, 3,
    // 10, 8).
    bitmap.AlphaFillRect(TRect(r.Left, r.Top, r.Right, k.Top), 0);
    bitmap.AlphaFillRect(TRect(r.Left, k.Bottom, r.Right, r.Bottom), 0);
    bitmap.AlphaFillRect(TRect(r.Left, k.Top, k.Left, k.Bottom), 0);
    bitmap.AlphaFillRect(TRect(k.Right, k.Top, r.Right, k.Bottom), 0);
}

} // namespace

TAssistorMarker::TAssistorMarker(TImageContainer* container, TImageEnVect* view, TDataKeeper* keeper)
    : TAssistorBasic(container, view, keeper) {
    Create();
    TQilHelper::Initialize(keeper);
    Proc = new TImageEnProc();
}

TAssistorMarker::~TAssistorMarker() {
    if (Proc) Proc->AttachedIEBitmap(nullptr);
    delete Proc;
    Proc = nullptr;
    delete Clip;
    Clip = nullptr;
    // The base destructor removes the marker object after this body has run, so the engine has to
    // drop the plane here.
    if (Container && Container->Image) {
        SurfaceScope own(surfaceId());
        kreDeleteMarker();
        kreResetBigBoundRect();
    }
}

QString TAssistorMarker::ClassName() const {
    return QStringLiteral("TAssistorMarker");
}

TRect TAssistorMarker::layerRect() const {
    return Container && Container->Bitmap ? TRect(0, 0, Container->Bitmap->Width(), Container->Bitmap->Height())
                                          : TRect();
}

// The 0 for a container without an image is the value SurfaceScope takes as no surface.
int TAssistorMarker::surfaceId() const {
    return Container && Container->Image ? Container->SurfaceId : 0;
}

// The plane belongs to the view's object and is fetched anew for each use; a pointer kept across
// Create would point into a removed object.
TIEBitmap* TAssistorMarker::MarkerAlpha() {
    TImageEnVect* view = HandlesView();
    if (!view || !view->ObjectExists(MarkerHandle)) return nullptr;
    return view->ObjBitmap(MarkerHandle)->AlphaChannel();
}

TIEBitmap* TAssistorMarker::CloneBitmap() {
    TImageEnVect* view = HandlesView();
    if (!view || !view->ObjectExists(CloneHandle)) return nullptr;
    return view->ObjBitmap(CloneHandle);
}

void TAssistorMarker::Create() {
    if (Container && Container->Image) {
        // The engine lets go of the old marker plane before its object goes.
        SurfaceScope own(surfaceId());
        kreDeleteMarker();
        kreResetBigBoundRect();
    }
    Delete();
    // Reset before the early return, so that a layer without a bitmap leaves no handles of removed
    // objects behind.
    MarkerHandle = CloneHandle = ievNoObject;
    TImageEnVect* view = View();
    if (!view || !Container || !Container->Bitmap || Container->Bitmap->IsEmpty()) return;
    const int w = Container->Bitmap->Width();
    const int h = Container->Bitmap->Height();
    BuiltWidth = w;
    BuiltHeight = h;
    const structMarkerSettings& s = *settingsOf(Keeper);
    reserve(2);

    const bool shared = view->ShareBitmaps;
    // Sharing is off while the two objects get their bitmaps, and the former setting is put back
    // afterwards.
    view->ShareBitmaps = false;
    view->LockPaint();
    auto addObject = [&](TIERenderOperation op, TIEVStyle style) {
        const int o = view->AddNewObject(false);
        view->SetObjKind(o, iekBITMAP);
        view->SetObjBitmap(o, nullptr);
        TIEBitmap* face = view->ObjBitmap(o);
        face->Allocate(w, h, ie24RGB);
        face->AlphaFill(0);
        view->SetObjLeft(o, 0);
        view->SetObjTop(o, 0);
        view->SetObjWidth(o, w);
        view->SetObjHeight(o, h);
        view->SetObjBlendOperation(o, op);
        view->SetObjName(o, QStringLiteral("assMarker"));
        Add(o, true);
        view->SetObjStyle(o, style);
        return o;
    };
    MarkerHandle = addObject(blendOf(s.BlendMode), s.Hide ? TIEVStyle(0) : TIEVStyle(ievsVisible));
    // The whole colour plane gets the marker colour and the alpha alone decides where it shows.
    // SetMarkerColor can therefore recolour the marker with one Fill and leave its shape alone.
    view->ObjBitmap(MarkerHandle)->Fill(s.Color);
    CloneHandle = addObject(ielNormal, TIEVStyle(0));
    Container->Bitmap->CopyRectTo(*view->ObjBitmap(CloneHandle), 0, 0, 0, 0, w, h, false);
    view->UnLockPaint();
    view->ShareBitmaps = shared;

    if (Container->Image) {
        SurfaceScope own(surfaceId());
        // The engine gets the address of the plane, not a copy, so kreDeleteMarker must come
        // before this object is removed or its bitmap allocated again.
        kreSetMarker(MarkerAlpha()->Bits(), 1);
        kreResetBigBoundRect();
    }
    m_insideShown = TRect();
}

void TAssistorMarker::Refresh(TImageContainer* container) {
    if (!container) {
        TAssistorBasic::Refresh(nullptr);
        // The base forgets its handle array, but these two fields are this class's own and have to
        // be reset here.
        MarkerHandle = CloneHandle = ievNoObject;
        return;
    }
    const bool sameView = HandlesView() != nullptr && HandlesView() == container->View;
    const bool sameSize = container->Bitmap && container->Bitmap->Width() == BuiltWidth &&
                          container->Bitmap->Height() == BuiltHeight;
    // Same container, view and size: the drawn marker is kept and only handed to the engine again.
    // A rebuild would lose it, as Create starts with an empty plane.
    if (container == Container && sameView && sameSize && MarkerAlpha()) {
        // A surface made again at the same size has forgotten the marker.
        if (container->Image) {
            SurfaceScope own(surfaceId());
            kreSetMarker(MarkerAlpha()->Bits(), 1);
        }
        return;
    }
    // Has to happen while Container is still the old one, because surfaceId reads it. The base
    // then stores the new container, and Create lets go of any marker on that one.
    if (container != Container && Container && Container->Image) {
        SurfaceScope own(surfaceId());
        kreDeleteMarker();
        kreResetBigBoundRect();
    }
    TAssistorBasic::Refresh(container);
}

void TAssistorMarker::SetMarkerBlenderMode(int mode) {
    TImageEnVect* view = HandlesView();
    if (!view || !view->ObjectExists(MarkerHandle)) return;
    view->SetObjBlendOperation(MarkerHandle, blendOf(mode));
    view->Update();
}

void TAssistorMarker::SetMarkerColor(TColor colour) {
    TImageEnVect* view = HandlesView();
    if (!view || !view->ObjectExists(MarkerHandle)) return;
    view->ObjBitmap(MarkerHandle)->Fill(colour);
    view->Update();
}

void TAssistorMarker::ShowHideMarker(bool hide) {
    TImageEnVect* view = HandlesView();
    if (!view || !view->ObjectExists(MarkerHandle)) return;
    view->SetObjStyle(MarkerHandle, hide ? TIEVStyle(0) : TIEVStyle(ievsVisible));
    view->Update();
}

// Clears the engine's mask and bound and then the plane itself, so the marker is emptied even when
// the container has no image.
void TAssistorMarker::ClearMarker() {
    TIEBitmap* marker = MarkerAlpha();
    if (Container && Container->Image) {
        SurfaceScope own(surfaceId());
        Container->ClearMask(msInternal);
        kreResetBigBoundRect();
    }
    if (marker) marker->Fill(0);
    if (TImageEnVect* view = HandlesView()) view->Update();
}

bool TAssistorMarker::IsMarked() {
    TIEBitmap* marker = MarkerAlpha();
    if (!marker) return false;
    // Strokes and selections grow the engine's bound, so a mark lies inside it; a bound
    // lost with a re-made surface means the whole plane is looked at.
    TRect bound;
    {
        SurfaceScope own(surfaceId());
        bound = fromKre(kreGetBigBoundRect());
    }
    const TRect all(0, 0, marker->Width(), marker->Height());
    bound = bound.Intersected(all);
    // The quick look inside the bound can only confirm a mark. When it finds none, the whole plane
    // is scanned, so a bound that is too small cannot hide one.
    if (!bound.IsEmpty() && !zeroIn(*marker, bound)) return true;
    return !zeroIn(*marker, all);
}

bool TAssistorMarker::MarkerFromSelection() {
    TIEBitmap* marker = MarkerAlpha();
    TImageEnVect* view = View();
    if (!marker || !view || !view->Selected() || !Container) return false;
    const int feather = Keeper && Keeper->SelectionSettings ? Keeper->SelectionSettings->Feather : 0;
    // Feathering comes before the mask is read, so the soft edge becomes part of the marker.
    if (feather > 0) view->MakeSelectionFeather(feather);
    TRect box;
    TIEBitmap mask;
    if (!Container->SelectionInLayer(box, &mask)) return false;
    if (mask.Width() != marker->Width() || mask.Height() != marker->Height()) return false;
    // Covers the full plane, so the selection replaces earlier marks and does not add to them.
    mask.CopyRectTo(*marker, 0, 0, 0, 0, mask.Width(), mask.Height(), false);
    {
        SurfaceScope own(surfaceId());
        const TkreRect r = toKre(box);
        // The mask was written past the engine, which therefore has to be told of the area;
        // otherwise its bound would not cover the new marks.
        if (!box.IsEmpty()) kreAddBigBoundRect(&r);
        BoundRect = fromKre(kreGetBigBoundRect());
    }
    view->Deselect();
    Prepare(true);
    view->Update();
    return true;
}

// Answers false when nothing is marked, so an existing mask is not overwritten with an empty one.
bool TAssistorMarker::MarkerToMask() {
    TIEBitmap* marker = MarkerAlpha();
    if (!marker || !Container || !IsMarked()) return false;
    // Asks over the bus for a mask when the container has none. Nobody need answer, which is why
    // MaskImage is tested again on the next line.
    if (!Container->MaskImage) sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_CREATE_AUTO_MASK, nullptr);
    TIEBitmap* mask = Container->MaskImage ? Container->MaskImage->Bitmap : nullptr;
    if (!mask || mask->PixelFormat() != ie8g || mask->Width() != marker->Width() ||
        mask->Height() != marker->Height())
        return false;
    marker->CopyRectTo(*mask, 0, 0, 0, 0, marker->Width(), marker->Height(), false);
    return true;
}

// Must run before the edits that use Clip, and again after a commit, since the snapshot and the
// piece still show the layer as it was. When nothing is marked it returns false and leaves Clip
// and the rectangles unchanged.
bool TAssistorMarker::Prepare(bool reset) {
    TIEBitmap* marker = MarkerAlpha();
    TIEBitmap* clone = CloneBitmap();
    if (!marker || !clone || !Container || !Container->Bitmap || !IsMarked()) return false;
    const TRect all = layerRect();
    Container->Bitmap->CopyRectTo(*clone, 0, 0, 0, 0, all.Width(), all.Height(), false);
    TRect bound;
    {
        SurfaceScope own(surfaceId());
        bound = fromKre(kreGetBigBoundRect()).Intersected(all);
        // A bound that holds no mark is as useless as an empty one, so both lead to a scan.
        // IsMarked has already found a mark, so the scan cannot come back empty.
        if (bound.IsEmpty() || zeroIn(*marker, bound)) {
            // The bound went with a re-made surface: it is found again from the marker.
            bound = boundsOf(*marker);
            const TkreRect r = toKre(bound);
            kreAddBigBoundRect(&r);
        }
    }
    BoundRect = bound;
    PlaceRect = BoundRect;
    // The piece: the layer's colours and the marker as its alpha.
    auto* piece = new TIEBitmap(BoundRect.Width(), BoundRect.Height(), ie24RGB);
    clone->CopyRectTo(*piece, BoundRect.Left, BoundRect.Top, 0, 0, BoundRect.Width(), BoundRect.Height(), false);
    marker->CopyRectTo(*piece->AlphaChannel(), BoundRect.Left, BoundRect.Top, 0, 0, BoundRect.Width(),
                       BoundRect.Height(), false);
    // The old piece is deleted after the new one has been filled. Clip is owned here, and its size
    // matches BoundRect.
    delete Clip;
    Clip = piece;
    // The clone object's alpha: the marker, or what the mode's drag starts from.
    const int mode = reset ? settingsOf(Keeper)->Mode : 0;
    if (mode == 1 || mode == 3) clone->AlphaFill(0);
    else if (mode == 2) clone->AlphaFill(255);
    else marker->CopyRectTo(*clone->AlphaChannel(), 0, 0, 0, 0, all.Width(), all.Height(), false);
    m_insideShown = TRect();
    return true;
}

// Makes the clipboard picture the piece to place. Clip and the rectangles change only when the
// paste gave a 24-bit picture; otherwise they stay as they were.
bool TAssistorMarker::Check4Paste(int x, int y) {
    if (!Proc || !TImageEnProc::IsClipboardAvailable()) return false;
    try {
        auto pasted = std::make_unique<TIEBitmap>();
        Proc->AttachedIEBitmap(pasted.get());
        const bool ok = Proc->PasteFromClipboard(iecpAuto);
        Proc->AttachedIEBitmap(nullptr);
        if (!ok || pasted->IsEmpty() || pasted->PixelFormat() != ie24RGB) return false;
        // A picture without alpha is made fully opaque, because the piece is later drawn through
        // its alpha.
        if (!pasted->HasAlphaChannel()) pasted->AlphaFill(255);
        const int w = pasted->Width(), h = pasted->Height();
        delete Clip;
        Clip = pasted.release();
        // Centres the picture on (x, y). The half is a whole number, so a width of 5 at x 100
        // covers 98 to 103, the right edge not counted. The rectangle may reach beyond the layer.
        BoundRect = TRect(x - w / 2, y - h / 2, x - w / 2 + w, y - h / 2 + h);
        PlaceRect = BoundRect;
        return true;
    } catch (const std::exception&) {
        // The bitmap ended with the try block, so Proc must not keep its address.
        Proc->AttachedIEBitmap(nullptr);
        return false;
    }
}

void TAssistorMarker::CopyToClipboard() {
    if (!Clip || !Proc) return;
    Proc->AttachedIEBitmap(Clip);
    Proc->CopyToClipboard();
    Proc->AttachedIEBitmap(nullptr);
}

// The copy has to come first, because Clear(true) paints over the colours of Clip.
void TAssistorMarker::CopyCut() {
    CopyToClipboard();
    Clear(true);
}

// A null rectangle means the whole layer. It returns false when nothing of the region lies on the
// layer, and callers then leave without drawing.
bool TAssistorMarker::beginStep(TUndoStep& step, const TRect* r) {
    if (!Container || !Container->Image) return false;
    const TRect region = r ? r->Intersected(layerRect()) : layerRect();
    if (region.IsEmpty()) return false;
    return step.Begin(Container, &region);
}

void TAssistorMarker::Clear(bool inside) {
    if (!Clip || !Container || !Container->Bitmap) return;
    SurfaceScope own(surfaceId());
    if (inside ? !drawable(PlaceRect, *Container->Bitmap) : false) return;
    TUndoStep step;
    if (!beginStep(step, inside ? &PlaceRect : nullptr)) return;
    TIEBitmap& layer = *Container->Bitmap;
    // Inside, the piece turns into plain fill colour but keeps its alpha, so the fill takes the
    // marker's shape. Otherwise the whole layer is emptied and the untouched piece drawn back on
    // top.
    if (inside) Clip->Fill(settingsOf(Keeper)->FillColor);
    else layer.Fill(0);
    if (drawable(PlaceRect, layer))
        Clip->RenderToTIEBitmap(layer, PlaceRect, TRect(0, 0, BoundRect.Width(), BoundRect.Height()));
    step.Commit();
}

// Cuts the layer down to the marked rectangle: the new image starts as plain fill colour and the
// piece is drawn over it.
void TAssistorMarker::Crop() {
    if (!Clip || !Container || !Container->Bitmap || BoundRect.IsEmpty()) return;
    const TRect cut = BoundRect.Intersected(layerRect());
    if (cut.IsEmpty()) return;
    const structMarkerSettings& s = *settingsOf(Keeper);
    TIEBitmap cropped;
    if (!cropped.Allocate(cut.Width(), cut.Height(), ie24RGB)) return;
    cropped.Fill(s.FillColor);
    const bool layerAlpha = Container->Image && Container->Image->AlphaPixels;
    // With layer alpha, the lowest byte of the fill colour also serves as the starting alpha.
    if (layerAlpha) cropped.AlphaFill(std::uint8_t(s.FillColor & 0xFF));
    // The source starts where the cut begins within the piece: with BoundRect.Left at -10 the cut
    // starts at 0, so the first 10 columns of the piece are skipped.
    Clip->RenderToTIEBitmap(cropped, TRect(0, 0, cut.Width(), cut.Height()),
                            TRect(cut.Left - BoundRect.Left, cut.Top - BoundRect.Top,
                                  cut.Right - BoundRect.Left, cut.Bottom - BoundRect.Top));
    {
        SurfaceScope own(surfaceId());
        TUndoStep step;
        // The step is begun on the old image, before it is replaced, so that it can hold the
        // former content.
        if (!beginStep(step, nullptr)) return;
        Container->ReCreateQuillmoorImage(&cropped);
        if (Container->Image) {
            // The image was made anew, so its surface is selected by the id the container holds
            // now, not the one the scope was opened with.
            kreSelectSurfaceById(Container->SurfaceId);
            // Only the region to commit: the step holds the record, the engine keeps none.
            kreSetUndoRect(nullptr, 0);
            step.Commit();
        }
    }
    // A changed size makes Refresh build both objects again; at the same size it only hands the
    // marker plane back to the engine.
    Refresh(Container);
    Prepare(true);
}

void TAssistorMarker::Mirror(int direction, bool inside) {
    TIEBitmap* clone = CloneBitmap();
    if (!Clip || !Proc || !clone || !Container || !Container->Bitmap) return;
    TIEBitmap& layer = *Container->Bitmap;
    if (!drawable(PlaceRect, layer)) return;
    // Flips Clip in place, so the same call a second time turns it back. Any direction other than
    // 1 flips vertically.
    Proc->AttachedIEBitmap(Clip);
    const bool flipped = Proc->Flip(direction == 1 ? fdHorizontal : fdVertical);
    Proc->AttachedIEBitmap(nullptr);
    if (!flipped) return;
    SurfaceScope own(surfaceId());
    TUndoStep step;
    if (!beginStep(step, &PlaceRect)) return;
    const TRect piece(0, 0, BoundRect.Width(), BoundRect.Height());
    // With inside set, the flipped piece goes into the clone object first and the layer is drawn
    // from there, so the clone's alpha takes part in the result; otherwise Clip is drawn directly.
    if (inside) {
        Clip->CopyRectTo(*clone, 0, 0, PlaceRect.Left, PlaceRect.Top, piece.Width(), piece.Height(), false);
        clone->RenderToTIEBitmap(layer, PlaceRect, BoundRect);
    } else {
        Clip->RenderToTIEBitmap(layer, PlaceRect, piece);
    }
    step.Commit();
}

void TAssistorMarker::PasteInto() {
    TIEBitmap* clone = CloneBitmap();
    if (!Proc || !clone || !Container || !Container->Bitmap || !TImageEnProc::IsClipboardAvailable()) return;
    TIEBitmap& layer = *Container->Bitmap;
    if (BoundRect.IsEmpty() || !drawable(PlaceRect, layer)) return;
    // The clip is replaced only by a paste that worked.
    auto pasted = std::make_unique<TIEBitmap>();
    Proc->AttachedIEBitmap(pasted.get());
    bool ok = Proc->PasteFromClipboard(iecpAuto) && !pasted->IsEmpty() && pasted->PixelFormat() == ie24RGB;
    if (ok && !pasted->HasAlphaChannel()) pasted->AlphaFill(255);
    const structMarkerSettings& s = *settingsOf(Keeper);
    // Scaled to the size of BoundRect, so that Clip and BoundRect still match for the later edits,
    // which take one as the size of the other.
    if (ok) ok = Proc->Resample(BoundRect.Width(), BoundRect.Height(), filterOf(s.OutputResize));
    Proc->AttachedIEBitmap(nullptr);
    if (!ok || pasted->Width() != BoundRect.Width() || pasted->Height() != BoundRect.Height()) return;
    delete Clip;
    Clip = pasted.release();
    SurfaceScope own(surfaceId());
    TUndoStep step;
    if (!beginStep(step, &PlaceRect)) return;
    // The smaller alpha of the two wins: where the picture has 200 and the clone 120, the result
    // is 120, and where the clone has 0 nothing of the picture shows.
    clone->MergeAlphaRectTo(*Clip, BoundRect.Left, BoundRect.Top, 0, 0, BoundRect.Width(), BoundRect.Height(),
                            iemmMin);
    Clip->RenderToTIEBitmap(layer, PlaceRect, TRect(0, 0, BoundRect.Width(), BoundRect.Height()), true, 255, 1.0,
                            rfNone, blendOf(s.OutputBlend));
    step.Commit();
}

// Undoes a preview in one area: the layer's pixels come back and the alpha gets one value, 0 to
// make the area invisible or 255 to show it as the plain layer. The part outside the layer is cut
// off first.
void TAssistorMarker::restoreClone(const TRect& r0, int a) {
    TIEBitmap* clone = CloneBitmap();
    if (!clone || !Container || !Container->Bitmap) return;
    const TRect r = r0.Intersected(layerRect());
    if (r.IsEmpty()) return;
    Container->Bitmap->CopyRectTo(*clone, r.Left, r.Top, r.Left, r.Top, r.Width(), r.Height(), true);
    clone->AlphaFillRect(r, std::uint8_t(a));
}

// ShowInfo, when set, takes the place of the dialog; with neither, the message is dropped.
void TAssistorMarker::info(const QString& title, const QString& text) {
    if (ShowInfo) ShowInfo(title, text);
    else if (qilDialog) qilDialog->DisplayInfo(title, text);
}

// Turns exceptions into a false result with a text in error, so callers have one failure path on
// which to revert. Container is used without a test and must be set.
bool TAssistorMarker::runScript(const QString& name, TIEBitmap* source, TIEBitmap* sourceMask, TIEBitmap* custom,
                                TIEBitmap* customMask, const TRect* targetRegion, const QString& params,
                                QString& error) {
    // Folder and name are joined as they are, so the folder has to end with its separator.
    const QString folder = Keeper && Keeper->CommonBlock ? Keeper->CommonBlock->LuaExtensionsDir : QString();
    try {
        return TCommonFunctions::LuaExecuteSilent(folder + name, source, Container->Bitmap, nullptr, targetRegion,
                                                  sourceMask, nullptr, custom, customMask, params, error, true);
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("Undefined error");
    }
    return false;
}

// Moves the piece by the full distance from BoundRect, not from its last place: after (5, 0) and
// then (8, 0) it lies 8 to the right. Without commit only the preview in the clone object changes.
void TAssistorMarker::Clone(int dx, int dy, bool commit) {
    TIEBitmap* clone = CloneBitmap();
    if (!Clip || !clone || !Container || !Container->Bitmap) return;
    // PlaceRect still holds the last preview here, so it has to be wiped before the rectangle
    // moves on, or the piece would leave a trail.
    restoreClone(PlaceRect, 0);
    PlaceRect = BoundRect;
    PlaceRect.Offset(dx, dy);
    const int w = BoundRect.Width(), h = BoundRect.Height();
    Clip->CopyRectTo(*clone, 0, 0, PlaceRect.Left, PlaceRect.Top, w, h, true);
    if (!commit) return;

    TIEBitmap& layer = *Container->Bitmap;
    const structMarkerSettings& s = *settingsOf(Keeper);
    const TRect target = PlaceRect.Intersected(layerRect());
    if (!target.IsEmpty() && Container->Image) {
        SurfaceScope own(surfaceId());
        TUndoStep step;
        step.Begin(Container, &target);
        if (s.CloneOption != 0) {
            // The script takes the piece from its top left at the region's size: a piece
            // cut by the layer's edge goes over as the part that lands.
            TIEBitmap part(target.Width(), target.Height(), ie24RGB);
            // With PlaceRect.Left at -20 the target starts at 0, so copying begins 20 columns into
            // the piece.
            Clip->CopyRectTo(part, target.Left - PlaceRect.Left, target.Top - PlaceRect.Top, 0, 0, target.Width(),
                             target.Height(), true);
            TIEBitmap* partAlpha = part.HasAlphaChannel() ? part.AlphaChannel() : nullptr;
            QString error;
            if (runScript(QStringLiteral("EXT OpenCV Seamless Cloning.lua"), &part, nullptr, &part, partAlpha,
                          &target, QString::number(s.CloneOption), error)) {
                step.Commit();
            } else {
                // Whatever the script wrote before it failed or was stopped goes back, wherever it wrote.
                step.Revert();
                kreRollbackRect(nullptr);
                if (Container->View) Container->View->Update();
                info(QStringLiteral("Error"),
                     QStringLiteral("Lua extension: ") + error + QStringLiteral(" Cloning not performed."));
            }
        } else {
            Clip->RenderToTIEBitmap(layer, PlaceRect, TRect(0, 0, w, h), true, 255, 1.0, rfNone,
                                    blendOf(s.OutputBlend));
            step.Commit();
        }
    }
    // Also reached when the piece landed outside the layer or the script failed. It returns piece
    // and rectangles to the marker's place, which the clone does not move.
    Prepare(true);
}

// Like Clone it counts from BoundRect, so each call replaces the last preview instead of adding to
// it.
void TAssistorMarker::Resize(int dx, int dy, bool commit) {
    TIEBitmap* clone = CloneBitmap();
    if (!Clip || !clone || !Container || !Container->Bitmap) return;
    // Alpha 255 shows the snapshot as a plain copy of the layer where the last, perhaps larger,
    // preview was.
    restoreClone(PlaceRect, 255);
    // The left and top edges follow the drag, the right and bottom ones go twice as far.
    PlaceRect = TRect(BoundRect.Left - dx, BoundRect.Top - dy, BoundRect.Right + 2 * dx, BoundRect.Bottom + 2 * dy);
    const TRect piece(0, 0, BoundRect.Width(), BoundRect.Height());
    if (drawable(PlaceRect, *clone)) Clip->RenderToTIEBitmap(*clone, PlaceRect, piece);
    if (!commit) return;
    TIEBitmap& layer = *Container->Bitmap;
    if (drawable(PlaceRect, layer)) {
        SurfaceScope own(surfaceId());
        TUndoStep step;
        if (beginStep(step, &PlaceRect)) {
            // Unlike the preview, the commit passes the resize filter from the settings.
            Clip->RenderToTIEBitmap(layer, PlaceRect, piece, true, 255, 1.0, filterOf(settingsOf(Keeper)->OutputResize));
            step.Commit();
        }
    }
    Prepare(true);
}

// Grows evenly to both sides, so the width changes by twice dx, unlike the rectangle in Resize.
// Negative values shrink it, down to an inverted rectangle that drawable refuses.
TRect TAssistorMarker::InsideRect(int dx, int dy) const {
    return TRect(BoundRect.Left - dx, BoundRect.Top - dy, BoundRect.Right + dx, BoundRect.Bottom + dy);
}

// Stretches the piece but lets it show only within the marker's shape. PlaceRect is left alone;
// m_insideShown remembers how far the last preview reached.
void TAssistorMarker::ResizeInside(int dx, int dy, bool commit) {
    TIEBitmap* clone = CloneBitmap();
    if (!Clip || !clone || !Container || !Container->Bitmap) return;
    const TRect stretched = InsideRect(dx, dy);
    const TRect piece(0, 0, BoundRect.Width(), BoundRect.Height());
    // What the last preview drew goes first.
    restoreClone(m_insideShown.United(BoundRect), 0);
    // The unscaled piece goes down first, so a stretch smaller than the marker leaves no hole
    // around it.
    Clip->CopyRectTo(*clone, 0, 0, BoundRect.Left, BoundRect.Top, piece.Width(), piece.Height(), true);
    if (drawable(stretched, *clone)) {
        Clip->RenderToTIEBitmap(*clone, stretched, piece);
        m_insideShown = stretched.Intersected(layerRect());
        // Hides what the stretch drew beyond BoundRect. Inside it, the merge below takes the
        // smaller alpha and so cuts the result to the marker's shape.
        zeroAlphaOutside(*clone, m_insideShown, BoundRect);
    } else {
        m_insideShown = TRect();
    }
    Clip->MergeAlphaRectTo(*clone, 0, 0, BoundRect.Left, BoundRect.Top, piece.Width(), piece.Height(), iemmMin);
    if (!commit) return;

    TIEBitmap& layer = *Container->Bitmap;
    if (drawable(stretched, layer)) {
        // The stretched piece lands within the marker's own shape, as the preview shows it.
        TIEBitmap within(piece.Width(), piece.Height(), ie24RGB);
        within.AlphaFill(0);
        TRect at = stretched;
        // Moves the target into the piece's own coordinates: a stretch of (5, 5, 35, 35) around a
        // bound at (10, 10) becomes (-5, -5, 25, 25), and its overhang falls outside the small
        // bitmap.
        at.Offset(-BoundRect.Left, -BoundRect.Top);
        Clip->RenderToTIEBitmap(within, at, piece, true, 255, 1.0, filterOf(settingsOf(Keeper)->OutputResize));
        Clip->MergeAlphaRectTo(within, 0, 0, 0, 0, piece.Width(), piece.Height(), iemmMin);
        // The layer is drawn over BoundRect, which a shrunken stretch does not cover, so the step
        // records both.
        const TRect region = BoundRect.United(stretched);
        SurfaceScope own(surfaceId());
        TUndoStep step;
        if (beginStep(step, &region)) {
            within.RenderToTIEBitmap(layer, BoundRect, piece);
            step.Commit();
        }
    }
    Prepare(true);
}

// Fills the marked area by a script, with the snapshot as its source and the marker as the mask.
// BoundRect must already be set by Prepare, because an empty one ends the call here.
void TAssistorMarker::Inpaint() {
    TIEBitmap* clone = CloneBitmap();
    TIEBitmap* marker = MarkerAlpha();
    if (!clone || !marker || !Container || !Container->Bitmap || !Container->Image) return;
    const TRect region = BoundRect.Intersected(layerRect());
    if (region.IsEmpty()) return;
    const structMarkerSettings& s = *settingsOf(Keeper);
    // The script reads both values from one string: method 1 and radius 3 become "1, 3".
    const QString params = QString::number(s.InpaintMethod) + QStringLiteral(", ") + QString::number(s.InpaintRadius);
    SurfaceScope own(surfaceId());
    TUndoStep step;
    step.Begin(Container, &region);
    // The script reads the snapshot's colours only; its alpha plane is the marker shape.
    QString error;
    if (runScript(QStringLiteral("EXT OpenCV Inpainting.lua"), clone, marker, nullptr, nullptr, nullptr, params,
                  error)) {
        step.Commit();
    } else {
        // Whatever the script wrote before it failed or was stopped goes back, wherever it wrote.
        step.Revert();
        kreRollbackRect(nullptr);
        if (Container->View) Container->View->Update();
        info(QStringLiteral("Error"),
             QStringLiteral("Lua extension: ") + error + QStringLiteral(" Inpainting not performed."));
    }
}
