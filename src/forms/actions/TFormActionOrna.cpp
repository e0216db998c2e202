/*
 * Builds the ornament settings form and writes the user's changes straight into
 * Keeper->OrnaSettings. The constructor creates the controls, fills them from the settings and
 * only then connects the handlers, so filling in does not write values back. Choosing a mode
 * stores its list index and runs SetOrnaTabs, which picks the parameter page to show and creates
 * or deletes the grid assistant over the signal bus. The flag m_loaded gates the handlers: it
 * turns true as the constructor's last step and false again in PrepareToClose, which also lifts
 * the ban on special shapes that the constructor announced.
 */
#include "TFormActionOrna.h"
#include "TFormControls.h"
#include "TFormLayout.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TShape.h"
#include "controls/TqlButton.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "gui/CollapsibleGroup.h"
#include "gui/TAdvSmoothListBox.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// cellMouseDown compares a cell's brush with this value to learn its state, so the two cell
// colours must stay different from each other.
constexpr TColor kActiveCell = TColor(0x008000);
constexpr TColor kInactiveCell = TColor(0x0000FF);
// The kind of assistant the ornament action serves.
char kGridKind[] = "GRID";

// Cell number -> (column, row) in the 3 x 3 grid.
constexpr int kCellColumn[9] = {1, 0, 1, 2, 2, 2, 1, 0, 0};
// Read together with kCellColumn: cell 0 is the centre (1, 1), cell 1 the top left (0, 0), and the
// rest run clockwise, so cell 4 is (2, 1) at the right and cell 8 is (0, 1) at the left. The
// numbers index OrnaSettings->Cells, so reordering the tables would move stored cells to other
// places.
constexpr int kCellRow[9] = {1, 0, 0, 0, 1, 2, 2, 2, 1};

// Adds an empty page to the stack and gives it a QVBoxLayout, which is what layoutOf relies on.
// The stack becomes the page's parent and so deletes it.
QWidget* page(QStackedWidget* stack) {
    auto* w = new QWidget(stack);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    stack->addWidget(w);
    return w;
}

// The cast is unchecked, so pass only widgets made by page(), whose layout is known to be a
// QVBoxLayout.
QVBoxLayout* layoutOf(QWidget* w) { return static_cast<QVBoxLayout*>(w->layout()); }

} // namespace

// The position of a name is the index handed to PresetGrammar, so both lists must keep the same
// order and length. The list is built on the first call and shared afterwards, hence the
// reference.
const QStringList& TFormActionOrna::PresetNames() {
    static const QStringList names = {QStringLiteral("Plant 1"), QStringLiteral("Plant 2"), QStringLiteral("Arrow weed"),
                                      QStringLiteral("Fuzzy weed")};
    return names;
}

// Returns the L-system text for a preset: statements of the form key=value, each closed by a
// semicolon and a carriage return. An index outside 0 to 3, such as the -1 of a combo box without
// a selection, gives an empty string instead of reading past the array.
QString TFormActionOrna::PresetGrammar(int index) {
    static const QString texts[4] = {
        QStringLiteral("leftangle=22.5;\rrightangle=22.5;\raxiom=F;\rrule=F=>FF$+[+F-F-F]-[-F+F+F]#;\r"),
        QStringLiteral("leftangle=25.0;\rrightangle=25.0;\raxiom=X;\rrule=X=>F$+[[X]-X]-F[-FX]+X#;\rrule=F=>FF;\r"),
        QStringLiteral("leftangle=30.0;\rrightangle=30.0;\raxiom=X;\rrule=X=>F$[+X][-X]FX#;\rrule=F=>FF;\r"),
        QStringLiteral("leftangle=22.5;\rrightangle=22.5;\raxiom=X;\rrule=X=>F$-[[X]+X]+F[+FX]-X# , "
                       "F$+[[X]-X]-F[-FX]+X# ;\rrule=F=>FF (1.0);\r"),
    };
    return index >= 0 && index < 4 ? texts[index] : QString();
}

