/*
 * Builds the form for the pixel shift and keeps its controls in step with Keeper->ShiftParams. The
 * constructor creates the controls, fills them from that block, hooks up the remaining handlers
 * and raises m_loaded last. From then on each handler copies its control's value into the block at
 * once, so there is no apply step. Handlers return early while m_loaded is false, which lets the
 * filling code set values without writing them back. The mode list also decides whether the scale
 * ranges or the bump scale are on view.
 */
#include "TFormActionShift.h"
#include "TFormControls.h"
#include "TFormLayout.h"
#include "controls/TMultiSlider.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "gui/CollapsibleGroup.h"
#include "gui/TAdvSmoothListBox.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// The position of a name is its meaning: ModeCode turns the row number into the block's code, so
// inserting or reordering names changes what a row selects. The number of names has to equal
// ModeCount, 26, because the search in the constructor and the bounds check in the handler use
// that constant and not the list's size.
const QStringList& TFormActionShift::ModeNames() {
    static const QStringList names = {
        "Normal", "XOR", "AND", "OR", "ADD", "SUB (A-B)", "MULT", "MULT norm A", "MULT norm B", "Higher", "Lower",
        "Mean", "MinMax", "Random", "A*intB + B*intA", "A*intA/intB", "A*IntensityB", "B*IntensityA", "A MOD B",
        "A x B", "Burn linear", "SQRT (A^2+ B^2)", "AbsSub", "Exclusion", "Bump brush color", "Bump image color"};
    return names;
}

TFormActionShift::TFormActionShift(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormActionBasic(owner, host, keeper) {
    Keeper->ActionType = 3;
    dxLayoutControl1 = TFormLayout::FillForm(this);

    groupModes = dxLayoutControl1->NewGroup(QStringLiteral("Shift drawing mode"));
    listBoxModes = new TAdvSmoothListBox(groupModes);
    listBoxModes->SetHeaderVisible(false);
    listBoxModes->SetFooterVisible(false);
    listBoxModes->setMinimumHeight(220);
    for (const QString& n : ModeNames()) listBoxModes->AddItem(n);
    groupModes->ContentLayout()->addWidget(listBoxModes);

    groupOptions = dxLayoutControl1->NewGroup(QStringLiteral("Shift options"));
    auto* padRow = new QWidget(groupOptions);
    auto* padRowLayout = new QHBoxLayout(padRow);
    padRowLayout->setContentsMargins(0, 0, 0, 0);
    auto* pad = new QWidget(padRow);
    auto* grid = new QGridLayout(pad);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    // Arrows run row by row from the top left, and the empty fifth entry is the centre button.
    // Index t doubles as tag and grid place: t = 5 gives row 1, column 2, the right arrow.
    static const char16_t* const arrows[9] = {u"\u2196", u"\u2191", u"\u2197", u"\u2190", u"",
                                               u"\u2192", u"\u2199", u"\u2193", u"\u2198"};
    for (int t = 0; t < 9; ++t) {
        auto* b = new TqlButton(this);
        b->setParent(pad);
        b->setFixedSize(32, 32);
        b->SetCaptionX(9);
        b->SetCaptionY(6);
        b->SetTag(t);
        b->SetCaption(QString::fromUtf16(arrows[t]));
        b->OnMouseDown = [this, t](QObject*, Qt::MouseButton, TShiftState, int, int) { btnShiftMouseDown(t); };
        btnShift[t] = b;
        grid->addWidget(b, t / 3, t % 3);
    }
    padRowLayout->addWidget(pad);
    auto* labels = new QWidget(padRow);
    auto* labelsLayout = new QVBoxLayout(labels);
    hlabShiftX = new QLabel(labels);
    hlabShiftY = new QLabel(labels);
    hlabShiftX->setTextFormat(Qt::RichText);
    hlabShiftY->setTextFormat(Qt::RichText);
    labelsLayout->addWidget(hlabShiftX);
    labelsLayout->addWidget(hlabShiftY);
    padRowLayout->addWidget(labels, 1);
    groupOptions->ContentLayout()->addWidget(padRow);

    chkInvertSource = TFormControls::Check(groupOptions, QStringLiteral("Invert source"), false);
    editBitShift = TFormControls::IntSlider(groupOptions, QStringLiteral("Bit shift"), -7, 7, 0);
    editBumpScale = TFormControls::RealSlider(groupOptions, QStringLiteral("Bump scale"), 0.0, 8.0, 0.2, 10, 2, 1.0);
    edShiftRandom = TFormControls::IntSlider(groupOptions, QStringLiteral("ZS random"), 0, 200, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{chkInvertSource, editBitShift, editBumpScale, edShiftRandom})
        groupOptions->ContentLayout()->addWidget(w);
    panShiftScale = new QWidget(groupOptions);
    auto* scaleLayout = new QVBoxLayout(panShiftScale);
    scaleLayout->setContentsMargins(0, 0, 0, 0);
    scaleLayout->addWidget(new QLabel(QStringLiteral("Scaling"), panShiftScale));
    auto* sliders = new QWidget(panShiftScale);
    auto* slidersLayout = new QHBoxLayout(sliders);
    slidersLayout->setContentsMargins(0, 0, 0, 0);
    // Colours are given with red in the low byte, so 0x0000FF is red and 0xFF0000 is blue. The
    // sliders stand on screen as red, blue, green, which is not the channel order of the block.
    trackShiftScaleRed = TFormControls::RangeSlider(sliders, 0x0000FF, 15, true);
    trackShiftScaleBlue = TFormControls::RangeSlider(sliders, 0xFF0000, 15, true);
    trackShiftScaleGreen = TFormControls::RangeSlider(sliders, 0x008000, 15, true);
    for (TMultiSlider* m : {trackShiftScaleRed, trackShiftScaleBlue, trackShiftScaleGreen}) {
        slidersLayout->addWidget(m);
        // This handler is live before the sliders are filled below. Without the m_loaded test in
        // trackShiftScaleChange, setting the first slider could copy the unfilled positions of the
        // others over the block.
        m->OnChange = [this](QObject*) { trackShiftScaleChange(); };
    }
    scaleLayout->addWidget(sliders);
    groupOptions->ContentLayout()->addWidget(panShiftScale);
    dxLayoutControl1->Attach(groupModes);
    dxLayoutControl1->Attach(groupOptions);
    TQilHelper::Styler(this);

    // Indexed by channel as ScaleLow and ScaleHigh are: red, green, blue. Loops over the block
    // must use this array and not the on-screen order.
    ScaleSliders[0] = trackShiftScaleRed;
    ScaleSliders[1] = trackShiftScaleGreen;
    ScaleSliders[2] = trackShiftScaleBlue;
    const TkreShiftParams* b = Keeper->ShiftParams;
    // Looks up the row whose code matches the stored mode. Code 3 gives row 1, since ModeCode(1)
    // is 1 + 2. Codes 1 and 2 belong to no row, so they leave -1 and the block keeps its value
    // until the user picks a mode.
    int selected = -1;
    for (int i = 0; i < ModeCount; ++i)
        if (ModeCode(i) == b->ShiftMode) selected = i;
    listBoxModes->SetItemIndex(selected);
    for (int c = 0; c < 3; ++c) {
        ScaleSliders[c]->SetPosLeft(b->ScaleLow[c]);
        ScaleSliders[c]->SetPosRight(b->ScaleHigh[c]);
    }
    showVector(b->ShiftX, b->ShiftY);
    editBumpScale->setFloatValue(b->BumpScale);
    editBitShift->setIntValue(b->BitShift);
    chkInvertSource->SetFChecked(b->InvertSource);
    edShiftRandom->setIntValue(b->ShiftRandom);
    showModeControls(b->ShiftMode);

    connect(listBoxModes, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxModesItemSelected(i); });
    editBitShift->OnValueChange = [this](QObject*) { editBitShiftValueChange(); };
    editBumpScale->OnValueChange = [this](QObject*) { editBumpScaleValueChange(); };
    edShiftRandom->OnValueChange = [this](QObject*) { edShiftRandomValueChange(); };
    chkInvertSource->OnValueChange = [this](QObject*) { chkInvertSourceValueChange(); };
    m_loaded = true;
}

