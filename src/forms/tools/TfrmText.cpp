/*
 * Edits the text tool's settings directly in the DataKeeper's TextSettings, without a copy or an
 * accept step. The constructor builds the controls, fills them through getTextParameters and only
 * then attaches the handlers, each of which writes its own part back as soon as it changes. Loaded
 * holds those writes back until the window has first been shown. The radio buttons of three
 * separate choices share the OptionButtons array: slots 0 to 3 hold the shape, 4 to 6 the memo
 * alignment and 7 to 9 the curve mode. Loading and the click handlers both rely on these offsets.
 */
#include "TfrmText.h"

#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "document/structTextSettings.h"
#include "gui/CollapsibleGroup.h"
#include "gui/FontNameCombo.h"
#include "gui/TcxGroupBox.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextCursor>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The parent owns the label, so callers only keep the pointer. The fixed height gives the check
// labels of this window the same row size.
TqlCheckLabel* checkLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* c = new TqlCheckLabel(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->SetCaption(caption);
    c->setFixedHeight(20);
    return c;
}

// Radio buttons under a heading, in one exclusive group, laid out in a row.
QButtonGroup* radioRow(QWidget* parent, QVBoxLayout* into, const QString& heading, const QStringList& items,
                       const std::vector<const char*>& names, QRadioButton** out) {
    if (!heading.isEmpty()) into->addWidget(new QLabel(heading, parent));
    // Qt makes sibling radio buttons exclusive by default. The shape and curve rows share one
    // parent, so without a group for each, choosing a curve mode would clear the chosen shape.
    auto* group = new QButtonGroup(parent);
    auto* row = new QGridLayout();
    // The names list must have at least as many entries as items, and out must have room for that
    // many pointers. With &OptionButtons[7] and three items, slots 7 to 9 are filled.
    for (int i = 0; i < items.size(); ++i) {
        auto* r = new QRadioButton(items[i], parent);
        r->setObjectName(QString::fromLatin1(names[std::size_t(i)]));
        group->addButton(r, i);
        row->addWidget(r, 0, i);
        out[i] = r;
    }
    into->addLayout(row);
    return group;
}

// Without leading and trailing blanks and control characters.
QString trimmedLine(const QString& s) {
    // Everything up to code 32 counts as blank, which includes tab and carriage return. In a tab,
    // a space, "ab" and a final space, a stops at 2 and b at 4, leaving "ab". If the whole line is
    // blank, both meet and the result is empty.
    int a = 0, b = int(s.size());
    while (a < b && s[a].unicode() <= 32) ++a;
    while (b > a && s[b - 1].unicode() <= 32) --b;
    return s.mid(a, b - a);
}

} // namespace

