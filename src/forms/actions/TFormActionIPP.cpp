/*
 * Edits the engine's IPP-filter block for the built-in filters. The constructor creates four
 * parameter groups, loads the controls from the block, and only then connects the handlers and
 * sets m_loaded. Picking a filter stores its id and calls SetFilterTabs, which swaps in the group
 * that filter needs. Two pairs of values depend on each other: the radius sets the lowest
 * deviation, and the kernel size limits and recentres the anchor, so those handlers may write two
 * fields.
 */
#include "TFormActionIPP.h"
#include "TFormControls.h"
#include "TFormLayout.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "gui/CollapsibleGroup.h"
#include "gui/TAdvSmoothListBox.h"
#include <QComboBox>
#include <QVBoxLayout>
#include <cmath>

// The position is the FilterId, from 0 to 21, and SetFilterTabs switches on these numbers.
// Inserting or moving a name would pair filters with the wrong id and parameter group.
const QStringList& TFormActionIPP::FilterNames() {
    static const QStringList names = {"Blur", "Median", "Bilateral", "Gaussian", "Maximum", "Minimum",
                                      "Median cross", "Median color", "High-pass", "Laplace", "Sharpen", "Wiener",
                                      "Dilate", "Erode", "Close", "Open", "Morpholocigal top-hat",
                                      "Morphological gradient", "Prewitt Vertical", "Prewitt Horizontal",
                                      "Sobel Vertical", "Sobel Horizontal"};
    return names;
}

namespace {
QWidget* panel(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    return w;
}
// The cast relies on the vertical layout that panel() installs, so pass only widgets made by
// panel().
void add(QWidget* panel, QWidget* w) { static_cast<QVBoxLayout*>(panel->layout())->addWidget(w); }
}  // namespace

