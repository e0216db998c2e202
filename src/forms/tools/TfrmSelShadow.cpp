/*
 * Builds the panel, fills it from the keeper, and from then on copies each change straight back to
 * the keeper. The constructor works in a fixed order: controls first, then the stored values, then
 * the handlers, and last the Loaded flag. Handlers that write settings return at once while Loaded
 * is false, so filling the controls can't write back half-loaded values. Changes to the magic wand
 * are also announced on the global bus, while the other settings are just stored. The preview
 * square follows the offsets and the colour through paintShadowSquare.
 */
#include "TfrmSelShadow.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/NameTables.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TcxGroupBox.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

TqlCheckLabel* checkLabel(QWidget* parent, const QString& caption) {
    auto* c = new TqlCheckLabel(parent);
    c->SetCaption(caption);
    c->setFixedHeight(20);
    return c;
}

// Makes a whole-number slider limited to lo..hi. No value is set here; the constructor fills it
// from the keeper afterwards.
TqlSpinSlider* intSlider(QWidget* parent, const QString& caption, int lo, int hi) {
    auto* s = new TqlSpinSlider(parent);
    s->SetName(caption);
    s->setEditMode(TqlSpinSlider::teInt);
    s->setIntMinValue(lo);
    s->setIntMaxValue(hi);
    s->setFixedHeight(40);
    // Only the blur slider carries a switch of its own.
    s->CheckLabel()->SetCheckBoxVisible(false);
    // This is the slider's own Loaded method, not the panel's flag of the same name. It runs after
    // the mode and range are set.
    s->Loaded();
    return s;
}

// Lays the items out row by row and gives each button its list position as id, so checkedId() is
// the very number stored in the settings. With 3 columns item 2 lands in row 0, column 2, and a
// fourth item would start row 1. Reordering the captions changes what a stored number means.
QButtonGroup* radioGroup(QGroupBox* box, const QStringList& items, int columns) {
    auto* group = new QButtonGroup(box);
    auto* grid = new QGridLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* r = new QRadioButton(items[i], box);
        group->addButton(r, i);
        grid->addWidget(r, i / columns, i % columns);
    }
    return group;
}

// An id without a button is ignored. setChecked doesn't raise idClicked, so selecting a stored
// mode this way doesn't run the change handlers.
void check(QButtonGroup* g, int id) {
    if (QAbstractButton* b = g->button(id)) b->setChecked(true);
}

} // namespace

