/*
 * Chooses a part of the background layer in a small view and stretches it over the whole layer.
 * Zooming or scrolling ievImage calls ievImageViewChange, which stores the visible part in the
 * Source fields and turns the page view to it as the preview. btnAcceptClick then draws that
 * rectangle from a copy of the layer, inside one undo step. Loaded is lowered while the code
 * itself moves the views, so that these moves do not come back as new choices.
 */
#include "TfrmGlueResizeInside.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "document/NameTables.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QComboBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

TfrmGlueResizeInside::TfrmGlueResizeInside(QWidget* owner, TDataKeeper* keeper) : TfrmGlueBasic(owner, keeper) {
    setObjectName(QStringLiteral("frmGlueResizeInside"));
    QStringList filters;
    for (const char* n : ql_IEN_RESAMPLEF) filters << QString::fromLatin1(n);
    comboFilter = addCombo("comboFilter", QStringLiteral("Resample filter"), filters, 9);
    chkRatio = addCheck("chkRatio", QStringLiteral("Maintain aspect  ratio"), true);
    chkScroll = addCheck("chkScroll", QStringLiteral("Scroll"), false);
    btnReset = new TqlButton(panBody);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    btnReset->SetCaption(QStringLiteral("Reset"));
    btnReset->SetCaptionY(5);
    btnReset->setFixedSize(70, 24);
    body->addWidget(btnReset);
    ievImage = new TImageEnView(panBody);
    ievImage->setObjectName(QStringLiteral("ievImage"));
    ievImage->setMinimumSize(200, 150);
    ievImage->SetScrollBars(false);
    ievImage->MouseWheelZoom = false;
    ievImage->SetDelayZoomFilter(true);
    ievImage->SetMouseInteract(miSelectZoom);
    body->addWidget(ievImage, 1);
    if (sigbus::IsSignalRegistered(BUS_SIGNAL_UPDATE_IMAGE))
        sigbus::Connect(BUS_SIGNAL_UPDATE_IMAGE, sigbus::TSlotMethod(this, &TfrmGlueResizeInside::updateImageSlot));
    chkRatio->OnValueChange = [this](QObject* s) { chkRatioValueChange(s); };
    chkScroll->OnValueChange = [this](QObject* s) { chkScrollValueChange(s); };
    btnReset->OnClick = [this](QObject*) { btnResetClick(); };
    TQilHelper::Styler(this);
    // With no background layer the view callback is never attached and Loaded stays false.
    if (!openBackground()) return;
    ievImage->SetExternalBitmap(Container->Bitmap);
    ievImage->AutoFit = false;
    SourceWidth = TargetWidth = Container->Width;
    SourceHeight = TargetHeight = Container->Height;
    keepZoom();
    // The scroll position is kept beside the zoom, because reset() has to put both back.
    if (Container->View) m_savedViewX = Container->View->ViewX(), m_savedViewY = Container->View->ViewY();
    AspectRatio = double(Container->Width) / Container->Height;
    // The shorter side of the small view follows the layer's shape but never drops below 40. At a
    // minimum of 200 x 150, a 600 x 1200 layer (ratio 0.5) gets a minimum width of 75; a 2000 x
    // 200 layer (ratio 10) would get a height of 20 and is given 40.
    if (AspectRatio < 1.0) ievImage->setMinimumWidth(std::max(40, int(std::nearbyint(float(AspectRatio * ievImage->minimumHeight())))));
    else ievImage->setMinimumHeight(std::max(40, int(std::nearbyint(float(ievImage->minimumWidth() / AspectRatio)))));
    ievImage->Fit();
    // Attached after the first Fit(), so that fitting the small view does not move the page view
    // while the dialog opens.
    ievImage->OnViewChange = [this](TImageEnView* v, TIEViewChange kind) { ievImageViewChange(v, int(kind)); };
    Loaded = true;
}

TfrmGlueResizeInside::~TfrmGlueResizeInside() {
    if (ievImage) {
        // The callback goes first, so that detaching the bitmap cannot call into a dialog that is
        // being destroyed.
        ievImage->OnViewChange = nullptr;
        ievImage->SetExternalBitmap(nullptr);
    }
    restoreBackground();
    sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TfrmGlueResizeInside::updateImageSlot));
}

void* TfrmGlueResizeInside::updateImageSlot(int, void*) {
    // The container is asked for again because the layer, or its bitmap, may be another one after
    // an image update. It may also be null, which the handlers test for.
    Container = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_BACKGROUND_CONTAINER, nullptr));
    if (Container && ievImage) ievImage->SetExternalBitmap(Container->Bitmap);
    return nullptr;
}