// The order matters: controls first, then the values from the settings, then the handlers.
// Handlers attached earlier would react to the filling itself.
TfrmText::TfrmText(QWidget* owner, QWidget* host, TDataKeeper* keeper) : TFormRIBBasic(owner, host, keeper) {
    setObjectName(QStringLiteral("frmText"));
    setWindowTitle(QStringLiteral("Text tool"));
    Loaded = false;
    QWidget* body = widget();
    body->setMinimumWidth(297);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(4, 4, 4, 4);

    panFont = new TcxGroupBox(QStringLiteral("Font"), body);
    panFont->setObjectName(QStringLiteral("panFont"));
    auto* font = new QVBoxLayout(panFont);
    font->addWidget(new QLabel(QStringLiteral("Font name"), panFont));
    comboFontName = new FontNameCombo(panFont);
    comboFontName->setObjectName(QStringLiteral("comboFontName"));
    font->addWidget(comboFontName);
    editFontSize = TqlSpinSlider::NewInt(panFont, "editFontSize", QStringLiteral("Font size"), 1, 400, 20);
    font->addWidget(editFontSize);
    chkAntialias = checkLabel(panFont, "chkAntialias", QStringLiteral("Antialias"));
    font->addWidget(chkAntialias);
    panFont->OnDblClick = [this](QObject* s) { panFontDblClick(s); };
    column->addWidget(panFont);

    // Single line text: the text, its angle and orientation, shaped and curved text.
    panSingleText = new CollapsibleGroup(QStringLiteral("Single line text"), body);
    panSingleText->setObjectName(QStringLiteral("panSingleText"));
    QWidget* single = panSingleText->Content();
    QVBoxLayout* s = panSingleText->ContentLayout();
    editText = new QLineEdit(single);
    editText->setObjectName(QStringLiteral("editText"));
    s->addWidget(editText);
    editAngle = TqlSpinSlider::NewInt(single, "editAngle", QStringLiteral("Initial angle"), 0, 180, 0);
    s->addWidget(editAngle);
    chkFlip = checkLabel(single, "chkFlip", QStringLiteral("Flip text "));
    s->addWidget(chkFlip);
    chkAutoRotate = checkLabel(single, "chkAutoRotate", QStringLiteral("Autocaculate character  rotation"));
    s->addWidget(chkAutoRotate);
    editCharAngle = TqlSpinSlider::NewInt(single, "editCharAngle", QStringLiteral("Char. angle"), 0, 360, 0);
    s->addWidget(editCharAngle);
    chkClockwise = checkLabel(single, "chkClockwise", QStringLiteral("Clockwise text alignement"));
    s->addWidget(chkClockwise);
    QButtonGroup* shaped = radioRow(single, s, QStringLiteral("Shaped text:"),
                                    {QStringLiteral("Arc"), QStringLiteral("Ellipse"), QStringLiteral("Cosine"),
                                     QStringLiteral("Vertical")},
                                    {"rbtArc", "rbtEllipse", "rbtCosine", "rbtVertical"}, &OptionButtons[0]);
    editBorder = TqlSpinSlider::NewInt(single, "editBorder", QStringLiteral("Text border pen size"), 1, 20, 1);
    // One control carries both border settings: its check box switches the border on, its slider
    // sets the pen size.
    editBorder->CheckLabel()->SetCheckBoxVisible(true);
    s->addWidget(editBorder);
    QButtonGroup* curve = radioRow(single, s, QStringLiteral("Curved text:"),
                                   {QStringLiteral("Fixed FS"), QStringLiteral("Adjust FS"), QStringLiteral("Repeat fixed")},
                                   {"rbtCurveFix", "rbtCurveAdjust", "rbtCurveRepeat"}, &OptionButtons[7]);
    chkCurveSpline = checkLabel(single, "chkCurveSpline", QStringLiteral("Spline curve"));
    s->addWidget(chkCurveSpline);
    chkCurveClosed = checkLabel(single, "chkCurveClosed", QStringLiteral("Closed curve"));
    s->addWidget(chkCurveClosed);
    editCurveAF = TqlSpinSlider::NewFloat(single, "editCurveAF", QStringLiteral("a.f."), 0.0, 1.0, 0.7, 3);
    s->addWidget(editCurveAF);
    column->addWidget(panSingleText);

    // Memo text: alignment and border above, the lines below.
    panMemoTop = new CollapsibleGroup(QStringLiteral("Memo text"), body);
    panMemoTop->setObjectName(QStringLiteral("panMemoTop"));
    QButtonGroup* align = radioRow(panMemoTop->Content(), panMemoTop->ContentLayout(), QStringLiteral("Text alignement:"),
                                   {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")},
                                   {"rbtLeft", "rbtCenter", "rbtRight"}, &OptionButtons[4]);
    chkMemoBorder = checkLabel(panMemoTop->Content(), "chkMemoBorder", QStringLiteral("Show memo border"));
    panMemoTop->ContentLayout()->addWidget(chkMemoBorder);
    column->addWidget(panMemoTop);
    panMemoText = new CollapsibleGroup(QString(), body);
    panMemoText->setObjectName(QStringLiteral("panMemoText"));
    // The memo's lines sit in a group of their own, which has no caption and cannot be folded,
    // unlike the alignment group above it.
    panMemoText->SetCollapsible(false);
    memoText = new QPlainTextEdit(panMemoText->Content());
    memoText->setObjectName(QStringLiteral("memoText"));
    memoText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memoText->setLineWrapMode(QPlainTextEdit::NoWrap);
    panMemoText->ContentLayout()->addWidget(memoText);
    // The stretch factor gives spare height in the column to the memo text, as the other groups
    // are added without one.
    column->addWidget(panMemoText, 1);

    // Named aliases for the array slots; both lead to the same buttons. The order must match the
    // offsets passed to radioRow above.
    rbtArc = OptionButtons[0];
    rbtEllipse = OptionButtons[1];
    rbtCosine = OptionButtons[2];
    rbtVertical = OptionButtons[3];
    rbtLeft = OptionButtons[4];
    rbtCenter = OptionButtons[5];
    rbtRight = OptionButtons[6];
    rbtCurveFix = OptionButtons[7];
    rbtCurveAdjust = OptionButtons[8];
    rbtCurveRepeat = OptionButtons[9];

    getTextParameters();

    comboFontName->OnChange = [this](FontNameCombo*) { comboFontNamePropertiesChange(); };
    comboFontName->OnPreviewButtonClick = [this](FontNameCombo*) { comboFontNamePropertiesFontPreviewButtonClick(); };
    editFontSize->OnValueChange = [this](QObject* o) { editFontSizeValueChange(o); };
    chkAntialias->OnValueChange = [this](QObject* o) { chkAntialiasValueChange(o); };
    connect(editText, &QLineEdit::textChanged, this, [this] { editTextChange(); });
    editAngle->OnValueChange = [this](QObject* o) { editAngleValueChange(o); };
    editCharAngle->OnValueChange = [this](QObject* o) { editCharAngleValueChange(o); };
    chkFlip->OnValueChange = [this](QObject* o) { chkFlipValueChange(o); };
    chkClockwise->OnValueChange = [this](QObject* o) { chkClockwiseValueChange(o); };
    chkMemoBorder->OnValueChange = [this](QObject* o) { chkMemoBorderValueChange(o); };
    chkCurveSpline->OnValueChange = [this](QObject* o) { chkCurveSplineValueChange(o); };
    chkCurveClosed->OnValueChange = [this](QObject* o) { chkCurveClosedValueChange(o); };
    chkAutoRotate->OnValueChange = [this](QObject* o) { chkAutoRotateValueChange(o); };
    // idClicked comes from clicks only, not from setChecked, so selecting a button in code does
    // not write a mode into the settings.
    connect(shaped, &QButtonGroup::idClicked, this, [this] { rbtShapedClick(); });
    connect(align, &QButtonGroup::idClicked, this, [this] { rbtMemoAlignClick(); });
    connect(curve, &QButtonGroup::idClicked, this, [this] { rbtCurveClick(); });
    editBorder->OnValueChange = [this](QObject* o) { editBorderValueChange(o); };
    // The check box and the slider report separately, but one handler stores both values.
    editBorder->CheckLabel()->OnValueChange = [this](QObject* o) { editBorderValueChange(o); };
    connect(memoText, &QPlainTextEdit::textChanged, this, [this] { memoTextChange(); });
    editCurveAF->OnValueChange = [this](QObject* o) { editCurveAFValueChange(o); };
    TQilHelper::Styler(this);
}

// Stops the handlers from writing into the settings while the window is being taken down.
TfrmText::~TfrmText() { Loaded = false; }

void TfrmText::showEvent(QShowEvent* event) {
    TFormRIBBasic::showEvent(event);
    // Set after the base class has handled the event, so control changes made during that handling
    // are not stored as user input.
    Loaded = true;
}

// Settings to controls. It is meant to run before the handlers are live: with Loaded true,
// memoText->clear() could reach memoTextChange and empty MemoLines before the loop below has read
// them.
void TfrmText::getTextParameters() {
    const structTextSettings* t = DataKeeper ? DataKeeper->TextSettings : nullptr;
    if (!t) return;
    const QFont f = t->Font ? *t->Font : QFont();
    comboFontName->SetFontName(f.family());
    // Qt returns -1 as the point size of a font whose size was set in pixels; 20 is shown in that
    // case.
    editFontSize->setIntValue(f.pointSize() > 0 ? f.pointSize() : 20);
    chkAntialias->SetFChecked(t->Antialias != 0);
    editText->setText(t->Text);
    // The slider holds whole degrees, so 45.9 shows as 45. The setting keeps its fraction until
    // the user moves the slider.
    editAngle->setIntValue(int(std::trunc(t->Angle)));
    chkFlip->SetFChecked(t->Flip != 0);
    chkAutoRotate->SetFChecked(t->AutoRotate != 0);
    chkClockwise->SetFChecked(t->Clockwise != 0);
    auto checkAt = [this](int i) {
        if (i >= 0 && i < 10 && OptionButtons[i]) OptionButtons[i]->setChecked(true);
    };
    // Each mode is checked against its own row before the offset is added, since a stray value
    // could otherwise select a button of the next row. MemoAlign 2 leads to slot 6, rbtRight, and
    // CurveMode 1 to slot 8, rbtCurveAdjust. A value out of range selects nothing.
    if (t->ShapedMode >= 0 && t->ShapedMode <= 3) checkAt(t->ShapedMode);
    if (t->MemoAlign >= 0 && t->MemoAlign <= 2) checkAt(4 + t->MemoAlign);
    if (t->CurveMode >= 0 && t->CurveMode <= 2) checkAt(7 + t->CurveMode);
    editCharAngle->setIntValue(int(std::trunc(t->CharAngle)));
    // A manual character angle has no use while the rotation is automatic, so its slider is hidden
    // then.
    editCharAngle->setVisible(!chkAutoRotate->Checked());
    editBorder->CheckLabel()->SetFChecked(t->BorderOn != 0);
    editBorder->setIntValue(t->Border);
    chkMemoBorder->SetFChecked(t->MemoBorder != 0);
    chkCurveSpline->SetFChecked(t->CurveSpline != 0);
    chkCurveClosed->SetFChecked(t->CurveClosed != 0);
    editCurveAF->setFloatValue(t->CurveAF);
    // Has to follow the CurveMode selection above, because it reads the button set there. The
    // factor is offered only for rbtCurveAdjust.
    editCurveAF->setVisible(rbtCurveAdjust->isChecked());
    memoText->clear();
    if (t->MemoLines)
        for (const QString& line : *t->MemoLines) memoText->appendPlainText(line);
    memoText->moveCursor(QTextCursor::Start);   // the lines are read from their beginning
    comboFontName->SetStyle(FontNameCombo::Bold, f.bold());
    comboFontName->SetStyle(FontNameCombo::Italic, f.italic());
    comboFontName->SetStyle(FontNameCombo::Underline, f.underline());
    comboFontName->SetStyle(FontNameCombo::StrikeOut, f.strikeOut());
}

void TfrmText::panFontDblClick(QObject*) { StickUnstick(panFont); }

// The font is changed in place, so other holders of the same QFont pointer see the new family at
// once. Without a font object there is nothing to change, and the handler returns.
void TfrmText::comboFontNamePropertiesChange() {
    if (!Loaded || !DataKeeper || !DataKeeper->TextSettings->Font) return;
    DataKeeper->TextSettings->Font->setFamily(comboFontName->FontName());
}

void TfrmText::comboFontNamePropertiesFontPreviewButtonClick() {
    if (!Loaded || !DataKeeper || !DataKeeper->TextSettings->Font) return;
    QFont* f = DataKeeper->TextSettings->Font;
    // Styles is a set of bits, and any nonzero test result counts as true. With Bold and Italic
    // set, the four calls receive true, true, false and false. All four are written each time, so
    // switching a style off is stored as well.
    const unsigned s = comboFontName->Styles();
    f->setBold(s & FontNameCombo::Bold);
    f->setItalic(s & FontNameCombo::Italic);
    f->setUnderline(s & FontNameCombo::Underline);
    f->setStrikeOut(s & FontNameCombo::StrikeOut);
}

void TfrmText::editFontSizeValueChange(QObject*) {
    if (!Loaded || !DataKeeper || !DataKeeper->TextSettings->Font) return;
    // QFont accepts only point sizes above zero, so 1 is the lower limit even if the control
    // should report less.
    DataKeeper->TextSettings->Font->setPointSize(std::max(1, editFontSize->IntValue()));
}

void TfrmText::chkAntialiasValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    // On/off settings are stored as 1 or 0; getTextParameters takes any nonzero value as on.
    DataKeeper->TextSettings->Antialias = chkAntialias->Checked() ? 1 : 0;
}

