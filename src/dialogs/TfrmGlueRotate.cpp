/*
 * Turns the background layer by whole degrees. While the controls move, editValueChange only sets
 * the rotation of the page view's layer 0 and lends the view the backfill colour; dropPreview
 * takes both back. btnAcceptClick rotates a separate copy of the pixels, fits it according to the
 * chosen mode and writes it to the layer between Begin and Commit of one undo step.
 */
#include "TfrmGlueRotate.h"

#include "controls/TcxRadioGroup.h"
#include "controls/TqlSpinSlider.h"
#include "document/NameTables.h"
#include "document/TCommonFunctions.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "document/TQlImage.h"
#include "engine/KREngine.h"
#include "gui/ColorPickerDropDown.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QComboBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

TfrmGlueRotate::TfrmGlueRotate(QWidget* owner, TDataKeeper* keeper) : TfrmGlueBasic(owner, keeper) {
    setObjectName(QStringLiteral("frmGlueRotate"));
    rgpRotateMode = new TcxRadioGroup(QStringLiteral("Rotation modes"),
                                      {QStringLiteral("Rotate and maintain size (crop out)"),
                                       QStringLiteral("Rotate and maintain size (skew inside)"),
                                       QStringLiteral("Rotate and maintain size (resize inside)"),
                                       QStringLiteral("Rotate and adjust size")},
                                      panBody);
    rgpRotateMode->setObjectName(QStringLiteral("rgpRotateMode"));
    rgpRotateMode->SetItemIndex(0);
    body->addWidget(rgpRotateMode);
    QStringList filters;
    for (const char* n : ql_IEN_ROTATEF) filters << QString::fromLatin1(n);
    comboFilter = addCombo("comboFilter", QStringLiteral("Rotation filter"), filters, 1);
    comboBackgroundColor = addColorPicker("comboBackgroundColor", QStringLiteral("Backfill color"));
    editAngle = addIntSlider("editAngle", QStringLiteral("Angle"), -180, 180, 0);
    editCenterX = addFloatSlider("editCenterX", QStringLiteral("X center "), 0.0, 1.0, 0.5);
    editCenterY = addFloatSlider("editCenterY", QStringLiteral("Y center "), 0.0, 1.0, 0.5);
    body->addStretch(1);
    // The sliders and the colour share one handler, which reads all the controls afresh and
    // ignores the sender. The mode and the filter are not connected: they count only at Accept,
    // and the preview looks the same for each of them.
    for (TqlSpinSlider* s : {editAngle, editCenterX, editCenterY})
        s->OnValueChange = [this](QObject* sender) { editValueChange(sender); };
    comboBackgroundColor->OnSelect = [this](ColorPickerDropDown*) { editValueChange(comboBackgroundColor); };
    TQilHelper::Styler(this);
    if (!openBackground()) return;
    Loaded = true;
}

TfrmGlueRotate::~TfrmGlueRotate() {
    // Comes before restoreBackground(), while Container still leads to the view whose rotation and
    // background have to be put back.
    dropPreview();
    restoreBackground();
}

void TfrmGlueRotate::dropPreview() {
    if (!Container || !Container->View || Container->View->LayersCount() == 0) return;
    TIELayer* l = Container->View->Layers(0);
    l->Rotate = 0.0;
    l->RotateCenterX = 0.5;
    l->RotateCenterY = 0.5;
    // The flag makes the background go back once; a further call leaves the view's colour alone.
    if (m_backgroundTaken) {
        Container->View->SetBackground(m_viewBackground);
        m_backgroundTaken = false;
    }
    Container->View->Update();
}

void TfrmGlueRotate::editValueChange(QObject*) {
    if (!Container || !Container->View || Container->View->LayersCount() == 0) return;
    TIELayer* l = Container->View->Layers(0);
    l->RotateCenterX = editCenterX->FloatValue();
    l->RotateCenterY = editCenterY->FloatValue();
    l->Rotate = editAngle->IntValue();
    // Accept fills what the turned picture leaves bare with the backfill colour: so does the
    // view under the turned layer.
    if (!m_backgroundTaken) {
        // Saved at the first change only. On the next one the view already shows the backfill
        // colour, and saving that would lose the view's own.
        m_viewBackground = Container->View->Background();
        m_backgroundTaken = true;
    }
    Container->View->SetBackground(comboBackgroundColor->SelectedColor());
    Container->View->Update();
}