void TfrmGlueResizeInside::ievImageViewChange(TImageEnView*, int) {
    if (!Loaded || !Container) return;
    Loaded = false;
    const TRect visible = ievImage->VisibleBitmapRect();
    // The corner is clamped before the size, since the size is limited by what remains beyond it.
    // On a layer 800 wide, Left 700 with width 200 gives 100. The corner stops at 799, so at least
    // one pixel is left and the bounds of the next clamps stay in order.
    SourceX = std::clamp(visible.Left, 0, Container->Width - 1);
    SourceY = std::clamp(visible.Top, 0, Container->Height - 1);
    SourceWidth = std::clamp(visible.Width(), 1, Container->Width - SourceX);
    SourceHeight = std::clamp(visible.Height(), 1, Container->Height - SourceY);
    // With the aspect ratio kept, the part has the layer's proportions.
    if (chkRatio->Checked()) {
        // The width leads and the height follows: on an 800 x 600 layer a part 400 wide becomes
        // 300 high. It still ends at the lower edge, so from SourceY 400 no more than 200 rows are
        // taken.
        const int h = std::clamp(int(std::nearbyint(float(SourceWidth / AspectRatio))), 1, Container->Height - SourceY);
        SourceHeight = h;
    }
    if (Container->View) Container->View->SetVisibleBitmapRect(TRect(SourceX, SourceY, SourceX + SourceWidth, SourceY + SourceHeight));
    if (Container->View) Container->View->Update();
    Loaded = true;
}

void TfrmGlueResizeInside::chkRatioValueChange(QObject*) {
    // The part follows the layer's proportions, or the small view's visible part as it is.
    ievImageViewChange(ievImage, 0);
}

void TfrmGlueResizeInside::chkScrollValueChange(QObject*) {
    ievImage->SetMouseInteract(chkScroll->Checked() ? miScroll : miSelectZoom);
}

// Callers check that a layer is open and lower Loaded first; otherwise Fit() would reach
// ievImageViewChange and move the page view off the saved place. The scroll position is set after
// the zoom, because it was read at that zoom.
void TfrmGlueResizeInside::reset() {
    SourceX = SourceY = 0;
    SourceWidth = Container->Width;
    SourceHeight = Container->Height;
    setZoom(SavedZoomX, SavedZoomY);
    if (Container->View) Container->View->SetViewXY(m_savedViewX, m_savedViewY);
    ievImage->Fit();
}

void TfrmGlueResizeInside::btnResetClick() {
    if (!Loaded) return;
    Loaded = false;
    reset();
    Loaded = true;
}

void TfrmGlueResizeInside::btnAcceptClick() {
    // When the part is still the whole layer there is nothing to stretch, and no undo step is
    // made.
    if (Container && (SourceX != 0 || SourceY != 0 || SourceWidth != Container->Width || SourceHeight != Container->Height) &&
        SourceWidth > 0 && SourceHeight > 0) {
        Loaded = false;
        TUndoStep step;
        // The step begins before any pixel changes. The copy is needed because the layer is both
        // source and target: drawing from itself, it would read pixels already overwritten.
        step.Begin(Container);
        TIEBitmap copy;
        copy.Assign(*Container->Bitmap);
        TIEBitmap* layer = Container->Bitmap;
        const TRect source(SourceX, SourceY, SourceX + SourceWidth, SourceY + SourceHeight);
        const TRect target(0, 0, Container->Width, Container->Height);
        const TResampleFilter filter = TResampleFilter(std::max(0, comboFilter->currentIndex()));
        if (layer->HasAlphaChannel()) {
            // The old alpha is cleared first, so that the former picture's coverage does not
            // remain where the new one is transparent.
            layer->AlphaFill(0);
            copy.StretchRectTo(*layer, target, source, filter, true);
        } else {
            copy.RenderToTIEBitmap(*layer, target, source, true, 255, 1.0, filter, ielNormal);
        }
        step.Commit();
        // The layer itself shows the stretched part now, so the view returns from the zoomed part
        // to the saved zoom and place, and the chosen part is the whole layer again.
        reset();
        Loaded = true;
        if (Container->View) Container->View->Update();
    }
    CloseResult = 1;
    finish();
}

void TfrmGlueResizeInside::btnDiscardClick() {
    // The preview moved only the views, so resetting them is all there is to take back.
    if (Loaded) {
        Loaded = false;
        reset();
        Loaded = true;
    }
    CloseResult = 2;
    finish();
}
