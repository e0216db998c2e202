/*
 * Builds the form for eight compound filter chains and keeps its controls in step with
 * Keeper->CompoundIppParams. The constructor creates the controls, loads the stored values,
 * connects the handlers, shows the groups for the current chain and only then sets m_loaded. After
 * that, a parameter control writes its own value straight into the block, while choosing a chain
 * stores the index and makes SetFilterTabs swap the visible groups. Filtering itself does not
 * happen here; the form only edits settings.
 */
#include "TFormActionCompound.h"
#include "TFormControls.h"
#include "TFormLayout.h"
#include "controls/TMultiSlider.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "gui/CollapsibleGroup.h"
#include "gui/TAdvSmoothListBox.h"
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>

// A name's position is its chain number, which is stored in CompoundModeIndex and tested by
// SetFilterTabs, so reordering or inserting names changes what those numbers select.
const QStringList& TFormActionCompound::ChainNames() {
    static const QStringList names = {"Max - Min",   "MinMax ",     "Median + MinMax ",     "Blur + MinMax",
                                      "BlurMedian ", "ErodeDilate", "Median + ErodeDilate", "Unsharp Mask Simple"};
    return names;
}

TFormActionCompound::TFormActionCompound(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormActionIppBase(owner, host, keeper, 13) {
    const TFormControls::FilterHead head = BuildHead(ChainNames(), 170, -1);
    TFormLayout* L = dxLayoutControl1;
    comboDistance = TFormControls::Combo(head.options,
                                         {QStringLiteral("Min intensity"), QStringLiteral("Max intensity")});
    head.grid->addWidget(comboDistance, 3, 0, 1, 3);

    // The parameter groups are only created here; SetFilterTabs decides which are attached. Titles
    // can repeat because the radius and kernel groups are never shown together, and neither are
    // the range and K-factor groups.
    groupRadius = L->NewGroup(QStringLiteral("Basic params"));
    editRadiusX = TFormControls::IntSlider(groupRadius, QStringLiteral("RadiusX"), 1, 20, 1);
    editRadiusY = TFormControls::IntSlider(groupRadius, QStringLiteral("RadiusY"), 1, 20, 1);
    groupRadius->ContentLayout()->addWidget(editRadiusX);
    groupRadius->ContentLayout()->addWidget(editRadiusY);
    groupKernel = L->NewGroup(QStringLiteral("Basic params"));
    editKernelX = TFormControls::IntSlider(groupKernel, QStringLiteral("KernelX"), 2, 30, 3);
    editKernelY = TFormControls::IntSlider(groupKernel, QStringLiteral("KernelY"), 2, 30, 3);
    groupKernel->ContentLayout()->addWidget(editKernelX);
    groupKernel->ContentLayout()->addWidget(editKernelY);
    groupRange = L->NewGroup(QStringLiteral("Additional params"));
    auto* rangeRow = new QWidget(groupRange);
    auto* rangeLayout = new QHBoxLayout(rangeRow);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
    rgpRange = new TcxRadioGroup(QString(),
                                 {QStringLiteral("Inner"), QStringLiteral("Outer"), QStringLiteral("Out high"),
                                  QStringLiteral("Out low")},
                                 rangeRow);
    rgpRange->SetItemIndex(0);
    trackRange = TFormControls::RangeSlider(rangeRow, 0x808080, 15, true);
    rangeLayout->addWidget(rgpRange);
    rangeLayout->addWidget(trackRange);
    groupRange->ContentLayout()->addWidget(rangeRow);
    groupKFactor = L->NewGroup(QStringLiteral("Additional params"));
    editKFactor = TFormControls::RealSlider(groupKFactor, QStringLiteral("K-factor"), 0.0, 1.0, 0.05, 10, 3, 1.0);
    groupKFactor->ContentLayout()->addWidget(editKFactor);

    L->Attach(groupFilters);
    L->Attach(groupOptions);
    TQilHelper::Styler(this);

    const TkreCompoundIppParams* b = Keeper->CompoundIppParams;
    const int chain = Keeper->CompoundModeIndex;
    // An index outside the list leaves nothing selected: with eight names, 7 is kept but 8 becomes
    // -1. The stored value is not corrected.
    listBoxModes->SetItemIndex(chain >= 0 && chain < ChainNames().size() ? chain : -1);
    // The combo handlers ignore negative indexes, so an out-of-range stored value shows as an
    // empty choice without being overwritten.
    comboBorder->setCurrentIndex(b->Border >= 0 && b->Border < 3 ? b->Border : -1);
    comboDistance->setCurrentIndex(b->Distance >= 0 && b->Distance < 2 ? b->Distance : -1);
    LoadChannelsAndSizes(*b);
    trackRange->SetPosRight(b->RangeHigh);
    trackRange->SetPosLeft(b->RangeLow);
    rgpRange->SetItemIndex(b->RangeMode);
    editKFactor->setFloatValue(b->KFactor);

    // Handlers are attached after the values are loaded, and each also checks m_loaded, so filling
    // the form does not write back to the keeper.
    connect(listBoxModes, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxModesItemSelected(i); });
    connect(comboBorder, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_loaded && i >= 0) Keeper->CompoundIppParams->Border = i;
    });
    connect(comboDistance, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_loaded && i >= 0) Keeper->CompoundIppParams->Distance = i;
    });
    // The lambda fetches the block from the keeper on each call instead of capturing b, so it
    // follows the keeper's current pointer.
    BindChannelsAndRadii([this] { return Keeper->CompoundIppParams; });
    editKernelX->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->CompoundIppParams->KernelX = editKernelX->IntValue(); };
    editKernelY->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->CompoundIppParams->KernelY = editKernelY->IntValue(); };
    trackRange->OnChange = [this](QObject*) { trackRangeChange(); };
    rgpRange->OnPropertiesChange = [this](QObject*) { if (m_loaded) Keeper->CompoundIppParams->RangeMode = rgpRange->ItemIndex(); };
    editKFactor->OnValueChange = [this](QObject*) {
        if (m_loaded) Keeper->CompoundIppParams->KFactor = float(editKFactor->FloatValue());
    };

    // This must not depend on m_loaded, which is still false here.
    SetFilterTabs();
    m_loaded = true;
}

