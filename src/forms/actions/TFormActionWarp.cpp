/*
 * Builds the image warping page and keeps its widgets and Keeper->WarpSettings in step: the
 * constructor loads the settings into the widgets, and the handlers write changes back while
 * m_loaded is true. Picking a mode stores its index, swaps in the matching parameter group and
 * asks over the bus for a new sub action, whose grip shape the user then drags. The quadrangle and
 * mesh buttons find that shape again through the bus, turn its points into engine corners or
 * grids, and run the engine with an undo step around the result. Coordinates need care throughout:
 * grip points may lie on the layer's far edge, engine corners are pixels, and bounds exclude their
 * right and bottom.
 */
#include "TFormActionWarp.h"

#include "TFormControls.h"
#include "TFormLayout.h"
#include "actions/TActionVectMesh.h"
#include "actions/TActionVectQuadRect.h"
#include "actions/TAssistorMesh.h"
#include "actions/TAssistorQuadRect.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "engine/KREngine.h"
#include "gui/CollapsibleGroup.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Both constants are positions in ModeNames(), so they have to move along with the names there.
constexpr int ModeQuadrangle = 18;
constexpr int ModeMesh = 19;

// The answer can be null, which both apply commands test for. It is asked for at each click, so no
// layer pointer is kept on the page.
TImageContainer* currentContainer() {
    return static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
}

// The grip shape of the page's warp action, when the page's action is a warp action
// holding a shape of that class.
template <class Shape>
Shape* warpShape(TImageContainer* c) {
    // The static_cast checks nothing, so the listener has to answer with a TActionBasic pointer.
    // The class name is compared before the sub action is looked at, and dynamic_cast then gives
    // null for a missing sub action or a shape of another class.
    auto* action = static_cast<TActionBasic*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_ACTION, nullptr));
    if (!action || action->ClassName() != QLatin1String("TActionWarp")) return nullptr;
    auto* shape = dynamic_cast<Shape*>(action->GetSubAction());
    // A shape that belongs to another layer is refused, so grips set on one layer never warp a
    // different one.
    return shape && shape->Container == c ? shape : nullptr;
}

TkrePoint kp(const TPoint& p) { return TkrePoint{p.X, p.Y}; }

// Gives the page's command buttons a common look. The parent owns the button; the caller still has
// to put it in a layout and set OnClick.
TqlButton* pill(QWidget* parent, const QString& caption) {
    auto* b = new TqlButton(parent);
    b->setParent(parent);
    b->SetShape(TqlButton::btnFullPill);
    b->SetCaption(caption);
    b->setFixedHeight(26);
    b->setMinimumWidth(96);
    b->SetColorHoverBrush(clWhite);
    b->SetColorHoverPen(clBlack);
    b->SetColorDownBrush(0x6CD0FF);
    b->SetColorDownPen(clBlack);
    b->CentreCaption();
    return b;
}

}  // namespace

// The position of a name is the mode number kept in WarpSettings->Mode, and SetWarpTabs tests
// those numbers in ranges: "Disorder" is 12, "Explode" is 16. Moving or inserting a name changes
// what stored settings mean and which parameters a mode shows. The list is built on the first call
// and lives on, so the returned reference stays valid.
const QStringList& TFormActionWarp::ModeNames() {
    static const QStringList names = {
        "Smear",         "Move",          "Blob (pop) ", "Blub (pinch)",     "Ripples",
        "Long ripple",   "Balloon",       "Double balloon", "Splash",        "Inside twirl",
        "Outside twirl", "Full twirl",    "Disorder",    "Motion",           "Waves horizontal",
        "Waves vertical", "Explode",      "Implode",     "Quadrangle",       "Mesh warp"};
    return names;
}

