/*
 * Builds a modal dialog with five tabs of options and moves values between its controls and a
 * structGeneralOptions. The order of use is Load, then running the dialog, then Store if the
 * result is 1, since the buttons themselves copy nothing. Result holds 1 for Accept and 2 for
 * Discard, and closing the window or pressing Escape ends the dialog with the value it holds at
 * that time. Load clamps numbers to what a control can show, so a Load followed by a Store can
 * change out-of-range values. Custom colours are requested over the global bus.
 */
#include "TfrmSettings.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TCommonFunctions.h"
#include "document/TQilHelper.h"
#include "document/structGeneralOptions.h"
#include "forms/actions/TFormControls.h"
#include "gui/ColorPickerDropDown.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The layout is installed here because add() calls g->layout() without a test. A box made in
// another way needs a layout of its own before add() can take it.
QGroupBox* group(QWidget* page, const QString& caption) {
    auto* g = new QGroupBox(caption, page);
    new QVBoxLayout(g);
    page->layout()->addWidget(g);
    return g;
}

// The page gets its layout here because group() appends to page->layout(). Boxes therefore show
// from top to bottom in the order of the group() calls.
QWidget* page(QTabWidget* tabs, const QString& caption) {
    auto* p = new QWidget(tabs);
    auto* l = new QVBoxLayout(p);
    l->setContentsMargins(6, 6, 6, 6);
    tabs->addTab(p, caption);
    return p;
}

void add(QGroupBox* g, QWidget* w) { g->layout()->addWidget(w); }

// Makes an unchecked box and puts it in the group, so the caller just keeps the pointer. The
// stored state comes later, with Load.
TqlCheckLabel* check(QGroupBox* g, const QString& caption) {
    TqlCheckLabel* c = TFormControls::Check(g, caption, false);
    c->setMinimumHeight(24);
    add(g, c);
    return c;
}

// The slider starts at lo. The range given here is also the one setValue clamps to, so changing it
// changes which stored values survive a Load and Store.
TqlSpinSlider* slider(QGroupBox* g, const QString& caption, int lo, int hi) {
    TqlSpinSlider* s = TFormControls::IntSlider(g, caption, lo, hi, lo);
    s->setMinimumHeight(40);
    add(g, s);
    return s;
}

// An index a radio group can show: out-of-range values (a hand-edited file) show clamped.
void setIndex(TcxRadioGroup* r, int v) { r->SetItemIndex(std::clamp(v, 0, r->Count() - 1)); }
// A negative ItemIndex becomes 0, so Store doesn't write a negative index.
int index(const TcxRadioGroup* r) { return std::max(0, r->ItemIndex()); }
// The limits come from the slider itself: with a range of 10 to 50, a stored 5 shows as 10 and a
// stored 80 as 50. Store then writes the clamped number back.
void setValue(TqlSpinSlider* s, int v) { s->setIntValue(std::clamp(v, s->MinInt(), s->MaxInt())); }

} // namespace

