/*
 * Routes engine actions to a layer through the RenderAction pointer, which does nothing until
 * Initialize has set it along with the settings source _dataKeeper. Work on a selection is
 * bracketed: the selection is feathered and hidden, the pixels are changed, then the selection is
 * put back. HideLayers and RestoreLayers are a pair sharing one static snapshot, so they must be
 * called in that order and not nested. The rectangle functions keep coordinates inside a layer,
 * and Styler walks a form's widget tree to colour its controls.
 */
#include "TQilHelper.h"
#include "gui/TAdvSmoothListBox.h"

#include "TDataKeeper.h"
#include "TImageContainer.h"
#include "TUndoStep.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSlider.h"
#include "controls/TqlSpinSlider.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QWidget>
#include <algorithm>
#include <cstring>

TQilHelper::TRenderAction TQilHelper::RenderAction = nullptr;
TDataKeeper* TQilHelper::_dataKeeper = nullptr;
bool TQilHelper::IppInstalled = false;
bool TQilHelper::OcvInstalled = false;
bool TQilHelper::OcvInitialize = true;
// The snapshot HideLayers takes for RestoreLayers. There is just one, so a second HideLayers
// before the restore would record the upper layers as already hidden.
int TQilHelper::_currLyrIndex = 0;
bool TQilHelper::_bckSelected = false;
std::vector<bool> TQilHelper::_lyrVisibility;

namespace {

// Null before a keeper is set; the helpers below then use a feather of 0 and neither save nor
// restore the selection.
structSelectionSettings* selectionSettings() {
    return TQilHelper::_dataKeeper ? TQilHelper::_dataKeeper->SelectionSettings : nullptr;
}

bool hasSelection(TImageContainer* c) { return c && c->View && c->View->Selected(); }

// Feathers the view's selection for an operation, saving it first when the settings say so.
void featherForUse(TImageEnVect* view, const structSelectionSettings* s) {
    // Saved before feathering, so that the later restore brings back the selection as it was, not
    // its softened form.
    if (s && s->RestoreSelection) view->SaveSelection();
    view->SetVisibleSelection(false);
    view->MakeSelectionFeather(s ? double(s->Feather) : 0.0);
}

// Undoes featherForUse: unfeathered, restored and shown again.
void unfeatherAfterUse(TImageEnVect* view, const structSelectionSettings* s) {
    view->MakeSelectionFeather(0.0);
    if (s && s->RestoreSelection) view->RestoreSelection(true, iersMoveToAdapt);
    view->SetVisibleSelection(true);
}

} // namespace

void TQilHelper::Initialize(TDataKeeper* keeper) {
    _dataKeeper = keeper;
    RenderAction = OnImageSimple;
}

void TQilHelper::Image(TImageContainer* c, TkreApplyType where, TRect* rect) {
    if (RenderAction) RenderAction(c, where, rect);
}

void TQilHelper::Preview(TImageContainer* c) {
    if (!c || !c->View) return;
    TRect r = GetPreviewRect(c);
    const TkreApplyType where = c->View->Selected() ? katSelection : katWholeImage;
    if (RenderAction) RenderAction(c, where, &r);
    c->View->Update();
}

void TQilHelper::handSelectionOver(TImageContainer* c) {
    if (!hasSelection(c)) return;
    TIEBitmap* mask = c->View->SelectionMask();
    // A mask of another size or format is skipped silently, and the engine is not told of it.
    if (mask && mask->Width() == c->Width && mask->Height() == c->Height && mask->PixelFormat() == ie8g)
        kreSetSelection(mask->Bits(), 1);
}

// Applies the action for good: feather, apply, record and commit, then put the selection back. The
// rectangle is ignored; PreviewImageSimple is the variant that uses it. Asking for katSelection
// with nothing selected changes nothing.
void TQilHelper::OnImageSimple(TImageContainer* c, TkreApplyType where, TRect*) {
    if (!c || !c->Bitmap) return;
    TImageEnVect* view = c->View;
    const structSelectionSettings* s = selectionSettings();
    const bool onSelection = where == katSelection;
    if (onSelection) {
        if (!hasSelection(c)) return;
        featherForUse(view, s);
        // The engine reads the mask in place: the feathered one must be the one it holds.
        handSelectionOver(c);
    }

    const bool changed = kreApplyOnImage(nullptr, int(where));
    if (changed) {
        if (c->OnImageModified) c->OnImageModified(nullptr);
        const TkreRenderParams* r = _dataKeeper ? _dataKeeper->RenderParams : nullptr;
        const bool commit = r && r->CommitAfterApply;
        TUndoStep step;
        // The engine makes its own record during the apply, so the step opens after the change and
        // must do so before any commit.
        if (r && r->RecordUndo) step.BeginRecorded(c);
        // Report is off because OnImageModified was already called above. If no step opened,
        // because recording is off or the layer has no history, the layer is committed directly
        // when the settings ask for it.
        if (step.IsOpen()) step.Commit({.Surface = commit, .Report = false});
        else if (commit) c->Commit();
        if (r && r->ClearMasksAfterApply) c->ClearMask(msInternal);
    }

    // Checked again, since the callback and the commit ran in between and the selection may be
    // gone.
    if (onSelection && hasSelection(c)) {
        unfeatherAfterUse(view, s);
        // The mask has just been changed back, so the engine gets it anew instead of keeping the
        // feathered one.
        handSelectionOver(c);
    }
}

