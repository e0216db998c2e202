/*
 * Runs a modal preview in which the container's sidekick image is added to its view as a temporary
 * layer and blended with the current layer. Showing the dialog records layer visibility and the
 * current layer, hides the other layers and adds the preview, plus a mask layer when a selection
 * exists. Each change of mode or value is stored in BlendMode or BlendValue and pushed to the
 * preview layer. Accept and Discard both remove the temporary layers and restore the recorded
 * state; they differ only in CloseResult, so nothing is merged into the image here.
 */
#include "TfrmDialogBlend.h"

#include "controls/TqlButton.h"
#include "controls/TqlSpinSlider.h"
#include "document/NameTables.h"
#include "document/TImageContainer.h"
#include "document/TQilHelper.h"
#include "document/TQlImage.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "vcl/ModalResult.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>

TfrmDialogBlend::TfrmDialogBlend(QWidget* owner, TImageContainer* container, int x, int y)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), Container(container), PosX(x), PosY(y) {
    setObjectName("frmDialogBlend");
    setModal(true);
    setFixedSize(315, 193);
    auto* group = new QGroupBox(QStringLiteral("Blend sidekick and original image (modal preview)"), this);
    group->setGeometry(6, 4, 303, 132);
    auto* label = new QLabel(QStringLiteral("Blending mode "), group);
    label->setGeometry(12, 30, 100, 22);
    comboBlendMode = new QComboBox(group);
    comboBlendMode->setObjectName("comboBlendMode");
    comboBlendMode->setGeometry(112, 30, 178, 22);
    // The item position is later cast straight to TIERenderOperation, so the order of these names
    // decides which operation each entry selects.
    for (const char* name : ql_IEN_BLEND) comboBlendMode->addItem(QString::fromLatin1(name));
    comboBlendMode->setCurrentIndex(0);
    editBlender = new TqlSpinSlider(group);
    editBlender->SetName(QStringLiteral("Blending value (s:o)"));
    editBlender->setFLayoutStyle(TqlSpinSlider::lyQuillmoor);
    editBlender->setEditMode(TqlSpinSlider::teInt);
    editBlender->setIntMinValue(1);
    editBlender->setIntMaxValue(255);
    editBlender->IntIncrementSmall = 1;
    editBlender->IntIncrementLarge = 10;
    editBlender->setIntValue(128);   // before the handler exists: no change event
    editBlender->setGeometry(12, 72, 280, 40);
    editBlender->Loaded();
    BlendValue = editBlender->IntValue();

    auto* bottom = new QGroupBox(this);
    bottom->setGeometry(6, 140, 303, 47);
    btnAccept = new TqlButton(bottom);
    btnAccept->SetCaption(QStringLiteral("Accept"));
    btnAccept->setGeometry(100, 12, 92, 25);
    brnDiscard = new TqlButton(bottom);
    brnDiscard->SetCaption(QStringLiteral("Discard"));
    brnDiscard->setGeometry(200, 12, 92, 25);

    connect(comboBlendMode, &QComboBox::currentIndexChanged, this, [this] { comboBlendModePropertiesChange(); });
    editBlender->OnValueChange = [this](QObject* s) { editBlenderValueChange(s); };
    btnAccept->OnClick = [this](QObject* s) { btnAcceptClick(s); };
    brnDiscard->OnClick = [this](QObject* s) { btnDiscardClick(s); };
}

TfrmDialogBlend::~TfrmDialogBlend() {
    // A dialog freed while its preview is still on takes the preview layers away.
    if (m_shown) FormClose();
}

void TfrmDialogBlend::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // m_shown keeps a repeated show event from adding a second set of preview layers.
    if (!m_shown) FormShow();
}

