/*
 * Edits Keeper->SpreadParams through a form whose visible groups depend on the chosen spreading
 * mode. The constructor builds every group once, fills the controls from the block, connects the
 * handlers, lets SetSpreadTabs attach the groups of the current mode and only then raises
 * m_loaded. Later changes go straight from a control into the block, guarded by that flag, and a
 * change of mode runs SetSpreadTabs again. The warp styles are the intricate part: their rows can
 * be reordered, so block entries are found by a tag stored in each item and not by the row.
 */
#include "TFormActionSpread.h"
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
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Makes a list without header or footer; the parent passed in owns it through Qt's parent-child
// rule. The caller still has to put it into a layout.
TAdvSmoothListBox* list(QWidget* parent, const QStringList& items, int height) {
    auto* l = new TAdvSmoothListBox(parent);
    l->SetHeaderVisible(false);
    l->SetFooterVisible(false);
    l->setMinimumHeight(height);
    for (const QString& s : items) l->AddItem(s);
    return l;
}
// Shared by both picker groups. The warp group appends three more entries, so indexes 0 to 2 read
// the same in both and 3 to 5 exist for the warper alone. The radio index is what goes into the
// block, so the order must hold.
const QStringList kPickerModes = {"Mouse down pixels", "Mouse move pixels", "Step pixels"};
}  // namespace

// Rows are turned into the block's codes by CombineCode, so the order of the names matters. The
// size of this list is the bound both for the search in the constructor and for the check in
// listBoxSpreadModesItemSelected.
const QStringList& TFormActionSpread::CombineNames() {
    static const QStringList names = {
        "Normal", "XOR", "AND", "OR", "ADD", "SUB (A-B)", "MULT", "MULT norm A", "MULT norm B", "Higher", "Lower",
        "Mean", "MinMax", "Random", "A*intB + B*intA", "A*intA/intB", "A*IntensityB", "B*IntensityA", "A MOD B",
        "A x B", "Burn linear", "SQRT (A^2+ B^2)", "AbsSub", "Exclusion"};
    return names;
}