// Renders without an undo step or a commit, and clears the internal mask whether or not anything
// changed. A null rect passes null on to the engine.
void TQilHelper::PreviewImageSimple(TImageContainer* c, TkreApplyType where, TRect* rect) {
    if (!c || !c->Bitmap) return;
    TkreRect r{};
    if (rect) r = toKre(*rect);
    kreApplyOnImage(rect ? &r : nullptr, int(where));
    c->ClearMask(msInternal);
}

TRect TQilHelper::GetPreviewRect(TImageContainer* c) {
    TRect r(0, 0, 0, 0);
    if (!c) return r;
    const structGeneralOptions* g = _dataKeeper ? _dataKeeper->GeneralOptions : nullptr;
    if (g && g->PreviewInSelection && hasSelection(c)) {
        const TRect sel = c->View->GetSelectedRect();
        // The selection's box, kept inside the layer.
        r = TRect(std::max(0, sel.Left), std::max(0, sel.Top), std::min(c->Width, sel.Right),
                  std::min(c->Height, sel.Bottom));
        // A selection wholly outside the layer would turn the rectangle inside out. With Width 100
        // and a selection from 120 to 150, Right is first cut to 100, then raised to Left, 120,
        // giving zero width.
        if (r.Right < r.Left) r.Right = r.Left;
        if (r.Bottom < r.Top) r.Bottom = r.Top;
        return r;
    }
    const int mode = g ? g->PreviewMode : 0;
    // Mode 0 is the whole layer and mode 1 its right half: a width of 101 gives columns 50 to 101.
    // Other modes leave the rectangle empty.
    if (mode == 0) r = TRect(0, 0, c->Width, c->Height);
    else if (mode == 1) r = TRect(c->Width / 2, 0, c->Width, c->Height);
    return r;
}

