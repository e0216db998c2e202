#include "TActionNozzle.h"

#include "TActionShapeHand.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <algorithm>
#include <cmath>

namespace {

// A picture the engine can take as a nozzle: 24-bit colour with an 8-bit alpha channel of
// the same size.
bool paintable(const TIEBitmap* b) {
    if (!b || b->IsEmpty() || b->PixelFormat() != ie24RGB) return false;
    const TIEBitmap* a = b->AlphaChannelOrNull();
    return a && a->Width() == b->Width() && a->Height() == b->Height();
}

} // namespace

TActionNozzle::TActionNozzle(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    EngineActionId = kreActionNozzle;
    kreSetAction(EngineActionId);
    SubAction = nullptr;
    NozzleProc = new TImageEnProc();
}

TActionNozzle::~TActionNozzle() {
    delete SubAction;
    SubAction = nullptr;
    delete NozzleProc;
    NozzleProc = nullptr;
    kreDeleteNozzle();
}

void TActionNozzle::SetSubAction(TActionBasic* sub) {
    const bool same = sub == SubAction;
    TActionBasic::SetSubAction(sub);
    if (!same) m_wrappedHand = nullptr;   // the old shape is gone
    if (!sub) return;
    OnMouseDown = [this](TShiftState s, int x, int y) { return MouseDown(s, x, y); };
    // A refused press takes its drag along: the shape never sees half a stroke.
    OnMouseMove = [this, sub](TShiftState s, int x, int y) { return m_refused ? false : sub->MouseMove(s, x, y); };
    OnMouseUp = [this, sub](TShiftState s, int x, int y) {
        if (m_refused) {
            m_refused = false;
            return false;
        }
        const bool result = sub->MouseUp(s, x, y);
        // Cells reach further than the brush the shapes repaint for. With the free-hand
        // shape each piece's cells showed with its frame and the last piece's show with the
        // release (repaintSpan): nothing is left for a repaint of the whole view.
        if (sub != m_wrappedHand && Container && Container->View) Container->View->Update();
        return result;
    };
    // The free-hand shape repaints around each piece of its stroke as far as a brush
    // reaches; a nozzle's cells reach further. Both show with the shape's frames.
    if (auto* hand = dynamic_cast<TActionShapeHand*>(sub); hand && hand != m_wrappedHand) {
        m_wrappedHand = hand;
        // The points the shape has just handed over, from the one handed before them.
        hand->OnHandedMove = [this, hand] { repaintSpan(hand, hand->LastSpanMin, hand->LastSpanMax); };
    }
}

bool TActionNozzle::MouseDown(TShiftState shift, int x, int y) {
    // The engine holds one action for the whole process: another page may have chosen its own.
    kreSetAction(EngineActionId);
    m_refused = true;
    if (!SubAction || !prepareNozzle()) return false;
    m_refused = false;
    return SubAction->MouseDown(shift, x, y);
}

bool TActionNozzle::prepareNozzle() {
    structNozzleSettings* s = Keeper ? Keeper->NozzleSettings : nullptr;
    TkreNozzleParams* block = Keeper ? Keeper->NozzleParams : kreGetNozzleParams();
    if (!s || !block || !s->Valid || s->Rows < 1 || s->Columns < 1 || !paintable(s->SourceBitmap)) return false;
    const TIEBitmap& source = *s->SourceBitmap;
    if (source.Width() < s->Columns || source.Height() < s->Rows) return false;   // cells under 1 px

    // The cell of the source, then the cell asked for, in single precision.
    float cw = float(double(source.Width()) / s->Columns);
    float ch = float(double(source.Height()) / s->Rows);
    bool resample = false;
    if (s->UseScale) {
        cw = cw * float(s->Scale) / 100.0f;
        ch = ch * float(s->Scale) / 100.0f;
        resample = s->Scale != 100;
    } else {
        const float m = std::max(cw, ch);
        cw = cw * float(s->Size) / m;
        ch = ch * float(s->Size) / m;
        resample = std::max(cw, ch) != m;
    }
    if (!std::isfinite(cw) || !std::isfinite(ch) || cw < 1.0f || ch < 1.0f) return false;
    const float fw = std::nearbyint(float(s->Columns) * cw);
    const float fh = std::nearbyint(float(s->Rows) * ch);
    if (!(fw >= 1.0f && fh >= 1.0f && fw <= float(TIEBitmap::MaxSide) && fh <= float(TIEBitmap::MaxSide))) return false;
    const int width = int(fw), height = int(fh);

    kreDeleteNozzle();
    m_sent = nullptr;
    TIEBitmap* image = s->SourceBitmap;
    if (resample) {
        // A fresh resampled copy at every press. The engine copied the one handed before,
        // so its buffer can take the new pixels.
        if (!s->ResizedBitmap) s->ResizedBitmap = new TIEBitmap();
        NozzleProc->AttachedIEBitmap(s->SourceBitmap);
        const int filter = std::clamp(s->ResampleFilter, 0, ResampleFilterCount - 1);
        const bool resized = NozzleProc->ResampleTo(*s->ResizedBitmap, width, height, TResampleFilter(filter));
        NozzleProc->AttachedIEBitmap(nullptr);
        if (!resized || !paintable(s->ResizedBitmap)) return false;
        image = s->ResizedBitmap;
    }
    if (!kreSetNozzle(image->Bits(), image->AlphaChannel()->Bits(), image->Width(), image->Height(), 4, 1))
        return false;
    m_sent = image;

    block->PaintingStyle = s->PaintingStyle;
    block->Step = s->Step;
    block->Capacity = s->Capacity;
    block->CellWidth = cw;
    block->CellHeight = ch;
    block->CellIndex = s->CellNumber - 1;
    block->Rows = s->Rows;
    block->Columns = s->Columns;
    m_reach = int(std::ceil(std::max(cw, ch))) + 2;
    return true;
}

void TActionNozzle::repaintSpan(TActionShapeHand* hand, TPoint from, TPoint to) {
    TImageEnVect* view = Container ? Container->View : nullptr;
    if (!view) return;
    const TIELayer* layer = view->CurrentLayer();
    const bool plain = layer && !layer->IsRotated() && layer->Bitmap() && layer->Width() == layer->Bitmap()->Width() &&
                       layer->Height() == layer->Bitmap()->Height();
    if (!plain) {
        hand->RepaintWithFrame(TRect(0, 0, 0, 0));   // the whole view
        return;
    }
    hand->RepaintWithFrame(TRect(std::min(from.X, to.X) - m_reach + layer->PosX,
                                 std::min(from.Y, to.Y) - m_reach + layer->PosY,
                                 std::max(from.X, to.X) + m_reach + 1 + layer->PosX,
                                 std::max(from.Y, to.Y) + m_reach + 1 + layer->PosY));
}