// Creates the controls tab by tab without any stored values. The captions of a radio group stand
// in the order of the stored indices, so moving one changes the meaning of saved settings.
TfrmSettings::TfrmSettings(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);
    resize(350, 684);
    auto* root = new QVBoxLayout(this);
    auto* categories = new QGroupBox(QStringLiteral("Categories"), this);
    auto* cl = new QVBoxLayout(categories);
    pageSettings = new QTabWidget(categories);
    cl->addWidget(pageSettings);
    root->addWidget(categories, 1);

    // ---- General
    QWidget* general = page(pageSettings, QStringLiteral("General"));
    QGroupBox* workspace = group(general, QStringLiteral("Workspace"));
    rgpWorkspaceMode = new TcxRadioGroup(QStringLiteral(" Workspace mode "),
                                         {QStringLiteral("Standard mode (many icons)"),
                                          QStringLiteral("Menu mode (not too much ugly icons)")},
                                         workspace);
    add(workspace, rgpWorkspaceMode);
    chkHideStickyOnMouseDown = check(workspace, QStringLiteral("Hide sticky forms on mouse down"));
    chkStatusAlwaysVisible = check(workspace, QStringLiteral("Status bar  visible in all modes"));
    chkCloseImageWW = check(workspace, QStringLiteral("Close image without warning"));
    QGroupBox* rendering = group(general, QStringLiteral("Rendering"));
    rgpRendering = new TcxRadioGroup(QStringLiteral(" Rendering modes "),
                                     {QStringLiteral("Automatic rendering selector"),
                                      QStringLiteral("Filter and renderd each brush tip (slow)"),
                                      QStringLiteral("Filter complete shape and render each brush tip"),
                                      QStringLiteral("Filter and render complete shape at once (fast)")},
                                     rendering);
    add(rendering, rgpRendering);
    Label1 = new QLabel(QStringLiteral("NOTE: Automatic rendering  chooses the best rendering approach depending on "
                                       "action and color scheme selected. Some color schemes, as the palette circular "
                                       "one, need the slow mode."),
                        rendering);
    Label1->setWordWrap(true);
    add(rendering, Label1);
    // layout() returns a plain QLayout, which has no addStretch. The cast holds because page()
    // installs a QVBoxLayout, and the stretch keeps the boxes at the top of the page.
    static_cast<QVBoxLayout*>(general->layout())->addStretch(1);

    // ---- Colonel
    QWidget* colonel = page(pageSettings, QStringLiteral("Colonel"));
    QGroupBox* colour = group(colonel, QStringLiteral("Color"));
    rgbColorPicker = new TcxRadioGroup(QStringLiteral(" Color picker drop down style "),
                                       {QStringLiteral("List"), QStringLiteral("Descrete"), QStringLiteral("Color cube"),
                                        QStringLiteral("Spectrum")},
                                       colour, 2);
    add(colour, rgbColorPicker);
    // A sample that shows the style picked above it. Its colour is neither loaded nor stored.
    comboColorTest = new ColorPickerDropDown(colour);
    comboColorTest->setObjectName(QStringLiteral("comboColorTest"));
    add(colour, comboColorTest);
    QGroupBox* brush = group(colonel, QStringLiteral("Brush settings"));
    rgbBrushSize = new TcxRadioGroup(QStringLiteral(" Maximum brush size"),
                                     {QStringLiteral("300 - default"), QStringLiteral("500 - are you sure?"),
                                      QStringLiteral("1000 - you must be kidding!")},
                                     brush);
    static const int sizeTags[3] = {300, 500, 1000};
    // The option is saved as an index from 0 to 2, and the Tag property carries the matching size,
    // so index 1 has Tag 500. The captions, the array and the loop count must change together.
    for (int i = 0; i < 3; ++i) rgbBrushSize->Button(i)->setProperty("Tag", sizeTags[i]);
    add(brush, rgbBrushSize);
    chkDrawTipOnMouseDown = check(brush, QStringLiteral("Draw tip on mouse down"));
    QGroupBox* stencil = group(colonel, QStringLiteral("Stencil settings"));
    comboStencilColor = new ColorPickerDropDown(stencil);
    comboStencilColor->setObjectName(QStringLiteral("comboStencilColor"));
    add(stencil, comboStencilColor);
    editStencilCapacity = slider(stencil, QStringLiteral("Transparency"), 10, 255);
    static_cast<QVBoxLayout*>(colonel->layout())->addStretch(1);
    for (ColorPickerDropDown* p : {comboColorTest, comboStencilColor}) {
        p->SetFooterCaption(QStringLiteral("Color dialog..."));
        // Both pickers share one handler, and q tells it which of them was used.
        p->OnDropDownFooterButtonClick = [this](ColorPickerDropDown* q) { comboColorTestDropDownFooterButtonClick(q); };
    }
    rgbColorPicker->OnPropertiesChange = [this](QObject*) { rgbColorPickerPropertiesChange(); };

    // ---- Major
    QWidget* major = page(pageSettings, QStringLiteral("Major"));
    QGroupBox* undo = group(major, QStringLiteral("Undo"));
    // The slider can't go below 1, so a stored size of 0 shows as 1 and Store writes 1.
    editUndoSize = slider(undo, QStringLiteral("Undo buffer size (MB)"), 1, 16384);
    QGroupBox* misc = group(major, QStringLiteral("Miscellaneous"));
    chkImageMagick = check(misc, QStringLiteral("Enable ImageMagick plugin (image reader)"));
    HTMLabel1 = new QLabel(QStringLiteral("Note: when <b>ImageMagick</b> plugin is enabled, a bunch of variuos image "
                                          "formats will be added to image open dialog.Changes made in settings will be "
                                          "available when program is restarted."),
                           misc);
    HTMLabel1->setTextFormat(Qt::RichText);
    HTMLabel1->setWordWrap(true);
    add(misc, HTMLabel1);
    editGripSize = slider(misc, QStringLiteral("Vectorial objects grips size"), 10, 50);
    chkNLT = check(misc, QStringLiteral("New layer on top (change  takes effect after restart)"));
    static_cast<QVBoxLayout*>(major->layout())->addStretch(1);

    // ---- Polyline
    QWidget* poly = page(pageSettings, QStringLiteral("Polyline"));
    QGroupBox* simplification = group(poly, QStringLiteral("Simplification"));
    rgpPolySimplifyAlgorithm = new TcxRadioGroup(QStringLiteral("Simpification algorithm"),
                                                 {QStringLiteral("Douglas - Peucker"), QStringLiteral("Visvalingam (N/A)")},
                                                 simplification, 2);
    add(simplification, rgpPolySimplifyAlgorithm);
    editToleranceDP = slider(simplification, QStringLiteral("Tolerance (pixels)"), 10, 1000);
    QGroupBox* modification = group(poly, QStringLiteral("Polyline modification"));
    chkSimplifyPolyline = check(modification, QStringLiteral("Simplify polyline"));
    rgpPolygonModification = new TcxRadioGroup(QStringLiteral("Polygon modification"),
                                               {QStringLiteral("None"), QStringLiteral("Simplify polygon"),
                                                QStringLiteral("Convert polygon to splinegon")},
                                               modification);
    add(modification, rgpPolygonModification);
    // With a single item the index can only be 0: a stored 3 shows as item 0, and Store writes 0.
    rgpSplineMode = new TcxRadioGroup(QStringLiteral("Spline"), {QStringLiteral("Catmull - Rom")}, modification);
    add(modification, rgpSplineMode);
    static_cast<QVBoxLayout*>(poly->layout())->addStretch(1);

    // ---- VESK settings
    QWidget* vesk = page(pageSettings, QStringLiteral("VESK settings"));
    rgpLuaAuxViewStyle = new TcxRadioGroup(QStringLiteral("Image view style"),
                                           {QStringLiteral("Image slider"), QStringLiteral("Combo box picker")}, vesk, 3);
    // The two groups of this page go straight into the page layout, as there is no group box here
    // for add() to use.
    vesk->layout()->addWidget(rgpLuaAuxViewStyle);
    rgpLuaFileViewStyle = new TcxRadioGroup(QStringLiteral("File view style"),
                                            {QStringLiteral("File list"), QStringLiteral("Shell combo box")}, vesk, 3);
    vesk->layout()->addWidget(rgpLuaFileViewStyle);
    static_cast<QVBoxLayout*>(vesk->layout())->addStretch(1);

    // ---- buttons
    auto* buttons = new QHBoxLayout;
    btnAccept = new TqlButton(this);
    btnAccept->SetCaption(QStringLiteral("Accept"));
    btnAccept->setFixedSize(92, 25);
    btnDiscard = new TqlButton(this);
    btnDiscard->SetCaption(QStringLiteral("Discard"));
    btnDiscard->setFixedSize(92, 25);
    buttons->addStretch(1);
    buttons->addWidget(btnAccept);
    buttons->addWidget(btnDiscard);
    root->addLayout(buttons);
    btnAccept->OnClick = [this](QObject*) { btnAcceptClick(); };
    btnDiscard->OnClick = [this](QObject*) { btnDiscardClick(); };

    // Set before the dialog can run, so closing it without pressing a button counts as a discard.
    Result = 2;
    TQilHelper::Styler(this);
    // Every tab caption shows whole, side by side: the dialog is as wide as they need.
    pageSettings->setUsesScrollButtons(false);
    pageSettings->setElideMode(Qt::ElideNone);
    // The hint is read after the two tab settings, since scroll buttons or shortened captions
    // would make it smaller. The dialog can only grow here: a hint of 420 widens it from 350 to
    // 420, while a hint of 300 leaves it at 350.
    resize(std::max(width(), minimumSizeHint().width()), height());
}

