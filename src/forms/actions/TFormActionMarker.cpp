/*
 * Builds the marker form, shows the keeper's marker settings in its controls and writes user
 * changes back to them. Changes to the marker's look are stored first and then announced on the
 * helper signal without data, while the output, clone and inpaint choices are just stored.
 * Commands take two ways: three buttons send a bus message with the current layer, and the
 * marked-area and inpaint buttons call Apply on the active marker action with their tag. The
 * m_loaded flag keeps the setting handlers quiet while the form is being built or closed.
 */
#include "TFormActionMarker.h"
#include "TFormControls.h"
#include "TFormLayout.h"
#include "actions/TActionMarker.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/NameTables.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "gui/CollapsibleGroup.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QLabel* captionFor(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setMinimumHeight(16);
    return l;
}

// The caption is centred by hand from the font height: a 16 pixel font gives (24 - 16) / 2 = 4. A
// font taller than the button would give a negative offset, which is held at 0. The tag becomes
// the command code for buttons handled by btnMarkerAction.
TqlButton* pill(QWidget* parent, const char* name, const QString& caption, int tag = 0) {
    auto* b = new TqlButton(parent);
    b->setObjectName(QLatin1String(name));
    b->SetCaption(caption);
    b->SetShape(TqlButton::btnFullPill);
    b->setFixedHeight(24);
    b->SetCaptionX(10);
    b->SetCaptionY(std::max(0, (24 - QFontMetrics(b->Font()).height()) / 2));
    b->SetTag(tag);
    return b;
}

// The page's action, when it is a marker action.
TActionMarker* activeMarker() {
    // The bus answers with an untyped pointer, so it is first cast to the common action base, and
    // dynamic_cast then checks the real type. A null answer passes through both casts as null, so
    // callers need one test for both "no action" and "another kind of action".
    auto* a = static_cast<TActionBasic*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_ACTION, nullptr));
    return dynamic_cast<TActionMarker*>(a);
}

} // namespace