TFormActionSpread::TFormActionSpread(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormActionBasic(owner, host, keeper) {
    Keeper->ActionType = 6;
    dxLayoutControl1 = TFormLayout::FillForm(this);
    TFormLayout* L = dxLayoutControl1;

    groupModes = L->NewGroup(QStringLiteral("Spreading mode"));
    // The row number is stored unchanged as SpreadMode and drives the switch in SetSpreadTabs, so
    // a row moved here needs its case moved as well.
    listBoxModes = list(groupModes, {"Spread", "Smudge", "Multicolor spread", "Neighbor shuffler", "Stroke warper"}, 120);
    groupModes->ContentLayout()->addWidget(listBoxModes);

    groupSpreadModes = L->NewGroup(QStringLiteral("Spread drawing mode"));
    listBoxSpreadModes = list(groupSpreadModes, CombineNames(), 200);
    groupSpreadModes->ContentLayout()->addWidget(listBoxSpreadModes);

    groupPickerSpread = L->NewGroup(QStringLiteral("Color picker mode"));
    rgpSpreadPickerMode = new TcxRadioGroup(QStringLiteral("Available modes"), kPickerModes, groupPickerSpread);
    groupPickerSpread->ContentLayout()->addWidget(rgpSpreadPickerMode);
    groupPickerWarp = L->NewGroup(QStringLiteral("Color picker mode"));
    rgpWarpPickerMode = new TcxRadioGroup(
        QStringLiteral("Available modes"),
        kPickerModes + QStringList{"Mouse down pixel + step warp", "Sine colore + step warp", "Step with brush color scheme"},
        groupPickerWarp);
    groupPickerWarp->ContentLayout()->addWidget(rgpWarpPickerMode);

    groupBlender = L->NewGroup(QStringLiteral("Blender"));
    editBlenderIn = TFormControls::IntSlider(groupBlender, QStringLiteral("BlendIn"), 0, 100, 100);
    editBlenderOut = TFormControls::IntSlider(groupBlender, QStringLiteral("BlendOut"), 0, 100, 100);
    groupBlender->ContentLayout()->addWidget(editBlenderIn);
    groupBlender->ContentLayout()->addWidget(editBlenderOut);

    groupColorMode = L->NewGroup(QStringLiteral("Color mode"));
    listBoxSpreadMC = list(groupColorMode,
                           {"AlphaMix with primary color", "SolidMix with primary color", "Gradient with primary color",
                            "Gradient with final color*", "AlphaMix with random shortpal color",
                            "SolidMix with random shortpal color", "AlphaMix with random neighbor",
                            "SolidMix with random neighbor"},
                           170);
    panSpreadMC = new QWidget(groupColorMode);
    auto* mcLayout = new QVBoxLayout(panSpreadMC);
    mcLayout->setContentsMargins(0, 0, 0, 0);
    chkMcRandomWalker = TFormControls::Check(panSpreadMC, QStringLiteral("Random walker"), false);
    editMcPalCount = TFormControls::IntSlider(panSpreadMC, QStringLiteral("Entries"), 1, 16, 4);
    mcLayout->addWidget(chkMcRandomWalker);
    mcLayout->addWidget(editMcPalCount);
    groupColorMode->ContentLayout()->addWidget(listBoxSpreadMC);
    groupColorMode->ContentLayout()->addWidget(panSpreadMC);

    groupShuffler = L->NewGroup(QStringLiteral("Shuffler mode"));
    listBoxShufflerMode = list(groupShuffler,
                               {"Random neighbour", "Neighbour group - best luminance", "Neighbour group - worst luminance",
                                "Neighbour group - luminance range", "Neighbour group average"},
                               120);
    panShuffler = new QWidget(groupShuffler);
    auto* shLayout = new QVBoxLayout(panShuffler);
    shLayout->setContentsMargins(0, 0, 0, 0);
    chkShufflerRandomDistance = TFormControls::Check(panShuffler, QStringLiteral("Random distance   (0, Distance]"), false);
    editShufflerDistance = TFormControls::IntSlider(panShuffler, QStringLiteral("Distance"), 0, 100, 5);
    editShufflerGroupSize = TFormControls::IntSlider(panShuffler, QStringLiteral("Grouping"), 0, 30, 3);
    txtShufflerRange = new QLabel(QStringLiteral("Luminance difference range"), panShuffler);
    trackShufflerLuminance = new TMultiSlider(panShuffler);
    trackShufflerLuminance->SetIntegerValues(true);
    trackShufflerLuminance->SetShowLabels(true);
    trackShufflerLuminance->SetPosMin(0);
    trackShufflerLuminance->SetPosMax(255);
    // Starting positions only; the constructor replaces them with LuminanceLow and LuminanceHigh
    // from the block further down.
    trackShufflerLuminance->SetPosLeft(64);
    trackShufflerLuminance->SetPosRight(191);
    trackShufflerLuminance->setMinimumHeight(40);
    comboShufflerSortGroup = TFormControls::Combo(
        panShuffler, {"Unsorted group", "Sort by luminance asc.", "Sort by luminance desc."});
    for (QWidget* w : std::initializer_list<QWidget*>{chkShufflerRandomDistance, editShufflerDistance,
                                                      editShufflerGroupSize, txtShufflerRange, trackShufflerLuminance,
                                                      comboShufflerSortGroup})
        shLayout->addWidget(w);
    groupShuffler->ContentLayout()->addWidget(listBoxShufflerMode);
    groupShuffler->ContentLayout()->addWidget(panShuffler);

    groupWarp = L->NewGroup(QStringLiteral("Warping style"));
    panWarper = new QWidget(groupWarp);
    auto* wLayout = new QVBoxLayout(panWarper);
    wLayout->setContentsMargins(0, 0, 0, 0);
    listWarp = new QListWidget(panWarper);
    listWarp->setDragDropMode(QAbstractItemView::InternalMove);
    listWarp->setMinimumHeight(100);
    static const char* const styles[5] = {"Blob:", "Blub:", "Twirl:", "Expl:", "Impl:"};
    for (int i = 0; i < 5; ++i) {
        auto* item = new QListWidgetItem(QString::fromLatin1(styles[i]), listWarp);
        // The tag ties an item to its entry in WarpOn, WarpRange and WarpParam. It stays with the
        // item when the user drags it to another row, whereas the row number does not: Twirl keeps
        // tag 2 even at the top of the list.
        item->setData(Qt::UserRole, i);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    editWarpParam1 = TFormControls::IntSlider(panWarper, QStringLiteral("Range "), 0, 100, 30);
    editWarpParam2 = TFormControls::IntSlider(panWarper, QStringLiteral("Strength"), 1, 500, 50);
    chkWarpSameRange = TFormControls::Check(panWarper, QStringLiteral("All styles to same  range"), false);
    chkWarpMaskSoft = TFormControls::Check(panWarper, QStringLiteral("Output with soft brush mask*"), false);
    chkWarpMaskHard = TFormControls::Check(panWarper, QStringLiteral("Output with hard brush mask*"), false);
    for (QWidget* w : std::initializer_list<QWidget*>{listWarp, editWarpParam1, editWarpParam2, chkWarpSameRange,
                                                      chkWarpMaskSoft, chkWarpMaskHard})
        wLayout->addWidget(w);
    groupWarp->ContentLayout()->addWidget(panWarper);
    // Only the mode group is attached for good. The others stay out of the layout until
    // SetSpreadTabs picks the ones that suit the mode.
    L->Attach(groupModes);
    TQilHelper::Styler(this);

    // From the block; nothing goes back.
    const TkreSpreadParams* b = Keeper->SpreadParams;
    rgpSpreadPickerMode->SetItemIndex(b->PickerMode);
    rgpWarpPickerMode->SetItemIndex(b->WarperPickerMode);
    // A stored mode outside 0 to 4 selects no row instead of a wrong one. The block itself is not
    // corrected.
    listBoxModes->SetItemIndex(b->SpreadMode >= 0 && b->SpreadMode < 5 ? b->SpreadMode : -1);
    for (int i = 0; i < listWarp->count(); ++i) {
        const int tag = listWarp->item(i)->data(Qt::UserRole).toInt();
        // The itemChanged signal is not connected yet, so ticking the items here cannot run
        // listWarpClickCheck.
        listWarp->item(i)->setCheckState(b->WarpOn[tag] ? Qt::Checked : Qt::Unchecked);
    }
    // Finds the row whose code equals the stored combine mode; a code that no row produces leaves
    // -1, meaning nothing is selected.
    int combine = -1;
    for (int i = 0; i < CombineNames().size(); ++i)
        if (CombineCode(i) == b->SpreadCombineMode) combine = i;
    listBoxSpreadModes->SetItemIndex(combine);
    listBoxSpreadMC->SetItemIndex(b->MulticolorMode >= 0 && b->MulticolorMode < 8 ? b->MulticolorMode : -1);
    listBoxShufflerMode->SetItemIndex(b->ShufflerMode >= 0 && b->ShufflerMode < 5 ? b->ShufflerMode : -1);
    chkWarpSameRange->SetFChecked(b->WarpSameRange);
    chkWarpMaskSoft->SetFChecked(b->WarpMaskSoft);
    chkWarpMaskHard->SetFChecked(b->WarpMaskHard);
    editShufflerDistance->setIntValue(b->ShufflerDistance);
    chkShufflerRandomDistance->SetFChecked(b->ShufflerRandomDistance);
    editShufflerGroupSize->setIntValue(b->ShufflerGroupSize);
    trackShufflerLuminance->SetPosLeft(b->LuminanceLow);
    trackShufflerLuminance->SetPosRight(b->LuminanceHigh);
    // An index of -1 leaves the combo box without a selection, and the handler connected below
    // ignores negative indexes, so clearing the box never reaches the block.
    comboShufflerSortGroup->setCurrentIndex(b->ShufflerSortGroup >= 0 && b->ShufflerSortGroup < 3 ? b->ShufflerSortGroup : -1);
    editMcPalCount->setIntValue(b->PaletteEntries);
    chkMcRandomWalker->SetFChecked(b->RandomWalker);
    DragTarget = -1;
    // Row 4, the stroke warper, cannot be chosen without IPP. listBoxModesItemSelected tests the
    // enabled state again before it stores the mode.
    if (!TQilHelper::IppInstalled) listBoxModes->SetItemEnabled(4, false);
    setWarpList();
    listWarp->setCurrentRow(0);
    // Selecting a row from code does not emit itemClicked, so the handler is called directly to
    // load the first item's range and strength or angle into the sliders. It must follow the
    // filling of the list, as it reads the item's tag.
    listWarpClick(0);

    connect(listBoxModes, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxModesItemSelected(i); });
    connect(listBoxSpreadModes, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxSpreadModesItemSelected(i); });
    connect(listBoxSpreadMC, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxSpreadMCItemSelected(i); });
    connect(listBoxShufflerMode, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxShufflerModeItemSelected(i); });
    rgpSpreadPickerMode->OnPropertiesChange = [this](QObject*) {
        if (m_loaded) Keeper->SpreadParams->PickerMode = rgpSpreadPickerMode->ItemIndex();
    };
    rgpWarpPickerMode->OnPropertiesChange = [this](QObject*) {
        if (m_loaded) Keeper->SpreadParams->WarperPickerMode = rgpWarpPickerMode->ItemIndex();
    };
    editBlenderIn->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->SpreadParams->BlenderIn = editBlenderIn->IntValue(); };
    editBlenderOut->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->SpreadParams->BlenderOut = editBlenderOut->IntValue(); };
    chkMcRandomWalker->OnValueChange = [this](QObject*) {
        if (m_loaded) Keeper->SpreadParams->RandomWalker = chkMcRandomWalker->Checked();
    };
    editMcPalCount->OnValueChange = [this](QObject*) {
        if (m_loaded) Keeper->SpreadParams->PaletteEntries = editMcPalCount->IntValue();
    };
    editShufflerDistance->OnValueChange = [this](QObject*) {
        if (m_loaded) Keeper->SpreadParams->ShufflerDistance = editShufflerDistance->IntValue();
    };
    editShufflerGroupSize->OnValueChange = [this](QObject*) {
        if (m_loaded) Keeper->SpreadParams->ShufflerGroupSize = editShufflerGroupSize->IntValue();
    };
    chkShufflerRandomDistance->OnValueChange = [this](QObject*) {
        if (m_loaded) Keeper->SpreadParams->ShufflerRandomDistance = chkShufflerRandomDistance->Checked();
    };
    trackShufflerLuminance->OnChange = [this](QObject*) { trackShufflerLuminanceChange(); };
    connect(comboShufflerSortGroup, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_loaded && i >= 0) Keeper->SpreadParams->ShufflerSortGroup = i;
    });
    connect(listWarp, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { listWarpClick(listWarp->row(item)); });
    // QListWidget emits itemChanged for any change to an item, its text included, and not only for
    // its check box. That is why setWarpList blocks the list's signals while it rewrites the
    // captions.
    connect(listWarp, &QListWidget::itemChanged, this, [this](QListWidgetItem*) { listWarpClickCheck(); });
    editWarpParam1->OnValueChange = [this](QObject*) { editWarpParamValueChange(); };
    editWarpParam2->OnValueChange = [this](QObject*) { editWarpParamValueChange(); };
    chkWarpSameRange->OnValueChange = [this](QObject*) {
        // Ticking the box only stores the flag. The ranges are made equal at the next slider
        // change, in editWarpParamValueChange.
        if (m_loaded) Keeper->SpreadParams->WarpSameRange = chkWarpSameRange->Checked();
    };
    chkWarpMaskSoft->OnValueChange = [this](QObject*) { chkWarpMaskValueChange(true); };
    chkWarpMaskHard->OnValueChange = [this](QObject*) { chkWarpMaskValueChange(false); };

    // Runs while m_loaded is still false, so loading the blender sliders inside it writes nothing
    // back to the block.
    SetSpreadTabs();
    if (b->SpreadMode == 3) showShufflerControls(b->ShufflerMode);
    m_loaded = true;
}

