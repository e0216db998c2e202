/*
 * Builds the Draw form and ties its controls straight to one shared parameter block, reached
 * through m_params. The constructor creates the controls, fills them from the block and sets
 * m_loaded last; handlers that test this flag ignore changes made while the form is being filled.
 * Later a user action writes its field, and a change of mode or erase choice also calls
 * SetDrawTabs to show the matching groups. Colours arrive by selection, by the footer's colour
 * dialog, by a drop caught in eventFilter or from the dominant colour of the current container,
 * which is asked for over the signal bus.
 */
#include "TFormActionDraw.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TMultiSlider.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlElevatorButton.h"
#include "controls/TqlSpinSlider.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQilHelper.h"
#include "document/TQlImage.h"
#include "document/structGeneralOptions.h"
#include "engine/KREngine.h"
#include "gui/CollapsibleGroup.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/proc/TImageEnProc.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

// The position is the mode number stored in DrawMode, so the order must not change: entry 2 is
// "Erase", and SetDrawTabs tests 0 and 2 by number. A new name needs ModeCount raised with it; a
// count above the number of names would leave null pointers for the loop that fills the list.
const char* const TFormActionDraw::ModeNames[ModeCount] = {
    "Normal",      "Scaled",      "Erase",       "XOR",    "AND",         "OR",
    "ADD",         "SUB (A-B)",   "MULT",        "MULT norm A", "MULT norm B", "Higher",
    "Lower",       "Mean",        "MinMax",      "Random", "A*intB + B*intA", "A*intA/intB",
    "A*IntensityB", "B*IntensityA", "A MOD B",   "A x B",  "Burn linear", "SQRT (A^2+ B^2)",
    "AbsSub",      "Exclusion"};

namespace {

// Makes an integer slider with its caption's check box hidden. The limits go in before the value,
// so the value is set against the intended range and not the control's defaults, and Loaded()
// comes last, once everything is configured.
TqlSpinSlider* spin(QWidget* parent, const QString& caption, int lo, int hi, int value) {
    auto* s = new TqlSpinSlider(parent);
    s->SetName(caption);
    s->CheckLabel()->SetCheckBoxVisible(false);
    s->setEditMode(TqlSpinSlider::teInt);
    s->setIntMinValue(lo);
    s->setIntMaxValue(hi);
    s->setIntValue(value);
    s->setMinimumHeight(40);
    s->resize(190, 40);
    s->Loaded();
    return s;
}

}  // namespace

// The order of steps matters: the controls must exist before they are styled, ScaleSliders must be
// filled before showBlock indexes it, and m_loaded turns true only when every control shows its
// stored value.
TFormActionDraw::TFormActionDraw(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormActionBasic(owner, host, keeper) {
    setObjectName(QStringLiteral("frmActionDraw"));
    Keeper->ActionType = 1;
    m_loaded = false;
    // The keeper's block is preferred and the engine's is the fallback. Either way the form only
    // points at it and does not free it, so edits outlive the form.
    m_params = keeper->DrawParams ? keeper->DrawParams : kreGetDrawParams();
    buildControls();
    TQilHelper::Styler(this);
    // Without general options both pickers use style 1.
    const int pickerStyle = keeper->GeneralOptions ? keeper->GeneralOptions->ColorPickerStyle : 1;
    TCommonFunctions::SetColorPickerStyle(comboEraseMatchColor, pickerStyle);
    TCommonFunctions::SetColorPickerStyle(comboEraseReplaceColor, pickerStyle);
    // Index 0, 1, 2 stands for red, green, blue here and in ScaleLow and ScaleHigh; the loops over
    // the channels depend on this match.
    ScaleSliders[0] = trackDrawScaleRed;
    ScaleSliders[1] = trackDrawScaleGreen;
    ScaleSliders[2] = trackDrawScaleBlue;
    showBlock();
    // The bus may return null when there is no current container; UpdateData accepts that and
    // leaves the label at its bare "DCP: ".
    UpdateData(static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr)));
    rbtEraseMatchAll->setChecked(m_params->EraseAll);
    rbtEraseMatchColor->setChecked(!m_params->EraseAll);
    editEraseMatchColorTolerance->setIntValue(m_params->EraseTolerance);
    editBitShift->setIntValue(m_params->BitShift);
    chkInvertSource->SetFChecked(m_params->InvertSource);
    SetDrawTabs();
    m_loaded = true;
}

TFormActionDraw::~TFormActionDraw() { m_loaded = false; }

QString TFormActionDraw::ActionName() { return QStringLiteral("Draw"); }