TFormActionMarker::TFormActionMarker(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormActionBasic(owner, host, keeper) {
    // Special shapes stay disabled while the form is in use. PrepareToClose sends the matching
    // enable message; the destructor does not, so closing the form has to go through
    // PrepareToClose.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_DISABLE_SPECIAL_SHAPES, nullptr);
    Keeper->ActionType = 9;
    // Holds the handlers back until the last line of the constructor, so that filling the controls
    // does not write half-loaded values into the settings.
    m_loaded = false;
    // The settings are used by reference from here on, so the keeper must already own a marker
    // settings block when the form is created.
    structMarkerSettings& s = *Keeper->MarkerSettings;

    dxLayoutControl1 = TFormLayout::FillForm(this);
    TFormLayout* L = dxLayoutControl1;

    groupModes = L->NewGroup(QStringLiteral("Marker mode"));
    listBoxModes = new TAdvSmoothListBox(groupModes);
    listBoxModes->setObjectName(QStringLiteral("listBoxModes"));
    listBoxModes->SetHeaderVisible(false);
    listBoxModes->SetFooterVisible(false);
    for (const char* m : {"Marker", "Clone", "Resize", "Resize inside", "Paste", "Inpainting"})
        listBoxModes->AddItem(QLatin1String(m));
    // Room for the six modes at 22 pixels a row plus 8 for the frame, 140 pixels in total. Adding
    // a mode means changing this count, the clamp on Mode below and the switch in SetMarkerTabs.
    listBoxModes->setMinimumHeight(6 * 22 + 8);
    groupModes->ContentLayout()->addWidget(listBoxModes);

    groupStyle = L->NewGroup(QStringLiteral("Marker style"));
    comboMarkerColor = new ColorPickerDropDown(groupStyle);
    comboMarkerColor->setObjectName(QStringLiteral("comboMarkerColor"));
    comboMarkerColor->SetFooterCaption(QStringLiteral("Color dialog..."));
    comboMarkerBlend = TFormControls::Combo(groupStyle, ql_NameList(ql_IEN_BLEND));
    comboMarkerBlend->setObjectName(QStringLiteral("comboMarkerBlend"));
    chkMarkerHide = TFormControls::Check(groupStyle, QStringLiteral("Hide marker"), s.Hide != 0);
    chkMarkerHide->setObjectName(QStringLiteral("chkMarkerHide"));
    QVBoxLayout* sl = groupStyle->ContentLayout();
    sl->addWidget(captionFor(groupStyle, QStringLiteral("Marker color")));
    sl->addWidget(comboMarkerColor);
    sl->addWidget(captionFor(groupStyle, QStringLiteral("Marker blending mode ")));
    sl->addWidget(comboMarkerBlend);
    sl->addWidget(chkMarkerHide);

    groupOutput = L->NewGroup(QStringLiteral("Output options"));
    comboOutputResize = TFormControls::Combo(groupOutput, ql_NameList(ql_IEN_RESAMPLEF));
    comboOutputResize->setObjectName(QStringLiteral("comboOutputResize"));
    comboOutputBlend = TFormControls::Combo(groupOutput, ql_NameList(ql_IEN_BLEND));
    comboOutputBlend->setObjectName(QStringLiteral("comboOutputBlend"));
    comboFillColor = new ColorPickerDropDown(groupOutput);
    comboFillColor->setObjectName(QStringLiteral("comboFillColor"));
    comboFillColor->SetFooterCaption(QStringLiteral("Color dialog..."));
    QVBoxLayout* ol = groupOutput->ContentLayout();
    ol->addWidget(captionFor(groupOutput, QStringLiteral("Resize filter")));
    ol->addWidget(comboOutputResize);
    ol->addWidget(captionFor(groupOutput, QStringLiteral("Paste & clone blending mode ")));
    ol->addWidget(comboOutputBlend);
    ol->addWidget(captionFor(groupOutput, QStringLiteral("Fill color")));
    ol->addWidget(comboFillColor);

    groupActions = L->NewGroup(QStringLiteral("Marker actions"));
    QWidget* A = groupActions;
    btnMarkerDelete = pill(A, "btnMarkerDelete", QStringLiteral("Clear marker"));
    btnMarkerFromSelection = pill(A, "btnMarkerFromSelection", QStringLiteral("Selection -> Marker"));
    btnMarkerToMaskOver = pill(A, "btnMarkerToMaskOver", QStringLiteral("Copy to mask OVER"));
    QVBoxLayout* al = groupActions->ContentLayout();
    for (TqlButton* b : {btnMarkerDelete, btnMarkerFromSelection, btnMarkerToMaskOver}) al->addWidget(b);
    al->addWidget(captionFor(A, QStringLiteral("Marked area actions")));
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    btnMarkerCopy = pill(A, "btnMarkerCopy", QStringLiteral("Copy"));
    btnMarkerCut = pill(A, "btnMarkerCut", QStringLiteral("Cut"));
    btnMarkerCrop = pill(A, "btnMarkerCrop", QStringLiteral("Crop"));
    btnMarkerPasteInto = pill(A, "btnMarkerPasteInto", QStringLiteral("Paste into"));
    btnMarkerMirror = pill(A, "btnMarkerMirror", QStringLiteral("Mirror"));
    btnMarkerMirrorIn = pill(A, "btnMarkerMirrorIn", QStringLiteral("Mirror in"));
    btnMarkerFlip = pill(A, "btnMarkerFlip", QStringLiteral("Flip"));
    btnMarkerFlipIn = pill(A, "btnMarkerFlipIn", QStringLiteral("Flip in"));
    btnMarkerClearIn = pill(A, "btnMarkerClearIn", QStringLiteral("Clear in"));
    btnMarkerClearOut = pill(A, "btnMarkerClearOut", QStringLiteral("Clear out"));
    TqlButton* const areaButtons[] = {btnMarkerCopy,   btnMarkerCut,      btnMarkerCrop, btnMarkerPasteInto,
                                      btnMarkerMirror, btnMarkerMirrorIn, btnMarkerFlip, btnMarkerFlipIn,
                                      btnMarkerClearIn, btnMarkerClearOut};
    // Fills two columns row by row: button 7, "Flip in", lands in row 3, column 1. The count of 10
    // must match the length of areaButtons.
    for (int i = 0; i < 10; ++i) grid->addWidget(areaButtons[i], i / 2, i % 2);
    al->addLayout(grid);

    groupClone = L->NewGroup(QStringLiteral("Clone/paste options"));
    rgbCloneOptions = new TcxRadioGroup(QStringLiteral("Clone modes"),
                                        {QStringLiteral("Simple clone"), QStringLiteral("Ocv clone normal"),
                                         QStringLiteral("Ocv clone mixed"), QStringLiteral("Ocv monochrome transfer")},
                                        groupClone);
    rgbCloneOptions->setObjectName(QStringLiteral("rgbCloneOptions"));
    groupClone->ContentLayout()->addWidget(rgbCloneOptions);

    groupInpaint = L->NewGroup(QStringLiteral("Inpaint options"));
    listInpaint = new QListWidget(groupInpaint);
    listInpaint->setObjectName(QStringLiteral("listInpaint"));
    for (const char* m : {"Navier-Stokes ", "Alexandru Telea", "Fuzzy One Step", "Fuzzy Multistep", "Fuzzy Iterative",
                          "FSR Best (slow)", "FSR Fast", "Shift Map"})
        listInpaint->addItem(QLatin1String(m));
    // Sized to show the eight methods without scrolling: with a font height of 16 this is 8 * 20 +
    // 6 = 166 pixels.
    listInpaint->setMinimumHeight(8 * (listInpaint->fontMetrics().height() + 4) + 6);
    editInpaintRadius = TFormControls::IntSlider(groupInpaint, QStringLiteral("Radius"), 1, 30, 3);
    editInpaintRadius->setObjectName(QStringLiteral("editInpaintRadius"));
    // Tag 100 keeps this command apart from the area buttons, which use 0 to 9, since they share
    // btnMarkerAction.
    btnInpaintExecute = pill(groupInpaint, "btnInpaintExecute", QStringLiteral("OpenCV Inpaint"), 100);
    QVBoxLayout* il = groupInpaint->ContentLayout();
    il->addWidget(listInpaint);
    il->addWidget(editInpaintRadius);
    il->addWidget(btnInpaintExecute);

    TQilHelper::Styler(this);

    // The controls show the settings.
    if (Keeper->GeneralOptions) {
        TCommonFunctions::SetColorPickerStyle(comboMarkerColor, Keeper->GeneralOptions->ColorPickerStyle);
        TCommonFunctions::SetColorPickerStyle(comboFillColor, Keeper->GeneralOptions->ColorPickerStyle);
    }
    // Stored numbers are clamped to the entries that exist, so a stored mode of 9 selects row 5.
    // The handlers are not wired yet, so the clamped value is shown without being written back to
    // the settings.
    listBoxModes->SetItemIndex(std::clamp(s.Mode, 0, 5));
    rgbCloneOptions->SetItemIndex(std::clamp(s.CloneOption, 0, 3));
    listInpaint->setCurrentRow(std::clamp(s.InpaintMethod, 0, 7));
    editInpaintRadius->setIntValue(std::clamp(s.InpaintRadius, 1, 30));
    // The upper bound follows the length of the name table, so the combo and its clamp stay in
    // step when blend modes are added.
    comboMarkerBlend->setCurrentIndex(std::clamp(s.BlendMode, 0, int(ql_IEN_BLEND.size()) - 1));
    comboMarkerColor->SetSelectedColor(s.Color);
    comboFillColor->SetSelectedColor(TColor(s.FillColor));
    comboOutputResize->setCurrentIndex(std::clamp(s.OutputResize, 0, int(ql_IEN_RESAMPLEF.size()) - 1));
    comboOutputBlend->setCurrentIndex(std::clamp(s.OutputBlend, 0, int(ql_IEN_BLEND.size()) - 1));

    // The helper signal carries the marker commands and look changes. It may already have been
    // registered elsewhere, so it is registered here just when it is missing.
    if (!sigbus::IsSignalRegistered(BUS_SIGNAL_HELPER)) sigbus::RegisterSignal(BUS_SIGNAL_HELPER);

    // These tags are the codes that TActionMarker::Apply receives. The pills were created with the
    // default tag 0, so without these lines the ten buttons would all ask for the same edit. The
    // numbers must agree with what Apply expects, whatever the order of the buttons in the grid.
    btnMarkerCopy->SetTag(0);
    btnMarkerCut->SetTag(1);
    btnMarkerCrop->SetTag(2);
    btnMarkerPasteInto->SetTag(3);
    btnMarkerMirror->SetTag(4);
    btnMarkerMirrorIn->SetTag(5);
    btnMarkerFlip->SetTag(6);
    btnMarkerFlipIn->SetTag(7);
    btnMarkerClearIn->SetTag(8);
    btnMarkerClearOut->SetTag(9);

    // The handlers are wired after the controls have their starting values. Together with m_loaded
    // this keeps the initial fill from being taken for user input.
    connect(listBoxModes, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxModesItemSelected(i); });
    comboMarkerColor->OnSelect = [this](ColorPickerDropDown*) { comboMarkerColorSelect(); };
    comboFillColor->OnSelect = [this](ColorPickerDropDown*) { comboFillColorSelect(); };
    // Both pickers share one footer handler, which is passed the picker and works out from it
    // which colour setting to change.
    for (ColorPickerDropDown* p : {comboMarkerColor, comboFillColor})
        p->OnDropDownFooterButtonClick = [this](ColorPickerDropDown* d) { comboMarkerColorDropDownFooterButtonClick(d); };
    connect(comboMarkerBlend, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { comboMarkerBlendPropertiesChange(); });
    connect(comboOutputResize, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { comboOutputResizePropertiesChange(); });
    connect(comboOutputBlend, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { comboOutputBlendPropertiesChange(); });
    chkMarkerHide->OnValueChange = [this](QObject*) { chkMarkerHideValueChange(); };
    rgbCloneOptions->OnPropertiesChange = [this](QObject*) { rgbCloneOptionsPropertiesChange(); };
    connect(listInpaint, &QListWidget::currentRowChanged, this, [this] { listInpaintClick(); });
    editInpaintRadius->OnValueChange = [this](QObject*) { editInpaintRadiusValueChange(); };
    btnMarkerDelete->OnClick = [this](QObject*) { btnMarkerDeleteClick(); };
    btnMarkerFromSelection->OnClick = [this](QObject*) { btnMarkerFromSelectionClick(); };
    btnMarkerToMaskOver->OnClick = [this](QObject*) { btnMarkerToMaskOverClick(); };
    // The lambda captures the button pointer by value, so each button keeps its own sender after
    // the loop variable is gone, and the handler can read the tag from it.
    for (TqlButton* b : {btnMarkerCopy, btnMarkerCut, btnMarkerCrop, btnMarkerPasteInto, btnMarkerMirror,
                         btnMarkerMirrorIn, btnMarkerFlip, btnMarkerFlipIn, btnMarkerClearIn, btnMarkerClearOut,
                         btnInpaintExecute})
        b->OnClick = [this, b](QObject*) { btnMarkerAction(b); };

    // These three groups stay attached in every mode. SetMarkerTabs then adds the one group that
    // depends on the mode, and m_loaded is raised last, when the form is complete.
    L->Attach(groupModes);
    L->Attach(groupStyle);
    L->Attach(groupOutput);
    SetMarkerTabs();
    m_loaded = true;
}