void TfrmGlueRotate::btnAcceptClick() {
    // At angle 0 no pixels change and no step is made, even if the centre was moved; the
    // destructor then ends the preview.
    if (Container && editAngle->IntValue() != 0) {
        TIEBitmap* layer = Container->Bitmap;
        const int w = Container->Width, h = Container->Height;
        const int mode = std::clamp(rgpRotateMode->ItemIndex(), 0, 3);
        const TColor back = comboBackgroundColor->SelectedColor();
        const double angle = editAngle->IntValue();
        // The rotated copy first: a result beyond the memory changes nothing.
        TIEBitmap copy;
        copy.Assign(*layer);
        const bool imageHasAlpha = Container->Image && Container->Image->AlphaPixels;
        // The copy loses its alpha channel here, but the layer only after the step has begun, so
        // that a refusal below leaves the layer as it was.
        if (!imageHasAlpha && copy.HasAlphaChannel()) copy.RemoveAlphaChannel(false, back);
        TImageEnProc proc(&copy);
        bool ok = proc.Rotate(angle, TIEAntialiasMode(std::max(0, comboFilter->currentIndex())), back);
        // The rotated copy has grown to hold the whole picture: 800 x 600 turned by 90 degrees is
        // 600 x 800. Mode 1 squeezes it to exactly the layer's size, mode 2 shrinks it to fit
        // inside; modes 0 and 3 keep it as it is.
        if (ok && mode == 1) ok = proc.Resample(w, h, rfBicubic, false);
        if (ok && mode == 2) ok = proc.Resample(w, h, rfBicubic, true);
        if (!ok) {
            refuse(QStringLiteral("Not enough memory for the rotated image."));
            return;
        }
        TUndoStep step;
        step.Begin(Container);
        if (!imageHasAlpha && layer->HasAlphaChannel()) layer->RemoveAlphaChannel(false, back);
        if (mode == 0) {
            // The turned corners tell where the upper left of the grown copy lies on the layer.
            // For 800 x 600 turned by 90 degrees about its middle, minX is about 100 and minY
            // about -100.
            TPoint corners[4] = {TPoint(0, 0), TPoint(Container->MaxX, 0), TPoint(Container->MaxX, Container->MaxY),
                                 TPoint(0, Container->MaxY)};
            const TPoint centre(int(w * editCenterX->FloatValue()), int(h * editCenterY->FloatValue()));
            // Takes radians, with the sign reversed: 30 degrees goes in as about -0.52. The
            // corners must turn the same way as the pixels, or the copy lands in the wrong place.
            TCommonFunctions::RotatePoints(corners, 4, &centre, -angle * M_PI / 180.0);
            int minX = corners[0].X, minY = corners[0].Y;
            for (const TPoint& p : corners) minX = std::min(minX, p.X), minY = std::min(minY, p.Y);
            layer->Fill(back);
            // A negative minimum is skipped in the copy, a positive one moves the target. In the
            // example above the copy's first 100 or so rows are left out and it starts about 100
            // pixels from the left.
            const int sx = std::max(0, -minX), sy = std::max(0, -minY);
            copy.CopyRectTo(*layer, sx, sy, std::max(0, minX), std::max(0, minY), copy.Width() - sx, copy.Height() - sy, false);
        } else if (mode == 1) {
            // Needs no fill beforehand, as the copy covers the whole layer.
            copy.CopyRectTo(*layer, 0, 0, 0, 0, copy.Width(), copy.Height(), false);
        } else if (mode == 2) {
            layer->Fill(back);
            // Centred on the backfill: a copy of 450 x 600 in an 800 x 600 layer goes to 175, 0.
            copy.CopyRectTo(*layer, 0, 0, (w - copy.Width()) >> 1, (h - copy.Height()) >> 1, copy.Width(), copy.Height(), false);
        }
        // The slider first, then dropPreview(): the write can run editValueChange, which would
        // take the view's background again.
        editAngle->setIntValue(0);
        dropPreview();
        if (mode == 3) {
            Container->ReCreateQuillmoorImage(&copy);
            // Only the region to commit: the step holds the record, the engine keeps none.
            kreSetUndoRect(nullptr, 0);
        }
        step.Commit();
    }
    CloseResult = 1;
    finish();
}

void TfrmGlueRotate::btnDiscardClick() {
    // The layer's pixels are untouched until Accept, so only the angle and the view's state go
    // back.
    if (Container) {
        editAngle->setIntValue(0);
        dropPreview();
    }
    CloseResult = 2;
    finish();
}