void TfrmText::editTextChange() {
    if (!Loaded || !DataKeeper) return;
    // The single line is stored as typed, blanks included, while memo lines are trimmed in
    // memoTextChange.
    DataKeeper->TextSettings->Text = editText->text();
}

void TfrmText::editAngleValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    // Once the slider moves, the whole-degree value replaces any fraction the setting had.
    DataKeeper->TextSettings->Angle = double(editAngle->IntValue());
}

void TfrmText::editCharAngleValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    // This value stays in the settings when automatic rotation hides the slider, and it is shown
    // again when that is switched off.
    DataKeeper->TextSettings->CharAngle = double(editCharAngle->IntValue());
}

void TfrmText::chkFlipValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    DataKeeper->TextSettings->Flip = chkFlip->Checked() ? 1 : 0;
}

void TfrmText::chkClockwiseValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    DataKeeper->TextSettings->Clockwise = chkClockwise->Checked() ? 1 : 0;
}

void TfrmText::chkMemoBorderValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    DataKeeper->TextSettings->MemoBorder = chkMemoBorder->Checked() ? 1 : 0;
}

void TfrmText::chkCurveSplineValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    DataKeeper->TextSettings->CurveSpline = chkCurveSpline->Checked() ? 1 : 0;
}