TFormActionMarker::~TFormActionMarker() {
    m_loaded = false;
    // The next marker form starts in the marking mode. The marker actions keep their slots:
    // each removes its own when it goes, and they answer the next form as this one.
    if (Keeper && Keeper->MarkerSettings) Keeper->MarkerSettings->Mode = 0;
}

QString TFormActionMarker::ActionName() {
    return QStringLiteral("Marker");
}

// Silences the handlers before the form goes and gives back the special shapes that the
// constructor disabled. Nothing but the constructor raises m_loaded again, so the form is not
// meant for further use after this call.
void TFormActionMarker::PrepareToClose() {
    m_loaded = false;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_ENABLE_SPECIAL_SHAPES, nullptr);
}

void TFormActionMarker::SetMarkerTabs() {
    TFormLayout* L = dxLayoutControl1;
    // The three mode groups are taken out first, whichever was showing, so that one group at most
    // is left after the switch. This also runs during construction, before any of them has been
    // attached.
    L->Detach(groupActions);
    L->Detach(groupClone);
    L->Detach(groupInpaint);
    const int mode = Keeper->MarkerSettings->Mode;
    // Clone (1) and Paste (4) share the clone options, and Inpainting (5) has its own group.
    // Marker (0), Resize (2) and Resize inside (3) fall to the default and show the action
    // buttons.
    switch (mode) {
    case 1:
    case 4: L->Attach(groupClone); break;
    case 5: L->Attach(groupInpaint); break;
    default: L->Attach(groupActions); break;
    }
    // Plain marking, mode 0, needs no preparation here. In the other modes the page's action is
    // prepared if it is a marker action; a page with another action is skipped.
    if (mode != 0)
        if (TActionMarker* a = activeMarker()) a->Prepare(true);
    // Sent in every mode, including 0, and after Prepare, so whoever answers finds the new mode
    // stored and the marker action prepared.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_CREATE_SUB_ACTION, nullptr);
}