TFormActionIPP::TFormActionIPP(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormActionIppBase(owner, host, keeper, 10) {
    BuildHead(FilterNames(), 220, 1);
    TFormLayout* L = dxLayoutControl1;

    groupRadius = L->NewGroup(QStringLiteral("Filter params"));
    editRadius = TFormControls::IntSlider(groupRadius, QStringLiteral("Radius"), 1, 15, 1);
    // Bilateral and Gaussian share one group and its radius; each has a panel for its own extra
    // sliders, and SetFilterTabs shows one of the two.
    panIppBilateral = panel(groupRadius);
    editSigmaColor = TFormControls::IntSlider(panIppBilateral, QStringLiteral("sigColor"), 0, 2000, 400);
    editSigmaSpace = TFormControls::IntSlider(panIppBilateral, QStringLiteral("sigSpace"), 0, 2000, 40);
    add(panIppBilateral, editSigmaColor);
    add(panIppBilateral, editSigmaSpace);
    panIppGaussian = panel(groupRadius);
    editStDev = TFormControls::RealSlider(panIppGaussian, QStringLiteral("StDev"), 0.1, 90.0, 0.1, 10, 2, 1.35);
    add(panIppGaussian, editStDev);
    groupRadius->ContentLayout()->addWidget(editRadius);
    groupRadius->ContentLayout()->addWidget(panIppBilateral);
    groupRadius->ContentLayout()->addWidget(panIppGaussian);

    groupRadiusXY = L->NewGroup(QStringLiteral("Filter params"));
    editRadiusX = TFormControls::IntSlider(groupRadiusXY, QStringLiteral("RadiusX"), 1, 20, 1);
    editRadiusY = TFormControls::IntSlider(groupRadiusXY, QStringLiteral("RadiusY"), 1, 20, 1);
    groupRadiusXY->ContentLayout()->addWidget(editRadiusX);
    groupRadiusXY->ContentLayout()->addWidget(editRadiusY);

    groupFixed = L->NewGroup(QStringLiteral("Filter params"));
    rbgFixedMask = new TcxRadioGroup(QString(), {QStringLiteral("3x3 kernel"), QStringLiteral("5x5 kernel")}, groupFixed);
    rbgFixedMask->SetItemIndex(0);
    groupFixed->ContentLayout()->addWidget(rbgFixedMask);

    groupKernel = L->NewGroup(QStringLiteral("Filter params"));
    panIppKernel = panel(groupKernel);
    editKernelX = TFormControls::IntSlider(panIppKernel, QStringLiteral("KernelX"), 2, 30, 2);
    editKernelY = TFormControls::IntSlider(panIppKernel, QStringLiteral("KernelY"), 2, 30, 2);
    add(panIppKernel, editKernelX);
    add(panIppKernel, editKernelY);
    panWiener = panel(groupKernel);
    editAnchorX = TFormControls::IntSlider(panWiener, QStringLiteral("AnchorX"), 0, 30, 2);
    editAnchorY = TFormControls::IntSlider(panWiener, QStringLiteral("AnchorY"), 0, 30, 2);
    editNoise = TFormControls::RealSlider(panWiener, QStringLiteral("Noise"), 0.0, 1.0, 0.1, 10, 2, 0.1);
    add(panWiener, editAnchorX);
    add(panWiener, editAnchorY);
    add(panWiener, editNoise);
    groupKernel->ContentLayout()->addWidget(panIppKernel);
    groupKernel->ContentLayout()->addWidget(panWiener);

    // Only the two fixed groups are attached here. The parameter groups wait for SetFilterTabs,
    // which depends on the filter id.
    L->Attach(groupFilters);
    L->Attach(groupOptions);
    TQilHelper::Styler(this);

    // From the block; nothing is written back unless a control cannot hold its value.
    TkreFilterIppParams* b = Keeper->FilterIppParams;
    // An id without a name selects nothing: 21 picks the last item, while 23, the id the convolve
    // form uses, gives -1.
    listBoxModes->SetItemIndex(b->FilterId >= 0 && b->FilterId < FilterNames().size() ? b->FilterId : -1);
    comboBorder->setCurrentIndex(b->Border >= 0 && b->Border < 3 ? b->Border : -1);
    LoadChannelsAndSizes(*b);
    editAnchorX->setIntValue(b->AnchorX);
    editAnchorY->setIntValue(b->AnchorY);
    // The anchor must lie inside the kernel: with KernelX at 5 it may run from 0 to 4. If the
    // slider then shows another number than the block holds, the block takes the slider's, so both
    // agree from the start.
    editAnchorX->setIntMaxValue(editKernelX->IntValue() - 1);
    editAnchorY->setIntMaxValue(editKernelY->IntValue() - 1);
    if (b->AnchorX != editAnchorX->IntValue()) b->AnchorX = editAnchorX->IntValue();
    if (b->AnchorY != editAnchorY->IntValue()) b->AnchorY = editAnchorY->IntValue();
    editNoise->setFloatValue(b->Noise);
    editRadius->setIntValue(b->Radius);
    // The sigma sliders hold integers, so 40.7 shows as 40; the block keeps 40.7 until the slider
    // is changed.
    editSigmaColor->setIntValue(int(b->SigmaColor));
    editSigmaSpace->setIntValue(int(b->SigmaSpace));
    editStDev->setFloatValue(b->StdDev);
    rbgFixedMask->SetItemIndex(b->FixedMask3x3 ? 0 : 1);
    for (int i = 0; i < listBoxModes->Count(); ++i) listBoxModes->SetTag(i, i);

    connect(listBoxModes, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxModesItemSelected(i); });
    connect(comboBorder, &QComboBox::currentIndexChanged, this, [this](int) { comboBorderPropertiesChange(); });
    // Passes a function and not the pointer, so the block is looked up through the keeper each
    // time it is called.
    BindChannelsAndRadii([this] { return Keeper->FilterIppParams; });
    editRadius->OnValueChange = [this](QObject*) { editRadiusValueChange(); };
    editKernelX->OnValueChange = [this](QObject*) { editKernelValueChange(true); };
    editKernelY->OnValueChange = [this](QObject*) { editKernelValueChange(false); };
    editAnchorX->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->FilterIppParams->AnchorX = editAnchorX->IntValue(); };
    editAnchorY->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->FilterIppParams->AnchorY = editAnchorY->IntValue(); };
    editSigmaColor->OnValueChange = [this](QObject*) {
        if (m_loaded) Keeper->FilterIppParams->SigmaColor = float(editSigmaColor->IntValue());
    };
    editSigmaSpace->OnValueChange = [this](QObject*) {
        if (m_loaded) Keeper->FilterIppParams->SigmaSpace = float(editSigmaSpace->IntValue());
    };
    editStDev->OnValueChange = [this](QObject*) { editStDevValueChange(); };
    editNoise->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->FilterIppParams->Noise = float(editNoise->FloatValue()); };
    rbgFixedMask->OnPropertiesChange = [this](QObject*) { rbgFixedMaskPropertiesChange(); };

    SetFilterTabs();
    m_loaded = true;
}