// Works in a fixed order: build the controls, load the settings into them, create the nine cells,
// connect the handlers, show the page for the stored mode, and set m_loaded last. Moving the
// connections ahead of the loading would leave m_loaded as the only thing that keeps half-filled
// controls from overwriting the settings.
TFormActionOrna::TFormActionOrna(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormActionBasic(owner, host, keeper) {
    Keeper->ActionType = 5;
    m_loaded = false;
    dxLayoutControl1 = TFormLayout::FillForm(this);
    TFormLayout* L = dxLayoutControl1;

    groupSymmetry = L->NewGroup(QStringLiteral("Symmetry"));
    listBoxModes = new TAdvSmoothListBox(groupSymmetry);
    listBoxModes->setObjectName(QStringLiteral("listBoxModes"));
    listBoxModes->SetHeaderVisible(false);
    listBoxModes->SetFooterVisible(false);
    // The position in this list is the value stored in OrnaSettings->Mode and the case label in
    // SetOrnaTabs: "Mirror free" is 3, "Polar free" 9, "Tile drawing" 10 and "Mandala" 14. A name
    // inserted in the middle would shift the meaning of the modes after it.
    for (const char* name : {"Mirror X", "Mirror Y", "Mirror XY", "Mirror free", "Polar 180", "Polar 120", "Polar 90",
                             "Polar 72", "Polar 60", "Polar free", "Tile drawing", "Binary tree", "Multi-cell strokes",
                             "Interactive  L-systems", "Mandala"})
        listBoxModes->AddItem(QString::fromLatin1(name));
    listBoxModes->setMinimumHeight(170);
    groupSymmetry->ContentLayout()->addWidget(listBoxModes);

    groupBrush = L->NewGroup(QStringLiteral("Brush selection"));
    QWidget* B = groupBrush;
    rbtBrushCurrent = new QRadioButton(QStringLiteral("Current brush"), B);
    rbtBrushPattern = new QRadioButton(QStringLiteral("Brush pattern"), B);
    // A QButtonGroup is exclusive by default, so checking one of the pair unchecks the other. That
    // is why the click handlers need to look at one button only; the other pairs below work the
    // same way.
    auto* brushButtons = new QButtonGroup(B);
    brushButtons->addButton(rbtBrushCurrent);
    brushButtons->addButton(rbtBrushPattern);
    auto* patternRow = new QWidget(B);
    auto* patternLayout = new QHBoxLayout(patternRow);
    patternLayout->setContentsMargins(0, 0, 0, 0);
    patternLayout->setSpacing(2);
    edBrushPattern = new QLineEdit(patternRow);
    edBrushPattern->setObjectName(QStringLiteral("edBrushPattern"));
    // Accepts single digits from 1 to 9 separated by commas. "1,2" passes, "12" and "0" do not. An
    // empty text and a trailing comma, as in "1,2,", must pass too, or the user could not type the
    // pattern step by step; the accept handler deals with both.
    edBrushPattern->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("([1-9],)*[1-9]?")), edBrushPattern));
    // Only a placeholder, replaced by the stored pattern once the settings are loaded further
    // down.
    edBrushPattern->setText(QStringLiteral("1,2"));
    btnAcceptPattern = new TqlButton(patternRow);
    btnAcceptPattern->setObjectName(QStringLiteral("btnAcceptPattern"));
    btnAcceptPattern->SetCaption(QStringLiteral("acc"));
    btnAcceptPattern->setToolTip(QStringLiteral("Accept changes"));
    btnAcceptPattern->setFixedSize(34, 22);
    btnAcceptPattern->SetCaptionX(7);
    // Centres the caption in the 22 pixel high button: a font 16 pixels high gives (22 - 16) / 2 =
    // 3. The lower limit of 0 keeps a taller font from starting above the button.
    btnAcceptPattern->SetCaptionY(std::max(0, (22 - QFontMetrics(btnAcceptPattern->Font()).height()) / 2));
    patternLayout->addWidget(edBrushPattern, 1);
    patternLayout->addWidget(btnAcceptPattern);
    labBrushPattern = new QLabel(B);
    labBrushPattern->setObjectName(QStringLiteral("labBrushPattern"));
    labBrushPattern->setWordWrap(true);
    for (QWidget* w : std::initializer_list<QWidget*>{rbtBrushCurrent, rbtBrushPattern, patternRow, labBrushPattern})
        groupBrush->ContentLayout()->addWidget(w);

    groupParams = L->NewGroup(QStringLiteral("Ornament params"));
    QWidget* P = groupParams;
    panOrnaSubSP = new QWidget(P);
    panOrnaSubSP->setObjectName(QStringLiteral("panOrnaSubSP"));
    auto* spLayout = new QVBoxLayout(panOrnaSubSP);
    spLayout->setContentsMargins(0, 0, 0, 0);
    spLayout->setSpacing(1);
    spLayout->addWidget(new QLabel(QStringLiteral("Symmetry"), panOrnaSubSP));
    rbtOrnaImageCenter = new QRadioButton(QStringLiteral("Image center"), panOrnaSubSP);
    rbtOrnaStPoint = new QRadioButton(QStringLiteral("Starting point"), panOrnaSubSP);
    spLayout->addWidget(rbtOrnaImageCenter);
    spLayout->addWidget(rbtOrnaStPoint);
    auto* spButtons = new QButtonGroup(panOrnaSubSP);
    spButtons->addButton(rbtOrnaImageCenter);
    spButtons->addButton(rbtOrnaStPoint);

    pageOrnaSub = new QStackedWidget(P);
    pageOrnaSub->setObjectName(QStringLiteral("pageOrnaSub"));
    pageMirror = page(pageOrnaSub);
    editOrnaAngleMirror = TFormControls::IntSlider(pageMirror, QStringLiteral("Mirror angle"), 0, 100, 45);
    layoutOf(pageMirror)->addWidget(editOrnaAngleMirror);
    layoutOf(pageMirror)->addStretch(1);

    pageRepeater = page(pageOrnaSub);
    layoutOf(pageRepeater)->addWidget(new QLabel(QStringLiteral("Repeater"), pageRepeater));
    editOrnaAngleRepeat = TFormControls::IntSlider(pageRepeater, QStringLiteral("Angle"), -90, 90, 45);
    editOrnaManReps = TFormControls::IntSlider(pageRepeater, QStringLiteral("Reps"), 1, 20, 3);
    rbtOrnaAuto = new QRadioButton(QStringLiteral("Automatic repeat"), pageRepeater);
    rbtOrnaManual = new QRadioButton(QStringLiteral("Manual repeat"), pageRepeater);
    auto* repButtons = new QButtonGroup(pageRepeater);
    repButtons->addButton(rbtOrnaAuto);
    repButtons->addButton(rbtOrnaManual);
    for (QWidget* w : std::initializer_list<QWidget*>{editOrnaAngleRepeat, editOrnaManReps, rbtOrnaAuto, rbtOrnaManual})
        layoutOf(pageRepeater)->addWidget(w);
    layoutOf(pageRepeater)->addStretch(1);

    pageTiles = page(pageOrnaSub);
    editOrnaTilesX = TFormControls::IntSlider(pageTiles, QStringLiteral("Tiles X"), 1, 40, 3);
    editOrnaTilesY = TFormControls::IntSlider(pageTiles, QStringLiteral("Tiles Y"), 1, 40, 3);
    rgpOrnaTilesIS = new QGroupBox(QStringLiteral("Internal tile symmetry"), pageTiles);
    rgpOrnaTilesIS->setObjectName(QStringLiteral("rgpOrnaTilesIS"));
    auto* isLayout = new QVBoxLayout(rgpOrnaTilesIS);
    // The larger top margin leaves room for the group box title, which is one text line high, plus
    // 4 pixels.
    isLayout->setContentsMargins(4, QFontMetrics(rgpOrnaTilesIS->font()).height() + 4, 4, 2);
    isLayout->setSpacing(1);
    tilesISButtons = new QButtonGroup(rgpOrnaTilesIS);
    int isIndex = 0;
    for (const char* name : {"None", "Mirror X", "Mirror Y", "Diagonal mirror", "Mirror XY"}) {
        auto* b = new QRadioButton(QString::fromLatin1(name), rgpOrnaTilesIS);
        // The button's id is its position, 0 for "None" up to 4 for "Mirror XY". This id is what
        // OrnaSettings->TilesIS holds, so loading can find the button by it and the click handler
        // can store it directly.
        tilesISButtons->addButton(b, isIndex++);
        isLayout->addWidget(b);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{editOrnaTilesX, editOrnaTilesY, rgpOrnaTilesIS})
        layoutOf(pageTiles)->addWidget(w);
    layoutOf(pageTiles)->addStretch(1);

    pageCells = page(pageOrnaSub);
    layoutOf(pageCells)->addWidget(new QLabel(QStringLiteral("Click to toggle activity"), pageCells));
    auto* cellArea = new QWidget(pageCells);
    cellArea->setFixedHeight(120);
    layoutOf(pageCells)->addWidget(cellArea);
    editCellSpacing = TFormControls::IntSlider(pageCells, QStringLiteral("Spacing"), 1, 200, 30);
    editCellRandom = TFormControls::IntSlider(pageCells, QStringLiteral("Randomize"), 0, 100, 0);
    editCellRotate = TFormControls::IntSlider(pageCells, QStringLiteral("Rotate"), 0, 100, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{editCellSpacing, editCellRandom, editCellRotate})
        layoutOf(pageCells)->addWidget(w);
    layoutOf(pageCells)->addStretch(1);

    pageLSystem = page(pageOrnaSub);
    editCfgIterations = TFormControls::IntSlider(pageLSystem, QStringLiteral("Iterations"), 1, 10, 3);
    editCfgLength = TFormControls::IntSlider(pageLSystem, QStringLiteral("Length"), 1, 30, 4);
    editCfgLengthFactor = TFormControls::RealSlider(pageLSystem, QStringLiteral("LF"), 0.1, 2.0, 0.1, 0.5, 1, 0.5);
    editCfgWidthFactor = TFormControls::RealSlider(pageLSystem, QStringLiteral("WF"), 0.1, 2.0, 0.1, 0.5, 1, 0.5);
    editCfgCapacityFactor = TFormControls::RealSlider(pageLSystem, QStringLiteral("CF"), 0.1, 2.0, 0.1, 0.5, 1, 0.5);
    editCfgRandAngle = TFormControls::RealSlider(pageLSystem, QStringLiteral("RA"), 0.0, 1.0, 0.1, 0.5, 1, 0.1);
    editCfgLaiFactor = TFormControls::RealSlider(pageLSystem, QStringLiteral("LA+"), -1.0, 1.0, 0.1, 0.5, 1, 0.0);
    editCfgRaiFactor = TFormControls::RealSlider(pageLSystem, QStringLiteral("RA+"), -1.0, 1.0, 0.1, 0.5, 1, 0.0);
    comboSystem = TFormControls::Combo(pageLSystem, PresetNames());
    comboSystem->setObjectName(QStringLiteral("comboSystem"));
    for (QWidget* w : std::initializer_list<QWidget*>{editCfgIterations, editCfgLength, editCfgLengthFactor,
                                                      editCfgWidthFactor, editCfgCapacityFactor, editCfgRandAngle,
                                                      editCfgLaiFactor, editCfgRaiFactor})
        layoutOf(pageLSystem)->addWidget(w);
    layoutOf(pageLSystem)->addWidget(new QLabel(QStringLiteral("System"), pageLSystem));
    layoutOf(pageLSystem)->addWidget(comboSystem);
    layoutOf(pageLSystem)->addStretch(1);

    groupParams->ContentLayout()->addWidget(panOrnaSubSP);
    groupParams->ContentLayout()->addWidget(pageOrnaSub);

    groupNA = L->NewGroup(QStringLiteral("Option unavailable"));
    panNA = new QLabel(QStringLiteral("Option not implemented."), groupNA);
    panNA->setObjectName(QStringLiteral("panNA"));
    groupNA->ContentLayout()->addWidget(panNA);

    L->Attach(groupSymmetry);
    TQilHelper::Styler(this);

    // The first preset is chosen before the form fills in.
    comboSystem->setCurrentIndex(0);
    // PrepareToClose sends the matching enable signal; the destructor does not, so closing has to
    // go through PrepareToClose.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_DISABLE_SPECIAL_SHAPES, nullptr);

    structOrnaSettings* s = Keeper->OrnaSettings;
    // A stored mode that is not in the list selects nothing (-1). The setting itself is left as it
    // was, and SetOrnaTabs treats it as a mode without parameters.
    listBoxModes->SetItemIndex(s->Mode >= 0 && s->Mode < listBoxModes->Count() ? s->Mode : -1);
    edBrushPattern->setText(s->BrushPattern);
    labBrushPattern->setText(s->BrushPattern);
    rbtBrushCurrent->setChecked(s->BrushCurrent != 0);
    rbtBrushPattern->setChecked(s->BrushCurrent == 0);
    // The field reads the other way round from its name: 0 stands for the image centre and any
    // other value for the starting point. rbtOrnaImageCenterClick writes it by the same rule.
    rbtOrnaImageCenter->setChecked(s->ImageCenter == 0);
    rbtOrnaStPoint->setChecked(s->ImageCenter != 0);
    rbtOrnaAuto->setChecked(s->AutoReps != 0);
    rbtOrnaManual->setChecked(s->AutoReps == 0);
    // The angles are stored as double but the sliders hold whole numbers, so a fraction is cut off
    // for display: 22.5 shows as 22. The setting keeps its fraction until the slider is changed,
    // because no handler is connected yet.
    editOrnaAngleRepeat->setIntValue(int(s->AngleRepeat));
    editOrnaAngleMirror->setIntValue(int(s->AngleMirror));
    editOrnaManReps->setIntValue(s->ManualReps);
    editOrnaTilesX->setIntValue(s->TilesX);
    editOrnaTilesY->setIntValue(s->TilesY);
    // An id without a button gives null, and then none of the five choices is checked.
    if (QAbstractButton* b = tilesISButtons->button(s->TilesIS)) b->setChecked(true);
    editCellSpacing->setIntValue(s->CellSpacing);
    editCellRandom->setIntValue(s->CellRandom);
    editCellRotate->setIntValue(s->CellRotate);
    editCfgIterations->setIntValue(s->Iterations);
    editCfgLength->setIntValue(s->Length);
    editCfgLengthFactor->setFloatValue(s->LengthFactor);
    editCfgWidthFactor->setFloatValue(s->WidthFactor);
    editCfgCapacityFactor->setFloatValue(s->CapacityFactor);
    editCfgRandAngle->setFloatValue(s->RandAngle);
    editCfgLaiFactor->setFloatValue(s->LaiFactor);
    editCfgRaiFactor->setFloatValue(s->RaiFactor);
    // Every new form starts on the first preset.
    s->Grammar = PresetGrammar(0);

    for (int i = 0; i < 9; ++i) {
        auto* c = new TShape(cellArea);
        c->setObjectName(QStringLiteral("cell%1").arg(i));
        c->DragSource = false;
        c->Tag = i;
        c->SetShape(ElevatorShape::stCircle);
        c->SetPen({clBlack, Qt::SolidLine, 1});
        // The circles are 30 pixels wide and touch one another. The top edge comes to 5 + 30 *
        // row, so cell 5 at column 2, row 2 sits at (75, 65) and ends at y = 95, inside the 120
        // pixel high area.
        c->setGeometry(15 + 30 * kCellColumn[i], 25 + 30 * kCellRow[i] - 20, 30, 30);
        // Clicks on the cells arrive through this form's eventFilter, which finds the cell by
        // comparing pointers with the Cells array.
        c->installEventFilter(this);
        // Must be stored before colourCell runs, since colourCell returns without painting when
        // the entry is still null.
        Cells[i] = c;
        colourCell(i);
    }

    connect(listBoxModes, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxModesItemSelected(i); });
    // Both buttons of a pair call the same handler, which reads the first button's state, so it
    // does not matter which one was clicked.
    connect(rbtOrnaImageCenter, &QRadioButton::clicked, this, [this] { rbtOrnaImageCenterClick(); });
    connect(rbtOrnaStPoint, &QRadioButton::clicked, this, [this] { rbtOrnaImageCenterClick(); });
    connect(rbtOrnaAuto, &QRadioButton::clicked, this, [this] { rbtOrnaAutoClick(); });
    connect(rbtOrnaManual, &QRadioButton::clicked, this, [this] { rbtOrnaAutoClick(); });
    connect(rbtBrushCurrent, &QRadioButton::clicked, this, [this] { rbtBrushCurrentClick(); });
    connect(rbtBrushPattern, &QRadioButton::clicked, this, [this] { rbtBrushCurrentClick(); });
    btnAcceptPattern->OnClick = [this](QObject*) { editBrushPatternPropertiesButtonClick(); };
    connect(tilesISButtons, &QButtonGroup::idClicked, this, [this](int) { rgpOrnaTilesISPropertiesChange(); });
    connect(comboSystem, &QComboBox::currentIndexChanged, this, [this] { comboSystemPropertiesChange(); });
    // Binds a slider to one int field of the settings through a member pointer. The inner lambda
    // copies slider, field and grid, because it outlives this constructor's local variables. With
    // grid set, a change also redraws the grid assistant, which only the tile counts need.
    auto intField = [this](TqlSpinSlider* slider, int structOrnaSettings::*field, bool grid) {
        slider->OnValueChange = [this, slider, field, grid](QObject*) {
            if (!m_loaded) return;
            Keeper->OrnaSettings->*field = slider->IntValue();
            if (grid) refreshGrid();
        };
    };
    intField(editOrnaManReps, &structOrnaSettings::ManualReps, false);
    intField(editCellSpacing, &structOrnaSettings::CellSpacing, false);
    intField(editCellRandom, &structOrnaSettings::CellRandom, false);
    intField(editCellRotate, &structOrnaSettings::CellRotate, false);
    intField(editCfgIterations, &structOrnaSettings::Iterations, false);
    intField(editCfgLength, &structOrnaSettings::Length, false);
    intField(editOrnaTilesX, &structOrnaSettings::TilesX, true);
    intField(editOrnaTilesY, &structOrnaSettings::TilesY, true);
    // Like intField, for the angles: the slider's whole number is widened to the double the
    // settings hold.
    auto angleField = [this](TqlSpinSlider* slider, double structOrnaSettings::*field) {
        slider->OnValueChange = [this, slider, field](QObject*) {
            if (m_loaded) Keeper->OrnaSettings->*field = double(slider->IntValue());
        };
    };
    angleField(editOrnaAngleMirror, &structOrnaSettings::AngleMirror);
    angleField(editOrnaAngleRepeat, &structOrnaSettings::AngleRepeat);
    // Like intField, for the L-system factors, which are stored as float.
    auto realField = [this](TqlSpinSlider* slider, float structOrnaSettings::*field) {
        slider->OnValueChange = [this, slider, field](QObject*) {
            if (m_loaded) Keeper->OrnaSettings->*field = float(slider->FloatValue());
        };
    };
    realField(editCfgLengthFactor, &structOrnaSettings::LengthFactor);
    realField(editCfgWidthFactor, &structOrnaSettings::WidthFactor);
    realField(editCfgCapacityFactor, &structOrnaSettings::CapacityFactor);
    realField(editCfgRandAngle, &structOrnaSettings::RandAngle);
    realField(editCfgLaiFactor, &structOrnaSettings::LaiFactor);
    realField(editCfgRaiFactor, &structOrnaSettings::RaiFactor);

    // Called directly and not through listBoxModesItemSelected, which would return early while
    // m_loaded is still false.
    SetOrnaTabs();
    m_loaded = true;
}