// Accepts two opposite corners in any order. On a 100 by 80 layer, (120, 50) and (30, -10) give
// left 30, top 0, right 100, bottom 50. A null container counts as size 0, so the result is empty.
TRect TQilHelper::GetProperBound(TImageContainer* c, int x1, int y1, int x2, int y2) {
    TRect r(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    const int w = c ? c->Width : 0, h = c ? c->Height : 0;
    // All four sides inside the layer; nothing left gives an empty rectangle.
    r.Left = std::clamp(r.Left, 0, w);
    r.Right = std::clamp(r.Right, 0, w);
    r.Top = std::clamp(r.Top, 0, h);
    r.Bottom = std::clamp(r.Bottom, 0, h);
    if (r.Right <= r.Left || r.Bottom <= r.Top) return TRect(0, 0, 0, 0);
    return r;
}

// Trims each side against its own edge only and does not reorder them, so a rectangle wholly
// outside can end with Right below Left. GetProperBound returns an empty one in that case.
void TQilHelper::InspectBoundRect(TImageContainer* c, TRect* r) {
    if (!c || !r) return;
    if (r->Left < 0) r->Left = 0;
    if (r->Top < 0) r->Top = 0;
    if (r->Right > c->Width) r->Right = c->Width;
    if (r->Bottom > c->Height) r->Bottom = c->Height;
}

int TQilHelper::HideLayers(TImageContainer* c) {
    _lyrVisibility.clear();
    if (!c || !c->View) return -1;
    TImageEnVect* v = c->View;
    _currLyrIndex = v->LayersCurrent();
    _bckSelected = v->LayersCount() > 0 && v->Layers(0)->Selected;
    // Layer 0 stays visible and is not recorded, so the entry for layer i sits at i - 1.
    for (int i = 1; i < v->LayersCount(); ++i) {
        _lyrVisibility.push_back(v->Layers(i)->Visible);
        v->Layers(i)->Visible = false;
    }
    v->Update();
    return _currLyrIndex;
}

int TQilHelper::RestoreLayers(TImageContainer* c) {
    if (!c || !c->View) return -1;
    TImageEnVect* v = c->View;
    // If layers were added or removed since HideLayers, the entries no longer match and nothing is
    // touched. Four layers store three entries; with a fifth added, 3 is not 4 and the result is
    // -1.
    if (int(_lyrVisibility.size()) != v->LayersCount() - 1) return -1;
    if (v->LayersCount() > 0) v->Layers(0)->Selected = _bckSelected;
    for (int i = 1; i < v->LayersCount(); ++i) v->Layers(i)->Visible = _lyrVisibility[std::size_t(i - 1)];
    v->Update();
    // The current layer is not switched here; the caller gets the index that was current when the
    // layers were hidden.
    return _currLyrIndex;
}

void TQilHelper::BlendSelection(TImageContainer* c, TIEBitmap* source, TIEBitmap* target, int opacity,
                                TIERenderOperation op) {
    if (!c || !c->View || !source || !target) return;
    TImageEnVect* view = c->View;
    const structSelectionSettings* s = selectionSettings();
    const bool selected = hasSelection(c);
    if (selected) featherForUse(view, s);

    TRect r = GetPreviewRect(c);
    // Only the part that lies in both bitmaps.
    r.Right = std::min({r.Right, source->Width(), target->Width()});
    r.Bottom = std::min({r.Bottom, source->Height(), target->Height()});
    const int w = r.Right - r.Left, h = r.Bottom - r.Top;
    // Other pixel formats skip the blend but still reach the unfeathering below, which must follow
    // every featherForUse.
    if (w > 0 && h > 0 && source->PixelFormat() == ie24RGB && target->PixelFormat() == ie24RGB) {
        TIEBitmap piece(w, h, ie24RGB);
        source->CopyRectTo(piece, r.Left, r.Top, 0, 0, w, h, false);
        // A source with its own alpha decides the coverage by itself; the selection mask is used
        // only when it has none.
        if (source->HasAlphaChannel()) {
            piece.AlphaFill(0);
            source->MergeAlphaRectTo(piece, r.Left, r.Top, 0, 0, w, h, iemmMax);
        } else {
            piece.AlphaFill(0);
            const TIEBitmap* mask = selected ? view->SelectionMask() : nullptr;
            // The mask is read at the same offset as the pixels, so each pixel of the piece gets
            // its own mask value as alpha. The feathered edge thus becomes a gradual blend.
            if (mask && mask->PixelFormat() == ie8g) mask->CopyRectTo(*piece.AlphaChannel(), r.Left, r.Top, 0, 0, w, h);
        }
        piece.RenderToTIEBitmap(*target, TRect(r.Left, r.Top, r.Right, r.Bottom), TRect(0, 0, w, h), true,
                                std::clamp(opacity, 0, 255), 1.0, rfNone, op);
    }

    if (selected) unfeatherAfterUse(view, s);
}

void TQilHelper::Styler(QWidget* form) {
    if (!form) return;
    // Every control the form holds, but not the parts inside our compound controls.
    std::vector<QWidget*> pending{form};
    // An explicit stack replaces recursion. The form itself is not styled, only what lies below
    // it.
    while (!pending.empty()) {
        QWidget* w = pending.back();
        pending.pop_back();
        for (QObject* child : w->children()) {
            auto* cw = qobject_cast<QWidget*>(child);
            if (!cw) continue;
            const char* name = cw->metaObject()->className();
            // The class name must match exactly, so a subclass with its own meta-object is not
            // styled, though its children are still visited.
            if (std::strcmp(name, "TqlButton") == 0) {
                auto* b = static_cast<TqlButton*>(cw);
                b->SetColorEnabledBrush(TColor(0x1FFFFFFF));
                b->SetColorEnabledPen(TColor(0xD0D0D0));
                b->SetColorHoverBrush(TColor(0xFFFFFF));
                b->SetColorHoverPen(TColor(0x000000));
                b->SetColorDownBrush(TColor(0x6CD0FF));
                b->SetPenCurvature(2);
            } else if (std::strcmp(name, "TqlSpinSlider") == 0) {
                auto* sp = static_cast<TqlSpinSlider*>(cw);
                sp->SetPenColor(TColor(0x000000));
                if (TqlCheckLabel* label = sp->CheckLabel()) {
                    label->SetFontColor(TColor(0xC0C0C0));
                    label->SetColorPen(TColor(0x6CD0FF));
                }
                sp->SetEditColor(TColor(0x202020));
                continue;   // its own parts keep what it gave them
            } else if (std::strcmp(name, "TAdvSmoothListBox") == 0) {
                auto* list = static_cast<TAdvSmoothListBox*>(cw);
                TAdvSmoothListBox::ItemColors c;
                c.Border = TColorToQColor(TColor(0x808080));
                c.Fill = TColorToQColor(TColor(0x333333));
                c.FillTo = TColorToQColor(TColor(0x000000));
                c.SelectedBorder = TColorToQColor(TColor(0xFFD1AD));
                c.SelectedFill = TColorToQColor(TColor(0x6CD0FF));
                c.SelectedFillTo = TColorToQColor(TColor(0xAAD9FF));
                c.Caption = TColorToQColor(TColor(0xC0C0C0));
                list->SetColors(c);
                // The item the form has chosen (the active kind, mode or file) stays highlighted.
                continue;
            } else if (std::strcmp(name, "TqlCheckLabel") == 0) {
                auto* l = static_cast<TqlCheckLabel*>(cw);
                // A label with a nonzero Tag keeps its own font colour but still gets the pen
                // colour.
                if (l->Tag() == 0) l->SetFontColor(TColor(0xC0C0C0));
                l->SetColorPen(TColor(0x6CD0FF));
            }
            pending.push_back(cw);
        }
    }
}
