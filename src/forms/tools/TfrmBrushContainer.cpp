/*
 * Builds one settings panel per brush type and moves values between those panels and the engine
 * record of the selected slot. SetBrush picks the slot and GetBrushParameters fills the controls
 * from its record; a change by the user runs back through the handlers into SetBrushParameters,
 * which rewrites the record. Loaded is the shared gate: while it is false the change handlers
 * return at once, so filling the controls cannot write to the engine. Stamp and pump images take
 * their own path, from file through loadStampImage or loadPump into the engine, with a copy or
 * reference shown in a view.
 */
#include "TfrmBrushContainer.h"
#include "TPanelControls.h"

#include "controls/TMultiSlider.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmDialogData.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "document/structCommonBlock.h"
#include "engine/KREngine.h"
#include "gui/ShellFolderCombo.h"
#include "gui/TcxGroupBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMultiBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnView.h"
#include "imaging/widgets/TIEThumbnailView.h"
#include "vcl/TPngChunks.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {



// Selects the first entry before the caller connects any signal, so the initial selection reaches
// no handler. A null layout is allowed and leaves the placing of the box to the caller.
QComboBox* combo(QWidget* parent, QLayout* layout, const char* name, const QStringList& items) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    c->setCurrentIndex(0);
    if (layout) layout->addWidget(c);
    return c;
}

// The box gets a QVBoxLayout here, and buildPanels relies on that when it casts the panel's layout
// with static_cast. Another layout class would make those casts invalid.
TcxGroupBox* panel(QWidget* parent, const char* name, const QString& caption) {
    auto* box = new TcxGroupBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(6, 16, 6, 6);
    l->setSpacing(3);
    return box;
}

// Brings a stored value into 0 to count - 1 before it is used as an array or combo index: with
// count 3, a value of 7 gives 2 and -1 gives 0. The count must be at least 1, since std::clamp
// needs its lower bound not to exceed the upper one.
int clampIndex(int v, int count) { return std::clamp(v, 0, count - 1); }

// Gives the address of the image's last row, which is what this code hands to kreSetStamp and
// kreAddPumpImage as the pixel pointer. An image of height 0 would ask for row -1, so
// loadStampImage and loadPump turn away empty images before they get here.
std::uint8_t* bottomRow(TIEBitmap* b) { return b->ScanLine(b->Height() - 1); }

}  // namespace