// The order matters: widgets first, then the stored values, then the handlers, and only at the end
// m_loaded. Filling a widget therefore cannot write a half-loaded state back into the settings.
TFormActionWarp::TFormActionWarp(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormActionBasic(owner, host, keeper) {
    Keeper->ActionType = 8;
    // PrepareToClose sends the matching enable signal, so a page that has been built must also be
    // closed through it.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_DISABLE_SPECIAL_SHAPES, nullptr);
    m_loaded = false;
    // qilDialog is looked up when a message is shown, not now. Without a dialog the message is
    // dropped and the command still finishes.
    ShowInfo = [](const QString& title, const QString& text) {
        if (qilDialog) qilDialog->DisplayInfo(title, text);
    };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    dxLayoutControl1 = new TFormLayout(this);
    root->addWidget(dxLayoutControl1);

    groupModes = dxLayoutControl1->NewGroup(QStringLiteral("Warp mode"));
    listBoxModes = new TAdvSmoothListBox(groupModes);
    listBoxModes->SetHeaderVisible(false);
    listBoxModes->SetFooterVisible(false);
    listBoxModes->setMinimumHeight(200);
    // Rows are added in ModeNames() order, so a row index can be stored as the mode without
    // translation.
    for (const QString& n : ModeNames()) listBoxModes->AddItem(n);
    groupModes->ContentLayout()->addWidget(listBoxModes);

    groupOptions = dxLayoutControl1->NewGroup(QStringLiteral("Options"));
    auto* checks = new QWidget(groupOptions);
    auto* checksLayout = new QGridLayout(checks);
    checksLayout->setContentsMargins(0, 0, 0, 0);
    chkAntialias = TFormControls::Check(checks, QStringLiteral("Antialias"), true);
    chkBlue = TFormControls::Check(checks, QStringLiteral("Blue"), true);
    chkGreen = TFormControls::Check(checks, QStringLiteral("Green"), true);
    chkRed = TFormControls::Check(checks, QStringLiteral("Red"), true);
    checksLayout->addWidget(chkAntialias, 0, 0);
    checksLayout->addWidget(chkBlue, 0, 1);
    checksLayout->addWidget(chkGreen, 1, 0);
    checksLayout->addWidget(chkRed, 1, 1);
    groupOptions->ContentLayout()->addWidget(checks);
    // The start values given to the sliders here are replaced further down by the stored settings.
    editCapacity = TFormControls::IntSlider(groupOptions, QStringLiteral("Capacity"), 0, 100, 100);
    groupOptions->ContentLayout()->addWidget(editCapacity);
    auto* selRow = new QWidget(groupOptions);
    auto* selLayout = new QGridLayout(selRow);
    selLayout->setContentsMargins(0, 0, 0, 0);
    labSelection = new QLabel(QStringLiteral("Sel. bound"), selRow);
    comboSelection = TFormControls::Combo(
        selRow, {QStringLiteral("Destination"), QStringLiteral("Source"), QStringLiteral("Both")});
    selLayout->addWidget(labSelection, 0, 0);
    selLayout->addWidget(comboSelection, 0, 1);
    groupOptions->ContentLayout()->addWidget(selRow);

    // Strength.
    groupStrength = dxLayoutControl1->NewGroup(QStringLiteral("Warping params"));
    auto* strengthRow = new QWidget(groupStrength);
    auto* strengthLayout = new QGridLayout(strengthRow);
    strengthLayout->setContentsMargins(0, 0, 0, 0);
    strengthLayout->addWidget(new QLabel(QStringLiteral("Mode"), strengthRow), 0, 0);
    comboStrength = TFormControls::Combo(strengthRow, {QStringLiteral("Strong"), QStringLiteral("Medium"),
                                                       QStringLiteral("Week"), QStringLiteral("Custom")});
    strengthLayout->addWidget(comboStrength, 0, 1);
    groupStrength->ContentLayout()->addWidget(strengthRow);
    editStrength = TFormControls::IntSlider(groupStrength, QStringLiteral("Strength"), 10, 500, 50);
    groupStrength->ContentLayout()->addWidget(editStrength);
    // The function choice and its factor share one panel, so SetWarpTabs can hide both for modes
    // that need only the strength.
    panSmearFunction = new QWidget(groupStrength);
    auto* smearLayout = new QVBoxLayout(panSmearFunction);
    smearLayout->setContentsMargins(0, 0, 0, 0);
    rbgSmearFunction = new TcxRadioGroup(QString(), {QStringLiteral("Bi-linear"), QStringLiteral("Bi-quadratic")},
                                         panSmearFunction, 2);
    editBqFactor = TFormControls::RealSlider(panSmearFunction, QStringLiteral("Bi-q factor"), 0.1, 1.0, 0.01, 0.1, 2, 0.5);
    smearLayout->addWidget(rbgSmearFunction);
    smearLayout->addWidget(editBqFactor);
    groupStrength->ContentLayout()->addWidget(panSmearFunction);

    // Quadrangle.
    groupQuad = dxLayoutControl1->NewGroup(QStringLiteral("Warping params"));
    auto* buttons = new QWidget(groupQuad);
    auto* buttonsLayout = new QVBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    btnFullHouse = pill(buttons, QStringLiteral("Full House"));
    btnQuad2Rect = pill(buttons, QStringLiteral("Quad -> Rect"));
    btnRect2Quad = pill(buttons, QStringLiteral("Rect ->Quad"));
    for (TqlButton* b : {btnFullHouse, btnQuad2Rect, btnRect2Quad}) buttonsLayout->addWidget(b);
    groupQuad->ContentLayout()->addWidget(buttons);
    chkQuadColor = TFormControls::Check(groupQuad, QStringLiteral("Use backfill color"), false);
    groupQuad->ContentLayout()->addWidget(chkQuadColor);
    comboQuadColor = new ColorPickerDropDown(groupQuad);
    comboQuadColor->SetFooterCaption(QStringLiteral("Color dialog..."));
    groupQuad->ContentLayout()->addWidget(comboQuadColor);
    rgpQuadTransform = new TcxRadioGroup(QStringLiteral(" Transformation "),
                                         {QStringLiteral("Perspective"), QStringLiteral("Bilinear")}, groupQuad);
    groupQuad->ContentLayout()->addWidget(rgpQuadTransform);

    // Mesh.
    groupMesh = dxLayoutControl1->NewGroup(QStringLiteral("Warping params"));
    // The slider limits are the same as the clamp applied to the stored counts below and again in
    // editMeshTilesValueChange.
    editMeshTilesX = TFormControls::IntSlider(groupMesh, QStringLiteral("Tiles X"), 1, TAssistorMesh::MaxTiles, 3);
    editMeshTilesY = TFormControls::IntSlider(groupMesh, QStringLiteral("Tiles Y"), 1, TAssistorMesh::MaxTiles, 3);
    groupMesh->ContentLayout()->addWidget(editMeshTilesX);
    groupMesh->ContentLayout()->addWidget(editMeshTilesY);
    rbgMeshCon = new TcxRadioGroup(QStringLiteral("Method"), {QStringLiteral("Rect->Quad"), QStringLiteral("Quad->Rect"),
                                                              QStringLiteral("Wolberg-Smythe")},
                                   groupMesh);
    groupMesh->ContentLayout()->addWidget(rbgMeshCon);
    btnMeshConApply = pill(groupMesh, QStringLiteral("Apply"));
    groupMesh->ContentLayout()->addWidget(btnMeshConApply);

    // Just the two groups common to the modes are attached here. The three parameter groups carry
    // the same caption, and SetWarpTabs attaches at most one of them.
    dxLayoutControl1->Attach(groupModes);
    dxLayoutControl1->Attach(groupOptions);
    TQilHelper::Styler(this);

    // The colour drop-down.
    if (Keeper->GeneralOptions) TCommonFunctions::SetColorPickerStyle(comboQuadColor, Keeper->GeneralOptions->ColorPickerStyle);
    comboQuadColor->SetSelectedColor(clBlack);

    // From the settings.
    structWarpSettings* w = Keeper->WarpSettings;
    const bool ipp = TQilHelper::IppInstalled;
    if (!ipp) {
        // Without the image operations the quadrangle cannot be chosen; a kept quadrangle
        // mode falls back to the first, and the mesh holds to the method that needs none.
        listBoxModes->SetItemEnabled(ModeQuadrangle, false);
        if (w->Mode == ModeQuadrangle) w->Mode = 0;
        // Methods 0 and 1 go through ippApplyQuadTransform, while 2 uses kreApplyWarpMesh. The
        // fallback is written into the settings themselves, so an earlier choice of method is
        // replaced.
        w->MeshConMode = 2;
    }
    // Tile counts are corrected in the settings, so a stored 0 becomes 1 there too. The clamps on
    // the combo and radio indexes below only decide which item is shown.
    w->MeshTilesX = std::clamp(w->MeshTilesX, 1, TAssistorMesh::MaxTiles);
    w->MeshTilesY = std::clamp(w->MeshTilesY, 1, TAssistorMesh::MaxTiles);
    listBoxModes->SetItemIndex(w->Mode);
    chkAntialias->SetFChecked(w->Antialias);
    comboStrength->setCurrentIndex(std::clamp(w->StrengthMode, 0, 3));
    editStrength->setIntValue(w->Strength);
    editBqFactor->setFloatValue(w->BqFactor);
    rbgSmearFunction->SetItemIndex(std::clamp(w->SmearFunction, 0, 1));
    editBqFactor->setVisible(w->SmearFunction == 1);
    chkRed->SetFChecked(w->Red);
    chkGreen->SetFChecked(w->Green);
    chkBlue->SetFChecked(w->Blue);
    editCapacity->setIntValue(w->Capacity);
    rgpQuadTransform->SetItemIndex(std::clamp(w->QuadTransform, 0, 1));
    editMeshTilesX->setIntValue(w->MeshTilesX);
    editMeshTilesY->setIntValue(w->MeshTilesY);
    rbgMeshCon->SetItemIndex(std::clamp(w->MeshConMode, 0, 2));
    comboSelection->setCurrentIndex(std::clamp(w->Selection, 0, 2));

    // Handlers.
    connect(listBoxModes, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxModesItemSelected(i); });
    // The short handlers test m_loaded here; those that call a settings method leave the test to
    // that method. A new handler that writes settings needs the same gate, because widgets are
    // also changed from code.
    chkAntialias->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->WarpSettings->Antialias = chkAntialias->Checked(); };
    chkBlue->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->WarpSettings->Blue = chkBlue->Checked(); };
    chkGreen->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->WarpSettings->Green = chkGreen->Checked(); };
    chkRed->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->WarpSettings->Red = chkRed->Checked(); };
    editCapacity->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->WarpSettings->Capacity = editCapacity->IntValue(); };
    editStrength->OnValueChange = [this](QObject*) { if (m_loaded) Keeper->WarpSettings->Strength = editStrength->IntValue(); };
    editBqFactor->OnValueChange = [this](QObject*) {
        if (m_loaded) Keeper->WarpSettings->BqFactor = float(editBqFactor->FloatValue());
    };
    connect(comboSelection, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Qt reports -1 when a combo box has no current item, and that must not end up as a
        // selection mode.
        if (m_loaded && i >= 0) Keeper->WarpSettings->Selection = i;
    });
    rgpQuadTransform->OnPropertiesChange = [this](QObject*) {
        if (m_loaded) Keeper->WarpSettings->QuadTransform = rgpQuadTransform->ItemIndex();
    };
    connect(comboStrength, &QComboBox::currentIndexChanged, this, [this](int) { comboStrengthPropertiesChange(); });
    rbgSmearFunction->OnPropertiesChange = [this](QObject*) { rbgSmearFunctionPropertiesChange(); };
    editMeshTilesX->OnValueChange = [this](QObject*) { editMeshTilesValueChange(true); };
    editMeshTilesY->OnValueChange = [this](QObject*) { editMeshTilesValueChange(false); };
    rbgMeshCon->OnPropertiesChange = [this](QObject*) { rbgMeshConPropertiesChange(); };
    comboQuadColor->OnDropDownFooterButtonClick = [this](ColorPickerDropDown*) { comboQuadColorDropDownFooterButtonClick(); };
    btnFullHouse->OnClick = [this](QObject*) { btnQRClick(0); };
    btnQuad2Rect->OnClick = [this](QObject*) { btnQRClick(1); };
    btnRect2Quad->OnClick = [this](QObject*) { btnQRClick(2); };
    btnMeshConApply->OnClick = [this](QObject*) { btnMeshConApplyClick(); };

    // SetWarpTabs does not look at m_loaded, so it runs here and sends its signal while the page
    // is still in its constructor.
    SetWarpTabs();
    m_loaded = true;
    // This has to follow m_loaded = true, or it would return at once. It brings the strength in
    // line with the stored mode: with StrengthMode 1 and a stored Strength of 37, slider and
    // setting both become 100.
    comboStrengthPropertiesChange();
}