// Without a keeper the panel is still built, but its controls aren't filled and its handlers store
// nothing.
TfrmSelShadow::TfrmSelShadow(QWidget* owner, QWidget* host, TDataKeeper* keeper) : TFormRIBBasic(owner, host, keeper) {
    setObjectName(QStringLiteral("frmSelShadow"));
    setWindowTitle(QStringLiteral("Selection & Shadow tool"));   // a window title shows "&&" as it is
    Loaded = false;
    QWidget* body = widget();
    body->setMinimumWidth(297);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(4, 4, 4, 4);

    panSelectionBox = new TcxGroupBox(QStringLiteral("Selection rules"), body);
    panSelectionBox->setObjectName(QStringLiteral("panSelectionBox"));
    auto* sel = new QVBoxLayout(panSelectionBox);
    chkSelClipping = checkLabel(panSelectionBox, QStringLiteral("Clip to selection"));
    chkSelMaxFilter = checkLabel(panSelectionBox, QStringLiteral("Use maximum filter to remove black holes"));
    chkSelRestore = checkLabel(panSelectionBox, QStringLiteral("Restore original selection after action"));
    editSelFeather = intSlider(panSelectionBox, QStringLiteral("Feather radius"), 0, 30);
    auto* wandCaption = new QLabel(QStringLiteral("Magic wand settings"), panSelectionBox);
    editWandTol = intSlider(panSelectionBox, QStringLiteral("Color tolerance"), 0, 255);
    boxWandModes = new QGroupBox(QStringLiteral(" Magic wand modes "), panSelectionBox);
    rgpWandModes = radioGroup(boxWandModes, {QStringLiteral("Inclusive"), QStringLiteral("Exclusive"), QStringLiteral("Global")}, 3);
    comboOutputResize = new QComboBox(panSelectionBox);
    // Items follow the table order, so the index stored in PasteResize is an index into
    // ql_IEN_RESAMPLEF. The blend combo does the same with ql_IEN_BLEND.
    for (const char* n : ql_IEN_RESAMPLEF) comboOutputResize->addItem(QString::fromLatin1(n));
    comboOutputBlend = new QComboBox(panSelectionBox);
    for (const char* n : ql_IEN_BLEND) comboOutputBlend->addItem(QString::fromLatin1(n));
    // The order of this list is the order on screen. The two combos are left out, as each goes in
    // below its own label.
    for (QWidget* w : std::initializer_list<QWidget*>{chkSelClipping, chkSelMaxFilter, chkSelRestore, editSelFeather,
                                                       wandCaption, editWandTol, boxWandModes})
        sel->addWidget(w);
    sel->addWidget(new QLabel(QStringLiteral("Paste into resize filter"), panSelectionBox));
    sel->addWidget(comboOutputResize);
    sel->addWidget(new QLabel(QStringLiteral("Paste into blending mode "), panSelectionBox));
    sel->addWidget(comboOutputBlend);
    panSelectionBox->OnDblClick = [this](QObject* s) { panSelectionBoxDblClick(s); };
    column->addWidget(panSelectionBox);

    auto* scroller = new QScrollArea(body);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    panShadow = new QGroupBox(QStringLiteral("Shadow"), scroller);
    panShadow->setObjectName(QStringLiteral("panShadow"));
    auto* shadow = new QVBoxLayout(panShadow);
    boxShadowType = new QGroupBox(QString(), panShadow);
    rgpShadowType = radioGroup(boxShadowType, {QStringLiteral("Off"), QStringLiteral("On - simple"), QStringLiteral("On - plus")}, 3);
    editXoffset = intSlider(panShadow, QStringLiteral("X offset"), -50, 50);
    editYoffset = intSlider(panShadow, QStringLiteral("Y offset"), -50, 50);
    editBlur = intSlider(panShadow, QStringLiteral("Blur"), 1, 30);
    // Reverses the helper's hiding of the check box, since this slider's switch is in use: it
    // holds BlurInPixels.
    editBlur->CheckLabel()->SetCheckBoxVisible(true);
    editCapacity = intSlider(panShadow, QStringLiteral("Capacity"), 0, 100);
    comboColorShadow = new ColorPickerDropDown(panShadow);
    comboColorShadow->setObjectName(QStringLiteral("comboColorShadow"));
    // This widget has no layout, so its two frames keep the positions given here and
    // paintShadowSquare can move one of them freely.
    auto* square = new QWidget(panShadow);
    square->setFixedSize(280, 190);
    shapeBack = new QFrame(square);
    shapeBack->setGeometry(ShapeBackLeft, ShapeBackTop, 73, 82);
    shapeBack->setAutoFillBackground(true);
    shapeFor = new QFrame(square);
    shapeFor->setGeometry(120, 79, 73, 82);
    shapeFor->setAutoFillBackground(true);
    shapeFor->setStyleSheet(QStringLiteral("background-color: #D0D0D0; border: 1px solid #808080;"));
    // Keeps the grey square in front. Both squares have the same size and starting place, so with
    // both offsets at 0 the shadow square is fully covered.
    shapeFor->raise();
    for (QWidget* w : std::initializer_list<QWidget*>{boxShadowType, editXoffset, editYoffset, editBlur, editCapacity})
        shadow->addWidget(w);
    shadow->addWidget(new QLabel(QStringLiteral("Shadow color"), panShadow));
    shadow->addWidget(comboColorShadow);
    shadow->addWidget(square);
    scroller->setWidget(panShadow);
    column->addWidget(scroller, 1);

    // The values the keeper and the engine hold; the panel sets none of its own.
    ShapeBackLeft = shapeBack->x();
    ShapeBackTop = shapeBack->y();
    if (DataKeeper) {
        // Each block of the keeper is tested on its own, so a missing one leaves just its own
        // controls unfilled.
        if (const structSelectionSettings* s = DataKeeper->SelectionSettings) {
            editSelFeather->setIntValue(s->Feather);
            chkSelRestore->SetFChecked(s->RestoreSelection != 0);
            editWandTol->setIntValue(s->WandTolerance);
            chkSelMaxFilter->SetFChecked(s->WandMaxFilter != 0);
            // Clamped to the three button ids, so a stored 7 selects button 2 (Global) and a
            // negative value selects button 0 (Inclusive).
            check(rgpWandModes, std::clamp(s->WandMode, 0, 2));
            // The upper bound is the last item, so the combos must be filled before this point.
            comboOutputResize->setCurrentIndex(std::clamp(s->PasteResize, 0, comboOutputResize->count() - 1));
            comboOutputBlend->setCurrentIndex(std::clamp(s->PasteBlend, 0, comboOutputBlend->count() - 1));
        }
        if (DataKeeper->RenderParams) chkSelClipping->SetFChecked(DataKeeper->RenderParams->SelClipping);
        if (DataKeeper->GeneralOptions)
            TCommonFunctions::SetColorPickerStyle(comboColorShadow, DataKeeper->GeneralOptions->ColorPickerStyle);
        if (const TkreShadowParams* p = DataKeeper->ShadowParams) {
            editXoffset->setIntValue(p->OffsetX);
            editYoffset->setIntValue(p->OffsetY);
            check(rgpShadowType, std::clamp(int(p->ShadowType), 0, 2));
            comboColorShadow->SetSelectedColor(p->ShadowColor);
            editBlur->CheckLabel()->SetFChecked(p->BlurInPixels);
            editBlur->setIntValue(p->Blur);
            editCapacity->setIntValue(p->ShadowCapacity);
        }
    }
    // Called directly because the handlers that repaint the preview aren't connected yet.
    paintShadowSquare();

    chkSelClipping->OnValueChange = [this](QObject* s) { chkSelClippingValueChange(s); };
    chkSelMaxFilter->OnValueChange = [this](QObject* s) { chkSelMaxFilterValueChange(s); };
    chkSelRestore->OnValueChange = [this](QObject* s) { chkSelRestoreValueChange(s); };
    editSelFeather->OnValueChange = [this](QObject* s) { editSelFeatherValueChange(s); };
    editWandTol->OnValueChange = [this](QObject* s) { editWandTolValueChange(s); };
    connect(rgpWandModes, &QButtonGroup::idClicked, this, [this] { rgpWandModesPropertiesChange(); });
    // currentIndexChanged also fires when code sets the index, so connecting after the load keeps
    // the stored values from triggering the two combo handlers.
    connect(comboOutputResize, &QComboBox::currentIndexChanged, this, [this] { comboOutputResizePropertiesChange(); });
    connect(comboOutputBlend, &QComboBox::currentIndexChanged, this, [this] { comboOutputBlendPropertiesChange(); });
    connect(rgpShadowType, &QButtonGroup::idClicked, this, [this] { rgpShadowTypePropertiesChange(); });
    editXoffset->OnValueChange = [this](QObject* s) { editXYValueChange(s); };
    editYoffset->OnValueChange = [this](QObject* s) { editXYValueChange(s); };
    editBlur->OnValueChange = [this](QObject* s) { editBlurValueChange(s); };
    editBlur->CheckLabel()->OnValueChange = [this](QObject* s) { editBlurqlCheckLabelValueChange(s); };
    editCapacity->OnValueChange = [this](QObject* s) { editCapacityValueChange(s); };
    comboColorShadow->OnSelect = [this](ColorPickerDropDown* p) { comboColorShadowSelect(p); };
    comboColorShadow->OnDropDownFooterButtonClick = [this](ColorPickerDropDown* p) {
        comboColorShadowDropDownFooterButtonClick(p);
    };
    TQilHelper::Styler(this);
    // From here on a change in a control reaches the keeper. Code that sets controls later without
    // clearing this flag may write settings as well.
    Loaded = true;
}