// The order matters. Loaded has to be false before buildPanels runs, because some buttons are
// checked there after their signals are connected, and the pointer tables can be filled only once
// buildPanels has created the controls.
TfrmBrushContainer::TfrmBrushContainer(QWidget* owner, TDataKeeper* keeper) : QWidget(owner) {
    setObjectName(QStringLiteral("frmBrushContainer"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
    // -1 means that no slot is chosen. GetBrushParameters and SetBrushParameters return without
    // touching the engine until SetBrush gives an index of 0 or more.
    SlotIndex = -1;
    Loaded = false;
    StampBitmap = nullptr;
    DataKeeper = keeper;
    // Kept as a replaceable callable, so that btnPumpCreateClick depends on the returned number
    // and not on a real dialog. A result of 1 counts as accepted there.
    RunPumpDialog = [this]() {
        TfrmDialogData dialog(QApplication::activeWindow(), DataKeeper);
        dialog.Mode = 1009;
        return dialog.exec();
    };
    // The message box needs a parent even when the application has no active window; the container
    // itself serves then.
    ShowInfo = [this](const QString& title, const QString& text) {
        QMessageBox::information(QApplication::activeWindow() ? QApplication::activeWindow() : this, title, text);
    };
    buildPanels();
    // This order is the list order of the brush types, with Parallel before Mesh. The table
    // keeperIndex in GetBrushParameters is indexed by engine type and has Mesh before Parallel, so
    // an index of one table must not be used on the other.
    TcxGroupBox* const order[10] = {panNeon, panSolid, panSpray, panStar, panHair,
                                    panParallel, panMesh, panStamp, panCML, panPump};
    std::copy(order, order + 10, TypePanels);
    // The position in this array is the number stored in FallofIndex: GetBrushParameters checks
    // the button at that index and SetBrushParameters stores the index of the checked one.
    NeonFalloffButtons[0] = rbtNeonLinear;
    NeonFalloffButtons[1] = rbtNeonQuadratic;
    NeonFalloffButtons[2] = rbtNeonTrigonometric;
    ievStampBrush->Blank();
    ievStampBrush->viewport()->setCursor(Qt::ArrowCursor);
    // A name's position is the rule value kept in the matrix records, so reordering the names
    // would change what existing records show. The value 3, for example, is shown as NAND.
    const char* logic[5] = {"OR", "AND", "XOR", "NAND", "TRUE"};
    for (int i = 0; i < 5; ++i) LogicNames[i] = QLatin1String(logic[i]);
    // Indexed by the GrowFunc and DecayFunc values 0 to 3. The labels show these short names and
    // keep the number in their tag.
    const char* funcs[4] = {"L", "Q", "Nb", "Ni"};
    for (int i = 0; i < 4; ++i) FuncNames[i] = QLatin1String(funcs[i]);

    // The rule cells of both matrices.
    for (int m = 0; m < 2; ++m) {
        QWidget* host = m == 0 ? panCmlCreation : panCmlDestruction;
        QLabel** cells = m == 0 ? CreationCells : DestructionCells;
        for (int i = 0; i < 9; ++i) {
            auto* cell = new QLabel(host);
            cell->setObjectName(QStringLiteral("%1Cell%2").arg(m == 0 ? "creation" : "destruction").arg(i));
            // Lays the nine cells out row by row in steps of 41 by 33 pixels. Cell 5 is in column
            // 2 of row 1, so it sits at x = 6 + 82 = 88 and y = 16 + 33 = 49.
            cell->setGeometry(6 + 41 * (i % 3), 16 + 33 * (i / 3), 38, 30);
            cell->setAlignment(Qt::AlignCenter);
            cell->setFrameShape(QFrame::Box);
            const bool centre = i == 4;
            cell->setStyleSheet(centre ? QStringLiteral("background:#d4d0c8;color:black;")
                                       : QStringLiteral("QLabel{background:#a6caf0;color:black;}"
                                                        "QLabel:hover{background:white;}"));
            // The tag holds the rule value that SetBrushParameters later writes to the record; the
            // text is just its display. Creation cells start at 0 (OR) and destruction cells at 1
            // (AND).
            SetTagOf(cell, m == 0 ? 0 : 1);
            cell->setText(centre ? (m == 0 ? QStringLiteral("O") : QStringLiteral("X")) : LogicNames[m == 0 ? 0 : 1]);
            // The centre cell stands for the cell the rule is applied to and shows a fixed letter,
            // so it gets no filter and does not react to clicks.
            if (!centre) cell->installEventFilter(this);
            cells[i] = cell;
        }
    }

    // The gate is opened for a moment because the handlers that list the stamp and pump files
    // return while Loaded is false. It is closed again below and stays closed until a slot has
    // been loaded, so control changes before that write nothing.
    Loaded = true;
    if (keeper && keeper->CommonBlock) {
        comboShellStamp->SetPath(QDir::cleanPath(keeper->CommonBlock->StampBrushDir));
        comboShellPump->SetPath(QDir::cleanPath(keeper->CommonBlock->PumpsDir));
    }
    mViewPump->SetShowText(false);
    Loaded = false;
    TQilHelper::Styler(this);
}

TfrmBrushContainer::~TfrmBrushContainer() {
    Loaded = false;
    // The stamp belongs to the brush slot; the view only lets go of it.
    if (ievStampBrush) ievStampBrush->SetExternalBitmap(nullptr);
}

// The number lives in a dynamic property of the label. A null label and a label without the
// property both read as 0, which is also a valid rule value, so 0 does not tell whether a tag was
// set.
int TfrmBrushContainer::TagOf(const QLabel* label) { return label ? label->property("Tag").toInt() : 0; }
void TfrmBrushContainer::SetTagOf(QLabel* label, int value) {
    if (label) label->setProperty("Tag", value);
}

// Creates the controls and wires their change signals to the handlers. Many of these signals also
// fire when code sets a value, and the handlers rely on Loaded to tell such changes from the
// user's.
void TfrmBrushContainer::buildPanels() {
    auto change = [this](QObject* s) { editValueChange(s); };
    auto* root = new QVBoxLayout(this);

    // Neon.
    panNeon = panel(this, "panNeon", QStringLiteral("Neon brush parameters"));
    {
        auto* l = panNeon->layout();
        auto* row = new QHBoxLayout();
        rbtNeonLinear = new QRadioButton(QStringLiteral("Linear"), panNeon);
        rbtNeonQuadratic = new QRadioButton(QStringLiteral("Quadratic"), panNeon);
        rbtNeonTrigonometric = new QRadioButton(QStringLiteral("Trigono."), panNeon);
        rbtNeonLinear->setObjectName(QStringLiteral("rbtNeonLinear"));
        rbtNeonQuadratic->setObjectName(QStringLiteral("rbtNeonQuadratic"));
        rbtNeonTrigonometric->setObjectName(QStringLiteral("rbtNeonTrigonometric"));
        // Checked before the connections below are made, so this initial choice calls no handler.
        rbtNeonLinear->setChecked(true);
        for (QRadioButton* b : {rbtNeonLinear, rbtNeonQuadratic, rbtNeonTrigonometric}) {
            row->addWidget(b);
            // Switching from one radio button to another emits toggled twice, once for the button
            // going off and once for the one going on. Reacting to the second alone gives one
            // write of the record for each switch.
            connect(b, &QRadioButton::toggled, this, [this, b](bool on) {
                if (on) editValueChange(b);
            });
        }
        static_cast<QVBoxLayout*>(l)->addLayout(row);
        editNeonLinear = TPanelControls::Spin(panNeon, l, "editNeonLinear", QString(), 1, 100, 100);
        editNeonTrigonometric = TPanelControls::Spin(panNeon, l, "editNeonTrigonometric", QString(), 1, 100, 50);
        editNeonLinear->OnValueChange = change;
        editNeonTrigonometric->OnValueChange = change;
        static_cast<QVBoxLayout*>(l)->addStretch(1);
    }
    // Solid.
    panSolid = panel(this, "panSolid", QStringLiteral("Solid brush parameters"));
    {
        auto* l = panSolid->layout();
        auto* shape = new QGroupBox(QStringLiteral(" Shape "), panSolid);
        auto* sl = new QHBoxLayout(shape);
        const char* names[3] = {"Circle ", "Square", "Triangle"};
        // The loop index doubles as the Shape value in the record, so the names must stay in this
        // order. Index 2, the triangle, is the shape for which the angle slider is shown.
        for (int i = 0; i < 3; ++i) {
            rgpSolidShape[i] = new QRadioButton(QLatin1String(names[i]), shape);
            rgpSolidShape[i]->setObjectName(QStringLiteral("rgpSolidShape%1").arg(i));
            sl->addWidget(rgpSolidShape[i]);
            connect(rgpSolidShape[i], &QRadioButton::toggled, this, [this](bool on) {
                if (on) rgpSolidShapePropertiesChange();
            });
        }
        // The signal is already connected, so this runs rgpSolidShapePropertiesChange at once.
        // That handler would use editSolidAngle, which is created further down; it returns early
        // because Loaded is still false.
        rgpSolidShape[0]->setChecked(true);
        l->addWidget(shape);
        chkSolidFilled = new TqlCheckLabel(panSolid);
        chkSolidFilled->setObjectName(QStringLiteral("chkSolidFilled"));
        chkSolidFilled->SetCaption(QStringLiteral("Filled"));
        chkSolidFilled->setMinimumHeight(26);
        chkSolidFilled->OnValueChange = [this](QObject* s) { chkSolidFilledValueChange(s); };
        l->addWidget(chkSolidFilled);
        editSolidThickness = TPanelControls::Spin(panSolid, l, "editSolidThickness", QStringLiteral("Thickness"), 1, 20, 1);
        editSolidAngle = TPanelControls::Spin(panSolid, l, "editSolidAngle", QStringLiteral("Angle"), 0, 180, 0);
        // The check box on the angle's label means a fixed angle. It is the inverse of the
        // record's RandomAngle flag, and both transfer methods negate it.
        editSolidAngle->CheckLabel()->SetCheckBoxVisible(true);
        editSolidBlurRadius = TPanelControls::Spin(panSolid, l, "editSolidBlurRadius", QStringLiteral("Blur tip"), 0, 15, 0);
        for (TqlSpinSlider* s : {editSolidThickness, editSolidAngle, editSolidBlurRadius}) s->OnValueChange = change;
        // The label's check box reports through its own callback, so it needs its own connection
        // besides that of the slider.
        editSolidAngle->CheckLabel()->OnValueChange = change;
        static_cast<QVBoxLayout*>(l)->addStretch(1);
    }
    // Spray, Star, Hair, Mesh.
    panSpray = panel(this, "panSpray", QStringLiteral("Spray brush parameters"));
    editSprayDensity = TPanelControls::Spin(panSpray, panSpray->layout(), "editSprayDensity", QStringLiteral("Density"), 1, 100, 1);
    editSprayGravity = TPanelControls::Spin(panSpray, panSpray->layout(), "editSprayGravity", QStringLiteral("Gravity"), 1, 100, 1);
    editSprayThickness =
        TPanelControls::Spin(panSpray, panSpray->layout(), "editSprayThickness", QStringLiteral("Thickness"), 1, 100, 1);
    editSprayIntVary = TPanelControls::Spin(panSpray, panSpray->layout(), "editSprayIntVary", QStringLiteral("IntVary"), 0, 255, 0);
    panStar = panel(this, "panStar", QStringLiteral("Star brush parameters"));
    editStarDensity = TPanelControls::Spin(panStar, panStar->layout(), "editStarDensity", QStringLiteral("Density"), 1, 100, 1);
    editStarThickness = TPanelControls::Spin(panStar, panStar->layout(), "editStarThickness", QStringLiteral("Thickness"), 1, 100, 1);
    editStarIntVary = TPanelControls::Spin(panStar, panStar->layout(), "editStarIntVary", QStringLiteral("IntVary"), 0, 255, 0);
    panHair = panel(this, "panHair", QStringLiteral("Hair brush parameters"));
    editHairDensity = TPanelControls::Spin(panHair, panHair->layout(), "editHairDensity", QStringLiteral("Density"), 1, 100, 1);
    editHairThickness = TPanelControls::Spin(panHair, panHair->layout(), "editHairThickness", QStringLiteral("Thickness"), 1, 100, 1);
    editHairIntVary = TPanelControls::Spin(panHair, panHair->layout(), "editHairIntVary", QStringLiteral("IntVary"), 0, 255, 0);
    editHairBlurRadius =
        TPanelControls::Spin(panHair, panHair->layout(), "editHairBlurRadius", QStringLiteral("Blur tip"), 0, 15, 0);
    panMesh = panel(this, "panMesh", QStringLiteral("Mesh brush parameters"));
    editMeshDensity = TPanelControls::Spin(panMesh, panMesh->layout(), "editMeshDensity", QStringLiteral("Density"), 1, 100, 1);
    editMeshThickness = TPanelControls::Spin(panMesh, panMesh->layout(), "editMeshThickness", QStringLiteral("Thickness"), 1, 100, 1);
    editMeshIntVary = TPanelControls::Spin(panMesh, panMesh->layout(), "editMeshIntVary", QStringLiteral("IntVary"), 0, 255, 0);
    // One shared handler is enough for these sliders, since it does not look at the sender but
    // rewrites the whole record of the current type.
    for (TqlSpinSlider* s : {editSprayDensity, editSprayGravity, editSprayThickness, editSprayIntVary, editStarDensity,
                             editStarThickness, editStarIntVary, editHairDensity, editHairThickness, editHairIntVary,
                             editHairBlurRadius, editMeshDensity, editMeshThickness, editMeshIntVary})
        s->OnValueChange = change;
    for (TcxGroupBox* p : {panSpray, panStar, panHair, panMesh}) static_cast<QVBoxLayout*>(p->layout())->addStretch(1);

    // Parallel.
    panParallel = panel(this, "panParallel", QStringLiteral("Parallel brush parameters"));
    {
        auto* l = panParallel->layout();
        auto* shape = new QGroupBox(QStringLiteral(" Shape "), panParallel);
        auto* sl = new QHBoxLayout(shape);
        const char* names[3] = {"Simple", "Cross", "Tube"};
        for (int i = 0; i < 3; ++i) {
            rgpParallelShape[i] = new QRadioButton(QLatin1String(names[i]), shape);
            rgpParallelShape[i]->setObjectName(QStringLiteral("rgpParallelShape%1").arg(i));
            sl->addWidget(rgpParallelShape[i]);
            connect(rgpParallelShape[i], &QRadioButton::toggled, this, [this](bool on) {
                if (on) rgpParallelShapePropertiesChange();
            });
        }
        // As with the solid shapes, this fires the connected handler during construction, and the
        // closed Loaded gate makes it return before it reads sliders that do not exist yet.
        rgpParallelShape[0]->setChecked(true);
        l->addWidget(shape);
        editParallelThickness =
            TPanelControls::Spin(panParallel, l, "editParallelThickness", QStringLiteral("Thickness"), 1, 100, 1);
        editParallelIntVary = TPanelControls::Spin(panParallel, l, "editParallelIntVary", QStringLiteral("IntVary"), 0, 100, 0);
        editParallelSpacing = TPanelControls::Spin(panParallel, l, "editParallelSpacing", QStringLiteral("Spacing"), 1, 50, 1);
        editParallelAngle = TPanelControls::Spin(panParallel, l, "editParallelAngle", QStringLiteral("Angle"), 0, 180, 0);
        editParallelBlurRadius =
            TPanelControls::Spin(panParallel, l, "editParallelBlurRadius", QStringLiteral("Blur tip"), 0, 15, 0);
        for (TqlSpinSlider* s : {editParallelThickness, editParallelIntVary, editParallelSpacing, editParallelAngle,
                                 editParallelBlurRadius})
            s->OnValueChange = change;
        static_cast<QVBoxLayout*>(l)->addStretch(1);
    }

    // Stamp.
    panStamp = panel(this, "panStamp", QStringLiteral("Stamp brush"));
    {
        auto* l = static_cast<QVBoxLayout*>(panStamp->layout());
        comboShellStamp = new ShellFolderCombo(panStamp);
        comboShellStamp->setObjectName(QStringLiteral("comboShellStamp"));
        connect(comboShellStamp, &ShellFolderCombo::FolderChanged, this,
                [this](const QString&) { comboShellStampPropertiesEditValueChanged(); });
        l->addWidget(comboShellStamp);
        comboPickerStamp = new QComboBox(panStamp);
        comboPickerStamp->setObjectName(QStringLiteral("comboPickerStamp"));
        comboPickerStamp->setIconSize(QSize(96, 96));
        // The activated signal comes from a choice by the user, not from code. The folder handler
        // can therefore clear, refill and reset this box without loading a stamp.
        connect(comboPickerStamp, qOverload<int>(&QComboBox::activated), this,
                [this](int i) { comboPickerStampSelectImage(i); });
        l->addWidget(comboPickerStamp);
        auto* row = new QHBoxLayout();
        const char* names[4] = {"btnLoadStamp", "btnClearStamp", "btnRotateStamp", "btnResetStamp"};
        const char* captions[4] = {"Load", "Clear", "Accept", "Reset"};
        const char* hints[4] = {"Load brush|", "Clear (unload) brush|", "Accept rotation|",
                                "Undo  rotations/ reload brush|"};
        // Pointers to the member pointers let one loop create the four buttons and still store
        // each in its named member.
        TqlButton** members[4] = {&btnLoadStamp, &btnClearStamp, &btnRotateStamp, &btnResetStamp};
        for (int i = 0; i < 4; ++i) {
            auto* b = new TqlButton(panStamp);
            b->setObjectName(QLatin1String(names[i]));
            b->SetCaption(QLatin1String(captions[i]));
            // The hints carry a trailing bar, and the part before it is the tool tip: "Load
            // brush|" becomes "Load brush".
            b->setToolTip(QString::fromLatin1(hints[i]).section(QLatin1Char('|'), 0, 0));
            // btnStampClick chooses its action by this number, so the order of the three text
            // arrays, the member array and the switch cases there must agree.
            b->SetTag(i);
            b->setMinimumSize(56, 26);
            b->OnClick = [this](QObject* s) { btnStampClick(s); };
            row->addWidget(b);
            *members[i] = b;
        }
        l->addLayout(row);
        labStamp = new QLabel(QStringLiteral("Stamp brush empty"), panStamp);
        labStamp->setObjectName(QStringLiteral("labStamp"));
        labStamp->setWordWrap(true);
        l->addWidget(labStamp);
        ievStampBrush = new TImageEnView(panStamp);
        ievStampBrush->setObjectName(QStringLiteral("ievStampBrush"));
        ievStampBrush->SetBackground(clWhite);
        ievStampBrush->AutoFit = true;
        // The rotate tool lets the user turn the picture in the view without changing its pixels.
        // The Accept button reads the tool's angle and applies it to the bitmap.
        ievStampBrush->SetMouseInteract(miRotateTool);
        ievStampBrush->setMinimumSize(200, 200);
        l->addWidget(ievStampBrush, 1);
        l->addWidget(new QLabel(QStringLiteral("Rotation mode"), panStamp));
        comboStampAngleMode = combo(panStamp, l, "comboStampAngleMode",
                                    {QStringLiteral("None"), QStringLiteral("Jitter"), QStringLiteral("Cumulative +"),
                                     QStringLiteral("Cumulative -"), QStringLiteral("Follow the stroke")});
        // currentIndexChanged fires for changes made by code too, so loading a slot also ends up
        // in editValueChange, where the Loaded gate stops it.
        connect(comboStampAngleMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this](int) { editValueChange(comboStampAngleMode); });
        editStampAngle = TPanelControls::Spin(panStamp, l, "editStampAngle", QStringLiteral("Angle"), 0, 180, 5);
        editStampAngle->OnValueChange = change;
    }

    // CML.
    panCML = panel(this, "panCML", QStringLiteral("CML brush parameters"));
    {
        auto* l = static_cast<QVBoxLayout*>(panCML->layout());
        l->addWidget(new QLabel(QStringLiteral("Min.- Seed - Max. intensity"), panCML));
        trackCmlIntensity = new TMultiSlider(panCML);
        trackCmlIntensity->setObjectName(QStringLiteral("trackCmlIntensity"));
        trackCmlIntensity->SetBProperty(18, true);
        trackCmlIntensity->SetBProperty(21, true);
        trackCmlIntensity->SetShowCenter(true);
        trackCmlIntensity->SetFrequency(10);
        trackCmlIntensity->SetPosMin(1);
        trackCmlIntensity->SetPosMax(255);
        trackCmlIntensity->SetPosLeft(10);
        trackCmlIntensity->SetPosCenter(30);
        trackCmlIntensity->SetPosRight(255);
        trackCmlIntensity->setMinimumHeight(44);
        trackCmlIntensity->OnChange = change;
        l->addWidget(trackCmlIntensity);
        editCmlGrowFactor = TPanelControls::SpinF(panCML, l, "editCmlGrowFactor", QStringLiteral("G factor"), 0, 1, 0.01, 0.01, 4);
        editCmlDecayFactor = TPanelControls::SpinF(panCML, l, "editCmlDecayFactor", QStringLiteral("D factor"), 0, 1, 0.01, 0.5, 4);
        editCmlCreateProbability =
            TPanelControls::Spin(panCML, l, "editCmlCreateProbability", QStringLiteral("C prob."), 0, 100, 1);
        editCmlDecayProbability = TPanelControls::Spin(panCML, l, "editCmlDecayProbability", QStringLiteral("D prob."), 0, 100, 1);
        editCmlGrowProbability = TPanelControls::Spin(panCML, l, "editCmlGrowProbability", QStringLiteral("G prob."), 0, 100, 1);
        editCmlIterations = TPanelControls::Spin(panCML, l, "editCmlIterations", QStringLiteral("Iters"), 1, 10, 1);
        // The list position is stored as LatticeType. Position 0 has no use for the weight slider,
        // which is why that slider starts hidden below and is shown for positions above 0.
        comboCmlType = combo(panCML, l, "comboCmlType",
                             {QStringLiteral("Uncoupled"), QStringLiteral("Coupled simple"),
                              QStringLiteral("Coupled NzN"), QStringLiteral("Semicoupled simple"),
                              QStringLiteral("Semicoupled NzN")});
        editCmlWeight = TPanelControls::SpinF(panCML, l, "editCmlWeight", QStringLiteral("Weight"), 0, 1, 0.01, 0.01, 4);
        editCmlWeight->setVisible(false);
        comboCmlOptions = new QComboBox(panCML);
        comboCmlOptions->setObjectName(QStringLiteral("comboCmlOptions"));
        cmlOptionsModel = new QStandardItemModel(comboCmlOptions);
        // The row number of an option is its only link to the record: the flags array in
        // GetBrushParameters and the cmlOption calls in SetBrushParameters use the same order. A
        // new option has to be added in all three places.
        const char* options[5] = {"Reborn", "Modify matrix after each step", "Delayed creation", "Random splat",
                                  "Sequential scan"};
        for (const char* o : options) {
            auto* item = new QStandardItem(QLatin1String(o));
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            item->setData(Qt::Unchecked, Qt::CheckStateRole);
            cmlOptionsModel->appendRow(item);
        }
        comboCmlOptions->setModel(cmlOptionsModel);
        comboCmlOptions->setPlaceholderText(QStringLiteral("Options"));
        // No entry is current, so the closed box shows the placeholder text and does not look as
        // if one option had been chosen.
        comboCmlOptions->setCurrentIndex(-1);
        // Ticking an option changes its item and not the combo's index, so the model's signal is
        // the one to watch. It also fires when setCmlOption changes an item during a slot load,
        // and Loaded filters that out.
        connect(cmlOptionsModel, &QStandardItemModel::itemChanged, this,
                [this](QStandardItem*) { editValueChange(comboCmlOptions); });
        l->addWidget(comboCmlOptions);
        auto* funcs = new QHBoxLayout();
        funcs->addWidget(new QLabel(QStringLiteral("Gf ="), panCML));
        labCmlGrowFunc = new QLabel(QStringLiteral("L"), panCML);
        labCmlGrowFunc->setObjectName(QStringLiteral("labCmlGrowFunc"));
        funcs->addWidget(labCmlGrowFunc);
        funcs->addWidget(new QLabel(QStringLiteral("Df ="), panCML));
        labCmlDecayFunc = new QLabel(QStringLiteral("L"), panCML);
        labCmlDecayFunc->setObjectName(QStringLiteral("labCmlDecayFunc"));
        funcs->addWidget(labCmlDecayFunc);
        // A QLabel has no click signal. The event filter of the container catches the mouse
        // release and passes it to labCmlFuncClick.
        for (QLabel* f : {labCmlGrowFunc, labCmlDecayFunc}) {
            SetTagOf(f, 0);
            f->setCursor(Qt::PointingHandCursor);
            f->installEventFilter(this);
        }
        l->addLayout(funcs);
        auto* rules = new QHBoxLayout();
        const QStringList mutations = {QStringLiteral("Matrix as is"), QStringLiteral("Roatate matrix"),
                                       QStringLiteral("Shuffle matrix")};
        for (int m = 0; m < 2; ++m) {
            auto* box = new QGroupBox(m == 0 ? QStringLiteral("Creation rule") : QStringLiteral("Destruction rule"),
                                      panCML);
            auto* bl = new QVBoxLayout(box);
            auto* cells = new QWidget(box);
            // Just large enough for the 3 by 3 grid that the constructor places here: margins of 6
            // and 16 plus three steps of 41 and 33 give 129 by 115 pixels.
            cells->setFixedSize(6 + 41 * 3, 16 + 33 * 3);
            bl->addWidget(cells);
            // The same code builds both rule boxes, creation first and destruction second. The
            // cell host and the combo are stored in the matching members below, and the
            // constructor then fills the hosts with the cells.
            QComboBox* mut = combo(box, bl, m == 0 ? "comboCmlCreationMutation" : "comboCmlDestructionMutation",
                                   mutations);
            connect(mut, qOverload<int>(&QComboBox::currentIndexChanged), this,
                    [this, mut](int) { editValueChange(mut); });
            (m == 0 ? panCmlCreation : panCmlDestruction) = cells;
            (m == 0 ? comboCmlCreationMutation : comboCmlDestructionMutation) = mut;
            rules->addWidget(box);
        }
        l->addLayout(rules);
        for (TqlSpinSlider* s : {editCmlGrowFactor, editCmlDecayFactor, editCmlCreateProbability,
                                 editCmlDecayProbability, editCmlGrowProbability, editCmlIterations, editCmlWeight})
            s->OnValueChange = change;
        connect(comboCmlType, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this](int) { editValueChange(comboCmlType); });
    }

    // Pump.
    panPump = panel(this, "panPump", QStringLiteral("Pump brush"));
    {
        auto* l = static_cast<QVBoxLayout*>(panPump->layout());
        comboShellPump = new ShellFolderCombo(panPump);
        comboShellPump->setObjectName(QStringLiteral("comboShellPump"));
        connect(comboShellPump, &ShellFolderCombo::FolderChanged, this,
                [this](const QString&) { comboShellPumpPropertiesEditValueChanged(); });
        l->addWidget(comboShellPump);
        auto* row = new QHBoxLayout();
        comboPump = new QComboBox(panPump);
        comboPump->setObjectName(QStringLiteral("comboPump"));
        // As with the stamp picker, activated keeps refilling the list from loading a pump file.
        connect(comboPump, qOverload<int>(&QComboBox::activated), this,
                [this](int) { comboPumpPropertiesEditValueChanged(); });
        row->addWidget(comboPump, 1);
        btnPumpCreate = new TqlButton(panPump);
        btnPumpCreate->setObjectName(QStringLiteral("btnPumpCreate"));
        btnPumpCreate->SetCaption(QStringLiteral("Create"));
        btnPumpCreate->setToolTip(QStringLiteral("Create pump brush"));
        btnPumpCreate->setMinimumSize(60, 26);
        btnPumpCreate->OnClick = [this](QObject*) { btnPumpCreateClick(); };
        row->addWidget(btnPumpCreate);
        l->addLayout(row);
        panPumpMiddle = new QLabel(panPump);
        panPumpMiddle->setObjectName(QStringLiteral("panPumpMiddle"));
        panPumpMiddle->setWordWrap(true);
        l->addWidget(panPumpMiddle);
        mViewPump = new TIEThumbnailView(panPump);
        mViewPump->setObjectName(QStringLiteral("mViewPump"));
        // Several frames can be chosen together, and mViewPumpImageSelect passes the whole
        // selection to the engine.
        mViewPump->SetMultiSelect(true);
        mViewPump->SetThumbSize(60, 60);
        mViewPump->SetSelectionColor(TColor(0x6CD0FF));
        mViewPump->setMinimumHeight(160);
        mViewPump->OnImageSelect = [this](TIEThumbnailView*, int) { mViewPumpImageSelect(); };
        l->addWidget(mViewPump, 1);
        l->addWidget(new QLabel(QStringLiteral("Mode"), panPump));
        comboPumpMode = combo(panPump, l, "comboPumpMode",
                              {QStringLiteral("Sequential"), QStringLiteral("Random"),
                               QStringLiteral("Selected sequential"), QStringLiteral("Selected random")});
        connect(comboPumpMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this](int) { editValueChange(comboPumpMode); });
        chkPumpResetIndex = new TqlCheckLabel(panPump);
        chkPumpResetIndex->setObjectName(QStringLiteral("chkPumpResetIndex"));
        chkPumpResetIndex->SetCaption(QStringLiteral("Reset IOD"));
        chkPumpResetIndex->setMinimumHeight(26);
        chkPumpResetIndex->OnValueChange = [this](QObject* s) { chkValueChange(s); };
        l->addWidget(chkPumpResetIndex);
    }
    for (TcxGroupBox* p : {panNeon, panSolid, panSpray, panStar, panHair, panParallel, panMesh, panStamp, panCML,
                           panPump})
        root->addWidget(p);
}