// A negative index means that no row is selected, and the old mode is then kept. The mode is
// stored before SetMarkerTabs runs, because that method reads it from the settings and not from
// the list.
void TFormActionMarker::listBoxModesItemSelected(int index) {
    if (!m_loaded || index < 0) return;
    Keeper->MarkerSettings->Mode = index;
    SetMarkerTabs();
}

// The message carries no data, so the colour must be in the settings before it is sent; a receiver
// that read them earlier would get the old colour. The blend mode and hide handlers below follow
// the same order.
void TFormActionMarker::comboMarkerColorSelect() {
    if (!m_loaded) return;
    Keeper->MarkerSettings->Color = comboMarkerColor->SelectedColor();
    sigbus::Emit(BUS_SIGNAL_HELPER, BUS_MARKER_COLOR, nullptr);
}

void TFormActionMarker::comboMarkerBlendPropertiesChange() {
    if (!m_loaded) return;
    Keeper->MarkerSettings->BlendMode = comboMarkerBlend->currentIndex();
    sigbus::Emit(BUS_SIGNAL_HELPER, BUS_MARKER_BLEND_MODE, nullptr);
}

void TFormActionMarker::chkMarkerHideValueChange() {
    if (!m_loaded) return;
    Keeper->MarkerSettings->Hide = chkMarkerHide->Checked() ? 1 : 0;
    sigbus::Emit(BUS_SIGNAL_HELPER, BUS_MARKER_SHOW_HIDE, nullptr);
}