// Creates the three groups from top to bottom with default values only; the stored ones are filled
// in afterwards by showBlock and the constructor.
void TFormActionDraw::buildControls() {
    resize(236, 600);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(4, 4, 4, 4);
    m_root->setSpacing(4);

    groupMode = new CollapsibleGroup(QStringLiteral("Drawing mode"), this);
    groupMode->SetCollapsible(false);
    listBoxModes = new TAdvSmoothListBox(groupMode->Content());
    listBoxModes->setObjectName(QStringLiteral("listBoxModes"));
    for (const char* name : ModeNames) listBoxModes->AddItem(QString::fromLatin1(name));
    listBoxModes->SetHeaderVisible(false);
    listBoxModes->SetFooterVisible(false);
    listBoxModes->setMinimumHeight(220);
    groupMode->ContentLayout()->addWidget(listBoxModes);
    connect(listBoxModes, &TAdvSmoothListBox::ItemSelected, this, &TFormActionDraw::listBoxModesItemSelected);
    // Stretch 1 gives spare height to the mode list, since the groups below are added with no
    // stretch.
    m_root->addWidget(groupMode, 1);

    groupDrawing = new CollapsibleGroup(QStringLiteral("Drawing options"), this);
    QWidget* dc = groupDrawing->Content();
    chkInvertSource = new TqlCheckLabel(dc);
    chkInvertSource->setObjectName(QStringLiteral("chkInvertSource"));
    chkInvertSource->SetCaption(QStringLiteral("Invert source"));
    chkInvertSource->setMinimumHeight(26);
    chkInvertSource->OnValueChange = [this](QObject* s) { chkInvertSourceValueChange(s); };
    groupDrawing->ContentLayout()->addWidget(chkInvertSource);
    editBitShift = spin(dc, QStringLiteral("Bit shift"), -7, 7, 0);
    editBitShift->setObjectName(QStringLiteral("editBitShift"));
    editBitShift->OnValueChange = [this](QObject* s) { editBitShiftValueChange(s); };
    groupDrawing->ContentLayout()->addWidget(editBitShift);
    StaticText1 = new QLabel(QStringLiteral("Scaling"), dc);
    groupDrawing->ContentLayout()->addWidget(StaticText1);
    auto* sliders = new QHBoxLayout();
    const TColor rangeColours[3] = {clRed, clLime, clBlue};
    const char* names[3] = {"trackDrawScaleRed", "trackDrawScaleGreen", "trackDrawScaleBlue"};
    // Addresses of the member pointers, so that one loop can create each slider and assign it to
    // its own member. The colours, names and members must stay in the same red, green, blue order.
    TMultiSlider** members[3] = {&trackDrawScaleRed, &trackDrawScaleGreen, &trackDrawScaleBlue};
    for (int c = 0; c < 3; ++c) {
        auto* m = new TMultiSlider(dc);
        m->setObjectName(QLatin1String(names[c]));
        m->SetHorizontal(false);
        m->SetInverted(true);
        m->SetBProperty(18, true);   // integer values
        m->SetBProperty(21, true);   // labels
        m->SetFrequency(10);
        m->SetPosMin(0);
        m->SetPosMax(255);
        // Starting thumbs at about a quarter and three quarters of 0 to 255, shown only until
        // showBlock sets the stored range.
        m->SetPosLeft(64);
        m->SetPosRight(191);
        m->SetCProperty(10, rangeColours[c]);
        m->setMinimumSize(50, 200);
        m->OnChange = [this](QObject* s) { trackDrawScaleChange(s); };
        sliders->addWidget(m);
        *members[c] = m;
    }
    groupDrawing->ContentLayout()->addLayout(sliders);
    m_root->addWidget(groupDrawing);

    groupErase = new CollapsibleGroup(QStringLiteral("Erase options"), this);
    QWidget* ec = groupErase->Content();
    rbtEraseMatchAll = new QRadioButton(QStringLiteral("Erase all colors"), ec);
    rbtEraseMatchAll->setObjectName(QStringLiteral("rbtEraseMatchAll"));
    rbtEraseMatchColor = new QRadioButton(QStringLiteral("Erase matching color"), ec);
    rbtEraseMatchColor->setObjectName(QStringLiteral("rbtEraseMatchColor"));
    rbtEraseMatchAll->setChecked(true);
    // The clicked signal is not emitted by setChecked, so filling the form does not reach the
    // handler. The toggled signal would also fire for the button that loses its check, running the
    // handler twice per switch.
    connect(rbtEraseMatchAll, &QRadioButton::clicked, this, [this] { rbtEraseFromClick(); });
    connect(rbtEraseMatchColor, &QRadioButton::clicked, this, [this] { rbtEraseFromClick(); });
    groupErase->ContentLayout()->addWidget(rbtEraseMatchAll);
    groupErase->ContentLayout()->addWidget(rbtEraseMatchColor);
    comboEraseMatchColor = new ColorPickerDropDown(ec);
    comboEraseMatchColor->setObjectName(QStringLiteral("comboEraseMatchColor"));
    groupErase->ContentLayout()->addWidget(comboEraseMatchColor);
    editEraseMatchColorTolerance = spin(ec, QStringLiteral("Tolerance"), 0, 255, 3);
    editEraseMatchColorTolerance->setObjectName(QStringLiteral("editEraseMatchColorTolerance"));
    editEraseMatchColorTolerance->OnValueChange = [this](QObject* s) { editEraseMatchColorToleranceValueChange(s); };
    groupErase->ContentLayout()->addWidget(editEraseMatchColorTolerance);
    btnEraseDominant = new TqlButton(ec);
    btnEraseDominant->setObjectName(QStringLiteral("btnEraseDominant"));
    btnEraseDominant->SetShape(TqlButton::btnFullPill);
    btnEraseDominant->SetCaption(QStringLiteral("Get dominant color"));
    btnEraseDominant->setMinimumHeight(26);
    btnEraseDominant->OnClick = [this](QObject*) { btnEraseDominantClick(); };
    groupErase->ContentLayout()->addWidget(btnEraseDominant);
    labDominant = new QLabel(QStringLiteral("DCP: "), ec);
    labDominant->setObjectName(QStringLiteral("labDominant"));
    groupErase->ContentLayout()->addWidget(labDominant);
    Label1 = new QLabel(QStringLiteral("Replace color"), ec);
    groupErase->ContentLayout()->addWidget(Label1);
    comboEraseReplaceColor = new ColorPickerDropDown(ec);
    comboEraseReplaceColor->setObjectName(QStringLiteral("comboEraseReplaceColor"));
    groupErase->ContentLayout()->addWidget(comboEraseReplaceColor);
    m_root->addWidget(groupErase);

    // Both pickers need accepted drops, or Qt would not deliver drag events to them, and the event
    // filter, which brings those events to this form's eventFilter.
    for (ColorPickerDropDown* p : {comboEraseMatchColor, comboEraseReplaceColor}) {
        p->SetFooterCaption(QStringLiteral("Color dialog..."));
        p->setAcceptDrops(true);
        p->installEventFilter(this);
        p->OnDropDownFooterButtonClick = [this](ColorPickerDropDown* q) { comboFooterButtonClick(q); };
    }
    comboEraseMatchColor->OnSelect = [this](ColorPickerDropDown* q) { comboEraseMatchColorSelect(q); };
    comboEraseReplaceColor->OnSelect = [this](ColorPickerDropDown* q) { comboEraseReplaceColorSelect(q); };
    m_root->addStretch(0);
}