TFormActionWarp::~TFormActionWarp() {
    m_loaded = false;
    AssistantKind.clear();
}

QString TFormActionWarp::ActionName() { return QStringLiteral("Image warping"); }

// Nothing here needs refreshing for a layer: the values come from the settings, and the commands
// ask for the current layer when clicked.
void TFormActionWarp::UpdateData(TImageContainer*) {}

// Closes the gate first, so later widget changes leave the settings alone, then gives back the
// special shapes that the constructor turned off.
void TFormActionWarp::PrepareToClose() {
    m_loaded = false;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_ENABLE_SPECIAL_SHAPES, nullptr);
}

// Shows the parameters that belong to the stored mode and has the sub action made anew. It reads
// the mode from the settings, so callers must store it first.
void TFormActionWarp::SetWarpTabs() {
    const int mode = Keeper->WarpSettings->Mode;
    // A number outside the 20 names leaves the layout as it is and sends no signal.
    if (mode >= 20 || mode < 0) return;
    labSelection->setVisible(true);
    comboSelection->setVisible(true);
    // Stays null for the twirls (9 to 11) and the waves (14 and 15). The loop below then detaches
    // all three groups and none is attached.
    CollapsibleGroup* params = nullptr;
    if (mode == 0 || mode == 1) {
        params = groupStrength;
        panSmearFunction->setVisible(true);
    } else if ((mode >= 2 && mode <= 8) || mode == 12 || mode == 13 || mode == 16 || mode == 17) {
        params = groupStrength;
        panSmearFunction->setVisible(false);
    } else if (mode == ModeQuadrangle) {
        // Set before the signal at the end, so the new kind is already in place when a listener
        // answers. The selection bound is hidden in this mode and in the mesh mode.
        AssistantKind = "QUAD";
        labSelection->setVisible(false);
        comboSelection->setVisible(false);
        params = groupQuad;
    } else if (mode == ModeMesh) {
        AssistantKind = "MESH";
        labSelection->setVisible(false);
        comboSelection->setVisible(false);
        params = groupMesh;
    }
    // The other groups leave before the wanted one is attached, so two parameter groups are never
    // shown together.
    for (CollapsibleGroup* g : {groupStrength, groupQuad, groupMesh})
        if (g != params) dxLayoutControl1->Detach(g);
    if (params) dxLayoutControl1->Attach(params);
    // Goes out even when the same mode is picked again. The shape that warpShape later looks for
    // is read from the action's sub action.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_CREATE_SUB_ACTION, nullptr);
}