// Copies the options into the controls and changes nothing in g. Flags are stored as integers, and
// a nonzero value counts as on. Calling it again replaces edits left in the controls it fills.
void TfrmSettings::Load(const structGeneralOptions& g) {
    // The mode is reduced to two choices: 0 is the standard mode, anything else the menu mode.
    setIndex(rgpWorkspaceMode, g.WMode != 0 ? 1 : 0);
    chkHideStickyOnMouseDown->SetFChecked(g.WMode_HideStickyOnMouseDown != 0);
    chkStatusAlwaysVisible->SetFChecked(g.WMode_StatusAlwaysVisible != 0);
    chkCloseImageWW->SetFChecked(g.CloseImageWW != 0);
    setIndex(rgpRendering, g.RenderingMode);
    setIndex(rgbColorPicker, g.ColorPickerStyle);
    // Called directly, so the sample picker takes the loaded style whether or not setIndex raised
    // the change event.
    rgbColorPickerPropertiesChange();
    setIndex(rgbBrushSize, g.MaxBrushSizeIndex);
    chkDrawTipOnMouseDown->SetFChecked(g.DrawTipOnMouseDown != 0);
    comboStencilColor->SetSelectedColor(g.StencilColor);
    setValue(editStencilCapacity, g.StencilCapacity);
    setValue(editUndoSize, g.UndoBufferSize);
    chkImageMagick->SetFChecked(g.ImageMagick != 0);
    setValue(editGripSize, g.GripSize);
    chkNLT->SetFChecked(g.NewLayerOnTop != 0);
    setIndex(rgpPolySimplifyAlgorithm, g.PolySimplifyAlgorithm);
    setValue(editToleranceDP, g.PolySimplifyDPTolerance);
    chkSimplifyPolyline->SetFChecked(g.PolySimplifyPolyline != 0);
    setIndex(rgpPolygonModification, g.PolygonModification);
    setIndex(rgpSplineMode, g.SplineMode);
    setIndex(rgpLuaAuxViewStyle, g.LuaAuxViewStyle);
    setIndex(rgpLuaFileViewStyle, g.LuaFileViewStyle);
}

