/*
 * Sets a new size for the background layer through two linked sliders, three buttons and a filter
 * list. Every change of size ends in zoomPreview, which stretches the page view and leaves the
 * pixels alone; btnAcceptClick alone resamples. Loaded gates the handlers: it stays false until
 * the constructor has opened the layer, and it is lowered around slider writes made by the code,
 * so that one slider's handler does not answer the other's.
 */
#include "TfrmGlueResize.h"

#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/NameTables.h"
#include "document/TImageContainer.h"
#include "document/TQilHelper.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnVect.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
// The value is narrowed to float before it is rounded.
int roundEven(double v) { return int(std::nearbyint(float(v))); }
} // namespace

TfrmGlueResize::TfrmGlueResize(QWidget* owner, TDataKeeper* keeper) : TfrmGlueBasic(owner, keeper) {
    setObjectName(QStringLiteral("frmGlueResize"));
    QStringList filters;
    for (const char* n : ql_IEN_RESAMPLEF) filters << QString::fromLatin1(n);
    comboFilter = addCombo("comboFilter", QStringLiteral("Resample filter"), filters, 9);
    labOrigSize = new QLabel(panBody);
    labOrigSize->setObjectName(QStringLiteral("labOrigSize"));
    body->addWidget(labOrigSize);
    chkRatio = addCheck("chkRatio", QStringLiteral("Maintain aspect  ratio"), true);
    auto* row = new QWidget(panBody);
    auto* h = new QHBoxLayout(row);
    auto button = [&](const char* name, const QString& caption) {
        auto* b = new TqlButton(row);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(caption);
        b->SetCaptionY(5);
        b->setFixedSize(60, 24);
        h->addWidget(b);
        return b;
    };
    btnTwice = button("btnTwice", QStringLiteral("WH*2"));
    btnRestore = button("btnRestore", QStringLiteral("1:1"));
    btnHalf = button("btnHalf", QStringLiteral("WH/2"));
    body->addWidget(row);
    editW = addIntSlider("editW", QStringLiteral("Width"), 0, 0, 0);
    editH = addIntSlider("editH", QStringLiteral("Height"), 0, 0, 0);
    body->addStretch(1);
    editW->OnValueChange = [this](QObject* s) { editWValueChange(s); };
    editH->OnValueChange = [this](QObject* s) { editHValueChange(s); };
    btnTwice->OnClick = [this](QObject*) { btnTwiceClick(); };
    btnRestore->OnClick = [this](QObject*) { btnRestoreClick(); };
    btnHalf->OnClick = [this](QObject*) { btnHalfClick(); };
    TQilHelper::Styler(this);
    // Without a background layer Loaded stays false, so the slider and button handlers return at
    // once and never reach the null Container.
    if (!openBackground()) return;
    keepZoom();
    setZoom(100, 100);
    const int w = Container->Width, hh = Container->Height;
    // The sliders were made with the range 0 to 0, so the maximum has to rise before the layer's
    // size is set as the value.
    editW->setIntMaxValue(9 * w);
    editH->setIntMaxValue(9 * hh);
    editW->setIntValue(w);
    editH->setIntValue(hh);
    AspectRatio = double(w) / hh;
    labOrigSize->setText(QStringLiteral("Original image: %1 x %2").arg(w).arg(hh));
    Loaded = true;
}

TfrmGlueResize::~TfrmGlueResize() { restoreBackground(); }

void TfrmGlueResize::zoomPreview() {
    if (!Container) return;
    // Each axis has its own percentage of the layer's real size: 1600 chosen for a layer 800 wide
    // shows it at 200.
    setZoom(editW->IntValue() * 100.0 / Container->Width, editH->IntValue() * 100.0 / Container->Height);
}

void TfrmGlueResize::editWValueChange(QObject*) {
    if (!Loaded) return;
    if (chkRatio->Checked()) {
        Loaded = false;
        // With an 800 x 600 layer the ratio is 1.333, so width 400 gives height 300. On a very
        // wide layer the result can be 0 (ratio 4, width 2: 0.5 rounds to 0); the preview then
        // keeps its last zoom.
        editH->setIntValue(roundEven(editW->IntValue() / AspectRatio));
        Loaded = true;
    }
    if (editH->IntValue() > 0 && editW->IntValue() > 0) zoomPreview();
}