QString TFormActionIPP::ActionName() { return QStringLiteral("IPP Filters"); }

void TFormActionIPP::SetFilterTabs() {
    TFormLayout* L = dxLayoutControl1;
    // All four groups are detached first, so at most one is in the layout afterwards. They are
    // kept and attached again later, so detaching must not destroy them.
    for (CollapsibleGroup* g : {groupRadius, groupRadiusXY, groupFixed, groupKernel}) L->Detach(g);
    const int id = Keeper->FilterIppParams->FilterId;
    // The maximum and minimum over a window centred on the pixel see the same
    // values however the edge is filled: no border option for them.
    ShowOptions(id != 4 && id != 5);
    // Each id leads to the group with its parameters. Wiener (11) and Dilate (12) both use the
    // kernel group, but only Wiener also shows the anchor and noise panel. An id outside the list
    // shows no parameters.
    switch (id) {
    case 0: case 1: case 4: case 5: L->Attach(groupRadiusXY); break;
    case 2: case 3:
        panIppBilateral->setVisible(id == 2);
        panIppGaussian->setVisible(id == 3);
        L->Attach(groupRadius);
        break;
    case 6: case 7: case 8: case 9: case 10: case 18: case 19: case 20: case 21: L->Attach(groupFixed); break;
    case 11: case 12: case 13: case 14: case 15: case 16: case 17:
        panWiener->setVisible(id == 11);
        L->Attach(groupKernel);
        break;
    default: break;
    }
}

void TFormActionIPP::listBoxModesItemSelected(int index) {
    if (!m_loaded || index < 0) return;
    Keeper->FilterIppParams->FilterId = index;
    SetFilterTabs();
}

void TFormActionIPP::comboBorderPropertiesChange() {
    if (!m_loaded || comboBorder->currentIndex() < 0) return;
    Keeper->FilterIppParams->Border = comboBorder->currentIndex();
}

void TFormActionIPP::editRadiusValueChange() {
    if (!m_loaded) return;
    Keeper->FilterIppParams->Radius = editRadius->IntValue();
    const double before = editStDev->FloatValue();
    // The lowest deviation is a tenth of the radius. Radius 15 gives 1.5, so a deviation of 1.35
    // no longer fits; radius 5 gives 0.5 and 1.35 stays. Setting the slider's own value again
    // makes it apply the new limit.
    editStDev->setFloatMinValue(editRadius->IntValue() / 10.0);
    editStDev->setFloatValue(editStDev->FloatValue());
    // The deviation the slider now shows is the one the filter uses.
    if (editStDev->FloatValue() != before) Keeper->FilterIppParams->StdDev = float(editStDev->FloatValue());
}

// Handles both axes. A new kernel size discards the anchor chosen before and moves it to the
// centre of that axis.
void TFormActionIPP::editKernelValueChange(bool horizontal) {
    if (!m_loaded) return;
    TqlSpinSlider* kernel = horizontal ? editKernelX : editKernelY;
    TqlSpinSlider* anchor = horizontal ? editAnchorX : editAnchorY;
    const int k = kernel->IntValue();
    (horizontal ? Keeper->FilterIppParams->KernelX : Keeper->FilterIppParams->KernelY) = k;
    // The limit must be raised before the value is set: going from size 2 to 30, the old limit of
    // 1 would hold back the new centre of 14. For even sizes the centre rounds down, so 4 gives 1
    // and 5 gives 2.
    anchor->setIntMaxValue(k - 1);
    anchor->setIntValue((k - 1) / 2);
    (horizontal ? Keeper->FilterIppParams->AnchorX : Keeper->FilterIppParams->AnchorY) = anchor->IntValue();
}

void TFormActionIPP::editStDevValueChange() {
    if (!m_loaded) return;
    Keeper->FilterIppParams->StdDev = float(editStDev->FloatValue());
}

void TFormActionIPP::rbgFixedMaskPropertiesChange() {
    if (!m_loaded) return;
    // Item 0 is the 3x3 kernel; any other index stores false, which the constructor shows as 5x5.
    Keeper->FilterIppParams->FixedMask3x3 = rbgFixedMask->ItemIndex() == 0;
}
