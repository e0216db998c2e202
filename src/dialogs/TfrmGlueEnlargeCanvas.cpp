/*
 * Enlarges the background canvas and places the old picture in it at one of nine positions. The
 * layer keeps its size during the preview: previewEnlarge draws the picture smaller on a filled
 * layer and raises the zoom to match, so the result looks like the larger canvas. KeptImage is the
 * untouched source for the previews, for Accept and for Discard. Only Accept makes an image of the
 * new size, using the AlignH and AlignV that the last preview stored. Loaded keeps slider changes
 * made by code from starting previews.
 */
#include "TfrmGlueEnlargeCanvas.h"

#include "controls/TcxRadioGroup.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TImageContainer.h"
#include "document/TQilHelper.h"
#include "engine/KREngine.h"
#include "gui/ColorPickerDropDown.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnVect.h"

#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

TfrmGlueEnlargeCanvas::TfrmGlueEnlargeCanvas(QWidget* owner, TDataKeeper* keeper) : TfrmGlueBasic(owner, keeper) {
    setObjectName(QStringLiteral("frmGlueEnlargeCanvas"));
    comboBackgroundColor = addColorPicker("comboBackgroundColor", QStringLiteral("Backfill color"));
    labOrigSize = new QLabel(panBody);
    labOrigSize->setObjectName(QStringLiteral("labOrigSize"));
    body->addWidget(labOrigSize);
    chkRatio = addCheck("chkRatio", QStringLiteral("Maintain aspect  ratio"), true);
    editW = addIntSlider("editW", QStringLiteral("Width"), 0, 0, 0);
    editH = addIntSlider("editH", QStringLiteral("Height"), 0, 0, 0);
    // The captions run down each column in turn, and previewEnlarge relies on this order to split
    // the index into a horizontal and a vertical part.
    rgpImagePosition = new TcxRadioGroup(QStringLiteral(" Image position "),
                                         {QStringLiteral("top-left"), QStringLiteral("left-center"), QStringLiteral("bottom-left"),
                                          QStringLiteral("top-center"), QStringLiteral("center"), QStringLiteral("bottom-center"),
                                          QStringLiteral("top-right"), QStringLiteral("right-center"), QStringLiteral("borrom-right")},
                                         panBody, 3);
    rgpImagePosition->setObjectName(QStringLiteral("rgpImagePosition"));
    rgpImagePosition->SetItemIndex(4);
    body->addWidget(rgpImagePosition);
    body->addStretch(1);
    editW->OnValueChange = [this](QObject* s) { editWValueChange(s); };
    editH->OnValueChange = [this](QObject* s) { editHValueChange(s); };
    rgpImagePosition->OnPropertiesChange = [this](QObject*) { rgpImagePositionPropertiesChange(); };
    TQilHelper::Styler(this);
    if (!openBackground()) return;
    KeptImage = std::make_unique<TIEBitmap>();
    KeptImage->Assign(*Container->Bitmap);
    keepZoom();
    const int w = Container->Width, h = Container->Height;
    // The maximum is raised first so that the current size fits, and the minimum follows once the
    // value is there. The sliders then run from the present size to twice it, so the canvas cannot
    // shrink.
    editW->setIntMaxValue(2 * w);
    editH->setIntMaxValue(2 * h);
    editW->setIntValue(w);
    editH->setIntValue(h);
    editW->setIntMinValue(w);
    editH->setIntMinValue(h);
    // Width over height, fixed at opening, so linked changes do not drift as rounded sizes replace
    // each other.
    AspectRatio = double(w) / h;
    labOrigSize->setText(QStringLiteral("Original image: %1 x %2").arg(w).arg(h));
    comboBackgroundColor->SetSelectedColor(clBlack);
    Loaded = true;
}

TfrmGlueEnlargeCanvas::~TfrmGlueEnlargeCanvas() {
    restoreBackground();
    KeptImage.reset();
}

void TfrmGlueEnlargeCanvas::editWValueChange(QObject*) {
    if (!Loaded) return;
    if (chkRatio->Checked()) {
        // Keeps the height slider's own handler from answering with a new width.
        Loaded = false;
        // Halves round to the even number in the default rounding mode, and the cast to float
        // turns a near half into an exact one. At 800 x 600, a width of 806 gives 604.5 and so a
        // height of 604.
        editH->setIntValue(int(std::nearbyint(float(editW->IntValue() / AspectRatio))));
        Loaded = true;
    }
    previewEnlarge();
}

void TfrmGlueEnlargeCanvas::editHValueChange(QObject*) {
    if (!Loaded) return;
    if (chkRatio->Checked()) {
        Loaded = false;
        editW->setIntValue(int(std::nearbyint(float(editH->IntValue() * AspectRatio))));
        Loaded = true;
    }
    previewEnlarge();
}

// Tests Container instead of Loaded, as a position change sets no slider and cannot loop back
// here.
void TfrmGlueEnlargeCanvas::rgpImagePositionPropertiesChange() {
    if (!Container) return;
    previewEnlarge();
    if (Container->View) Container->View->Update();
}