// Tells what the view shows and not what the slot owns: StampBitmap can be set while the view is
// empty.
bool TfrmBrushContainer::StampViewEmpty() const { return !m_stampShown; }
bool TfrmBrushContainer::PumpViewHoldsFrames() const { return mViewPump->ImageCount() > 0; }

// StampBitmap and PumpFile should already hold the values of the new slot, because
// GetBrushParameters compares the views with them and shows their contents. A negative slot is
// stored, but the controls then keep the old values.
void TfrmBrushContainer::SetBrush(int slot) {
    SlotIndex = slot;
    GetBrushParameters();
}

// Valid items are 0 to 4. For any other row the model gives a null item, which is dereferenced
// here.
bool TfrmBrushContainer::cmlOption(int item) const {
    return cmlOptionsModel->item(item)->data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

void TfrmBrushContainer::setCmlOption(int item, bool checked) {
    cmlOptionsModel->item(item)->setData(checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

// The view borrows StampBitmap and does not own it, so the bitmap has to outlive its display. With
// a null bitmap the flag turns false and the label keeps its former text.
void TfrmBrushContainer::showStamp() {
    ievStampBrush->SetExternalBitmap(StampBitmap);
    ievStampBrush->Fit();
    m_stampShown = StampBitmap != nullptr;
    if (StampBitmap)
        labStamp->setText(QStringLiteral("Original stamp size: %1 X %2").arg(StampBitmap->Width()).arg(StampBitmap->Height()));
}

// Fills the controls of the slot's brush type from its engine record and brings the stamp and pump
// views in line with the slot. Stored values that serve as indexes are clamped first, so an odd
// record cannot index past a table.
void TfrmBrushContainer::GetBrushParameters() {
    if (SlotIndex < 0) return;
    // Without this, the first control set below would trigger SetBrushParameters and overwrite the
    // new slot's record with values still left over from the previous slot.
    Loaded = false;
    int type = 0;
    // Selecting comes first, because kreGetBrushSpecific takes no argument and works on the brush
    // selected in the engine. The call also reports the slot's brush type.
    kreSelectBrush(SlotIndex, &type);
    void* record = kreGetBrushSpecific();
    // Translates the engine type into the data keeper's index for the record. The table has ten
    // entries, so the type is clamped to 0 to 9 before it is used.
    static const int keeperIndex[10] = {BrushDataStruct::bsNeon,  BrushDataStruct::bsSolid, BrushDataStruct::bsSpray,
                                        BrushDataStruct::bsStar,  BrushDataStruct::bsHair,  BrushDataStruct::bsMesh,
                                        BrushDataStruct::bsParallel, BrushDataStruct::bsStamp, BrushDataStruct::bsCml,
                                        BrushDataStruct::bsPump};
    type = std::clamp(type, 0, 9);
    if (DataKeeper) DataKeeper->BrushSpecific[keeperIndex[type]] = record;
    // The view only ever shows the current stamp: an image of another slot is let go.
    if (m_stampShown && ievStampBrush->IEBitmap() != StampBitmap) clearStampView();
    if (record) switch (type) {
        case kbtNeon: {
            auto* r = static_cast<TkreBrushNeon*>(record);
            // Checking one button also clears its neighbours. An out of range index still selects
            // a valid button, for example 5 selects the third one.
            NeonFalloffButtons[clampIndex(r->FallofIndex, 3)]->setChecked(true);
            editNeonLinear->setIntValue(r->LinearValue);
            editNeonTrigonometric->setIntValue(r->TrigonometricValue);
            break;
        }
        case kbtSolid: {
            auto* r = static_cast<TkreBrushSolid*>(record);
            const int shape = clampIndex(r->Shape, 3);
            rgpSolidShape[shape]->setChecked(true);
            editSolidThickness->setIntValue(r->Thickness);
            chkSolidFilled->SetFChecked(r->Filled);
            // Filled shapes have no outline, so the thickness is hidden. The visibility is set
            // here because chkSolidFilledValueChange, which does the same for the user's clicks,
            // returns while Loaded is false.
            editSolidThickness->setVisible(!r->Filled);
            editSolidAngle->setIntValue(int(r->Angle));
            editSolidAngle->CheckLabel()->SetFChecked(!r->RandomAngle);
            editSolidAngle->setVisible(shape == 2);
            editSolidBlurRadius->setIntValue(r->BlurRadius);
            break;
        }
        case kbtSpray: {
            auto* r = static_cast<TkreBrushSpray*>(record);
            editSprayThickness->setIntValue(r->Thickness);
            editSprayIntVary->setIntValue(r->IntVary);
            editSprayDensity->setIntValue(r->Density);
            // Converting an infinite or not-a-number float to int is undefined in C++, so such a
            // value falls back to 1, the slider's minimum. A finite value loses its fraction: 2.7
            // is shown as 2.
            editSprayGravity->setIntValue(std::isfinite(r->Gravity) ? int(r->Gravity) : 1);
            break;
        }
        case kbtStar: {
            auto* r = static_cast<TkreBrushStar*>(record);
            editStarThickness->setIntValue(r->Thickness);
            editStarIntVary->setIntValue(r->IntVary);
            editStarDensity->setIntValue(r->Density);
            break;
        }
        case kbtMesh: {
            auto* r = static_cast<TkreBrushMesh*>(record);
            editMeshThickness->setIntValue(r->Thickness);
            editMeshIntVary->setIntValue(r->IntVary);
            editMeshDensity->setIntValue(r->Density);
            break;
        }
        case kbtHair: {
            auto* r = static_cast<TkreBrushHair*>(record);
            editHairThickness->setIntValue(r->Thickness);
            editHairIntVary->setIntValue(r->IntVary);
            editHairDensity->setIntValue(r->Density);
            editHairBlurRadius->setIntValue(r->BlurRadius);
            break;
        }
        case kbtParallel: {
            auto* r = static_cast<TkreBrushParallel*>(record);
            rgpParallelShape[clampIndex(r->Shape, 3)]->setChecked(true);
            editParallelThickness->setIntValue(r->Thickness);
            editParallelIntVary->setIntValue(r->IntVary);
            editParallelSpacing->setIntValue(r->Spacing);
            editParallelAngle->setIntValue(r->Angle);
            editParallelBlurRadius->setIntValue(r->BlurRadius);
            break;
        }
        case kbtStamp: {
            auto* r = static_cast<TkreBrushStamp*>(record);
            comboStampAngleMode->setCurrentIndex(clampIndex(r->AngleMode, 5));
            editStampAngle->setIntValue(r->AngleValue);
            // The engine's flag decides whether a stamp is expected, and StampBitmap supplies the
            // picture. The two can differ, so both are tested before anything is shown.
            if (r->StampLoaded != 0) {
                // An engine stamp without an image of the slot shows an empty view.
                if (StampBitmap) showStamp();
                else clearStampView();
            } else if (!StampViewEmpty()) {
                clearStampView();
            }
            break;
        }
        case kbtCml: {
            auto* r = static_cast<TkreBrushCml*>(record);
            trackCmlIntensity->SetPosLeft(r->MinIntensity);
            trackCmlIntensity->SetPosRight(r->MaxIntensity);
            trackCmlIntensity->SetPosCenter(r->SeedIntensity);
            trackCmlIntensity->update();
            comboCmlType->setCurrentIndex(clampIndex(r->LatticeType, 5));
            // Tags receive the numbers that SetBrushParameters writes back. A centre value of 9
            // stays 9 in the tag and so survives a load followed by a save, while a 9 in another
            // cell becomes 4.
            for (int i = 0; i < 9; ++i) {
                // The centre cells keep what the record holds; the others are rule values 0-4.
                const int c = i == 4 ? r->CreationMatrix[i] : clampIndex(r->CreationMatrix[i], 5);
                const int d = i == 4 ? r->DestructionMatrix[i] : clampIndex(r->DestructionMatrix[i], 5);
                SetTagOf(CreationCells[i], c);
                SetTagOf(DestructionCells[i], d);
                // The second clamp is there for the centre cell, whose raw value may lie outside
                // the name table. Its text is replaced by the fixed letter right after the loop.
                CreationCells[i]->setText(LogicNames[clampIndex(c, 5)]);
                DestructionCells[i]->setText(LogicNames[clampIndex(d, 5)]);
            }
            CreationCells[4]->setText(QStringLiteral("O"));
            DestructionCells[4]->setText(QStringLiteral("X"));
            editCmlGrowFactor->setFloatValue(r->EpsilonGrow);
            editCmlDecayFactor->setFloatValue(r->EpsilonDecay);
            editCmlIterations->setIntValue(r->Iterations);
            editCmlCreateProbability->setIntValue(r->CreatProbability);
            editCmlDecayProbability->setIntValue(r->DecayProbability);
            editCmlGrowProbability->setIntValue(r->GrowProbability);
            // Same order as the rows of the options list, so that flag i belongs to option i.
            const bool flags[5] = {r->Reborn, r->MatrixMes, r->DelayCreation, r->RandomSplat, r->SequentialScan};
            for (int i = 0; i < 5; ++i) setCmlOption(i, flags[i]);
            // The clamped value goes into the tag first and the name is looked up from the tag, so
            // number and text cannot disagree.
            SetTagOf(labCmlGrowFunc, clampIndex(r->GrowFunc, 4));
            labCmlGrowFunc->setText(FuncNames[TagOf(labCmlGrowFunc)]);
            SetTagOf(labCmlDecayFunc, clampIndex(r->DecayFunc, 4));
            labCmlDecayFunc->setText(FuncNames[TagOf(labCmlDecayFunc)]);
            editCmlWeight->setFloatValue(r->EpsilonWeight);
            comboCmlCreationMutation->setCurrentIndex(clampIndex(r->CreationMutation, 3));
            comboCmlDestructionMutation->setCurrentIndex(clampIndex(r->DestructionMutation, 3));
            // Depends on the lattice type set earlier in this case. The user's own change of the
            // type updates the visibility in SetBrushParameters instead.
            editCmlWeight->setVisible(comboCmlType->currentIndex() > 0);
            break;
        }
        case kbtPump: {
            auto* r = static_cast<TkreBrushPump*>(record);
            comboPumpMode->setCurrentIndex(clampIndex(r->Mode, 4));
            chkPumpResetIndex->SetFChecked(r->ResetIndex);
            // The engine holds no pump for this slot, so frames left over from another slot are
            // removed from the view.
            if (r->PumpLoaded == 0) {
                if (PumpViewHoldsFrames()) mViewPump->Clear();
                comboPump->setCurrentIndex(-1);
            } else if (!PumpFile.isEmpty() && panPumpMiddle->text() != PumpFile) {
                // Another pump slot: its frames are shown again; the engine keeps its own.
                loadPump(PumpFile, false);
                panPumpMiddle->setText(PumpFile);
                comboPump->setCurrentText(QFileInfo(PumpFile).fileName());
            }
            // The stored index may come from a file with more frames than the one shown, so it is
            // checked against the view's count. With 4 frames, an index of 4 or more leaves the
            // selection alone.
            if (PumpViewHoldsFrames() && r->Index >= 0 && r->Index < mViewPump->ImageCount())
                mViewPump->SetSelectedImage(r->Index);
            break;
        }
        default: break;
        }
    // Brush types without images must not leave another slot's pictures behind. Clearing PumpFile
    // together with its label also makes a later pump slot load its frames again, since its file
    // name then differs from the label.
    if (type != kbtStamp && type != kbtPump) {
        if (PumpViewHoldsFrames()) {
            mViewPump->Clear();
            comboPump->setCurrentIndex(-1);
            PumpFile.clear();
            panPumpMiddle->setText(PumpFile);
        }
        if (!StampViewEmpty()) clearStampView();
    }
    // The controls now match the slot, so changes by the user may be written from here on.
    Loaded = true;
}

// Writes all controls of the current type into the slot's record, whichever of them changed. It
// ends with Loaded set to true, so it must not be called in the middle of filling controls; the
// handlers check the gate before calling it.
void TfrmBrushContainer::SetBrushParameters() {
    if (SlotIndex < 0) return;
    Loaded = false;
    int type = 0;
    // The slot is selected again before each write, because other code may have selected another
    // brush in the engine since the controls were filled.
    kreSelectBrush(SlotIndex, &type);
    void* record = kreGetBrushSpecific();
    // A slot without a record takes nothing, but the gate must be opened again before leaving, or
    // later changes would be ignored.
    if (!record) {
        Loaded = true;
        return;
    }
    switch (type) {
    case kbtNeon: {
        auto* r = static_cast<TkreBrushNeon*>(record);
        // If no button is checked, the loop ends without a write and the record keeps its former
        // index.
        for (int i = 0; i < 3; ++i)
            if (NeonFalloffButtons[i]->isChecked()) {
                r->FallofIndex = i;
                break;
            }
        r->LinearValue = editNeonLinear->IntValue();
        r->TrigonometricValue = editNeonTrigonometric->IntValue();
        break;
    }
    case kbtSolid: {
        auto* r = static_cast<TkreBrushSolid*>(record);
        for (int i = 0; i < 3; ++i)
            if (rgpSolidShape[i]->isChecked()) r->Shape = i;
        r->Thickness = editSolidThickness->IntValue();
        r->Filled = chkSolidFilled->Checked();
        r->Angle = float(editSolidAngle->IntValue());
        // Inverts the check box again, matching the way GetBrushParameters shows the flag.
        r->RandomAngle = !editSolidAngle->CheckLabel()->Checked();
        r->BlurRadius = editSolidBlurRadius->IntValue();
        break;
    }
    case kbtSpray: {
        auto* r = static_cast<TkreBrushSpray*>(record);
        r->Thickness = editSprayThickness->IntValue();
        r->IntVary = editSprayIntVary->IntValue();
        r->Density = editSprayDensity->IntValue();
        r->Gravity = float(editSprayGravity->IntValue());
        break;
    }
    case kbtStar: {
        auto* r = static_cast<TkreBrushStar*>(record);
        r->Thickness = editStarThickness->IntValue();
        r->IntVary = editStarIntVary->IntValue();
        r->Density = editStarDensity->IntValue();
        break;
    }
    case kbtMesh: {
        auto* r = static_cast<TkreBrushMesh*>(record);
        r->Thickness = editMeshThickness->IntValue();
        r->IntVary = editMeshIntVary->IntValue();
        r->Density = editMeshDensity->IntValue();
        break;
    }
    case kbtHair: {
        auto* r = static_cast<TkreBrushHair*>(record);
        r->Thickness = editHairThickness->IntValue();
        r->IntVary = editHairIntVary->IntValue();
        r->Density = editHairDensity->IntValue();
        r->BlurRadius = editHairBlurRadius->IntValue();
        break;
    }
    case kbtParallel: {
        auto* r = static_cast<TkreBrushParallel*>(record);
        for (int i = 0; i < 3; ++i)
            if (rgpParallelShape[i]->isChecked()) r->Shape = i;
        r->Thickness = editParallelThickness->IntValue();
        r->IntVary = editParallelIntVary->IntValue();
        r->Spacing = editParallelSpacing->IntValue();
        r->Angle = editParallelAngle->IntValue();
        r->BlurRadius = editParallelBlurRadius->IntValue();
        break;
    }
    case kbtStamp: {
        auto* r = static_cast<TkreBrushStamp*>(record);
        // A combo without a selection reports -1, which is stored as 0, the first mode, so that
        // the record holds a usable index.
        r->AngleMode = std::max(0, comboStampAngleMode->currentIndex());
        r->AngleValue = editStampAngle->IntValue();
        break;
    }
    case kbtCml: {
        auto* r = static_cast<TkreBrushCml*>(record);
        r->MinIntensity = int(trackCmlIntensity->PosLeft());
        r->MaxIntensity = int(trackCmlIntensity->PosRight());
        r->SeedIntensity = int(trackCmlIntensity->PosCenter());
        r->LatticeType = std::max(0, comboCmlType->currentIndex());
        // Reads the tags and not the texts, because the centre cells show O and X instead of their
        // values.
        for (int i = 0; i < 9; ++i) {
            r->CreationMatrix[i] = TagOf(CreationCells[i]);
            r->DestructionMatrix[i] = TagOf(DestructionCells[i]);
        }
        r->EpsilonGrow = float(editCmlGrowFactor->FloatValue());
        r->EpsilonDecay = float(editCmlDecayFactor->FloatValue());
        r->Iterations = editCmlIterations->IntValue();
        r->CreatProbability = editCmlCreateProbability->IntValue();
        r->DecayProbability = editCmlDecayProbability->IntValue();
        r->GrowProbability = editCmlGrowProbability->IntValue();
        // The numbers are the option rows in the order in which buildPanels adds them.
        r->Reborn = cmlOption(0);
        r->MatrixMes = cmlOption(1);
        r->DelayCreation = cmlOption(2);
        r->RandomSplat = cmlOption(3);
        r->SequentialScan = cmlOption(4);
        r->GrowFunc = TagOf(labCmlGrowFunc);
        r->DecayFunc = TagOf(labCmlDecayFunc);
        r->EpsilonWeight = float(editCmlWeight->FloatValue());
        r->CreationMutation = std::max(0, comboCmlCreationMutation->currentIndex());
        r->DestructionMutation = std::max(0, comboCmlDestructionMutation->currentIndex());
        editCmlWeight->setVisible(comboCmlType->currentIndex() > 0);
        break;
    }
    case kbtPump: {
        auto* r = static_cast<TkreBrushPump*>(record);
        r->Mode = std::max(0, comboPumpMode->currentIndex());
        // A negative result means that no frame is selected. The record then keeps its last index
        // instead of receiving an invalid one.
        const int selected = mViewPump->SelectedImage();
        if (selected >= 0) r->Index = selected;
        r->ResetIndex = chkPumpResetIndex->Checked();
        break;
    }
    default: break;
    }
    Loaded = true;
}

// The sender is ignored, since SetBrushParameters writes the full record. While a slot is being
// loaded the gate is closed and the call does nothing.
void TfrmBrushContainer::editValueChange(QObject*) {
    if (Loaded) SetBrushParameters();
}

void TfrmBrushContainer::chkValueChange(QObject*) {
    if (Loaded) SetBrushParameters();
}

// The slot's bitmap is detached before the view is blanked, so that blanking works on the view's
// own image and not on the stamp the slot still owns.
void TfrmBrushContainer::clearStampView() {
    ievStampBrush->SetExternalBitmap(nullptr);
    ievStampBrush->Blank();
    ievStampBrush->Refresh();
    m_stampShown = false;
    labStamp->setText(QStringLiteral("Stamp brush empty!"));
}

// Replaces the stamp of the selected slot in the engine and in StampBitmap, without showing it;
// callers follow with showStamp. It returns true only for a newly loaded stamp, so false covers
// both a removal and a failed read. The former bitmap is not freed here, because it belongs to the
// slot.
bool TfrmBrushContainer::loadStampImage(const QString& path) {
    if (SlotIndex >= 0) kreSelectBrush(SlotIndex, nullptr);
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) {
        // Removing the stamp: the slot that owns the image frees it when it takes the null.
        if (m_stampShown) clearStampView();
        StampBitmap = nullptr;
        StampFile.clear();
        kreClearStamp();
        return false;
    }
    // The new stamp is read first: a file that gives no image leaves the old one in
    // slot and engine.
    auto* bitmap = new TIEBitmap();
    TImageEnIO io(bitmap);
    // Collects the first reason for failure and doubles as the success flag: the later steps run
    // only while it is empty.
    QString why;
    if (!io.LoadFromFile(trimmed)) why = io.LastError();
    else if (bitmap->IsEmpty()) why = QStringLiteral("the picture is empty");
    // The engine receives an 8-bit mask and not the picture itself. A mask that is absent, empty
    // or in another pixel format therefore counts as a failed load.
    TIEBitmap* mask = why.isEmpty() ? TCommonFunctions::GetMaskMap(bitmap, true) : nullptr;
    if (why.isEmpty() && (!mask || mask->IsEmpty() || mask->PixelFormat() != ie8g))
        why = QStringLiteral("the picture has no usable mask");
    // Until this point neither StampBitmap nor the engine has changed, so dropping the new bitmap
    // is enough to keep the old stamp in use.
    if (!why.isEmpty()) {
        delete bitmap;
        labStamp->setText(QStringLiteral("Stamp not loaded: %1 (%2)").arg(QFileInfo(trimmed).fileName(), why));
        return false;
    }
    // The view lets go of the old bitmap before StampBitmap is replaced, since the slot may free
    // that bitmap once it takes over the new one.
    if (m_stampShown) clearStampView();
    StampBitmap = bitmap;
    StampFile = path;
    kreClearStamp();
    kreSetStamp(bottomRow(mask), mask->Width(), mask->Height(), 4, 0);
    return true;
}

// The listener is called even if the load failed. StampBitmap then still holds the former stamp,
// so a listener that takes it over must cope with receiving the same pointer again.
void TfrmBrushContainer::comboPickerStampSelectImage(int index) {
    if (!Loaded || index < 0) return;
    if (loadStampImage(comboPickerStamp->itemData(index).toString())) {
        clearStampView();
        showStamp();
    }
    if (OnStampChange) OnStampChange(this);
}

// Loads a stamp on behalf of code and not of the user: it does not depend on Loaded and does not
// call OnStampChange. The caller has to pass StampBitmap on to the slot itself.
bool TfrmBrushContainer::ReadStamp(const QString& path) {
    if (!loadStampImage(path)) return false;
    clearStampView();
    showStamp();
    return true;
}

// The button's tag selects the action: 0 opens the picker, 1 removes the stamp, 2 applies the
// rotation and 3 loads the picked file again.
void TfrmBrushContainer::btnStampClick(QObject* sender) {
    if (!Loaded) return;
    auto* button = qobject_cast<TqlButton*>(sender);
    if (!button) return;
    switch (button->Tag()) {
    case 0:
        comboPickerStamp->showPopup();
        break;
    case 1:
        // An empty path is the request to remove the stamp. StampBitmap is null afterwards, and
        // the listener below is told so that the slot can release its image.
        loadStampImage(QString());
        clearStampView();
        if (OnStampChange) OnStampChange(this);
        break;
    case 2: {
        if (StampViewEmpty() || !StampBitmap) return;
        // The angle is read before the tool is cancelled and rounded to whole degrees: 44.6
        // becomes 45, while 0.4 becomes 0 and leaves the stamp as it is.
        const int angle = int(std::lround(ievStampBrush->MouseInteractor().RotateToolAngle()));
        ievStampBrush->MouseInteractor().CancelRotateTool();
        if (angle == 0) return;
        // Works directly on the slot's bitmap, so a second Accept turns the already rotated
        // picture further. The file on disk is not touched, which is what lets Reset bring the
        // original back.
        TImageEnProc proc(StampBitmap);
        if (!proc.Rotate(angle, ierBicubic, TColor(-1))) return;
        // The mask is the alpha channel if there is one, otherwise the bitmap itself. It is looked
        // up again after GetMaskMap has worked on the bitmap, so that the engine does not get the
        // earlier pointer.
        TIEBitmap* mask = StampBitmap->HasAlphaChannel() ? StampBitmap->AlphaChannel() : StampBitmap;
        if (mask->PixelFormat() != ie8g) TCommonFunctions::GetMaskMap(StampBitmap, true);
        mask = StampBitmap->HasAlphaChannel() ? StampBitmap->AlphaChannel() : StampBitmap;
        if (SlotIndex >= 0) kreSelectBrush(SlotIndex, nullptr);
        kreClearStamp();
        kreSetStamp(bottomRow(mask), StampBitmap->Width(), StampBitmap->Height(), 4, 0);
        showStamp();
        break;
    }
    case 3:
        // A rotation that was not accepted is dropped first, then the file is read again. With no
        // file picked the index is -1 and the load is skipped.
        ievStampBrush->MouseInteractor().CancelRotateTool();
        comboPickerStampSelectImage(comboPickerStamp->currentIndex());
        break;
    default: break;
    }
}

// Lists the PNG files of the chosen folder with a small preview. The full path travels as item
// data, because the visible text has neither folder nor extension.
void TfrmBrushContainer::comboShellStampPropertiesEditValueChanged() {
    if (!Loaded) return;
    comboPickerStamp->clear();
    const QString folder = comboShellStamp->Path();
    QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.png"), QStringLiteral("*.PNG")}, QDir::Files,
                                            QDir::Name | QDir::IgnoreCase);
    for (const QString& f : files) {
        const QString full = dir.filePath(f);
        // A chunk claiming more than the file holds would cost the decoder gigabytes.
        QPixmap thumb;
        // A file that fails the check or cannot be decoded leaves the preview null. It is still
        // listed, just without a picture, and loadStampImage reports the problem if it is chosen.
        if (TPngChunks::FileFits(full)) thumb.load(full);
        // The longer side becomes 96 pixels and the proportions stay: 400 by 200 is shown as 96 by
        // 48.
        if (!thumb.isNull()) thumb = thumb.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        comboPickerStamp->addItem(QIcon(thumb), QFileInfo(f).completeBaseName(), full);
    }
    // Adding the first item to an empty combo makes it current. Resetting to -1 avoids the
    // impression that the first file is the stamp in use.
    comboPickerStamp->setCurrentIndex(-1);
    comboPickerStamp->setToolTip(folder);
}

bool TfrmBrushContainer::loadPump(const QString& path) { return loadPump(path, true); }

// Reads the frames of a pump file into the view and, if toEngine is set, into the engine. Slot
// loads pass false, because the engine still holds the frames of that slot and just the view has
// to catch up.
bool TfrmBrushContainer::loadPump(const QString& path, bool toEngine) {
    mViewPump->Clear();
    // Unlike a stamp, the old pump is removed before the new file is read, so after a failed load
    // the engine has no pump for this slot.
    if (toEngine) {
        if (SlotIndex >= 0) kreSelectBrush(SlotIndex, nullptr);
        kreClearPump();
    }
    TIEMultiBitmap frames;
    TImageEnIO io;
    // The tests run from left to right: a blank path is not opened, and a file that yields no
    // frames counts as a failure.
    bool ok = !path.trimmed().isEmpty() && io.LoadAllFrames(path, frames) && frames.Count() > 0;
    if (ok) {
        // Holds back repainting while frames are added. The loop is left by break and not by
        // return, so that the matching unlock below is reached even after a bad frame.
        mViewPump->LockUpdate();
        for (int i = 0; i < frames.Count() && ok; ++i) {
            TIEBitmap* frame = frames.GetTIEBitmap(i);
            if (!frame || frame->IsEmpty()) {
                ok = false;
                break;
            }
            // The engine call and the thumbnail loop both read one byte per pixel, so other
            // formats are converted to 8-bit grey first.
            if (frame->PixelFormat() != ie8g) {
                TImageEnProc proc(frame);
                if (!proc.ConvertTo8Gray()) {
                    ok = false;
                    break;
                }
            }
            // Frames go to the engine one at a time. If the third frame is bad, two are already
            // there, which is why the failure branch clears the engine's pump again.
            if (toEngine) kreAddPumpImage(bottomRow(frame), frame->Width(), frame->Height(), 4, 0);
            // The thumbnail: black where the frame paints, as much as it paints.
            QImage thumb(frame->Width(), frame->Height(), QImage::Format_ARGB32);
            for (int y = 0; y < frame->Height(); ++y) {
                const std::uint8_t* src = frame->ScanLine(y);
                auto* dst = reinterpret_cast<QRgb*>(thumb.scanLine(y));
                // The grey value becomes the opacity of a black pixel: 0 is transparent, 128 about
                // half covered and 255 solid black.
                for (int x = 0; x < frame->Width(); ++x) dst[x] = qRgba(0, 0, 0, src[x]);
            }
            mViewPump->AppendImage(thumb);
        }
        mViewPump->UnLockUpdate();
    }
    // Leaves no partial result behind: the view, the file name and its label are emptied, and so
    // is the engine if this call was feeding it.
    if (!ok) {
        mViewPump->Clear();
        if (toEngine) kreClearPump();
        PumpFile.clear();
        panPumpMiddle->setText(PumpFile);
        ShowInfo(QStringLiteral("Error"),
                 QStringLiteral("It seems like PBR file is not properly created.<br>Brush loading canceled."));
        return false;
    }
    PumpFile = path;
    panPumpMiddle->setText(PumpFile);
    // Starts with the first frame selected and passes that selection on. During a slot load the
    // gate is closed and the call below returns, so the engine keeps the selection it has.
    mViewPump->SetSelectedImage(0);
    mViewPumpImageSelect();
    return true;
}

// Loads a pump for code and not for the user, so OnPumpChange is not called. The gate is closed
// while the combo is matched to the file name; a file from another folder may have no entry there.
bool TfrmBrushContainer::ReadPump(const QString& path) {
    if (!loadPump(path)) return false;
    Loaded = false;
    comboPump->setCurrentText(QFileInfo(PumpFile).fileName());
    const int i = comboPump->findText(QFileInfo(PumpFile).fileName());
    if (i >= 0) comboPump->setCurrentIndex(i);
    Loaded = true;
    return true;
}

// Refills the list with the pump files of the chosen folder and leaves none selected, so the pump
// in use stays until the user picks another.
void TfrmBrushContainer::comboShellPumpPropertiesEditValueChanged() {
    if (!Loaded) return;
    comboPump->clear();
    QDir dir(comboShellPump->Path());
    const QStringList files = dir.entryList({QStringLiteral("*.pbr"), QStringLiteral("*.PBR")}, QDir::Files,
                                            QDir::Name | QDir::IgnoreCase);
    comboPump->addItems(files);
    comboPump->setCurrentIndex(-1);
}

// The listener is told whether or not the load worked. After a failure PumpFile is empty, and that
// is how it can tell the two cases apart.
void TfrmBrushContainer::comboPumpPropertiesEditValueChanged() {
    if (!Loaded || comboPump->currentText().trimmed().isEmpty()) return;
    loadPump(QDir(comboShellPump->Path()).filePath(comboPump->currentText()));
    if (OnPumpChange) OnPumpChange(this);
}

// Rebuilds the engine's selection from scratch: the old one is dropped, then the selected frames
// are added. Without the first step, frames the user has deselected would stay active.
void TfrmBrushContainer::mViewPumpImageSelect() {
    if (!Loaded) return;
    if (SlotIndex >= 0) kreSelectBrush(SlotIndex, nullptr);
    kreDeselectPump();
    std::vector<int> selected = mViewPump->MultiSelectedImages();
    // Passes the frames in file order and not in the order of the clicks: frames picked as 5, 1, 3
    // are sent as 1, 3, 5.
    std::sort(selected.begin(), selected.end());
    for (int i : selected) kreSelectPumpImage(i);
}

void TfrmBrushContainer::btnPumpCreateClick() {
    // A new pump file may have been written, so the list is read again. The handler would return
    // while Loaded is false, so the gate is opened for the call and then put back to its former
    // state.
    if (RunPumpDialog() == 1) {
        const bool was = Loaded;
        Loaded = true;
        comboShellPumpPropertiesEditValueChanged();
        Loaded = was;
    }
}

// Steps a cell to the next rule and starts over after the last: 3 (NAND) goes to 4 (TRUE), and 4
// goes to 0 (OR). A negative tag also becomes 0, so the name lookup stays in range.
void TfrmBrushContainer::cmlLabelClick(QLabel* cell) {
    if (!Loaded || !cell) return;
    const int v = TagOf(cell) >= 4 || TagOf(cell) < 0 ? 0 : TagOf(cell) + 1;
    SetTagOf(cell, v);
    cell->setText(LogicNames[v]);
    SetBrushParameters();
}

// Same cycle as for the cells, but over four functions: 2 goes to 3, and 3 goes back to 0.
void TfrmBrushContainer::labCmlFuncClick(QLabel* label) {
    if (!Loaded || !label) return;
    const int v = TagOf(label) >= 3 || TagOf(label) < 0 ? 0 : TagOf(label) + 1;
    SetTagOf(label, v);
    label->setText(FuncNames[v]);
    SetBrushParameters();
}

// The check of Loaded has to come first, since the handler already fires while the panel is being
// built and the angle slider does not exist yet.
void TfrmBrushContainer::rgpSolidShapePropertiesChange() {
    if (!Loaded) return;
    editSolidAngle->setVisible(rgpSolidShape[2]->isChecked());
    SetBrushParameters();
}

// Swaps the visibility of the thickness slider before saving. The hidden slider keeps its value,
// which is still written to the record.
void TfrmBrushContainer::chkSolidFilledValueChange(QObject*) {
    if (!Loaded) return;
    editSolidThickness->setVisible(!chkSolidFilled->Checked());
    SetBrushParameters();
}

void TfrmBrushContainer::rgpParallelShapePropertiesChange() {
    if (!Loaded) return;
    SetBrushParameters();
}

// Turns mouse releases on the function labels and rule cells into clicks and consumes them by
// returning true. Any mouse button counts. Other events and other widgets go on to QWidget, and
// the centre cells are left out because their value is not for the user to change.
bool TfrmBrushContainer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* label = qobject_cast<QLabel*>(watched);
        if (label == labCmlGrowFunc || label == labCmlDecayFunc) {
            labCmlFuncClick(label);
            return true;
        }
        for (int i = 0; i < 9; ++i)
            if (label && i != 4 && (label == CreationCells[i] || label == DestructionCells[i])) {
                cmlLabelClick(label);
                return true;
            }
    }
    return QWidget::eventFilter(watched, event);
}