// The quadrangle is tested again although its row is disabled, so the mode cannot be stored
// without the image operations however the call came about.
void TFormActionWarp::listBoxModesItemSelected(int index) {
    if (!m_loaded || index < 0 || index >= ModeNames().size()) return;
    if (index == ModeQuadrangle && !TQilHelper::IppInstalled) return;
    Keeper->WarpSettings->Mode = index;
    SetWarpTabs();
}

void TFormActionWarp::storeStrength() { Keeper->WarpSettings->Strength = editStrength->IntValue(); }

// Applies a strength preset or frees the slider. Strong, Medium and Week give 200, 100 and 50 with
// the slider locked; Custom unlocks it and keeps its present value.
void TFormActionWarp::comboStrengthPropertiesChange() {
    if (!m_loaded) return;
    const int index = comboStrength->currentIndex();
    Keeper->WarpSettings->StrengthMode = index;
    // With the gate closed, a change handler set off by setIntValue writes nothing. That is why
    // storeStrength is called by hand below, before the gate opens again.
    m_loaded = false;
    static const int presets[3] = {200, 100, 50};
    if (index >= 0 && index <= 2) {
        editStrength->setEnabled(false);
        if (editStrength->CheckLabel()) editStrength->CheckLabel()->SetFontColor(0x808080);
        editStrength->setIntValue(presets[index]);
    } else {
        editStrength->setEnabled(true);
        if (editStrength->CheckLabel()) editStrength->CheckLabel()->SetFontColor(clBlack);
    }
    storeStrength();
    m_loaded = true;
}