void TfrmText::chkCurveClosedValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    DataKeeper->TextSettings->CurveClosed = chkCurveClosed->Checked() ? 1 : 0;
}

void TfrmText::chkAutoRotateValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    DataKeeper->TextSettings->AutoRotate = chkAutoRotate->Checked() ? 1 : 0;
    // Same rule as in getTextParameters; the two must agree, or the slider's visibility would
    // depend on how the option was last set.
    editCharAngle->setVisible(!chkAutoRotate->Checked());
}

// Reverses the offsets used when loading: the result counts from the start of the row, not of the
// array. With rbtRight checked, firstChecked(4, 3) finds slot 6 and returns 2. If no button of the
// row is checked it returns -1, which the callers do not store.
int TfrmText::firstChecked(int from, int count) const {
    for (int i = 0; i < count; ++i)
        if (OptionButtons[from + i] && OptionButtons[from + i]->isChecked()) return i;
    return -1;
}

void TfrmText::rbtShapedClick() {
    if (!Loaded || !DataKeeper) return;
    if (const int i = firstChecked(0, 4); i >= 0) DataKeeper->TextSettings->ShapedMode = i;
}

void TfrmText::rbtMemoAlignClick() {
    if (!Loaded || !DataKeeper) return;
    if (const int i = firstChecked(4, 3); i >= 0) DataKeeper->TextSettings->MemoAlign = i;
}