TFormActionSpread::~TFormActionSpread() { m_loaded = false; }

QString TFormActionSpread::ActionName() { return QStringLiteral("Spreader"); }

void TFormActionSpread::SetSpreadTabs() {
    const int mode = Keeper->SpreadParams->SpreadMode;
    // An unknown mode returns before anything is detached, so the groups on view stay as they are.
    if (mode < 0 || mode > 4) return;
    TFormLayout* L = dxLayoutControl1;
    // Every optional group is taken out first and the needed ones are attached afresh. The result
    // therefore depends only on the new mode, not on the one before it, and the groups follow the
    // order of the Attach calls below.
    for (CollapsibleGroup* g : {groupSpreadModes, groupPickerSpread, groupPickerWarp, groupBlender, groupColorMode,
                                groupShuffler, groupWarp})
        L->Detach(g);
    // The blender sliders are not filled with the other controls in the constructor. They get
    // their values here, whenever a mode that shows the group is entered, so a new mode with a
    // blender has to call this too.
    auto reloadBlender = [this]() {
        editBlenderIn->setIntValue(Keeper->SpreadParams->BlenderIn);
        editBlenderOut->setIntValue(Keeper->SpreadParams->BlenderOut);
    };
    switch (mode) {
    case 0: L->Attach(groupSpreadModes); L->Attach(groupPickerSpread); break;
    case 1: L->Attach(groupBlender); reloadBlender(); break;
    case 2:
        L->Attach(groupPickerSpread);
        L->Attach(groupColorMode);
        // Same limit as in listBoxSpreadMCItemSelected: rows 6 and 7 show the panel. Both places
        // have to change together.
        panSpreadMC->setVisible(Keeper->SpreadParams->MulticolorMode > 5);
        break;
    case 3:
        // The shuffler lays the neighbours' own colours and picks none.
        L->Attach(groupShuffler);
        showShufflerControls(Keeper->SpreadParams->ShufflerMode);
        break;
    case 4:
        L->Attach(groupPickerWarp);
        L->Attach(groupBlender);
        L->Attach(groupWarp);
        reloadBlender();
        break;
    }
}