// Turns the handlers that write settings into no-ops from here on, as each of them tests Loaded
// first.
TfrmSelShadow::~TfrmSelShadow() { Loaded = false; }

// Moves the shadow square and recolours it. The offsets are added to the base place, not to the
// current one, so repeated calls don't add up: offsets 10 and -5 put it at 130, 74 every time.
void TfrmSelShadow::paintShadowSquare() {
    if (!shapeBack) return;
    int dx = editXoffset ? editXoffset->IntValue() : 0, dy = editYoffset ? editYoffset->IntValue() : 0;
    shapeBack->move(ShapeBackLeft + dx, ShapeBackTop + dy);
    const TColor c = comboColorShadow ? comboColorShadow->SelectedColor() : clBlack;
    // A TColor keeps red in the lowest byte, then green, then blue. 0x336699 gives 0x99, 0x66 and
    // 0x33, which is rgb(153, 102, 51).
    shapeBack->setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3);")
                                 .arg(int(c & 0xFF)).arg(int((c >> 8) & 0xFF)).arg(int((c >> 16) & 0xFF)));
}

void TfrmSelShadow::chkSelClippingValueChange(QObject*) {
    if (!Loaded || !DataKeeper || !DataKeeper->RenderParams) return;
    // Clipping lives in the render block, unlike the other selection rules, which go to
    // SelectionSettings.
    DataKeeper->RenderParams->SelClipping = chkSelClipping->Checked();
}

void TfrmSelShadow::chkSelMaxFilterValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    DataKeeper->SelectionSettings->WandMaxFilter = chkSelMaxFilter->Checked() ? 1 : 0;
    // The message carries no data, so the new value must be in the settings before it is sent.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_APPLY_WAND_SETTINGS, nullptr);
}