void TFormActionDraw::showBlock() {
    const int mode = m_params->DrawMode;
    // A mode outside 0 to 25 selects no item, and the block keeps its number.
    listBoxModes->SetItemIndex(mode >= 0 && mode < ModeCount ? mode : -1);
    for (int c = 0; c < 3; ++c) {
        // Only the display is clamped: a stored -20 shows as 0 and 300 as 255. The block keeps its
        // numbers for now, because m_loaded is still false when this runs.
        ScaleSliders[c]->SetPosLeft(std::clamp(m_params->ScaleLow[c], 0, 255));
        ScaleSliders[c]->SetPosRight(std::clamp(m_params->ScaleHigh[c], 0, 255));
    }
    comboEraseMatchColor->SetSelectedColor(m_params->EraseMatchColor);
    comboEraseReplaceColor->SetSelectedColor(m_params->EraseReplaceColor);
}

// Reads the block and not the controls, so callers must store their change first, as the mode list
// does with DrawMode and the erase buttons with EraseAll.
void TFormActionDraw::SetDrawTabs() {
    const int mode = m_params->DrawMode;
    groupDrawing->setVisible(mode != 0 && mode != 2);
    groupErase->setVisible(mode == 2);
    // The colour to match and its tolerance count only when erasing one colour.
    const bool matching = !m_params->EraseAll;
    comboEraseMatchColor->setEnabled(matching);
    editEraseMatchColorTolerance->setEnabled(matching);
}

void TFormActionDraw::UpdateData(TImageContainer* container) {
    if (!container) return;
    // The share is already a percentage and is not scaled here: 12.5 shows as "DCP: 12.500000%".
    labDominant->setText(QStringLiteral("DCP: ") + QString::number(container->DominantShare, 'f', 6) +
                         QStringLiteral("%"));
}

void TFormActionDraw::listBoxModesItemSelected(int index) {
    if (!m_loaded || index < 0 || index >= ModeCount) return;
    m_params->DrawMode = index;
    // Both fields take the same mode; code that sets one must set the other, or they drift apart.
    m_params->DrawModeCopy = index;
    SetDrawTabs();
}

