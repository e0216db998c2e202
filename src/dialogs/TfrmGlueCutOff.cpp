/*
 * Trims margins from the background layer with a live preview drawn into the layer itself.
 * KeptImage holds the full picture as the source for every preview and for Discard, while the Cut
 * fields hold the kept rectangle in layer pixels. A slider change passes through editValueChange,
 * which may copy it to the other sliders, and then previewCutOff recomputes the rectangle, redraws
 * and rezooms. Loaded gates this path: it is false during set-up, reset and commit, so slider
 * changes made by code draw nothing.
 */
#include "TfrmGlueCutOff.h"

#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TImageContainer.h"
#include "document/TQilHelper.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnVect.h"

#include <QVBoxLayout>
#include <algorithm>

TfrmGlueCutOff::TfrmGlueCutOff(QWidget* owner, TDataKeeper* keeper) : TfrmGlueBasic(owner, keeper) {
    setObjectName(QStringLiteral("frmGlueCutOff"));
    chkRatio = addCheck("chkRatio", QStringLiteral("Proportional margins"), true);
    editTop = addIntSlider("editTop", QStringLiteral("Top cut"), 0, 0, 0);
    editLeft = addIntSlider("editLeft", QStringLiteral("Left cut"), 0, 0, 0);
    editRight = addIntSlider("editRight", QStringLiteral("Right cut"), 0, 0, 0);
    editBottom = addIntSlider("editBottom", QStringLiteral("Bottom cut"), 0, 0, 0);
    body->addStretch(1);
    for (TqlSpinSlider* s : {editTop, editLeft, editRight, editBottom})
        s->OnValueChange = [this](QObject* sender) { editValueChange(sender); };
    TQilHelper::Styler(this);
    if (!openBackground()) return;
    KeptImage = std::make_unique<TIEBitmap>();
    KeptImage->Assign(*Container->Bitmap);
    keepZoom();
    resetCutOff();
    Loaded = true;
}

TfrmGlueCutOff::~TfrmGlueCutOff() {
    restoreBackground();
    KeptImage.reset();
}

// Each margin may reach half its side, so two opposite ones can use up an even side: 400 + 400 of
// 800 leaves 0, which Accept refuses. Call it with Loaded false, or setting the sliders to 0 would
// start previews.
void TfrmGlueCutOff::resetCutOff() {
    const int w = Container->Width, h = Container->Height;
    editTop->setIntMaxValue(h >> 1);
    editBottom->setIntMaxValue(h >> 1);
    editLeft->setIntMaxValue(w >> 1);
    editRight->setIntMaxValue(w >> 1);
    for (TqlSpinSlider* s : {editTop, editLeft, editRight, editBottom}) s->setIntValue(0);
    CutX = CutY = 0;
    CutWidth = w;
    CutHeight = h;
    setZoom(SavedZoomX, SavedZoomY);
}

void TfrmGlueCutOff::editValueChange(QObject* sender) {
    if (!Loaded) return;
    auto* changed = qobject_cast<TqlSpinSlider*>(sender);
    if (chkRatio->Checked() && changed) {
        // Lowered so that the sliders set here do not re-enter this handler. Each copy stops at
        // its own maximum: on an 800 x 600 layer a left cut of 350 gives 350 on the right, but 300
        // at top and bottom.
        Loaded = false;
        for (TqlSpinSlider* s : {editTop, editLeft, editRight, editBottom})
            if (s != changed) s->setIntValue(std::min(changed->IntValue(), s->MaxInt()));
        Loaded = true;
    }
    previewCutOff();
}

void TfrmGlueCutOff::previewCutOff() {
    const int w = Container->Width, h = Container->Height;
    CutX = editLeft->IntValue();
    CutY = editTop->IntValue();
    CutWidth = w - editLeft->IntValue() - editRight->IntValue();
    CutHeight = h - editTop->IntValue() - editBottom->IntValue();
    TIEBitmap* layer = Container->Bitmap;
    // An empty rectangle is not drawn, so the last valid preview stays on the layer.
    if (CutWidth > 0 && CutHeight > 0) {
        const TRect all(0, 0, w, h), cut(CutX, CutY, CutX + CutWidth, CutY + CutHeight);
        // Both calls take the target rectangle first, then the source. Reading from KeptImage
        // keeps repeated previews from adding up their losses.
        if (layer->HasAlphaChannel()) KeptImage->StretchRectTo(*layer, all, cut, rfNone, true);
        else KeptImage->RenderToTIEBitmap(*layer, all, cut, true, 255, 1.0, rfNone, ielNormal);
        // Undoes the stretch on screen: cutting 100 from the left and right of 800 leaves 600, so
        // the zoom drops to 600 / 800, or 75% of the saved one.
        setZoom(double(CutWidth) / w * SavedZoomX, double(CutHeight) / h * SavedZoomY);
    }
    if (Container->View) Container->View->Update();
}

void TfrmGlueCutOff::btnAcceptClick() {
    // Loaded is tested first because Container is null when the opening failed. With no margins
    // set, Accept closes with result 1 and makes no undo step.
    if (Loaded && (CutWidth != Container->Width || CutHeight != Container->Height)) {
        if (CutWidth <= 0 || CutHeight <= 0) {
            refuse(QStringLiteral("Nothing would be left of the image: make the margins smaller."));
            return;
        }
        Loaded = false;
        kreSetUndoRect(nullptr, 1);
        // No cropping is needed: the preview has already spread the kept part over the whole
        // layer, so shrinking that to the cut size is enough.
        TImageEnProc proc(Container->Bitmap);
        if (!proc.Resample(CutWidth, CutHeight, rfNone)) {
            kreSetUndoRect(nullptr, 0);
            Loaded = true;
            refuse(QStringLiteral("Not enough memory for the cut image."));
            return;
        }
        commitRebuiltLayer(nullptr);
        KeptImage->Assign(*Container->Bitmap);
        // The cut image shows at the zoom the page had.
        resetCutOff();
        Loaded = true;
    }
    CloseResult = 1;
    finish();
}

void TfrmGlueCutOff::btnDiscardClick() {
    if (Loaded && Container) {
        Loaded = false;
        KeptImage->CopyRectTo(*Container->Bitmap, 0, 0, 0, 0, KeptImage->Width(), KeptImage->Height(), true);
        // A kept copy without an alpha channel means the layer had none at opening, so one gained
        // since then is removed.
        if (!KeptImage->HasAlphaChannel() && Container->Bitmap->HasAlphaChannel()) Container->Bitmap->RemoveAlphaChannel();
        resetCutOff();
        if (Container->View) Container->View->Update();
        Loaded = true;
    }
    CloseResult = 2;
    finish();
}