// The factor belongs to the bi-quadratic function alone, so its slider is shown just for index 1.
void TFormActionWarp::rbgSmearFunctionPropertiesChange() {
    if (!m_loaded) return;
    const int index = rbgSmearFunction->ItemIndex();
    Keeper->WarpSettings->SmearFunction = index;
    editBqFactor->setVisible(index == 1);
}

// Stores one of the two counts, X when across is true and Y otherwise, then asks for the assistor
// to be created again.
void TFormActionWarp::editMeshTilesValueChange(bool across) {
    if (!m_loaded) return;
    if (across) Keeper->WarpSettings->MeshTilesX = std::clamp(editMeshTilesX->IntValue(), 1, TAssistorMesh::MaxTiles);
    else Keeper->WarpSettings->MeshTilesY = std::clamp(editMeshTilesY->IntValue(), 1, TAssistorMesh::MaxTiles);
    // The mesh is built again with the new count.
    static char kind[8];
    // The buffer is static, so the pointer sent stays valid after this call, though the next call
    // overwrites its text. Seven characters at most are copied into the eight bytes, which leaves
    // room for the closing zero: "MESH" fills four bytes and four zeros follow.
    const QByteArray text = AssistantKind.left(7);
    std::fill(std::begin(kind), std::end(kind), '\0');
    std::copy(text.begin(), text.end(), kind);
    sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_CREATE, kind);
}