QString TFormActionCompound::ActionName() { return QStringLiteral("Compound Filters"); }

void TFormActionCompound::SetFilterTabs() {
    TFormLayout* L = dxLayoutControl1;
    // Detaching all four groups first means the result depends only on the current chain, not on
    // the one shown before.
    for (CollapsibleGroup* g : {groupRadius, groupKernel, groupRange, groupKFactor}) L->Detach(g);
    const int m = Keeper->CompoundModeIndex;
    // A minimum or maximum over the edge sees the same values whichever way the
    // edge is filled, so the border option is shown only for the chains it changes.
    ShowOptions(m != 0 && m != 1 && m != 5);
    // With no valid chain the four groups stay detached and CompoundMode keeps its old value.
    if (m < 0 || m > 7) return;
    // The constructor also reaches this line, so merely opening the form with a valid chain copies
    // its index into the block.
    Keeper->CompoundIppParams->CompoundMode = m;
    if (m == 0) {
        L->Attach(groupRadius);
    } else if (m <= 4) {
        L->Attach(groupRadius);
        L->Attach(groupRange);
    } else if (m <= 6) {
        L->Attach(groupKernel);
        L->Attach(groupRange);
    } else {
        L->Attach(groupRadius);
        L->Attach(groupKFactor);
    }
}

void TFormActionCompound::listBoxModesItemSelected(int index) {
    if (!m_loaded || index < 0) return;
    // The index must be stored first, because SetFilterTabs reads it from the keeper rather than
    // taking a parameter.
    Keeper->CompoundModeIndex = index;
    SetFilterTabs();
}

void TFormActionCompound::trackRangeChange() {
    if (!m_loaded) return;
    // Both ends are written whichever one moved, and the cast drops any fraction, so 127.9 would
    // be stored as 127.
    Keeper->CompoundIppParams->RangeHigh = int(trackRange->PosRight());
    Keeper->CompoundIppParams->RangeLow = int(trackRange->PosLeft());
}