// The child controls are destroyed after this body, by the QWidget base class, so dropping
// m_loaded first makes a late change callback return without touching the settings.
TFormActionOrna::~TFormActionOrna() {
    m_loaded = false;
    AssistorKind.clear();
}

QString TFormActionOrna::ActionName() { return QStringLiteral("Ornaments"); }

// Deliberately empty: the controls show the keeper's ornament settings and take nothing from the
// image container.
void TFormActionOrna::UpdateData(TImageContainer*) {}

// Stops the handlers from writing to the settings before it releases the special shapes, so a
// control that changes during closing has no effect.
void TFormActionOrna::PrepareToClose() {
    m_loaded = false;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_ENABLE_SPECIAL_SHAPES, nullptr);
}

// Brings the form in line with the stored mode, for a new form as well as after a selection. It
// first resets the shared parts to a default (symmetry choice visible, no grid assistant) and then
// lets the switch change what the mode needs. A new mode therefore has to state only its
// differences from that default.
void TFormActionOrna::SetOrnaTabs() {
    const int mode = Keeper->OrnaSettings->Mode;
    TFormLayout* L = dxLayoutControl1;
    panOrnaSubSP->setVisible(true);
    AssistorKind.clear();
    // Sent on every switch, so leaving the tile mode removes its grid, and selecting that mode
    // again replaces the old grid with a new one.
    sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_DELETE, kGridKind);
    L->Attach(groupBrush);
    // The left bar sizes a new form after making it: the width holds all the same.
    setFixedWidth(WidthFor(mode));
    bool params = true;
    switch (mode) {
    // These symmetries have a fixed angle or axis, so the stack of pages is hidden and only the
    // choice between image centre and starting point remains.
    case 0: case 1: case 2: case 4: case 5: case 6: case 7: case 8:
        pageOrnaSub->setVisible(false);
        break;
    case 3:
        pageOrnaSub->setVisible(true);
        pageOrnaSub->setCurrentWidget(pageMirror);
        break;
    case 9:
        pageOrnaSub->setVisible(true);
        pageOrnaSub->setCurrentWidget(pageRepeater);
        break;
    case 10:
        // Set together with the create signal, so AssistorKind is non-empty only while the tile
        // mode is current.
        AssistorKind = QString::fromLatin1(kGridKind);
        sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_CREATE, kGridKind);
        pageOrnaSub->setVisible(true);
        pageOrnaSub->setCurrentWidget(pageTiles);
        // The tile, cell and L-system modes hide the choice of symmetry centre and show just their
        // own page.
        panOrnaSubSP->setVisible(false);
        break;
    // Mode 11 has no parameters, yet it is not above 13, so neither the parameter group nor the
    // "Option unavailable" group appears.
    case 11:
        params = false;
        break;
    case 12:
        pageOrnaSub->setVisible(true);
        pageOrnaSub->setCurrentWidget(pageCells);
        panOrnaSubSP->setVisible(false);
        break;
    case 13:
        pageOrnaSub->setVisible(true);
        pageOrnaSub->setCurrentWidget(pageLSystem);
        panOrnaSubSP->setVisible(false);
        break;
    // Reached by mode 14 and by values outside the list. A negative mode shows neither group; mode
    // 14 gets the "Option unavailable" group below.
    default:
        params = false;
        break;
    }
    if (params) L->Attach(groupParams);
    else L->Detach(groupParams);
    if (mode > 13) L->Attach(groupNA);
    else L->Detach(groupNA);
}