// The mode here is the shuffler's own, not SpreadMode. Mode 0 takes a single random neighbour and
// so has no group size to set; mode 3, the luminance range, is the one that also shows the range
// slider, its label and the sort order.
void TFormActionSpread::showShufflerControls(int mode) {
    editShufflerGroupSize->setVisible(mode != 0);
    const bool range = mode == 3;
    txtShufflerRange->setVisible(range);
    trackShufflerLuminance->setVisible(range);
    comboShufflerSortGroup->setVisible(range);
}

void TFormActionSpread::listBoxModesItemSelected(int index) {
    // Bad or premature indexes are dropped before the block is touched. The order after that
    // matters too: SetSpreadTabs reads the mode from the block, so it has to be stored first.
    if (!m_loaded || index < 0 || index > 4) return;
    if (!listBoxModes->ItemEnabled(index)) return;
    Keeper->SpreadParams->SpreadMode = index;
    SetSpreadTabs();
}

void TFormActionSpread::listBoxSpreadModesItemSelected(int index) {
    if (!m_loaded || index < 0 || index >= CombineNames().size()) return;
    Keeper->SpreadParams->SpreadCombineMode = CombineCode(index);
}

void TFormActionSpread::listBoxSpreadMCItemSelected(int index) {
    if (!m_loaded || index < 0) return;
    Keeper->SpreadParams->MulticolorMode = index;
    panSpreadMC->setVisible(index > 5);
}