void TFormActionDraw::trackDrawScaleChange(QObject*) {
    if (!m_loaded) return;
    // All three channels are rewritten whichever slider moved, so a value that showBlock clamped
    // for display reaches the block with the first change.
    for (int c = 0; c < 3; ++c) {
        // The integer readings of the thumbs: the low one floored, the high one ceiled.
        m_params->ScaleLow[c] = int(std::floor(ScaleSliders[c]->PosLeft()));
        // Thumbs at 63.7 and 191.2 store 63 and 192, so the integer range never ends up narrower
        // than the one shown.
        m_params->ScaleHigh[c] = int(std::ceil(ScaleSliders[c]->PosRight()));
    }
}

void TFormActionDraw::chkInvertSourceValueChange(QObject*) { m_params->InvertSource = chkInvertSource->Checked(); }

void TFormActionDraw::editBitShiftValueChange(QObject*) {
    if (!m_loaded) return;
    m_params->BitShift = editBitShift->IntValue();
}

void TFormActionDraw::rbtEraseFromClick() {
    if (!m_loaded) return;
    // Reading one button is enough, since the two radio buttons exclude each other. The value must
    // be stored before SetDrawTabs, which enables the match colour and tolerance from it.
    m_params->EraseAll = rbtEraseMatchAll->isChecked();
    SetDrawTabs();
}

void TFormActionDraw::editEraseMatchColorToleranceValueChange(QObject*) {
    if (!m_loaded) return;
    m_params->EraseTolerance = editEraseMatchColorTolerance->IntValue();
}

void TFormActionDraw::comboEraseMatchColorSelect(ColorPickerDropDown* picker) {
    if (!m_loaded) return;
    m_params->EraseMatchColor = picker->SelectedColor();
}

void TFormActionDraw::comboEraseReplaceColorSelect(ColorPickerDropDown* picker) {
    if (!m_loaded) return;
    m_params->EraseReplaceColor = picker->SelectedColor();
}

// Maps a picker to its colour in the block, so drops and the colour dialog share one path for both
// pickers. Null means the picker is not one of the two, and callers then do nothing.
TColor* TFormActionDraw::fieldOf(ColorPickerDropDown* picker) const {
    if (picker == comboEraseMatchColor) return &m_params->EraseMatchColor;
    if (picker == comboEraseReplaceColor) return &m_params->EraseReplaceColor;
    return nullptr;
}

bool TFormActionDraw::dropColor(ColorPickerDropDown* picker, TColor color) {
    TColor* field = fieldOf(picker);
    if (!field) return false;
    // The picker is set first and then read back, so the block holds the colour the picker really
    // shows.
    picker->SetSelectedColor(color);
    *field = picker->SelectedColor();
    return true;
}

void TFormActionDraw::comboFooterButtonClick(ColorPickerDropDown* picker) {
    TColor* field = fieldOf(picker);
    if (!field) return;
    picker->CloseDropDown();
    // The receiver gets the picker itself and must have set its colour by the time Emit returns,
    // because it is read back at once. If the picker is left alone, its present colour is simply
    // stored again.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PICK_COLOR, static_cast<QObject*>(picker));
    *field = picker->SelectedColor();
}

void TFormActionDraw::btnEraseDominantClick() {
    auto* container =
        static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    // Without a page there is nothing to analyse: nothing is read or written.
    if (!container || !container->Image || !container->Image->Bitmap) return;
    TImageEnProc proc(container->Image->Bitmap);
    TColor colour = clBlack;
    const double share = proc.GetDominantColor(colour);
    // A negative share means no colour was found; the container, label and block then keep their
    // earlier values.
    if (share < 0) return;
    // Kept on the container, so a form made later can show the share again without a new analysis.
    container->DominantShare = share;
    container->DominantColor = colour;
    UpdateData(container);
    // The dominant colour becomes the replacement colour, not the colour to match. It is stored
    // directly on the next line, without relying on the picker's OnSelect.
    comboEraseReplaceColor->SetSelectedColor(container->DominantColor);
    m_params->EraseReplaceColor = comboEraseReplaceColor->SelectedColor();
}

// Returning true ends the event here once the colour drop has been handled. Everything else,
// including events of other watched objects, for which the cast or comparison fails, goes on to
// the base class.
bool TFormActionDraw::eventFilter(QObject* watched, QEvent* event) {
    auto* picker = qobject_cast<ColorPickerDropDown*>(watched);
    if (picker && (picker == comboEraseMatchColor || picker == comboEraseReplaceColor) &&
        TqlElevatorButton::HandleColorDrop(event, [&](TColor c) { return dropColor(picker, c); }))
        return true;
    return TFormActionBasic::eventFilter(watched, event);
}