TFormActionShift::~TFormActionShift() { m_loaded = false; }

QString TFormActionShift::ActionName() { return QStringLiteral("Pixels shifting"); }

// The labels are also the form's store for the vector: the numbers go into their Tag properties,
// which btnShiftMouseDown reads back as the start of the next step. Changing only the text would
// leave that step working from old values.
void TFormActionShift::showVector(int x, int y) {
    hlabShiftX->setProperty("Tag", x);
    hlabShiftY->setProperty("Tag", y);
    hlabShiftX->setText(QStringLiteral("X shift = <b>%1</b>").arg(x));
    hlabShiftY->setText(QStringLiteral("Y shift = <b>%1</b>").arg(y));
}

void TFormActionShift::showModeControls(int code) {
    // Codes 26 and 27 are rows 24 and 25, the two bump entries at the end of ModeNames. The two
    // controls exclude each other, so exactly one of them is set visible.
    const bool bump = code == 26 || code == 27;
    panShiftScale->setVisible(!bump);
    editBumpScale->setVisible(bump);
}

void TFormActionShift::listBoxModesItemSelected(int index) {
    if (!m_loaded || index < 0 || index >= ModeCount) return;
    Keeper->ShiftParams->ShiftMode = ModeCode(index);
    showModeControls(ModeCode(index));
}

void TFormActionShift::btnShiftMouseDown(int tag) {
    if (!m_loaded) return;
    int x = hlabShiftX->property("Tag").toInt();
    int y = hlabShiftY->property("Tag").toInt();
    // The pad rule works on the local copies x and y. When it returns false, neither the block nor
    // the labels are touched; otherwise both get the same pair, which keeps them equal for the
    // next press.
    if (!TFormControls::ShiftPadStep(tag, x, y)) return;
    Keeper->ShiftParams->ShiftX = x;
    Keeper->ShiftParams->ShiftY = y;
    showVector(x, y);
}

void TFormActionShift::editBitShiftValueChange() {
    if (!m_loaded) return;
    Keeper->ShiftParams->BitShift = editBitShift->IntValue();
}

void TFormActionShift::editBumpScaleValueChange() {
    // Guarded as the others: filling the slider from the block writes nothing back.
    if (!m_loaded) return;
    Keeper->ShiftParams->BumpScale = float(editBumpScale->FloatValue());
}

void TFormActionShift::chkInvertSourceValueChange() {
    if (!m_loaded) return;
    Keeper->ShiftParams->InvertSource = chkInvertSource->Checked();
}

void TFormActionShift::edShiftRandomValueChange() {
    if (!m_loaded) return;
    Keeper->ShiftParams->ShiftRandom = edShiftRandom->IntValue();
}

// One handler serves the three sliders and rewrites all three ranges, whichever slider moved. The
// int casts drop any fraction of a position.
void TFormActionShift::trackShiftScaleChange() {
    if (!m_loaded) return;
    for (int c = 0; c < 3; ++c) {
        Keeper->ShiftParams->ScaleLow[c] = int(ScaleSliders[c]->PosLeft());
        Keeper->ShiftParams->ScaleHigh[c] = int(ScaleSliders[c]->PosRight());
    }
}