void TfrmSelShadow::chkSelRestoreValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    DataKeeper->SelectionSettings->RestoreSelection = chkSelRestore->Checked() ? 1 : 0;
}

void TfrmSelShadow::editSelFeatherValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    // No message goes out for the feather radius; it is just stored for whoever reads the settings
    // next.
    DataKeeper->SelectionSettings->Feather = editSelFeather->IntValue();
}

void TfrmSelShadow::editWandTolValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    DataKeeper->SelectionSettings->WandTolerance = editWandTol->IntValue();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_APPLY_WAND_SETTINGS, nullptr);
}

void TfrmSelShadow::rgpWandModesPropertiesChange() {
    if (!Loaded || !DataKeeper) return;
    // checkedId() is -1 while no button is checked; that is stored as 0, the Inclusive mode.
    DataKeeper->SelectionSettings->WandMode = std::max(0, rgpWandModes->checkedId());
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_APPLY_WAND_SETTINGS, nullptr);
}

void TfrmSelShadow::comboOutputResizePropertiesChange() {
    if (!Loaded || !DataKeeper) return;
    // A combo without a current item gives index -1, which is stored as 0, the first item.
    DataKeeper->SelectionSettings->PasteResize = std::max(0, comboOutputResize->currentIndex());
}

void TfrmSelShadow::comboOutputBlendPropertiesChange() {
    if (!Loaded || !DataKeeper) return;
    DataKeeper->SelectionSettings->PasteBlend = std::max(0, comboOutputBlend->currentIndex());
}

void TfrmSelShadow::rgpShadowTypePropertiesChange() {
    if (!Loaded || !DataKeeper || !DataKeeper->ShadowParams) return;
    // The ids match the captions: 0 is off, 1 is simple, 2 is plus.
    DataKeeper->ShadowParams->ShadowType = std::max(0, rgpShadowType->checkedId());
}

// Serves both offset sliders. It stores both values whichever slider moved, so it needn't look at
// the sender.
void TfrmSelShadow::editXYValueChange(QObject*) {
    if (!Loaded || !DataKeeper || !DataKeeper->ShadowParams) return;
    DataKeeper->ShadowParams->OffsetX = editXoffset->IntValue();
    DataKeeper->ShadowParams->OffsetY = editYoffset->IntValue();
    paintShadowSquare();
}

void TfrmSelShadow::editBlurValueChange(QObject*) {
    if (!Loaded || !DataKeeper || !DataKeeper->ShadowParams) return;
    DataKeeper->ShadowParams->Blur = editBlur->IntValue();
}

void TfrmSelShadow::editBlurqlCheckLabelValueChange(QObject*) {
    if (!Loaded || !DataKeeper || !DataKeeper->ShadowParams) return;
    // The switch is stored apart from the blur amount, which has its own handler.
    DataKeeper->ShadowParams->BlurInPixels = editBlur->CheckLabel()->Checked();
}

void TfrmSelShadow::editCapacityValueChange(QObject*) {
    if (!Loaded || !DataKeeper || !DataKeeper->ShadowParams) return;
    DataKeeper->ShadowParams->ShadowCapacity = editCapacity->IntValue();
}

// Reads the colour from comboColorShadow itself, not from the argument, so the footer handler can
// call it too once the picker has its new colour.
void TfrmSelShadow::comboColorShadowSelect(ColorPickerDropDown*) {
    if (!Loaded || !DataKeeper || !DataKeeper->ShadowParams) return;
    DataKeeper->ShadowParams->ShadowColor = comboColorShadow->SelectedColor();
    paintShadowSquare();
}

// Closes the drop-down first, then asks over the bus for a colour, passing the picker so that the
// receiver can set it. The test after Emit relies on the colour being set by the time Emit
// returns.
void TfrmSelShadow::comboColorShadowDropDownFooterButtonClick(ColorPickerDropDown* picker) {
    if (!picker) return;
    picker->CloseDropDown();
    // Kept so that a change made during Emit can be seen. If the colour is the same as before and
    // already equals the stored one, nothing is written.
    const TColor before = picker->SelectedColor();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PICK_COLOR, picker);
    // The colour dialog sets the picker's colour; it reaches the shadow whether or not
    // the picker raised its select event.
    if (picker->SelectedColor() != before || (DataKeeper && DataKeeper->ShadowParams &&
                                             DataKeeper->ShadowParams->ShadowColor != picker->SelectedColor()))
        comboColorShadowSelect(picker);
}

void TfrmSelShadow::panSelectionBoxDblClick(QObject*) { StickUnstick(panSelectionBox); }