void TFormActionSpread::listBoxShufflerModeItemSelected(int index) {
    if (!m_loaded || index < 0) return;
    Keeper->SpreadParams->ShufflerMode = index;
    showShufflerControls(index);
}

// Both ends are stored at each change, whichever handle moved, with fractions cut off by the
// casts.
void TFormActionSpread::trackShufflerLuminanceChange() {
    if (!m_loaded) return;
    Keeper->SpreadParams->LuminanceLow = int(trackShufflerLuminance->PosLeft());
    Keeper->SpreadParams->LuminanceHigh = int(trackShufflerLuminance->PosRight());
}

// ---- Warp list ----------------------------------------------------------------------

int TFormActionSpread::selectedStyle() const {
    // Returns the tag of the current item, which is the index into the block's warp arrays, and
    // not its row. With no current item the result is -1, which editWarpParamValueChange rejects.
    QListWidgetItem* item = listWarp->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

// Rebuilds each caption from the block, keeping only the style name. Tag 2 with range 30 and
// parameter 0.5 reads "Twirl: range = 30, angle = 0.500"; the other styles show their parameter as
// a whole number named strength.
void TFormActionSpread::setWarpList() {
    const TkreSpreadParams* b = Keeper->SpreadParams;
    // Each setText would otherwise emit itemChanged and run listWarpClickCheck once per item.
    const QSignalBlocker block(listWarp);
    for (int i = 0; i < listWarp->count(); ++i) {
        QListWidgetItem* item = listWarp->item(i);
        const int tag = item->data(Qt::UserRole).toInt();
        QString name = item->text();
        const qsizetype colon = name.indexOf(QLatin1Char(':'));
        // From the second call on the text already holds the old numbers. Cutting after the first
        // colon turns "Blob: range = 30, strength = 50" back into "Blob:", so values do not pile
        // up in the caption.
        if (colon >= 0) name.truncate(colon + 1);
        QString text = name + QStringLiteral(" range = ") + QString::number(b->WarpRange[tag]);
        if (tag == 2)
            text += QStringLiteral(", angle = ") + QString::number(b->WarpParam[tag], 'f', 3);
        else
            text += QStringLiteral(", strength = ") + QString::number(int(b->WarpParam[tag]));
        item->setText(text);
    }
}

// Loads the clicked style into the two shared sliders. The second one changes its nature with the
// style: an angle from -20 to 20 with decimals for tag 2, a whole strength from 1 to 500 for the
// others.
void TFormActionSpread::listWarpClick(int row) {
    if (row < 0 || row >= listWarp->count()) return;
    listWarp->setCurrentRow(row);
    const int tag = listWarp->item(row)->data(Qt::UserRole).toInt();
    const TkreSpreadParams* b = Keeper->SpreadParams;
    // The flag is lowered because changing mode, limits and values can trigger
    // editWarpParamValueChange, which would write half-loaded sliders into the newly selected
    // style. The old state is restored rather than set to true, since the constructor calls this
    // before loading is complete.
    const bool was = m_loaded;
    m_loaded = false;
    if (tag == 2) {
        // Edit mode and limits come before the value, so that the value is set under its own
        // style's limits. A strength of 50, for example, does not fit the angle's range.
        editWarpParam2->setEditMode(TqlSpinSlider::teFloat);
        editWarpParam2->setIntMinValue(-20);
        editWarpParam2->setIntMaxValue(20);
        editWarpParam2->setFloatMinValue(-20.0);
        editWarpParam2->setFloatMaxValue(20.0);
        editWarpParam2->SetFloatDecimals(3);
        editWarpParam2->CheckLabel()->SetCaption(QStringLiteral("Angle"));
        editWarpParam2->setFloatValue(b->WarpParam[tag]);
    } else {
        editWarpParam2->setEditMode(TqlSpinSlider::teInt);
        editWarpParam2->setIntMinValue(1);
        editWarpParam2->setIntMaxValue(500);
        editWarpParam2->setFloatMinValue(1.0);
        editWarpParam2->setFloatMaxValue(500.0);
        editWarpParam2->CheckLabel()->SetCaption(QStringLiteral("Strength"));
        editWarpParam2->setIntValue(int(b->WarpParam[tag]));
    }
    editWarpParam2->CheckLabel()->update();
    editWarpParam1->setIntValue(b->WarpRange[tag]);
    m_loaded = was;
}

// Serves both sliders and stores both values for the selected style. With WarpSameRange on, the
// range goes to all five styles while the parameter stays with one: setting 40 on Twirl makes
// every range 40 but changes only WarpParam[2].
void TFormActionSpread::editWarpParamValueChange() {
    if (!m_loaded) return;
    const int tag = selectedStyle();
    if (tag < 0 || tag > 4) return;
    TkreSpreadParams* b = Keeper->SpreadParams;
    if (b->WarpSameRange)
        for (int i = 0; i < 5; ++i) b->WarpRange[i] = editWarpParam1->IntValue();
    b->WarpRange[tag] = editWarpParam1->IntValue();
    // The slider's edit mode, set by listWarpClick, tells which of its two values is current.
    // Reading the whole-number value for an angle would lose the decimals.
    b->WarpParam[tag] = editWarpParam2->EditMode() == TqlSpinSlider::teFloat ? editWarpParam2->FloatValue()
                                                                             : double(editWarpParam2->IntValue());
    setWarpList();
}

// Reads all the ticks again instead of only the changed one. Going through the tag keeps them
// right after a reorder: Twirl dragged to row 0 still sets WarpOn[2].
void TFormActionSpread::listWarpClickCheck() {
    if (!m_loaded) return;
    for (int i = 0; i < listWarp->count(); ++i) {
        const int tag = listWarp->item(i)->data(Qt::UserRole).toInt();
        Keeper->SpreadParams->WarpOn[tag] = listWarp->item(i)->checkState() == Qt::Checked;
    }
}

// Keeps the soft and hard masks from being on together, though both may be off. Ticking soft while
// hard is on sets WarpMaskSoft, unticks the hard box and clears WarpMaskHard.
void TFormActionSpread::chkWarpMaskValueChange(bool soft) {
    if (!m_loaded) return;
    // Unticking the partner can call this method again through its own handler. The lowered flag
    // stops that call at the first line, which is why the partner's field in the block is cleared
    // by hand below.
    m_loaded = false;
    TqlCheckLabel* own = soft ? chkWarpMaskSoft : chkWarpMaskHard;
    TqlCheckLabel* partner = soft ? chkWarpMaskHard : chkWarpMaskSoft;
    (soft ? Keeper->SpreadParams->WarpMaskSoft : Keeper->SpreadParams->WarpMaskHard) = own->Checked();
    if (own->Checked()) {
        partner->SetFChecked(false);
        (soft ? Keeper->SpreadParams->WarpMaskHard : Keeper->SpreadParams->WarpMaskSoft) = false;
    }
    m_loaded = true;
}

// Tells whether the dragged item, taken to be the current one, may drop on the given row, and
// remembers that row for listWarpEndDrag. A row outside the list or the item's own row clears the
// target, so an earlier valid row cannot be used by mistake.
bool TFormActionSpread::listWarpDragOver(int row) {
    const int dragged = listWarp->currentRow();
    if (row < 0 || row >= listWarp->count() || row == dragged) {
        DragTarget = -1;
        return false;
    }
    DragTarget = row;
    return true;
}

// Moves the current item to the remembered row and selects it there. Only the list changes: the
// arrays in the block are indexed by tag and need no reordering.
void TFormActionSpread::listWarpEndDrag() {
    const int from = listWarp->currentRow();
    if (m_loaded && DragTarget >= 0 && from >= 0 && from != DragTarget) {
        const QSignalBlocker block(listWarp);
        // takeItem hands the item to the caller and insertItem gives it back to the list, so the
        // two belong together. Removal shifts the later rows up by one, yet the item still ends at
        // the target's number: from row 1 to 3 of five, four rows remain and inserting at 3 makes
        // it row 3.
        QListWidgetItem* item = listWarp->takeItem(from);
        listWarp->insertItem(DragTarget, item);
        listWarp->setCurrentRow(DragTarget);
    }
    // Cleared whether or not a move took place, so the next drag starts without a target.
    DragTarget = -1;
}