void TfrmDialogBlend::FormShow() {
    TQilHelper::Styler(this);
    PreviewEnabled = false;
    MaskLayer = -1;
    // Reset ahead of the early return below, so that done() works even when there is nothing to
    // preview.
    m_closing = false;
    setResult(mrCancel);
    move(PosX, PosY);
    TImageEnVect* view = Container ? Container->View : nullptr;
    TIEBitmap* sidekick = Container && Container->SidekickImage ? Container->SidekickImage->Bitmap : nullptr;
    if (!view || !sidekick || sidekick->IsEmpty()) return;   // nothing to preview
    // From here on the view gets changed, and this flag tells done() and the destructor that
    // FormClose has to undo it.
    m_shown = true;

    m_layerBefore = view->LayersCurrent();
    LayerVisibility.assign(std::size_t(view->LayersCount()), false);
    for (int i = 0; i < view->LayersCount(); ++i) {
        LayerVisibility[std::size_t(i)] = view->Layers(i)->Visible;
        if (i != view->LayersCurrent()) view->Layers(i)->Visible = false;
    }

    // Paired with UnLockUpdate below; a return added between the two would leave the view locked.
    view->LockUpdate();
    PreviewLayer = view->LayersAdd(ielkImage, sidekick);
    view->Layers(PreviewLayer)->PosX = 0;
    view->Layers(PreviewLayer)->PosY = 0;

    if (view->Selected()) {
        // The selection is saved before feathering because the feathered form is needed only for
        // the mask copy; RestoreSelection then brings the saved one back.
        view->SaveSelection();
        view->SetVisibleSelection(false);
        view->MakeSelectionFeather(double(Feather));
        TIEBitmap mask(view->SelectionMask()->Width(), view->SelectionMask()->Height(), ie8g);
        view->SelectionMask()->CopyRectTo(mask, 0, 0, 0, 0, mask.Width(), mask.Height());
        MaskLayer = view->LayersAdd(std::move(mask));
        TIELayer* m = view->Layers(MaskLayer);
        m->PosX = 0;
        m->PosY = 0;
        m->Visible = false;
        m->SetIsMask(true);
        view->MakeSelectionFeather(0.0);
        view->RestoreSelection(true, iersMoveToAdapt);
        view->SetVisibleSelection(true);
    }
    view->SetLayersCurrent(PreviewLayer);
    view->UnLockUpdate();

    // currentIndex() is -1 when nothing is selected, and max turns that into mode 0.
    BlendMode = std::uint8_t(std::max(0, comboBlendMode->currentIndex()));
    BlendValue = editBlender->IntValue();
    // Enabled only once PreviewLayer is valid, since previewBlend uses that index.
    PreviewEnabled = true;
    previewBlend();
}

void TfrmDialogBlend::previewBlend() {
    if (!PreviewEnabled || !Container || !Container->View) return;
    TImageEnVect* view = Container->View;
    TIELayer* layer = view->Layers(PreviewLayer);
    if (!layer) return;
    layer->Transparency = std::clamp(BlendValue, 1, 255);
    layer->Operation = TIERenderOperation(BlendMode);
    view->Update();
}

void TfrmDialogBlend::comboBlendModePropertiesChange() {
    BlendMode = std::uint8_t(std::max(0, comboBlendMode->currentIndex()));
    previewBlend();
}

void TfrmDialogBlend::editBlenderValueChange(QObject*) {
    BlendValue = std::clamp(editBlender->IntValue(), 1, 255);
    previewBlend();
}

void TfrmDialogBlend::btnAcceptClick(QObject*) {
    CloseResult = mrOk;
    close();
}

void TfrmDialogBlend::btnDiscardClick(QObject*) {
    CloseResult = mrCancel;
    close();
}

void TfrmDialogBlend::closeEvent(QCloseEvent* e) {
    e->accept();
    done(CloseResult);
}

// The argument is ignored and CloseResult is reported instead, so a caller's code has no effect.
// m_closing makes any nested or repeated call return at once.
void TfrmDialogBlend::done(int) {
    if (m_closing) return;
    m_closing = true;
    if (m_shown) FormClose();
    QDialog::done(CloseResult);
}

void TfrmDialogBlend::FormClose() {
    // Cleared first so that the destructor does not repeat the cleanup after a normal close.
    m_shown = false;
    PreviewEnabled = false;
    TImageEnVect* view = Container ? Container->View : nullptr;
    if (!view) return;
    // The mask lies above the preview, so the preview's index stays valid.
    if (MaskLayer > 0) view->LayersRemove(MaskLayer);
    // An index of -1 means no layer was added, and the test also keeps layer 0 from being removed.
    if (PreviewLayer > 0) view->LayersRemove(PreviewLayer);
    MaskLayer = -1;
    PreviewLayer = -1;
    // With three layers at the start, the preview is 3 and the mask 4; removing both leaves 0 to
    // 2, matching the saved flags. The minimum keeps the loop in range if the counts differ.
    const int n = std::min(view->LayersCount(), int(LayerVisibility.size()));
    for (int i = 0; i < n; ++i) view->Layers(i)->Visible = LayerVisibility[std::size_t(i)];
    LayerVisibility.clear();
    // The layer that was current before the preview is current again.
    if (m_layerBefore >= 0 && m_layerBefore < view->LayersCount()) view->SetLayersCurrent(m_layerBefore);
    m_layerBefore = -1;
    view->Update();
}