void TfrmGlueResize::editHValueChange(QObject*) {
    if (!Loaded) return;
    if (chkRatio->Checked()) {
        Loaded = false;
        editW->setIntValue(roundEven(editH->IntValue() * AspectRatio));
        Loaded = true;
    }
    if (editW->IntValue() > 0 && editH->IntValue() > 0) zoomPreview();
}

void TfrmGlueResize::btnTwiceClick() {
    if (!Loaded) return;
    // Both sides are tested before either is written, so the buttons never double just one of
    // them. For a layer 800 wide the limit is 7200: from 4000 the click does nothing.
    if (2 * editW->IntValue() > editW->MaxInt() || 2 * editH->IntValue() > editH->MaxInt()) return;
    Loaded = false;
    editW->setIntValue(2 * editW->IntValue());
    editH->setIntValue(2 * editH->IntValue());
    Loaded = true;
    zoomPreview();
}

void TfrmGlueResize::btnRestoreClick() {
    if (!Loaded) return;
    Loaded = false;
    editW->setIntValue(Container->Width);
    editH->setIntValue(Container->Height);
    Loaded = true;
    zoomPreview();
}

void TfrmGlueResize::btnHalfClick() {
    if (!Loaded) return;
    // Odd sizes round to even, 5 to 2 and 7 to 4. A side of 1 becomes 0, which the sliders accept;
    // the preview then stays as it was and Accept refuses the size.
    const int w = roundEven(editW->IntValue() * 0.5), h = roundEven(editH->IntValue() * 0.5);
    if (w < editW->MinInt() || h < editH->MinInt()) return;
    Loaded = false;
    editW->setIntValue(w);
    editH->setIntValue(h);
    Loaded = true;
    if (w > 0 && h > 0) zoomPreview();
}

void TfrmGlueResize::btnAcceptClick() {
    // An unchanged size goes straight to the closing lines, without an undo step.
    if (Container && (editW->IntValue() != Container->Width || editH->IntValue() != Container->Height)) {
        const int w = editW->IntValue(), h = editH->IntValue();
        // A refusal returns before finish(), with the sliders as they are, so another size can be
        // chosen.
        if (w <= 0 || h <= 0) {
            refuse(QStringLiteral("Width and height must be at least 1 pixel."));
            return;
        }
        // Resampled beside the layer first, so that a size beyond the memory changes nothing.
        TIEBitmap resized;
        // Widened to 64 bits before multiplying: 50000 x 50000 is 2.5 billion, more than an int
        // holds.
        bool ok = std::int64_t(w) * h <= TIEBitmap::MaxPixels;
        if (ok) {
            resized.Assign(*Container->Bitmap);
            TImageEnProc proc(&resized);
            ok = proc.Resample(w, h, TResampleFilter(std::max(0, comboFilter->currentIndex())));
        }
        if (!ok) {
            refuse(QStringLiteral("The image is too large at %1 x %2: not enough memory.").arg(w).arg(h));
            return;
        }
        Loaded = false;
        kreSetUndoRect(nullptr, 1);
        commitRebuiltLayer(&resized);
        // The layer now has the chosen size itself, so the preview's stretch is taken off; left
        // on, it would enlarge the picture a second time.
        setZoom(100, 100);
        Loaded = true;
    }
    CloseResult = 1;
    finish();
}

// No pixels have changed, so only the sliders and the zoom go back. Loaded is down meanwhile,
// otherwise the slider handlers would set a preview zoom of their own.
void TfrmGlueResize::btnDiscardClick() {
    Loaded = false;
    if (Container) {
        editW->setIntValue(Container->Width);
        editH->setIntValue(Container->Height);
        setZoom(SavedZoomX, SavedZoomY);
        Loaded = true;
    }
    CloseResult = 2;
    finish();
}