// A negative index means no selection and leaves the stored mode alone. The mode has to be stored
// before SetOrnaTabs runs, because SetOrnaTabs reads it from the settings and takes no argument.
void TFormActionOrna::listBoxModesItemSelected(int index) {
    if (!m_loaded || index < 0) return;
    Keeper->OrnaSettings->Mode = index;
    SetOrnaTabs();
}

void TFormActionOrna::rbtOrnaImageCenterClick() {
    if (m_loaded) Keeper->OrnaSettings->ImageCenter = rbtOrnaImageCenter->isChecked() ? 0 : 1;
}

void TFormActionOrna::rbtOrnaAutoClick() {
    if (m_loaded) Keeper->OrnaSettings->AutoReps = rbtOrnaAuto->isChecked() ? 1 : 0;
}

void TFormActionOrna::rbtBrushCurrentClick() {
    if (m_loaded) Keeper->OrnaSettings->BrushCurrent = rbtBrushCurrent->isChecked() ? 1 : 0;
}

// Typing in the field changes nothing by itself; the pattern reaches the settings only here, when
// the accept button is clicked. The label then shows the pattern in force, which may differ from
// what is in the field.
void TFormActionOrna::editBrushPatternPropertiesButtonClick() {
    if (!m_loaded) return;
    // The validator lets an unfinished list through, so trailing commas are cut off: "1,2," is
    // stored as "1,2".
    QString text = edBrushPattern->text().trimmed();
    while (text.endsWith(QLatin1Char(','))) text.chop(1);
    // A pattern needs a slot to paint with; an empty one keeps the pattern there is.
    if (text.isEmpty()) {
        labBrushPattern->setText(QStringLiteral("No slot number: %1 kept").arg(Keeper->OrnaSettings->BrushPattern));
        return;
    }
    Keeper->OrnaSettings->BrushPattern = text;
    labBrushPattern->setText(text);
}