void TFormActionWarp::rbgMeshConPropertiesChange() {
    if (!m_loaded) return;
    // The choice is put back to the third method before it is read, so the line below stores 2 and
    // not the item that was clicked.
    if (!TQilHelper::IppInstalled) rbgMeshCon->SetItemIndex(2);
    Keeper->WarpSettings->MeshConMode = rbgMeshCon->ItemIndex();
}

void TFormActionWarp::comboQuadColorDropDownFooterButtonClick() {
    // The list is closed before the colour dialog is asked for. The picker goes out as a QObject
    // pointer, the type the listener must read it as.
    comboQuadColor->CloseDropDown();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PICK_COLOR, static_cast<QObject*>(comboQuadColor));
}

// Runs one of three commands on the current layer: 0 fills the quadrangle and the four strips
// around it, 1 maps the quadrangle to the rectangle, 2 the rectangle to the quadrangle. It returns
// without touching a pixel when there is no layer, bitmap, matching shape or undo step.
void TFormActionWarp::btnQRClick(int which) {
    TImageContainer* c = currentContainer();
    if (!c || !c->Bitmap) return;
    // Only over the figure the page's warp action shows for this layer.
    TActionVectQuadRect* shape = warpShape<TActionVectQuadRect>(c);
    if (!shape || !shape->Figure) return;
    const TPoint* Q = shape->Figure->QuadPoints;
    const TPoint* R = shape->Figure->RectPoints;
    TkreQuadParams q{};
    q.Transformation = rgpQuadTransform->ItemIndex() == 1 ? 1 : 0;
    // Command 0 starts as a rectangle to quadrangle transform as well, so only 1 turns the
    // direction round.
    q.RectToQuad = which != 1;
    TUndoStep step;
    // The step is opened before the backfill and the transforms, so both fall inside it.
    if (!step.Begin(c)) return;
    if (chkQuadColor->Checked()) c->Bitmap->Fill(comboQuadColor->SelectedColor());
    // Corners are pixels. The first figure's rectangle runs along the layer's far edges, so a
    // point there, of the rectangle or of the quadrangle, is taken back to the last pixel.
    auto point = [&](const TPoint& p) {
        // Only a point exactly on the far edge is moved. In a layer 100 pixels wide, X = 100
        // becomes 99, while 57 or 130 stays as it is.
        TkrePoint k = kp(p);
        if (k.X == c->Width) k.X = c->Width - 1;
        if (k.Y == c->Height) k.Y = c->Height - 1;
        return k;
    };
    q.Corners[0] = point(Q[0]);
    q.Corners[1] = point(Q[1]);
    // The figure's points run round the quadrangle (top left, top right, bottom right, bottom
    // left), but the engine takes them row by row. The last two therefore change places.
    q.Corners[2] = point(Q[3]);
    q.Corners[3] = point(Q[2]);
    // The rectangle holds both of its corner points: the pixel at each of its corners lands on
    // the quadrangle's corner, and a quadrangle lying on its rectangle maps onto itself.
    const TkrePoint r0 = point(R[0]), r2 = point(R[2]);
    // The min and max put the corners in order even if the rectangle was pulled inside out, and
    // the + 1 makes the right and bottom exclusive. In a layer of 100 by 80, a rectangle from (0,
    // 0) to (100, 80) is first taken back to (99, 79) and then passed as 0, 0, 100, 80.
    const TRect b = TQilHelper::GetProperBound(c, std::min(r0.X, r2.X), std::min(r0.Y, r2.Y),
                                               std::max(r0.X, r2.X) + 1, std::max(r0.Y, r2.Y) + 1);
    q.Bound = TkreRect{b.Left, b.Top, b.Right, b.Bottom};
    TkreRenderParams* render = Keeper->RenderParams;
    // Up to five transforms share the step opened above, so the engine's own commit and undo
    // recording are off while they run. They are set to true afterwards, not to their earlier
    // values.
    if (render) render->CommitAfterApply = render->RecordUndo = false;
    // -1 means no failure, 0 the main quadrangle, and 1 to 4 the strip that failed.
    int failure = -1;
    try {
        if (!ippApplyQuadTransform(&q)) throw 0;
        if (which == 0) {
            // The strips reach the bound's corner pixels.
            const int right = b.Right - 1, bottom = b.Bottom - 1;
            // Only the corners change from here on; bound, direction and transformation stay, so
            // each strip receives the content of the whole rectangle. The rows follow the engine's
            // corner order. With a bound of 0, 0, 100, 80 and upper quadrangle corners at (20, 15)
            // and (80, 15), the top strip is (0, 0), (99, 0), (20, 15), (80, 15).
            const TkrePoint L_T{b.Left, b.Top}, R_T{right, b.Top}, L_B{b.Left, bottom}, R_B{right, bottom};
            const TkrePoint tl = point(Q[0]), tr = point(Q[1]), br = point(Q[2]), bl = point(Q[3]);
            const TkrePoint strips[4][4] = {
                {L_T, R_T, tl, tr},   // top
                {tr, R_T, br, R_B},   // right
                {bl, br, L_B, R_B},   // bottom
                {L_T, tl, L_B, bl},   // left
            };
            for (int s = 0; s < 4; ++s) {
                std::copy(std::begin(strips[s]), std::end(strips[s]), q.Corners);
                // The first failure ends the loop, and what earlier transforms have drawn remains.
                if (!ippApplyQuadTransform(&q)) throw s + 1;
            }
        }
    } catch (int code) {
        failure = code;
    }
    // Placed after the catch, so a failed transform gets its flags back too.
    if (render) render->CommitAfterApply = render->RecordUndo = true;
    // A command that changed nothing leaves no step behind.
    step.Commit();
    if (c->View) c->View->Update();
    // The message comes last, when the flags are back, the step is committed and the view has been
    // updated.
    if (failure >= 0 && ShowInfo) {
        ShowInfo(QStringLiteral("Error"),
                 which == 0 ? QStringLiteral("One of the <b>full house</b> quadrangles is not convex, or degradation to "
                                             "line/point occured.<br><br>None or partial warping performed.")
                            : QStringLiteral("Quadrangle is not convex, or degradation to line/point occured.<br><br>"
                                             "Warping failed."));
    }
}