// Redraws the whole layer from KeptImage each time, so nothing of the previous position is left
// behind.
void TfrmGlueEnlargeCanvas::previewEnlarge() {
    if (!Container) return;
    const int w = Container->Width, h = Container->Height;
    const int nw = std::max(1, editW->IntValue()), nh = std::max(1, editH->IntValue());
    // The picture shrinks by the factor the canvas grows: for 1000 enlarged to 1500 it is 1000 *
    // 1000 / 1500, rounded to 667 pixels of the unchanged 1000.
    PlaceWidth = int(std::nearbyint(float(double(w) * w / nw)));
    PlaceHeight = int(std::nearbyint(float(double(h) * h / nh)));
    // The clamp turns an index of -1 into top-left. Index 5, bottom-center, gives 5 / 3 = 1 for
    // the middle column and 5 % 3 = 2 for the bottom row. Accept casts the same numbers to
    // TIEHAlign and TIEVAlign, so they must keep matching those types.
    const int item = std::clamp(rgpImagePosition->ItemIndex(), 0, 8);
    AlignH = static_cast<unsigned char>(item / 3);
    AlignV = static_cast<unsigned char>(item % 3);
    // Centring halves the free space and rounds down: with 667 of 1000 used, 333 >> 1 places the
    // picture at 166.
    PlaceX = AlignH == 0 ? 0 : AlignH == 1 ? (w - PlaceWidth) >> 1 : w - PlaceWidth;
    PlaceY = AlignV == 0 ? 0 : AlignV == 1 ? (h - PlaceHeight) >> 1 : h - PlaceHeight;
    TIEBitmap* layer = Container->Bitmap;
    layer->Fill(comboBackgroundColor->SelectedColor());
    const TRect place(PlaceX, PlaceY, PlaceX + PlaceWidth, PlaceY + PlaceHeight), all(0, 0, w, h);
    if (layer->HasAlphaChannel()) {
        // Alpha is cleared everywhere before the picture is drawn, so the margins stay transparent
        // and not filled with the colour.
        layer->AlphaFill(0);
        KeptImage->StretchRectTo(*layer, place, all, rfNone, true);
    } else {
        KeptImage->RenderToTIEBitmap(*layer, place, all, true, 255, 1.0, rfNone, ielNormal);
    }
    // Brings the shrunken picture back to its former size on screen: 1000 * 100 / 667 is about
    // 150%. The zero test matters for tiny layers, since a width of 1 doubled gives 0.5, which
    // rounds to 0.
    if (PlaceWidth != 0 && Container->View) Container->View->SetZoomX(double(w) * SavedZoomX / PlaceWidth);
    if (PlaceHeight != 0 && Container->View) Container->View->SetZoomY(double(h) * SavedZoomY / PlaceHeight);
    if (Container->View) Container->View->Update();
}

void TfrmGlueEnlargeCanvas::btnAcceptClick() {
    if (Container && (editW->IntValue() != Container->Width || editH->IntValue() != Container->Height)) {
        const int nw = editW->IntValue(), nh = editH->IntValue();
        // The resize works on a separate copy, so if it fails KeptImage and the preview are intact
        // and the dialog can go on.
        TIEBitmap enlarged;
        enlarged.Assign(*KeptImage);
        TImageEnProc proc(&enlarged);
        if (nw <= 0 || nh <= 0 || !proc.ImageResize(nw, nh, TIEHAlign(AlignH), TIEVAlign(AlignV), comboBackgroundColor->SelectedColor())) {
            refuse(QStringLiteral("The enlarged image cannot be made: not enough memory."));
            return;
        }
        Loaded = false;
        // The layer as it was before the preview drew into it: the undo step gives it back.
        KeptImage->CopyRectTo(*Container->Bitmap, 0, 0, 0, 0, KeptImage->Width(), KeptImage->Height(), true);
        kreSetUndoRect(nullptr, 1);
        // Safe to overwrite only now, after the old picture has been copied back to the layer and
        // the undo record requested.
        KeptImage->Assign(enlarged);
        commitRebuiltLayer(KeptImage.get());
        setZoom(100, 100);
        Loaded = true;
    }
    CloseResult = 1;
    finish();
}

void TfrmGlueEnlargeCanvas::btnDiscardClick() {
    // Lowered before the sliders go back, as their handlers would otherwise draw a preview over
    // the layer just restored.
    Loaded = false;
    // This test covers KeptImage too, which exists only if the opening found a container.
    if (Container) {
        KeptImage->CopyRectTo(*Container->Bitmap, 0, 0, 0, 0, KeptImage->Width(), KeptImage->Height(), true);
        editW->setIntValue(Container->Width);
        editH->setIntValue(Container->Height);
        setZoom(SavedZoomX, SavedZoomY);
        if (Container->View) Container->View->Update();
        Loaded = true;
    }
    CloseResult = 2;
    finish();
}