void TfrmText::rbtCurveClick() {
    if (!Loaded || !DataKeeper) return;
    if (const int i = firstChecked(7, 3); i >= 0) DataKeeper->TextSettings->CurveMode = i;
    // Updated even if no mode was stored, so the factor's visibility follows the button itself.
    editCurveAF->setVisible(rbtCurveAdjust->isChecked());
}

// Serves both the check box and the slider and writes both fields each time. The pen size is
// therefore kept while the border is off and is still there when it is switched on again.
void TfrmText::editBorderValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    DataKeeper->TextSettings->BorderOn = editBorder->CheckLabel()->Checked() ? 1 : 0;
    DataKeeper->TextSettings->Border = editBorder->IntValue();
}

void TfrmText::memoTextChange() {
    if (!Loaded || !DataKeeper || !DataKeeper->TextSettings->MemoLines) return;
    // The list is refilled in place through a reference, so the settings keep the same MemoLines
    // object. It is rebuilt from the whole text on every edit.
    QStringList& lines = *DataKeeper->TextSettings->MemoLines;
    lines.clear();
    const QString all = memoText->toPlainText();
    // An empty memo has no lines.
    if (all.isEmpty()) return;
    // Inner empty lines are kept: "a", an empty line and "b" give three entries, the second empty.
    // A line break at the end adds one more empty entry. Trimming affects the stored lines only,
    // not the text in the editor.
    for (const QString& line : all.split(QLatin1Char('\n'))) lines << trimmedLine(line);
}

void TfrmText::editCurveAFValueChange(QObject*) {
    if (!Loaded || !DataKeeper) return;
    // The control works in double and the setting in float, so the value is narrowed here.
    DataKeeper->TextSettings->CurveAF = float(editCurveAF->FloatValue());
}