// Stored without a message, unlike the marker's look: the resize filter, output blend, fill
// colour, clone option and inpaint choices are left in the settings for whoever reads them next.
void TFormActionMarker::comboOutputResizePropertiesChange() {
    if (!m_loaded) return;
    Keeper->MarkerSettings->OutputResize = comboOutputResize->currentIndex();
}

void TFormActionMarker::comboOutputBlendPropertiesChange() {
    if (!m_loaded) return;
    Keeper->MarkerSettings->OutputBlend = comboOutputBlend->currentIndex();
}

// The fill colour is kept as an int in the settings, while the marker colour is a colour value.
// The constructor makes the opposite conversion when it shows the setting.
void TFormActionMarker::comboFillColorSelect() {
    if (!m_loaded) return;
    Keeper->MarkerSettings->FillColor = int(comboFillColor->SelectedColor());
}

void TFormActionMarker::rgbCloneOptionsPropertiesChange() {
    if (!m_loaded) return;
    Keeper->MarkerSettings->CloneOption = rgbCloneOptions->ItemIndex();
}

// Despite its name this runs on a change of row, so moving with the keyboard counts as well as a
// click. With no current row the list reports -1, and the stored method is left as it is.
void TFormActionMarker::listInpaintClick() {
    if (!m_loaded || listInpaint->currentRow() < 0) return;
    Keeper->MarkerSettings->InpaintMethod = listInpaint->currentRow();
}

void TFormActionMarker::editInpaintRadiusValueChange() {
    if (!m_loaded) return;
    Keeper->MarkerSettings->InpaintRadius = editInpaintRadius->IntValue();
}

// Sends the command with the layer container as its data. Nothing is sent when there is no current
// container or the page has no action. The action is tested for presence and not for its type, as
// the command goes to the listeners on the helper signal and not to that object.
void TFormActionMarker::sendForCurrentLayer(int code) {
    void* container = sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr);
    if (!container) return;
    if (!sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_ACTION, nullptr)) return;
    sigbus::Emit(BUS_SIGNAL_HELPER, code, container);
}

void TFormActionMarker::btnMarkerDeleteClick() {
    if (m_loaded) sendForCurrentLayer(BUS_MARKER_CLEAR);
}

void TFormActionMarker::btnMarkerFromSelectionClick() {
    if (m_loaded) sendForCurrentLayer(BUS_MARKER_FROM_SELECTION);
}

void TFormActionMarker::btnMarkerToMaskOverClick() {
    if (m_loaded) sendForCurrentLayer(BUS_MARKER_TO_MASK);
}

// The tag alone decides the edit: the Mirror button carries 4, so it runs Apply(4), and the
// inpaint button runs Apply(100).
void TFormActionMarker::btnMarkerAction(TqlButton* sender) {
    if (!m_loaded || !sender) return;
    // Only a marker action knows these codes; another page action is left alone.
    if (TActionMarker* a = activeMarker()) a->Apply(sender->Tag());
}

// Runs the colour dialog for either picker. This handler does not test m_loaded; it relies on the
// picker passed in and compares it with the form's two pickers to choose the setting to write.
void TFormActionMarker::comboMarkerColorDropDownFooterButtonClick(ColorPickerDropDown* picker) {
    if (!picker) return;
    picker->CloseDropDown();
    // The picker itself is handed over as the data of the message, and the chosen colour is read
    // back from it afterwards. The settings therefore have to be written after this call.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PICK_COLOR, picker);
    // The dialog's colour counts whether or not the picker raised its select event.
    if (picker == comboMarkerColor) {
        Keeper->MarkerSettings->Color = picker->SelectedColor();
        sigbus::Emit(BUS_SIGNAL_HELPER, BUS_MARKER_COLOR, nullptr);
    } else if (picker == comboFillColor) {
        Keeper->MarkerSettings->FillColor = int(picker->SelectedColor());
    }
}