// Warps the layer by the dragged mesh. Method 2 hands both grids to the engine in one call;
// methods 0 and 1 transform the mesh cell by cell as separate quadrangles.
void TFormActionWarp::btnMeshConApplyClick() {
    if (!m_loaded) return;
    TImageContainer* c = currentContainer();
    if (!c) return;
    TActionVectMesh* shape = warpShape<TActionVectMesh>(c);
    if (!shape || !shape->Mesh) return;
    const TAssistorMesh* mesh = shape->Mesh;
    structWarpSettings* w = Keeper->WarpSettings;
    const int across = mesh->PointColumns;
    const int down = mesh->PointRows;
    // Fewer than two points in a direction enclose no cell. The counts here are points, not tiles:
    // 4 by 4 points make 9 cells.
    if (across < 2 || down < 2) return;
    w->MeshRows = down;
    w->MeshColumns = across;
    std::vector<TkrePoint> source(std::size_t(across) * std::size_t(down), TkrePoint{0, 0});
    std::vector<TkrePoint> target(source.size(), TkrePoint{0, 0});
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
            // The mesh keeps its points by column and then row, while the engine's arrays run row
            // after row. With 4 points across, column 2 of row 1 lands at index 1 * 4 + 2 = 6.
            source[std::size_t(y) * std::size_t(across) + std::size_t(x)] =
                kp(mesh->SourcePoints[std::size_t(x)][std::size_t(y)]);
            target[std::size_t(y) * std::size_t(across) + std::size_t(x)] =
                kp(mesh->TargetPoints[std::size_t(x)][std::size_t(y)]);
        }
    // The settings only borrow these pointers. The vectors must not be resized while they are set,
    // and they are gone when this method returns.
    w->MeshSource = source.data();
    w->MeshTarget = target.data();
    // Selects this layer's surface before either route calls the engine.
    kreSelectSurfaceById(c->SurfaceId);
    const int method = w->MeshConMode;
    TUndoStep step;
    if (method == 2) {
        // The engine's recording flags are left alone on this route, and the step is opened with
        // BeginRecorded after the apply. The other route needs Begin before its first cell.
        kreApplyWarpMesh(w);
        step.BeginRecorded(c);
    } else if (method == 0 || method == 1) {
        step.Begin(c);
        TkreQuadParams q{};
        // Cells use the bilinear transformation whatever the quadrangle page has chosen. It runs
        // evenly along each edge, so two cells sharing an edge place its pixels alike; a
        // perspective transformation would not in general.
        q.Transformation = 1;
        q.RectToQuad = method == 0;
        TkreRenderParams* render = Keeper->RenderParams;
        if (render) render->CommitAfterApply = render->RecordUndo = false;
        // Grid points are pixels. The border points never move; the overlay draws the outer
        // corners on the layer's far edge, so they are taken back to its last pixel.
        auto point = [&](const std::vector<std::vector<TPoint>>& grid, int x, int y) {
            TkrePoint p = kp(grid[std::size_t(x)][std::size_t(y)]);
            if (x == 0 || y == 0 || x == across - 1 || y == down - 1) {
                // In a layer 100 wide, a border point at X = 100 becomes 99, while inner points
                // pass unchanged. The inner max keeps the upper limit from falling below 0 on an
                // empty layer, because std::clamp is undefined when its limits are reversed.
                p.X = std::clamp(p.X, 0, std::max(0, c->Width - 1));
                p.Y = std::clamp(p.Y, 0, std::max(0, c->Height - 1));
            }
            return p;
        };
        for (int x = 0; x + 1 < across; ++x)
            for (int y = 0; y + 1 < down; ++y) {
                // A cell holds both of its corner points, so its last pixel inside lands on the
                // target's corner point and an untouched cell maps onto itself. Neighbours share
                // their edge pixels and agree on them.
                const TkrePoint a = point(mesh->SourcePoints, x, y), b = point(mesh->SourcePoints, x + 1, y + 1);
                // With a at (0, 0) and b at (33, 26) the bound is 0, 0, 34, 27, and the next cell
                // across starts at 33 again, so column 33 belongs to both. The points are passed
                // in grid order, without the sorting that btnQRClick does.
                const TRect bound = TQilHelper::GetProperBound(c, a.X, a.Y, b.X + 1, b.Y + 1);
                q.Bound = TkreRect{bound.Left, bound.Top, bound.Right, bound.Bottom};
                // Row by row, the same corner order as in btnQRClick.
                q.Corners[0] = point(mesh->TargetPoints, x, y);
                q.Corners[1] = point(mesh->TargetPoints, x + 1, y);
                q.Corners[2] = point(mesh->TargetPoints, x, y + 1);
                q.Corners[3] = point(mesh->TargetPoints, x + 1, y + 1);
                ippApplyQuadTransform(&q);   // a failing cell is skipped
            }
        if (render) render->CommitAfterApply = render->RecordUndo = true;
    }
    // The step is still closed if the method was none of the three, and then nothing was applied
    // either.
    if (step.IsOpen()) step.Commit();
    if (c->View) c->View->Update();
    // The grids are valid only during the apply.
    w->MeshSource = nullptr;
    w->MeshTarget = nullptr;
}