void TFormActionOrna::rgpOrnaTilesISPropertiesChange() {
    // checkedId returns -1 when no button is checked; the lower limit turns that into 0, "None".
    if (m_loaded) Keeper->OrnaSettings->TilesIS = std::max(0, tilesISButtons->checkedId());
}

// Replaces the whole grammar text with the preset's. The iteration, length and factor sliders have
// their own fields and stay as they are.
void TFormActionOrna::comboSystemPropertiesChange() {
    if (m_loaded) Keeper->OrnaSettings->Grammar = PresetGrammar(comboSystem->currentIndex());
}

// Paints a cell from the settings, where any value other than 0 counts as active. Both the first
// drawing and each toggle go through here, which keeps the brush and the stored value in
// agreement.
void TFormActionOrna::colourCell(int cell) {
    if (cell < 0 || cell > 8 || !Cells[cell]) return;
    Cells[cell]->SetBrush({Keeper->OrnaSettings->Cells[cell] ? kActiveCell : kInactiveCell, Qt::SolidPattern});
}

void TFormActionOrna::cellMouseDown(int cell) {
    if (!m_loaded || cell < 0 || cell > 8) return;
    // The brush serves as the current state. A stored value of 0 has the inactive colour, so the
    // click stores 1 and repaints; the next click finds the active colour and stores 0.
    const bool green = Cells[cell]->ShapeBrush().Color == kActiveCell;
    Keeper->OrnaSettings->Cells[cell] = green ? 0 : 1;
    colourCell(cell);
}

// The bus hands back the current container as the result of the first signal, and the second
// passes it to the assistant as the image to refresh for.
void TFormActionOrna::refreshGrid() {
    void* container = sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr);
    sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_REFRESH, container);
}

// A press of any mouse button on a cell toggles it. Returning true ends the event there, so the
// shape itself does not see the press; other events and other objects go on to the base class.
bool TFormActionOrna::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress)
        for (int i = 0; i < 9; ++i)
            if (watched == Cells[i]) {
                cellMouseDown(i);
                return true;
            }
    return TFormActionBasic::eventFilter(watched, event);
}