// Writes the state of the controls into g and leaves fields that have no control here as they
// were, apart from the derived GripTolerance. It neither saves the options nor announces them;
// that is left to the caller.
void TfrmSettings::Store(structGeneralOptions& g) const {
    // The choice goes to WModeSaved; WMode, from which Load reads, isn't changed by Store.
    g.WModeSaved = index(rgpWorkspaceMode);
    g.WMode_HideStickyOnMouseDown = chkHideStickyOnMouseDown->Checked() ? 1 : 0;
    g.WMode_StatusAlwaysVisible = chkStatusAlwaysVisible->Checked() ? 1 : 0;
    g.CloseImageWW = chkCloseImageWW->Checked() ? 1 : 0;
    g.RenderingMode = index(rgpRendering);
    g.ColorPickerStyle = index(rgbColorPicker);
    g.MaxBrushSizeIndex = index(rgbBrushSize);
    g.DrawTipOnMouseDown = chkDrawTipOnMouseDown->Checked() ? 1 : 0;
    g.StencilColor = comboStencilColor->SelectedColor();
    g.StencilCapacity = editStencilCapacity->IntValue();
    g.UndoBufferSize = editUndoSize->IntValue();
    g.ImageMagick = chkImageMagick->Checked() ? 1 : 0;
    g.GripSize = editGripSize->IntValue();
    // Derived from the grip size and not shown in the dialog. The division drops the remainder, so
    // a size of 15 gives 7; the slider's range of 10 to 50 gives 5 to 25.
    g.GripTolerance = g.GripSize / 2;
    g.NewLayerOnTop = chkNLT->Checked() ? 1 : 0;
    g.PolySimplifyAlgorithm = index(rgpPolySimplifyAlgorithm);
    g.PolySimplifyDPTolerance = editToleranceDP->IntValue();
    g.PolySimplifyPolyline = chkSimplifyPolyline->Checked() ? 1 : 0;
    g.PolygonModification = index(rgpPolygonModification);
    g.SplineMode = index(rgpSplineMode);
    g.LuaAuxViewStyle = index(rgpLuaAuxViewStyle);
    g.LuaFileViewStyle = index(rgpLuaFileViewStyle);
}

// Just ends the dialog with 1. The choices stay in the controls until the caller has Store copy
// them out.
void TfrmSettings::btnAcceptClick() {
    Result = 1;
    done(Result);
}

// Ends the dialog with 2, which is neither QDialog::Accepted (1) nor QDialog::Rejected (0), so a
// caller should compare with 1 or 2. The edits stay in the controls until the next Load.
void TfrmSettings::btnDiscardClick() {
    Result = 2;
    done(Result);
}

// For a visible dialog the base class calls reject(), which is overridden below, so closing the
// window ends with Result too.
void TfrmSettings::closeEvent(QCloseEvent* event) {
    setResult(Result);
    QDialog::closeEvent(event);
}

// Escape comes here as well. The base version would end with 0, a value the two buttons don't use.
void TfrmSettings::reject() { done(Result); }

// Restyles the sample picker alone; comboStencilColor keeps its style. Nothing is stored, so a
// discarded choice leaves the options untouched.
void TfrmSettings::rgbColorPickerPropertiesChange() {
    TCommonFunctions::SetColorPickerStyle(comboColorTest, rgbColorPicker->ItemIndex());
}

// Closes the drop-down before asking for a colour, and sends the picker along so that the receiver
// can set it. Nothing is copied afterwards: the colour stays in the picker, and for
// comboStencilColor Store reads it from there.
void TfrmSettings::comboColorTestDropDownFooterButtonClick(ColorPickerDropDown* picker) {
    if (!picker) return;
    picker->CloseDropDown();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PICK_COLOR, static_cast<QObject*>(picker));
}
