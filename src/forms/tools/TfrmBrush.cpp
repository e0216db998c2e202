/*
 * Edits one brush slot at a time and keeps the controls, the slot's records and the drawing engine
 * in step. GetBrushParameters carries a slot into the controls and the engine, SetBrushParameters
 * carries the controls back, and ParamsLoaded is off during loading so that commonValueChange does
 * not store half-loaded values. The engine works on one selected slot, so kreSelectBrush comes
 * before calls that set a palette, envelopes or pictures. Slots own their pictures and the views
 * only borrow them. Drops, the popup and the preset commands change the current slot by the same
 * helpers, and loading a set walks through the slots in turn.
 */
#include "TfrmBrush.h"
#include "TPanelControls.h"

#include "TBrushPresetFiles.h"
#include "TDropFilter.h"
#include "TfrmBrowse.h"
#include "TfrmBrushContainer.h"
#include "TfrmLoadSaveXML.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlElevatorButton.h"
#include "controls/TqlPalette.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmDialogData.h"
#include "document/BrushDataStruct.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "document/structCommonBlock.h"
#include "document/structGeneralOptions.h"
#include "files/EXMLError.h"
#include "files/TParseXMLPalette.h"
#include "forms/actions/TFormControls.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"
#include "gui/TcxGroupBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnView.h"
#include "vcl/TSafeFile.h"

#include <QAction>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

// Maps a row of the tip list to the engine's type number. Rows 5 and 6 are crossed: row 5
// (Parallel) is type 6 and row 6 (Mesh) is type 5. TipNames and TipPictures follow the row while
// ClassNames follows the type, so an index has to be converted here or by getBrushIndex before it
// is used with the other kind.
const int TfrmBrush::ListTypes[TipCount] = {0, 1, 2, 3, 4, 6, 5, 7, 8, 9};
const char* const TfrmBrush::TipNames[TipCount] = {"Neon",     "Solid", "Spray", "Star", "Hair",
                                                   "Parallel", "Mesh",  "stamp", "CML",  "Pump"};
const char* const TfrmBrush::ClassNames[TipCount] = {"BrushNeon", "BrushSolid",    "BrushSpray", "BrushStar",
                                                     "BrushHair", "BrushMesh",     "BrushParallel",
                                                     "BrushStamp", "BrushCml",     "BrushPump"};
// The position in this table is the SchemeIndex kept in the brush record, and the list box is
// filled in the same order. Inserting or reordering a text would give existing records another
// scheme.
const char* const TfrmBrush::SchemeNames[SchemeCount] = {
    "Primary color",
    "Secondary color",
    "AlphaMix  primary and secondary color",
    "SolidMix primary and secondary color",
    "Alpha palette",
    "Solid palette",
    "Step palette circular",
    "Step palette forward-backward",
    "Step palette forward only ",
    "Random palette entry",
    "Texture aligned",
    "Texture fixed",
    "Clone image aligned",
    "Clone image repositioned",
    "Clone image fixed",
    "Image mouse down color",
    "Image step color",
    "Sine colore",
    "Sidekick image aligned",
    "Step gradient primary/secondary circular",
    "Step gradient primary/secondary forward-backward",
    "Step gradient primary/secondary forward only",
    "Alpha short palette",
    "Solid short palette",
    "Step short palette circular",
    "Step short palette forward-backward",
    "Step short palette forward only",
    "Random short palette entry"};

namespace {



TqlCheckLabel* check(QWidget* parent, QLayout* layout, const char* name, const QString& caption, bool on) {
    auto* c = new TqlCheckLabel(parent);
    c->setObjectName(QLatin1String(name));
    c->SetCaption(caption);
    c->setMinimumHeight(26);
    c->SetFChecked(on);
    if (layout) layout->addWidget(c);
    return c;
}

// The box gets a QVBoxLayout here, which is what lets buildControls cast box->layout() back to
// QVBoxLayout when it adds a nested row or grid.
TcxGroupBox* group(QWidget* parent, QVBoxLayout* into, const QString& caption) {
    auto* box = new TcxGroupBox(caption, parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(6, 16, 6, 6);
    l->setSpacing(3);
    if (into) into->addWidget(box);
    return box;
}

QVBoxLayout* page(QTabWidget* book, const QString& caption) {
    auto* scroll = new QScrollArea(book);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* w = new QWidget(scroll);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(2, 2, 2, 2);
    scroll->setWidget(w);
    book->addTab(scroll, caption);
    return l;
}

void setChecked(TqlSpinSlider* s, bool on) { s->CheckLabel()->SetFChecked(on); }
bool isChecked(const TqlSpinSlider* s) { return s->CheckLabel()->Checked(); }

}  // namespace

// The tip pictures live in the program's static library.
static void initTipResources() { Q_INIT_RESOURCE(tips); }

// The order matters: buildControls makes the list and the page host that the next steps fill, the
// container supplies the pages that swapBrushPanel moves, and the palette combo has to exist
// before loadExternalPaletteList extends it. No slot is loaded here, so the controls show their
// start values until GetBrushParameters runs.
TfrmBrush::TfrmBrush(QWidget* owner, QWidget* host, TDataKeeper* keeper) : TFormRIBBasic(owner, host, keeper) {
    setObjectName(QStringLiteral("frmBrush"));
    ShowMessage = [this](const QString& text) {
        QMessageBox::information(isVisible() ? this : nullptr, QStringLiteral("Brush"), text);
    };
    // Resources compiled into a static library are not registered by themselves. This call has to
    // come before the loop below opens the :/tips/ paths, or the pictures would be null pixmaps.
    initTipResources();
    for (int i = 0; i < TipCount; ++i)
        TipPictures[i] = QPixmap(QStringLiteral(":/tips/%1.png").arg(QLatin1String(TipNames[i])));
    buildControls();
    BrushContainer = new TfrmBrushContainer(this, keeper);
    BrushContainer->OnStampChange = [this](QObject* s) { stampBrushEvent(s); };
    BrushContainer->OnPumpChange = [this](QObject* s) { pumpBrushEvent(s); };
    for (int i = 0; i < TipCount; ++i) {
        auto* item = new QListWidgetItem(QIcon(TipPictures[i]), QString(), imageListBoxBrushes);
        item->setToolTip(QLatin1String(TipNames[i]) + QStringLiteral(" brush"));
        // The page at index i belongs to list row i, not to type i, since swapBrushPanel is called
        // with rows. The pages are borrowed from the container, and the destructor hands them
        // back.
        TypePanels[i] = BrushContainer->TypePanels[i];
    }
    if (imageListBoxBrushes->currentRow() < 0) {
        const QSignalBlocker block(imageListBoxBrushes);
        imageListBoxBrushes->setCurrentRow(0);
    }
    swapBrushPanel(imageListBoxBrushes->currentRow());
    for (TImageEnView* v : {ievColorTexture, ievColorTile, ievPolyTexture}) {
        v->Blank();
        v->viewport()->setCursor(Qt::ArrowCursor);
    }
    labBrushSetName->setText(QStringLiteral("internal-default"));
    labBrushNumber->setText(QStringLiteral("1"));
    bookBrush->setCurrentIndex(0);
    chkPalShortUpdate->hide();
    loadExternalPaletteList();
    connectPresetsAndMaps();
    TQilHelper::Styler(this);
    resize(308, height());
}

// The list is disconnected first, since taking it down can report a row change to a panel that is
// already being destroyed. The views drop their bitmaps because these belong to the slots. The
// pages go back under the container, so they are destroyed together with it and not later with
// basicPanelHost.
TfrmBrush::~TfrmBrush() {
    ParamsLoaded = false;
    imageListBoxBrushes->disconnect(this);
    for (TImageEnView* v : {ievColorTexture, ievColorTile, ievPolyTexture}) {
        v->SetExternalBitmap(nullptr);
        v->Blank();
    }
    for (TcxGroupBox* p : TypePanels)
        if (p) p->setParent(BrushContainer);
    delete BrushContainer;
    BrushContainer = nullptr;
}

// Builds the pages with their ranges and start values; the two loops at the end attach the shared
// handler once those values are set. That handler stores the whole panel, whereas the colour
// pickers, the envelope boxes, the shift buttons and the soft-bump box write only their own
// fields.
void TfrmBrush::buildControls() {
    QWidget* body = widget();
    auto* root = new QVBoxLayout(body);
    root->setContentsMargins(3, 3, 3, 3);
    root->setSpacing(3);
    auto change = [this](QObject* s) { commonValueChange(s); };

    panBrushSet = group(body, root, QStringLiteral("Current brush && set"));
    panBrushSet->setObjectName(QStringLiteral("panBrushSet"));
    panBrushSet->OnDblClick = [this](QObject*) { StickUnstick(panBrushSet); };
    {
        auto* grid = new QGridLayout();
        grid->addWidget(new QLabel(QStringLiteral("Current brush number:"), panBrushSet), 0, 0);
        labBrushNumber = new QLabel(panBrushSet);
        labBrushNumber->setObjectName(QStringLiteral("labBrushNumber"));
        grid->addWidget(labBrushNumber, 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Current brush set:"), panBrushSet), 1, 0);
        labBrushSetName = new QLabel(panBrushSet);
        labBrushSetName->setObjectName(QStringLiteral("labBrushSetName"));
        grid->addWidget(labBrushSetName, 1, 1);
        static_cast<QVBoxLayout*>(panBrushSet->layout())->addLayout(grid);
        auto* row = new QHBoxLayout();
        const char* names[4] = {"btnLoadSingle", "btnSaveSingle", "btnLoadSet", "btnSaveSet"};
        const char* hints[4] = {"Load single brush", "Save single brush", "Load brush set", "Save brush set"};
        const char* captions[4] = {"L1", "S1", "LS", "SS"};
        TqlButton** members[4] = {&btnLoadSingle, &btnSaveSingle, &btnLoadSet, &btnSaveSet};
        for (int i = 0; i < 4; ++i) {
            auto* b = new TqlButton(panBrushSet);
            b->setObjectName(QLatin1String(names[i]));
            b->SetCaption(QLatin1String(captions[i]));
            b->setToolTip(QLatin1String(hints[i]));
            b->setFixedSize(33, 26);
            row->addWidget(b);
            *members[i] = b;
        }
        row->addStretch(1);
        static_cast<QVBoxLayout*>(panBrushSet->layout())->addLayout(row);
    }

    panBrushList = group(body, root, QStringLiteral("Available brush tips (drag to scroll)"));
    panBrushList->setObjectName(QStringLiteral("panBrushList"));
    imageListBoxBrushes = new QListWidget(panBrushList);
    imageListBoxBrushes->setObjectName(QStringLiteral("imageListBoxBrushes"));
    imageListBoxBrushes->setViewMode(QListView::IconMode);
    imageListBoxBrushes->setFlow(QListView::LeftToRight);
    imageListBoxBrushes->setWrapping(false);
    imageListBoxBrushes->setIconSize(QSize(48, 48));
    imageListBoxBrushes->setMovement(QListView::Static);
    imageListBoxBrushes->setFixedHeight(72);
    imageListBoxBrushes->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    panBrushList->layout()->addWidget(imageListBoxBrushes);
    connect(imageListBoxBrushes, &QListWidget::currentRowChanged, this,
            [this](int row) { imageListBoxBrushesItemSelect(row); });

    bookBrush = new QTabWidget(body);
    bookBrush->setObjectName(QStringLiteral("bookBrush"));
    root->addWidget(bookBrush, 1);

    // Basic.
    {
        QVBoxLayout* l = page(bookBrush, QStringLiteral("Basic"));
        QWidget* host = l->parentWidget();
        TcxGroupBox* tip = group(host, l, QStringLiteral("Brush tip parameters"));
        QLayout* t = tip->layout();
        editSize = TPanelControls::Spin(tip, t, "editSize", QStringLiteral("Pen size"), 1, 300, 20);
        editCapacity = TPanelControls::Spin(tip, t, "editCapacity", QStringLiteral("Capacity"), 0, 100, 100);
        editColorVary = TPanelControls::Spin(tip, t, "editColorVary", QStringLiteral("ColorVary"), 0, 128, 0);
        editSizeVary = TPanelControls::Spin(tip, t, "editSizeVary", QStringLiteral("SizeVary"), 0, 100, 0);
        editCapVary = TPanelControls::Spin(tip, t, "editCapVary", QStringLiteral("CapVary"), 0, 100, 0);
        editStep = TPanelControls::Spin(tip, t, "editStep", QStringLiteral("Step"), 1, 100, 1);
        basicPanelHost = new QWidget(host);
        basicPanelHost->setObjectName(QStringLiteral("basicPanelHost"));
        auto* hl = new QVBoxLayout(basicPanelHost);
        hl->setContentsMargins(0, 0, 0, 0);
        l->addWidget(basicPanelHost, 1);
    }
    // Advanced.
    {
        QVBoxLayout* l = page(bookBrush, QStringLiteral("Advanced"));
        QWidget* host = l->parentWidget();
        TcxGroupBox* filters = group(host, l, QStringLiteral("Stroke filters"));
        QLayout* f = filters->layout();
        chkChalk = check(filters, f, "chkChalk", QStringLiteral("Chalk effect"), false);
        editInvert = TPanelControls::Spin(filters, f, "editInvert", QStringLiteral("Invert"), 1, 255, 16, true);
        editBlur = TPanelControls::Spin(filters, f, "editBlur", QStringLiteral("Blur"), 1, 15, 1, true);
        editMedian = TPanelControls::Spin(filters, f, "editMedian", QStringLiteral("Median"), 1, 9, 1, true);
        TcxGroupBox* bump = group(host, l, QStringLiteral("Bumping"));
        QLayout* b = bump->layout();
        chkBumpEnable = check(bump, b, "chkBumpEnable", QStringLiteral("Enable brush bumping"), false);
        chkBumpSoft = check(bump, b, "chkBumpSoft", QStringLiteral("Soft bumping"), false);
        chkBumpInvertThreshold =
            check(bump, b, "chkBumpInvertThreshold", QStringLiteral("Iverted threshold"), false);
        editBumpScale = TPanelControls::SpinF(bump, b, "editBumpScale", QStringLiteral("Scale"), 0.0, 8.0, 1.0, 0.2);
        editBumpThreshold = TPanelControls::Spin(bump, b, "editBumpThreshold", QStringLiteral("Threshold"), 0, 255, 0);
        editBumpRoughness = TPanelControls::Spin(bump, b, "editBumpRoughness", QStringLiteral("Roughness"), 0, 255, 0);
        b->addWidget(new QLabel(QStringLiteral("Shift direction"), bump));
        auto* row = new QHBoxLayout();
        auto* grid = new QGridLayout();
        const char* arrows[9] = {"\u2196", "\u2191", "\u2197", "\u2190", "\u2022", "\u2192", "\u2199", "\u2193", "\u2198"};
        for (int i = 0; i < 9; ++i) {
            auto* s = new TqlButton(bump);
            s->setObjectName(QStringLiteral("btnShift%1").arg(i));
            s->SetCaption(QString::fromUtf8(arrows[i]));
            s->SetCaptionX(9);
            // The tag is the grid position read row by row: i = 5 lands in row 1, column 2 and
            // carries the right arrow, i = 4 is the centre dot. btnShiftClick hands the tag to
            // ShiftPadStep, so captions, positions and tags have to keep this common order.
            s->SetTag(i);
            s->setFixedSize(26, 26);
            s->OnClick = [this](QObject* sender) { btnShiftClick(sender); };
            grid->addWidget(s, i / 3, i % 3);
            btnShift[i] = s;
        }
        row->addLayout(grid);
        auto* labels = new QVBoxLayout();
        hlabBumpX = new QLabel(bump);
        hlabBumpX->setObjectName(QStringLiteral("hlabBumpX"));
        hlabBumpY = new QLabel(bump);
        hlabBumpY->setObjectName(QStringLiteral("hlabBumpY"));
        labels->addWidget(hlabBumpX);
        labels->addWidget(hlabBumpY);
        row->addLayout(labels);
        static_cast<QVBoxLayout*>(b)->addLayout(row);
        // From here on the offsets live in the Tag property of the two labels, and the text is
        // only for display. btnShiftClick and SetBrushParameters read the numbers back from there.
        showBumpShift(0, 0);
        // This box is left out of the shared loop below because it does not wait for ParamsLoaded.
        // GetBrushParameters sets CurrentSlot before it fills the controls, so the write lands in
        // the slot being loaded and not in the previous one.
        chkBumpSoft->OnValueChange = [this](QObject*) {
            // Taken also while a slot is being loaded: it writes the value just loaded.
            if (CurrentSlot && CurrentSlot->BrushCommon) CurrentSlot->BrushCommon->BumpSoft = chkBumpSoft->Checked();
        };
        l->addStretch(1);
    }
    // JG rules.
    {
        QVBoxLayout* l = page(bookBrush, QStringLiteral("JG rules"));
        QWidget* host = l->parentWidget();
        TcxGroupBox* jitter = group(host, l, QStringLiteral("Jittering rules"));
        QLayout* j = jitter->layout();
        chkJitterOn = check(jitter, j, "chkJitterOn", QStringLiteral("Perform strokes jittering"), true);
        chkJitterConnected = check(jitter, j, "chkJitterConnected", QStringLiteral("Connected drawing"), true);
        editJitterRange = TPanelControls::Spin(jitter, j, "editJitterRange", QStringLiteral("Range"), 1, 200, 1);
        editJitterLoop = TPanelControls::Spin(jitter, j, "editJitterLoop", QStringLiteral("Loop"), 1, 100, 1);
        TcxGroupBox* poly = group(host, l, QStringLiteral("Geometric shapes filling rules"));
        QLayout* p = poly->layout();
        chkPolyFillOver = check(poly, p, "chkPolyFillOver", QStringLiteral("Fill over"), false);
        chkPolyExcludeFilters =
            check(poly, p, "chkPolyExcludeFilters", QStringLiteral("Exclude interior  from brush filters"), true);
        chkPolyExcludeBump = check(poly, p, "chkPolyExcludeBump", QStringLiteral("Exclude interior from bumping"), false);
        auto* row = new QHBoxLayout();
        rbtPolyColor = new QRadioButton(QStringLiteral("Color"), poly);
        rbtPolyColor->setObjectName(QStringLiteral("rbtPolyColor"));
        rbtPolyTexture = new QRadioButton(QStringLiteral("Texture"), poly);
        rbtPolyTexture->setObjectName(QStringLiteral("rbtPolyTexture"));
        rbtPolyColor->setChecked(true);
        row->addWidget(rbtPolyColor);
        row->addWidget(rbtPolyTexture);
        static_cast<QVBoxLayout*>(p)->addLayout(row);
        // clicked reports a user's click and not a setChecked call, so GetBrushParameters can set
        // both buttons without causing a store.
        connect(rbtPolyColor, &QRadioButton::clicked, this, [this] { commonValueChange(rbtPolyColor); });
        connect(rbtPolyTexture, &QRadioButton::clicked, this, [this] { commonValueChange(rbtPolyTexture); });
        comboPolyColor = new ColorPickerDropDown(poly);
        comboPolyColor->setObjectName(QStringLiteral("comboPolyColor"));
        p->addWidget(comboPolyColor);
        ievPolyTexture = new TImageEnView(poly);
        ievPolyTexture->setObjectName(QStringLiteral("ievPolyTexture"));
        ievPolyTexture->setFixedHeight(80);
        ievPolyTexture->AutoFit = true;
        p->addWidget(ievPolyTexture);
        editPolyCapacity = TPanelControls::Spin(poly, p, "editPolyCapacity", QStringLiteral("Override capacity"), 0, 100, 100, true);
        editPolyBlur = TPanelControls::Spin(poly, p, "editPolyBlur", QStringLiteral("Blur"), 1, 15, 1, true);
        l->addStretch(1);
    }
    // Colour scheme.
    {
        QVBoxLayout* l = page(bookBrush, QStringLiteral("Color sceheme"));
        QWidget* host = l->parentWidget();
        TcxGroupBox* colors = group(host, l, QStringLiteral("Colors"));
        colors->setObjectName(QStringLiteral("panColors"));
        QLayout* c = colors->layout();
        auto* row = new QHBoxLayout();
        comboColorPrimary = new ColorPickerDropDown(colors);
        comboColorPrimary->setObjectName(QStringLiteral("comboColorPrimary"));
        comboColorSecondary = new ColorPickerDropDown(colors);
        comboColorSecondary->setObjectName(QStringLiteral("comboColorSecondary"));
        row->addWidget(comboColorPrimary);
        row->addWidget(comboColorSecondary);
        static_cast<QVBoxLayout*>(c)->addLayout(row);
        auto* maps = new QHBoxLayout();
        ievColorTexture = new TImageEnView(colors);
        ievColorTexture->setObjectName(QStringLiteral("ievColorTexture"));
        ievColorTile = new TImageEnView(colors);
        ievColorTile->setObjectName(QStringLiteral("ievColorTile"));
        for (TImageEnView* v : {ievColorTexture, ievColorTile}) {
            v->setFixedHeight(80);
            v->AutoFit = true;
            maps->addWidget(v);
        }
        static_cast<QVBoxLayout*>(c)->addLayout(maps);
        comboColorPalette = new QComboBox(colors);
        comboColorPalette->setObjectName(QStringLiteral("comboColorPalette"));
        // The two built-in rows keep indexes 0 and 1, and user palettes are added behind them, so
        // user palette k is row k + 2. loadExternalPaletteList, loadPalette and the searches for a
        // slot's palette count on that offset.
        comboColorPalette->addItem(QStringLiteral("Interpolate - BGR  "));
        comboColorPalette->addItem(QStringLiteral("Interpolate - short palette"));
        comboColorPalette->setCurrentIndex(0);
        connect(comboColorPalette, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this](int) { comboColorPalettePropertiesChange(); });
        c->addWidget(comboColorPalette);
        labPaletteNote = new QLabel(colors);
        labPaletteNote->setObjectName(QStringLiteral("labPaletteNote"));
        labPaletteNote->setWordWrap(true);
        labPaletteNote->hide();
        c->addWidget(labPaletteNote);
        qlPalette = new TqlPalette(colors);
        qlPalette->setObjectName(QStringLiteral("qlPalette"));
        qlPalette->SetFOrientation(TqlPalette::otHorizontal);
        qlPalette->SetFStyle(TqlPalette::palExtDescrete);
        qlPalette->setFixedHeight(20);
        qlPalette->setToolTip(QStringLiteral("Double click to modify  and save palette"));
        c->addWidget(qlPalette);
        chkPalShortUpdate = check(colors, c, "chkPalShortUpdate", QStringLiteral("Update when changed"), true);
        editPalGradStepper =
            TPanelControls::SpinF(colors, c, "editPalGradStepper", QStringLiteral("Pal/grad stepper "), 0.01, 16.0, 1.0, 0.1);
        chkPalGradAuto =
            check(colors, c, "chkPalGradAuto", QStringLiteral("Automatic stepper for delayed shapes"), true);
        TcxGroupBox* scheme = group(host, l, QStringLiteral("Painting scheme"));
        listBoxColorScheme = new TAdvSmoothListBox(scheme);
        listBoxColorScheme->setObjectName(QStringLiteral("listBoxColorScheme"));
        for (const char* s : SchemeNames) listBoxColorScheme->AddItem(QLatin1String(s));
        listBoxColorScheme->SetHeaderVisible(false);
        listBoxColorScheme->setMinimumHeight(260);
        scheme->layout()->addWidget(listBoxColorScheme);
        // The footer is set outside commonValueChange, so it names the chosen scheme even while
        // ParamsLoaded is off and nothing is stored. An index outside the table leaves the footer
        // as it was.
        connect(listBoxColorScheme, &TAdvSmoothListBox::ItemSelected, this, [this](int i) {
            if (i >= 0 && i < SchemeCount) listBoxColorScheme->SetFooterCaption(QLatin1String(SchemeNames[i]));
            commonValueChange(listBoxColorScheme);
        });
        // The three pickers all report a selection, but only the primary and secondary ones get
        // the dialog footer and accept colour drops; eventFilter and dropColor keep to the same
        // two.
        for (ColorPickerDropDown* pk : {comboColorPrimary, comboColorSecondary, comboPolyColor}) {
            pk->OnSelect = [this](ColorPickerDropDown* q) { comboColorSelect(q); };
            if (pk != comboPolyColor) {
                pk->SetFooterCaption(QStringLiteral("Color dialog..."));
                pk->OnDropDownFooterButtonClick = [this](ColorPickerDropDown* q) { comboFooterButtonClick(q); };
                pk->setAcceptDrops(true);
                pk->installEventFilter(this);
            }
        }
        l->addStretch(1);
    }
    // ES rules.
    {
        QVBoxLayout* l = page(bookBrush, QStringLiteral("ES rules"));
        QWidget* host = l->parentWidget();
        TcxGroupBox* env = group(host, l, QStringLiteral("Stroke envelopes"));
        QLayout* e = env->layout();
        const QStringList items = {QStringLiteral("10,40,80,100"), QStringLiteral("10,40,80,100,80,40,10"),
                                   QStringLiteral("100,80,40,10")};
        // Both boxes start with an empty text, which stands for no envelope. Adding items to an
        // empty combo selects the first one, so the row is set back to -1 and the text cleared.
        // The signal is connected after that, so the setup does not reach comboEnvelopeChange.
        for (QComboBox** member : {&comboEnvelopeSize, &comboEnvelopeCapacity}) {
            auto* cb = new QComboBox(env);
            cb->setEditable(true);
            cb->addItems(items);
            cb->setCurrentIndex(-1);
            cb->setEditText(QString());
            e->addWidget(cb);
            connect(cb, &QComboBox::editTextChanged, this, [this, cb](const QString&) { comboEnvelopeChange(cb); });
            *member = cb;
        }
        comboEnvelopeSize->setObjectName(QStringLiteral("comboEnvelopeSize"));
        comboEnvelopeCapacity->setObjectName(QStringLiteral("comboEnvelopeCapacity"));
        chkEnvelopeSizeRepeat = check(env, e, "chkEnvelopeSizeRepeat", QStringLiteral("Repeate size env."), false);
        chkEnvelopeCapacityRepeat =
            check(env, e, "chkEnvelopeCapacityRepeat", QStringLiteral("Repeate capacity env."), false);
        editEnvelopeResolution =
            TPanelControls::Spin(env, e, "editEnvelopeResolution", QStringLiteral("Manual resolution"), 1, 100, 10, true);
        TcxGroupBox* scratch = group(host, l, QStringLiteral("Scratching"));
        QLayout* s = scratch->layout();
        s->addWidget(new QLabel(QStringLiteral("Scratch style"), scratch));
        comboScratch = new QComboBox(scratch);
        comboScratch->setObjectName(QStringLiteral("comboScratch"));
        comboScratch->addItems({QStringLiteral("None"), QStringLiteral("Machine gun"), QStringLiteral("Squares mesh "),
                                QStringLiteral("Short lines mesh"), QStringLiteral("Long lines mesh"), QString()});
        comboScratch->setCurrentIndex(0);
        connect(comboScratch, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this](int) { commonValueChange(comboScratch); });
        s->addWidget(comboScratch);
        editScratchThickness = TPanelControls::Spin(scratch, s, "editScratchThickness", QStringLiteral("Thickness"), 1, 100, 1);
        editScratchNumber = TPanelControls::Spin(scratch, s, "editScratchNumber", QStringLiteral("Scr.num per 100x100"), 1, 100, 20);
        l->addStretch(1);
    }

    for (TqlSpinSlider* sl : {editSize, editCapacity, editColorVary, editSizeVary, editCapVary, editStep, editInvert,
                              editBlur, editMedian, editBumpScale, editBumpThreshold, editBumpRoughness,
                              editJitterRange, editJitterLoop, editPolyCapacity, editPolyBlur, editPalGradStepper,
                              editEnvelopeResolution, editScratchThickness, editScratchNumber}) {
        // A slider reports a change of its number and its check label a change of the on/off
        // state. Both need the handler, because each has its own record field, such as BlurValue
        // and BlurOn.
        sl->OnValueChange = change;
        sl->CheckLabel()->OnValueChange = change;
    }
    for (TqlCheckLabel* c : {chkChalk, chkBumpEnable, chkBumpInvertThreshold, chkJitterOn, chkJitterConnected,
                             chkPolyFillOver, chkPolyExcludeFilters, chkPolyExcludeBump, chkPalGradAuto,
                             chkEnvelopeSizeRepeat, chkEnvelopeCapacityRepeat})
        c->OnValueChange = change;
}

// The reverse of ListTypes: type 6 is found at row 5 and type 5 at row 6. A type that is not
// listed gives row 0, so the result can index TipPictures and TypePanels without a further check.
int TfrmBrush::getBrushIndex(int type) {
    for (int i = 0; i < TipCount; ++i)
        if (ListTypes[i] == type) return i;
    return 0;
}

// Selects the engine slot and gives it a new type; if the slot cannot be selected, the brush
// selected before keeps its type. After this the callers fetch the common and specific records
// again, since the pointers held by the slot were taken for the former brush.
bool TfrmBrush::CreateBrush(int engineSlot, int type) {
    if (!kreSelectBrush(engineSlot, nullptr)) return false;
    kreSetBrush(type);
    return true;
}

// Puts one type page into the Basic tab and returns true only when the page really changed. False
// covers a row out of range, a missing page and the page already shown; GetBrushParameters then
// leaves the list row alone and imageListBoxBrushesItemSelect leaves the slot alone.
bool TfrmBrush::swapBrushPanel(int index) {
    if (index < 0 || index >= TipCount || !TypePanels[index]) return false;
    if (TypePanels[index]->parentWidget() == basicPanelHost) return false;
    for (TcxGroupBox* p : TypePanels) {
        if (!p || p->parentWidget() != basicPanelHost) continue;
        basicPanelHost->layout()->removeWidget(p);
        p->hide();
        p->setParent(BrushContainer);
    }
    TypePanels[index]->setParent(basicPanelHost);
    basicPanelHost->layout()->addWidget(TypePanels[index]);
    // Qt hides a widget when its parent changes, so the page has to be shown explicitly.
    TypePanels[index]->show();
    return true;
}

// Keeps the engine's type-specific record under the index BrushDataStruct uses for that type. The
// record comes from the engine's selected slot, so CurrentSlot has to be that slot and its
// BrushType up to date; both callers arrange this after CreateBrush. The clamp keeps the lookup
// inside the 10 entries of the table.
void TfrmBrush::setWorkingData() {
    if (!CurrentSlot) return;
    static const int keeperIndex[10] = {BrushDataStruct::bsNeon,  BrushDataStruct::bsSolid,    BrushDataStruct::bsSpray,
                                        BrushDataStruct::bsStar,  BrushDataStruct::bsHair,     BrushDataStruct::bsMesh,
                                        BrushDataStruct::bsParallel, BrushDataStruct::bsStamp, BrushDataStruct::bsCml,
                                        BrushDataStruct::bsPump};
    const int type = std::clamp(int(CurrentSlot->BrushType), 0, 9);
    CurrentSlot->BrushSpecific[keeperIndex[type]] = kreGetBrushSpecific();
}

// Fills nine slots with built-in brushes. For each one the engine brush is made first, then the
// slot takes its records, size and colours, and the finished slot goes out on the bus. Entry 7,
// for example, is type 6 with size 50, so it gets the class name BrushParallel and the picture of
// list row 5. Null slots are skipped. The loop moves CurrentSlot along because setWorkingData
// works on it; at the end slot 0 is current again, here and in the engine.
void TfrmBrush::SetDefaultBrushSet() {
    struct D {
        int type;
        int size;
        TColor primary, secondary, poly;
    };
    static const D table[9] = {{0, 20, 0x000000, 0xFFFFFF, 0x008000}, {0, 21, 0x0000FF, 0xFFFFFF, 0x008000},
                               {1, 22, 0x008000, 0xFFFFFF, 0x008000}, {2, 23, 0xFF0000, 0xFFFFFF, 0x008000},
                               {3, 24, 0x000080, 0xFFFFFF, 0x008000}, {4, 25, 0x800080, 0xFFFFFF, 0x008000},
                               {5, 26, 0x008080, 0xFFFFFF, 0x008000}, {6, 50, 0x800000, 0x00FFFF, 0x008000},
                               {3, 28, 0x000000, 0xFFFFFF, 0x008000}};
    for (int i = 0; i < 9; ++i) {
        BrushDataStruct* slot = DataKeeper->BrushSlots[i];
        if (!slot) continue;
        CurrentSlot = slot;
        CreateBrush(i, table[i].type);
        slot->BrushType = TkreBrushType(table[i].type);
        slot->ClassName = QLatin1String(ClassNames[table[i].type]);
        slot->BrushCommon = kreGetBrushCommon();
        slot->BrushCommon->Size = table[i].size;
        slot->BrushCommon->PrimaryColor = table[i].primary;
        slot->BrushCommon->SecondaryColor = table[i].secondary;
        slot->BrushCommon->PolyColor = table[i].poly;
        slot->Picture = &TipPictures[getBrushIndex(table[i].type)];
        setWorkingData();
        // Entry 7 is the one parallel brush of the table, so the cast fits the type just created.
        // If the table is reordered, this index has to move with it.
        if (i == 7) {
            auto* parallel = static_cast<TkreBrushParallel*>(kreGetBrushSpecific());
            parallel->Thickness = 6;
            parallel->Spacing = 8;
        }
        // The slot owns its images; a default set starts without any.
        delete slot->StampImage;
        delete slot->TextureImage;
        delete slot->PolyTextureImage;
        delete slot->TileImage;
        slot->StampImage = slot->TextureImage = slot->PolyTextureImage = slot->TileImage = nullptr;
        for (QString* s : {&slot->PalettePath, &slot->SizeEnvelope, &slot->CapacityEnvelope, &slot->TextureFile,
                           &slot->TileFile, &slot->PolyTextureFile, &slot->StampFile, &slot->PumpFile})
            s->clear();
        slot->EngineSlot = i;
        slot->BrushCommon->SchemeIndex = 0;
        slot->ListIndex = getBrushIndex(slot->BrushType);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SET_BRUSH_SLOT, slot);
    }
    listBoxColorScheme->SetItemIndex(0);
    CurrentSlot = DataKeeper->BrushSlots[0];
    kreSelectBrush(0, nullptr);
    if (CurrentSlot && CurrentSlot->BrushCommon) {
        comboColorPrimary->SetSelectedColor(CurrentSlot->BrushCommon->PrimaryColor);
        comboColorSecondary->SetSelectedColor(CurrentSlot->BrushCommon->SecondaryColor);
        comboPolyColor->SetSelectedColor(CurrentSlot->BrushCommon->PolyColor);
        DataKeeper->BrushCommon = CurrentSlot->BrushCommon;
    }
}

void TfrmBrush::showBumpShift(int x, int y) {
    hlabBumpX->setProperty("Tag", x);
    hlabBumpY->setProperty("Tag", y);
    hlabBumpX->setText(QStringLiteral("X shift = <b>%1</b>").arg(x));
    hlabBumpY->setText(QStringLiteral("Y shift = <b>%1</b>").arg(y));
}

// The view borrows the image. A null image makes it release what it showed and go blank, which has
// to happen before a shown picture is deleted, as the view would otherwise hold a pointer to freed
// memory.
void TfrmBrush::showImage(TImageEnView* view, TIEBitmap* image) {
    if (image) {
        view->SetExternalBitmap(image);
        view->Fit();
    } else {
        view->SetExternalBitmap(nullptr);
        view->Blank();
        view->Refresh();
    }
}

// The caller has to select the engine slot, since the two calls carry no slot number. The cast
// only changes the name of the 16-bit character type; the pointers are those of the slot's own
// strings and hold as long as these are not changed.
void TfrmBrush::handEnvelopes(const BrushDataStruct* slot) {
    // Every load and store hands both texts over; an empty one clears the engine's table,
    // so an "On" flag from a file always paints the envelope the slot shows.
    kreSetSizeEnvelope(reinterpret_cast<const char16_t*>(slot->SizeEnvelope.utf16()));
    kreSetCapacityEnvelope(reinterpret_cast<const char16_t*>(slot->CapacityEnvelope.utf16()));
}

// Loads a slot into the controls, then into the container, then its palette and envelopes into the
// engine. ParamsLoaded stays off until the last line, because setting a slider runs
// commonValueChange, which would store the panel while some fields still belong to the previous
// slot. A null slot or one without a record returns before the flag is touched.
void TfrmBrush::GetBrushParameters(BrushDataStruct* slot) {
    if (!slot || !slot->BrushCommon) return;
    ParamsLoaded = false;
    CurrentSlot = slot;
    const int listIndex = std::clamp(slot->ListIndex, 0, TipCount - 1);
    if (swapBrushPanel(listIndex)) {
        const QSignalBlocker block(imageListBoxBrushes);
        imageListBoxBrushes->setCurrentRow(listIndex);
    }
    const TkreBrushCommon& r = *slot->BrushCommon;
    editSize->setIntValue(r.Size);
    editCapacity->setIntValue(r.Capacity);
    editColorVary->setIntValue(r.ColorVary);
    editSizeVary->setIntValue(r.SizeVary);
    editCapVary->setIntValue(r.CapVary);
    editStep->setIntValue(r.Step);
    chkChalk->SetFChecked(r.ChalkOn);
    setChecked(editInvert, r.InvertOn);
    editInvert->setIntValue(r.InvertValue);
    setChecked(editBlur, r.BlurOn);
    editBlur->setIntValue(r.BlurValue);
    setChecked(editMedian, r.MedianOn);
    editMedian->setIntValue(r.MedianValue);
    chkBumpEnable->SetFChecked(r.BumpOn);
    chkBumpSoft->SetFChecked(r.BumpSoft);
    editBumpScale->setFloatValue(r.BumpScaleValue);
    editBumpThreshold->setIntValue(r.BumpThresholdValue);
    editBumpRoughness->setIntValue(r.BumpRoughnessValue);
    showBumpShift(r.BumpXoffsetValue, r.BumpYoffsetValue);
    chkBumpInvertThreshold->SetFChecked(r.BumpInvertThreshold);
    comboEnvelopeSize->setEditText(slot->SizeEnvelope);
    comboEnvelopeCapacity->setEditText(slot->CapacityEnvelope);
    chkEnvelopeSizeRepeat->SetFChecked(r.EnvelopeSizeRepeat);
    chkEnvelopeCapacityRepeat->SetFChecked(r.EnvelopeCapacityRepeat);
    setChecked(editEnvelopeResolution, r.EnvelopeResolutionManual);
    editEnvelopeResolution->setIntValue(r.EnvelopeResolution);
    chkJitterOn->SetFChecked(r.JitterOn);
    chkJitterConnected->SetFChecked(r.JitterConnected);
    editJitterRange->setIntValue(r.JitterRange);
    editJitterLoop->setIntValue(r.JitterLoop);
    chkPolyFillOver->SetFChecked(r.PolyFillOver);
    chkPolyExcludeFilters->SetFChecked(r.PolyExcludeFilters);
    chkPolyExcludeBump->SetFChecked(r.PolyExcludeBump);
    rbtPolyTexture->setChecked(r.PolyColorIndex != 0);
    rbtPolyColor->setChecked(r.PolyColorIndex == 0);
    setChecked(editPolyCapacity, r.PolyOverrideCapacityOn);
    editPolyCapacity->setIntValue(r.PolyCapacityValue);
    setChecked(editPolyBlur, r.PolyBlurOn);
    editPolyBlur->setIntValue(r.PolyBlurValue);
    comboScratch->setCurrentIndex(std::clamp(r.ScratchStyle, 0, comboScratch->count() - 1));
    editScratchThickness->setIntValue(r.ScratchThickness);
    editScratchNumber->setIntValue(r.ScratchNumber);
    comboColorPrimary->SetSelectedColor(r.PrimaryColor);
    comboColorSecondary->SetSelectedColor(r.SecondaryColor);
    comboPolyColor->SetSelectedColor(r.PolyColor);
    showMaps(slot);
    const int scheme = std::clamp(r.SchemeIndex, 0, SchemeCount - 1);
    listBoxColorScheme->SetItemIndex(scheme);
    listBoxColorScheme->SetFooterCaption(QLatin1String(SchemeNames[scheme]));

    BrushContainer->StampBitmap = slot->StampImage;
    BrushContainer->StampFile = slot->StampFile;
    BrushContainer->PumpFile = slot->PumpFile;
    BrushContainer->SetBrush(slot->EngineSlot);
    // The container may have let go of a pump file that no longer fits the slot's type.
    slot->PumpFile = BrushContainer->PumpFile;

    labPaletteNote->hide();
    // Looks for the combo row of the slot's palette file: a match at user palette 3 gives row 5.
    // The row count is checked too, as the combo is filled separately from the keeper's list.
    // Without a match the note names the path and row 0 is used, for which loadPalette then clears
    // the path in the slot.
    int paletteItem = 0;
    if (!slot->PalettePath.isEmpty()) {
        int found = -1;
        if (DataKeeper->UserPalettes)
            for (int k = 0; k < DataKeeper->UserPalettes->Count(); ++k)
                if (DataKeeper->UserPalettes->Text(k) == slot->PalettePath) {
                    found = k;
                    break;
                }
        if (found >= 0 && found + 2 < comboColorPalette->count()) {
            paletteItem = found + 2;
        } else {
            labPaletteNote->setText(QStringLiteral("Palette file not found: %1").arg(slot->PalettePath));
            labPaletteNote->show();
        }
    }
    {
        const QSignalBlocker block(comboColorPalette);
        comboColorPalette->setCurrentIndex(paletteItem);
    }
    editPalGradStepper->setFloatValue(r.GradientStep);
    chkPalGradAuto->SetFChecked(r.GradientAuto);
    // Selected before the palette and envelopes go over. For rows 0 and 1 loadPalette computes the
    // palette in the engine and reads it back, so with another slot selected it would change the
    // wrong brush.
    kreSelectBrush(slot->EngineSlot, nullptr);
    loadPalette(comboColorPalette->currentIndex(), slot);
    kreSetPalette255C(slot->Palette);
    qlPalette->SetColorPalette(slot->Palette);
    handEnvelopes(slot);

    // The slot's own index is the default. A receiver can overwrite it through the pointer; if
    // none does, the label shows EngineSlot + 1, so slot 0 reads as 1.
    int pressed = slot->EngineSlot;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_BRUSH_SLOT_INDEX, &pressed);
    labBrushNumber->setText(QString::number(pressed + 1));
    DataKeeper->BrushCommon = slot->BrushCommon;
    ParamsLoaded = true;
}

// Stores the whole panel in the slot's records and then brings the engine up to date; the palette
// is not part of this, as loadPalette handles it. reload is passed as true after a change of brush
// type, when the new engine brush needs the slot's pictures again. A plain edit passes false,
// which avoids reading picture files at each step of a slider.
void TfrmBrush::SetBrushParameters(BrushDataStruct* slot, bool reload) {
    if (!slot || !slot->BrushCommon) return;
    TkreBrushCommon& r = *slot->BrushCommon;
    r.Size = editSize->IntValue();
    r.Capacity = editCapacity->IntValue();
    r.ColorVary = editColorVary->IntValue();
    r.SizeVary = editSizeVary->IntValue();
    r.CapVary = editCapVary->IntValue();
    r.Step = editStep->IntValue();
    r.ChalkOn = chkChalk->Checked();
    r.InvertOn = isChecked(editInvert);
    r.InvertValue = editInvert->IntValue();
    r.BlurOn = isChecked(editBlur);
    r.BlurValue = editBlur->IntValue();
    r.MedianOn = isChecked(editMedian);
    r.MedianValue = editMedian->IntValue();
    r.BumpOn = chkBumpEnable->Checked();
    r.BumpSoft = chkBumpSoft->Checked();
    r.BumpScaleValue = float(editBumpScale->FloatValue());
    r.BumpThresholdValue = editBumpThreshold->IntValue();
    r.BumpRoughnessValue = editBumpRoughness->IntValue();
    r.BumpXoffsetValue = hlabBumpX->property("Tag").toInt();
    r.BumpYoffsetValue = hlabBumpY->property("Tag").toInt();
    r.BumpInvertThreshold = chkBumpInvertThreshold->Checked();
    // The on flags follow from the texts: a box with only spaces trims to an empty string and
    // switches its envelope off, and handEnvelopes below passes the same trimmed text.
    slot->SizeEnvelope = comboEnvelopeSize->currentText().trimmed();
    slot->CapacityEnvelope = comboEnvelopeCapacity->currentText().trimmed();
    r.EnvelopeSizeOn = !slot->SizeEnvelope.isEmpty();
    r.EnvelopeCapacityOn = !slot->CapacityEnvelope.isEmpty();
    r.EnvelopeSizeRepeat = chkEnvelopeSizeRepeat->Checked();
    r.EnvelopeCapacityRepeat = chkEnvelopeCapacityRepeat->Checked();
    r.EnvelopeResolution = editEnvelopeResolution->IntValue();
    r.EnvelopeResolutionManual = isChecked(editEnvelopeResolution);
    r.JitterOn = chkJitterOn->Checked();
    r.JitterConnected = chkJitterConnected->Checked();
    r.JitterRange = editJitterRange->IntValue();
    r.JitterLoop = editJitterLoop->IntValue();
    r.PolyFillOver = chkPolyFillOver->Checked();
    r.PolyExcludeFilters = chkPolyExcludeFilters->Checked();
    r.PolyExcludeBump = chkPolyExcludeBump->Checked();
    r.PolyColorIndex = rbtPolyTexture->isChecked() ? 1 : 0;
    r.PolyOverrideCapacityOn = isChecked(editPolyCapacity);
    r.PolyCapacityValue = editPolyCapacity->IntValue();
    r.PolyBlurOn = isChecked(editPolyBlur);
    r.PolyBlurValue = editPolyBlur->IntValue();
    r.ScratchStyle = std::max(0, comboScratch->currentIndex());
    r.ScratchThickness = editScratchThickness->IntValue();
    r.ScratchNumber = editScratchNumber->IntValue();
    r.PrimaryColor = comboColorPrimary->SelectedColor();
    r.SecondaryColor = comboColorSecondary->SelectedColor();
    r.PolyColor = comboPolyColor->SelectedColor();
    kreSelectBrush(slot->EngineSlot, nullptr);
    handEnvelopes(slot);
    if (reload) loadMaps(slot);
    r.SchemeIndex = std::max(0, listBoxColorScheme->ItemIndex());
    r.GradientStep = float(editPalGradStepper->FloatValue());
    r.GradientAuto = chkPalGradAuto->Checked();
    BrushContainer->SetBrush(slot->EngineSlot);
    DataKeeper->BrushCommon = slot->BrushCommon;
}

// Shows size and capacity again from the record. The flag is off meanwhile; otherwise setting the
// size slider would store the panel and overwrite the record's capacity with the old one still
// shown. The former flag value is put back, so a call during loading does not end the loading
// state early.
void TfrmBrush::RefreshHeldKeyValues() {
    if (!CurrentSlot || !CurrentSlot->BrushCommon) return;
    const bool was = ParamsLoaded;
    ParamsLoaded = false;
    editSize->setIntValue(CurrentSlot->BrushCommon->Size);
    editCapacity->setIntValue(CurrentSlot->BrushCommon->Capacity);
    ParamsLoaded = was;
}

// The sender is not needed because the whole panel is stored, whichever control changed. While
// ParamsLoaded is off the call does nothing.
void TfrmBrush::commonValueChange(QObject*) {
    if (!ParamsLoaded || !CurrentSlot || !CurrentSlot->BrushCommon) return;
    SetBrushParameters(CurrentSlot, false);
}

// Gives the current slot another brush type while the settings shown stay: the engine brush is
// replaced, its new records are linked to the slot, and SetBrushParameters writes the controls
// into them. Row 5, for example, is type 6, so the slot gets the class name BrushParallel and
// ListIndex 5. A negative row counts as row 0, and a row whose page is already shown changes
// nothing.
void TfrmBrush::imageListBoxBrushesItemSelect(int index) {
    if (!ParamsLoaded || !CurrentSlot) return;
    if (index < 0) index = 0;
    if (index >= TipCount) return;
    if (!swapBrushPanel(index)) return;
    const int type = ListTypes[index];
    if (type == CurrentSlot->BrushType) return;
    // An engine slot that cannot be selected keeps its type: the record stays as it was
    // and the list shows the slot's own type again.
    if (!CreateBrush(CurrentSlot->EngineSlot, type)) {
        const int own = std::clamp(CurrentSlot->ListIndex, 0, TipCount - 1);
        swapBrushPanel(own);
        const QSignalBlocker block(imageListBoxBrushes);
        imageListBoxBrushes->setCurrentRow(own);
        return;
    }
    CurrentSlot->BrushType = TkreBrushType(type);
    CurrentSlot->ClassName = QLatin1String(ClassNames[type]);
    CurrentSlot->ListIndex = index;
    CurrentSlot->Picture = &TipPictures[index];
    // The slot has to point at the new brush's record before SetBrushParameters runs, since that
    // method writes through BrushCommon.
    CurrentSlot->BrushCommon = kreGetBrushCommon();
    setWorkingData();
    SetBrushParameters(CurrentSlot, true);
    showMaps(CurrentSlot);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SET_BRUSH_SLOT, CurrentSlot);
}

// ShiftPadStep turns the button's tag into a new offset by changing x and y in place; a false
// result leaves everything as it was. The numbers go into the record and also into the labels, so
// that a later store of the whole panel writes the same offset.
void TfrmBrush::btnShiftClick(QObject* sender) {
    if (!ParamsLoaded || !CurrentSlot || !CurrentSlot->BrushCommon) return;
    auto* b = qobject_cast<TqlButton*>(sender);
    if (!b) return;
    int x = hlabBumpX->property("Tag").toInt();
    int y = hlabBumpY->property("Tag").toInt();
    if (!TFormControls::ShiftPadStep(b->Tag(), x, y)) return;
    CurrentSlot->BrushCommon->BumpXoffsetValue = x;
    CurrentSlot->BrushCommon->BumpYoffsetValue = y;
    showBumpShift(x, y);
}

// Runs at each keystroke, so it writes only the envelope concerned and does not store the whole
// panel. An empty text just switches the flag off; handEnvelopes passes the empty text to the
// engine at the next full store.
void TfrmBrush::comboEnvelopeChange(QComboBox* combo) {
    if (!ParamsLoaded || !CurrentSlot || !CurrentSlot->BrushCommon) return;
    const QString text = combo->currentText().trimmed();
    kreSelectBrush(CurrentSlot->EngineSlot, nullptr);
    if (combo == comboEnvelopeSize) {
        CurrentSlot->SizeEnvelope = text;
        CurrentSlot->BrushCommon->EnvelopeSizeOn = !text.isEmpty();
        if (!text.isEmpty()) kreSetSizeEnvelope(reinterpret_cast<const char16_t*>(text.utf16()));
    } else {
        CurrentSlot->CapacityEnvelope = text;
        CurrentSlot->BrushCommon->EnvelopeCapacityOn = !text.isEmpty();
        if (!text.isEmpty()) kreSetCapacityEnvelope(reinterpret_cast<const char16_t*>(text.utf16()));
    }
}

// Writes only the colour that was picked. A primary colour is also announced on the bus with the
// slot; the other two change the record and nothing else.
void TfrmBrush::comboColorSelect(ColorPickerDropDown* picker) {
    if (!ParamsLoaded || !CurrentSlot || !CurrentSlot->BrushCommon) return;
    if (picker == comboColorPrimary) {
        CurrentSlot->BrushCommon->PrimaryColor = picker->SelectedColor();
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SET_BRUSH_SLOT, CurrentSlot);
    } else if (picker == comboColorSecondary) {
        CurrentSlot->BrushCommon->SecondaryColor = picker->SelectedColor();
    } else if (picker == comboPolyColor) {
        CurrentSlot->BrushCommon->PolyColor = picker->SelectedColor();
    }
}

// The result tells the event filter whether the drop was taken, not whether a slot changed: with
// no slot loaded the picker still shows the colour and the drop counts as taken. The colour is
// read back from the picker, so record and picker agree.
bool TfrmBrush::dropColor(ColorPickerDropDown* picker, TColor color) {
    if (picker != comboColorPrimary && picker != comboColorSecondary) return false;
    picker->SetSelectedColor(color);
    if (!CurrentSlot || !CurrentSlot->BrushCommon) return true;
    if (picker == comboColorPrimary) CurrentSlot->BrushCommon->PrimaryColor = picker->SelectedColor();
    else CurrentSlot->BrushCommon->SecondaryColor = picker->SelectedColor();
    return true;
}

// The bus message passes the picker itself as the place for the chosen colour. The record takes
// what the picker holds once Emit has returned, so a picker left unchanged stores its old colour
// again.
void TfrmBrush::comboFooterButtonClick(ColorPickerDropDown* picker) {
    picker->CloseDropDown();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PICK_COLOR, static_cast<QObject*>(picker));
    if (!CurrentSlot || !CurrentSlot->BrushCommon) return;
    if (picker == comboColorPrimary) CurrentSlot->BrushCommon->PrimaryColor = picker->SelectedColor();
    else if (picker == comboColorSecondary) CurrentSlot->BrushCommon->SecondaryColor = picker->SelectedColor();
}

// The comparison matters because the container is given the slot's own bitmap and may report that
// same one. Deleting it then would leave both with a pointer to freed memory.
void TfrmBrush::stampBrushEvent(QObject*) {
    if (!CurrentSlot) return;
    // The slot owns its stamp: the image it held goes when the container brings another.
    if (CurrentSlot->StampImage != BrushContainer->StampBitmap) delete CurrentSlot->StampImage;
    CurrentSlot->StampImage = BrushContainer->StampBitmap;
    CurrentSlot->StampFile = BrushContainer->StampFile;
}

void TfrmBrush::pumpBrushEvent(QObject*) {
    if (CurrentSlot) CurrentSlot->PumpFile = BrushContainer->PumpFile;
}

// ---- palettes

void TfrmBrush::SetShortPal(const TColor* colours, int count) {
    ShortPalCount = std::clamp(count, 0, 16);
    for (int i = 0; i < ShortPalCount; ++i) ShortPal[i] = colours[i];
    // The colours are remembered in each case, but the engine follows at once only when the short
    // palette is the chosen row and the update box is checked. The engine builds the full palette
    // from the short one, and it is read back so that the slot, the strip and the engine agree.
    if (comboColorPalette->currentIndex() == 1 && chkPalShortUpdate->Checked() && CurrentSlot) {
        kreSelectBrush(CurrentSlot->EngineSlot, nullptr);
        kreSetPaletteFromShortPal(ShortPal, ShortPalCount);
        kreGetPalette(CurrentSlot->Palette);
        qlPalette->SetColorPalette(CurrentSlot->Palette);
    }
}

// Rebuilds the user rows behind the two fixed ones. Signals are blocked, because removing the
// current row changes the index and would otherwise load another palette. An entry without parsed
// data is listed under its file name.
void TfrmBrush::loadExternalPaletteList() {
    const QSignalBlocker block(comboColorPalette);
    while (comboColorPalette->count() > 2) comboColorPalette->removeItem(comboColorPalette->count() - 1);
    if (!DataKeeper || !DataKeeper->UserPalettes) return;
    for (int k = 0; k < DataKeeper->UserPalettes->Count(); ++k) {
        const xmlUserDefData* d = DataKeeper->UserPalettes->Item(k);
        comboColorPalette->addItem(d ? d->Description : QFileInfo(DataKeeper->UserPalettes->Text(k)).baseName());
    }
}

// Fills slot->Palette from the source the row stands for: 0 is built from three colours, 1 from
// the short palette, 2 and up from a user file. With 3 user palettes row 4 is file 2, while row 5
// is out of range and falls back to row 0. The caller has to select the engine slot, because rows
// 0 and 1 go through the engine. A user file reaches only the slot, so the caller then passes the
// palette on with kreSetPalette255C.
void TfrmBrush::loadPalette(int item, BrushDataStruct* slot) {
    if (!slot) return;
    const int users = DataKeeper && DataKeeper->UserPalettes ? DataKeeper->UserPalettes->Count() : 0;
    if (item >= 2 && item - 2 < users) {
        const QString path = DataKeeper->UserPalettes->Text(item - 2);
        TColor colours[256];
        // The parser works on a copy, so a file that fails halfway cannot leave the slot with a
        // mixed palette. Entries the parser does not write keep their present colour.
        std::copy(slot->Palette, slot->Palette + 256, colours);
        bool ok = true;
        try {
            TParseXMLPalette parser(this, path, reinterpret_cast<unsigned*>(colours));
            parser.Load();
        } catch (const std::exception&) {
            ok = false;
        }
        if (ok) {
            std::copy(colours, colours + 256, slot->Palette);
            slot->PalettePath = path;
        } else {
            // An unreadable palette file: the slot keeps the built-in palette.
            labPaletteNote->setText(QStringLiteral("Palette file could not be read: %1").arg(path));
            labPaletteNote->show();
            item = 0;
            const QSignalBlocker block(comboColorPalette);
            comboColorPalette->setCurrentIndex(0);
        }
    } else if (item == 1) {
        kreSetPaletteFromShortPal(ShortPal, ShortPalCount);
        kreGetPalette(slot->Palette);
        slot->PalettePath.clear();
    }
    // Catches row 0, no row (-1), a row beyond the user palettes and the failed file above, which
    // set item to 0. Row 1 passes by, since 1 - 2 is below the count even when there are no user
    // palettes.
    if (item <= 0 || item - 2 >= users) {
        kreSetPalette3C(0xFF0000, 0x00FF00, 0x0000FF);
        kreGetPalette(slot->Palette);
        slot->PalettePath.clear();
        item = 0;
    }
    chkPalShortUpdate->setVisible(item == 1);
}

void TfrmBrush::comboColorPalettePropertiesChange() {
    if (!ParamsLoaded || !CurrentSlot) return;
    labPaletteNote->hide();
    kreSelectBrush(CurrentSlot->EngineSlot, nullptr);
    loadPalette(comboColorPalette->currentIndex(), CurrentSlot);
    qlPalette->SetColorPalette(CurrentSlot->Palette);
    kreSetPalette255C(CurrentSlot->Palette);
}

// ---- textures and tiles

namespace {

// Reads a slot picture in the format the engine takes it (24-bit or 8-bit grey); null
// for an empty name or a file that cannot be read or converted. The old picture goes first.
TIEBitmap* loadPicture(const QString& name, TIEBitmap* old, bool grey) {
    // The old picture is deleted even when the new one fails, so the caller has to assign the
    // result over the old pointer, null included. A caller that wants to keep the old picture
    // until the new one is read passes null, as ievDragDrop does.
    delete old;
    if (name.trimmed().isEmpty()) return nullptr;
    auto* b = new TIEBitmap();
    TImageEnIO io(b);
    if (!io.LoadFromFile(name.trimmed()) || b->IsEmpty()) {
        delete b;
        return nullptr;
    }
    if (b->PixelFormat() != (grey ? ie8g : ie24RGB)) {
        TImageEnProc proc(b);
        if (!(grey ? proc.ConvertTo8Gray() : proc.ConvertTo24Bit())) {
            delete b;
            return nullptr;
        }
    }
    return b;
}

}  // namespace

TIEBitmap* TfrmBrush::loadTexture(const QString& name, TIEBitmap* old) { return loadPicture(name, old, false); }

TIEBitmap* TfrmBrush::loadTile(const QString& name, TIEBitmap* old) { return loadPicture(name, old, true); }

// Reads the named pictures again and gives them to the engine slot. When one cannot be read, it is
// removed from the engine too, so slot and engine both have none; its name stays in the slot and
// appears in one message at the end. An empty name is skipped and its picture left as it is, which
// is why the preset commands call dropUnnamedPictures first.
void TfrmBrush::loadMaps(BrushDataStruct* slot) {
    if (!slot) return;
    kreSelectBrush(slot->EngineSlot, nullptr);
    QStringList missing;
    // A view may still show the image about to be replaced.
    for (TImageEnView* v : {ievColorTexture, ievColorTile, ievPolyTexture}) showImage(v, nullptr);
    if (!slot->TextureFile.isEmpty()) {
        slot->TextureImage = loadTexture(slot->TextureFile, slot->TextureImage);
        // The engine is given the address of the last row and not of row 0. The tile, the polygon
        // texture and the drops in ievDragDrop follow the same convention.
        if (TIEBitmap* b = slot->TextureImage) kreSetTexture(b->ScanLine(b->Height() - 1), b->Width(), b->Height(), 4);
        else {
            kreDeleteTexture();
            missing << slot->TextureFile;
        }
    }
    if (!slot->TileFile.isEmpty()) {
        slot->TileImage = loadTile(slot->TileFile, slot->TileImage);
        if (TIEBitmap* b = slot->TileImage)
            kreSetBackgroundTile(b->ScanLine(b->Height() - 1), b->Width(), b->Height(), 4);
        else {
            kreDeleteBackgroundTile();
            missing << slot->TileFile;
        }
    }
    if (!slot->PolyTextureFile.isEmpty()) {
        slot->PolyTextureImage = loadTexture(slot->PolyTextureFile, slot->PolyTextureImage);
        if (TIEBitmap* b = slot->PolyTextureImage)
            kreSetPolyTexture(b->ScanLine(b->Height() - 1), b->Width(), b->Height(), 4);
        else {
            kreDeletePolyTexture();
            missing << slot->PolyTextureFile;
        }
    }
    if (slot == CurrentSlot) showMaps(slot);
    if (!missing.isEmpty() && ShowMessage)
        ShowMessage(QStringLiteral("These pictures of brush %1 could not be read:\n%2")
                        .arg(slot->EngineSlot + 1)
                        .arg(missing.join(QLatin1Char('\n'))));
}

void TfrmBrush::showMaps(BrushDataStruct* slot) {
    if (!slot) return;
    showImage(ievColorTexture, slot->TextureImage);
    showImage(ievColorTile, slot->TileImage);
    showImage(ievPolyTexture, slot->PolyTextureImage);
}


// Watches the primary and secondary pickers, on which buildControls installed it. A colour drop
// handled here ends with true, so the picker does not see the event; the rest goes to the base
// class.
bool TfrmBrush::eventFilter(QObject* watched, QEvent* event) {
    auto* picker = qobject_cast<ColorPickerDropDown*>(watched);
    if (picker && (picker == comboColorPrimary || picker == comboColorSecondary) &&
        TqlElevatorButton::HandleColorDrop(event, [&](TColor c) { return dropColor(picker, c); }))
        return true;
    return TFormRIBBasic::eventFilter(watched, event);
}

// ---- the texture browser, the pictures of a slot taken by drops and cleared by the views'
// popup, and the brush preset commands

namespace {

// Drags and drops on the viewport of one of the three picture views.
TDropFilter* mapViewDrops(TfrmBrush* panel, TImageEnView* view) {
    return new TDropFilter(
        view, [panel, view](const QMimeData* m) { return panel->ievDragOver(view, m); },
        [panel, view](const QMimeData* m) { return panel->ievDragDrop(view, m); });
}

}  // namespace

void TfrmBrush::connectPresetsAndMaps() {
    RunPaletteDialog = [](TfrmDialogData& dialog) { return dialog.exec(); };
    if (qlPalette) qlPalette->OnDblClick = [this](QObject* s) { qlPaletteDblClick(s); };
    // The browser sits at the left of the panel's contents, hidden until it is opened.
    QWidget* body = widget();
    // The body made by buildControls moves into a row beside the browser, and that row becomes the
    // panel's widget. The stretch goes to the body alone, so it takes up width changes while the
    // browser keeps its own.
    auto* outer = new QWidget(this);
    outer->setObjectName(QStringLiteral("panBrowseHost"));
    auto* row = new QHBoxLayout(outer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    Browse = new TfrmBrowse(this);
    Browse->SetStyle(1);
    if (DataKeeper && DataKeeper->CommonBlock) Browse->SetInitialDirectory(DataKeeper->CommonBlock->TexturesDir);
    Browse->hide();
    row->addWidget(Browse);
    row->addWidget(body, 1);
    setWidget(outer);

    popIev = new QMenu(this);
    popIev->setObjectName(QStringLiteral("popIev"));
    itemIevOpenClose = popIev->addAction(QStringLiteral("Open/Close"));
    itemIevOpenClose->setObjectName(QStringLiteral("itemIevOpenClose"));
    // itemIevClick tells the commands apart by this number and not by text or pointer: 0 toggles
    // the browser, 1 clears the picture.
    itemIevOpenClose->setProperty("GroupIndex", 0);
    popIev->addSeparator();
    itemIevClear = popIev->addAction(QStringLiteral("Clear"));
    itemIevClear->setObjectName(QStringLiteral("itemIevClear"));
    itemIevClear->setProperty("GroupIndex", 1);
    connect(popIev, &QMenu::triggered, this, [this](QAction* a) { itemIevClick(a); });

    for (TImageEnView* v : {ievColorTexture, ievColorTile, ievPolyTexture}) {
        v->viewport()->setAcceptDrops(true);
        v->viewport()->installEventFilter(mapViewDrops(this, v));
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& at) {
            // One menu serves three views, so the view it was opened on is remembered for
            // itemIevClick.
            PopupView = v;
            popIev->popup(v->viewport()->mapToGlobal(at));
        });
    }
    ievColorTexture->OnDblClick = [this](TImageEnView* v) { ievColorTextureDblClick(v); };
    ievPolyTexture->OnDblClick = [this](TImageEnView* v) { ievColorTextureDblClick(v); };
    ievColorTile->OnDblClick = [this](TImageEnView* v) { ievColorTileDblClick(v); };

    ChoosePreset = [this](const QString& caption, const QString& ext, bool save, QString* name, QString* description) {
        return runChooser(caption, ext, save, name, description);
    };
    btnSaveSingle->OnClick = [this](QObject*) { btnSaveSingleClick(); };
    btnLoadSingle->OnClick = [this](QObject*) { btnLoadSingleClick(); };
    btnSaveSet->OnClick = [this](QObject*) { btnSaveSetClick(); };
    btnLoadSet->OnClick = [this](QObject*) { btnLoadSetClick(); };
}

// ---- the browser

void TfrmBrush::SetBrowseVisibility() {
    if (!Browse) return;
    setUpdatesEnabled(false);
    // The panel keeps its own width beside the browser (308 unless the painter or the
    // layout made it wider) and goes back to it when the browser closes.
    if (Browse->isVisible()) {
        Browse->hide();
        const int back = std::max(ClosedWidth, WidthBeforeBrowse);
        setPanelWidth(back, back - width());
    } else {
        // With a closed width of 308 and a panel of 340, opening gives 340 + 200 = 540 and a
        // growth of 200; closing returns to 340 with -200. Closing measures the difference from
        // the present width, so a resize while the browser was open is accounted for. A panel
        // narrower than the closed width comes back at the closed width.
        WidthBeforeBrowse = std::max(ClosedWidth, width());
        Browse->setFixedWidth(Browse->BrowseWidth);
        Browse->show();
        setPanelWidth(WidthBeforeBrowse + Browse->BrowseWidth, Browse->BrowseWidth);
    }
    setUpdatesEnabled(true);
}

// Serves both texture views. A browser that shows tiles is switched to textures first: if it is
// open it stays open with the new folder, if it is closed it opens. Only when it is already set to
// textures does a double click toggle it.
void TfrmBrush::ievColorTextureDblClick(QObject*) {
    if (!Browse) return;
    if (Browse->Style != 1) {
        Browse->SetStyle(1);
        if (DataKeeper && DataKeeper->CommonBlock) Browse->SetInitialDirectory(DataKeeper->CommonBlock->TexturesDir);
        if (Browse->isVisible()) return;
    }
    SetBrowseVisibility();
}

// The same steps with style 2 and the tile folder, so going from a texture view to the tile view
// changes the contents instead of closing the strip.
void TfrmBrush::ievColorTileDblClick(QObject*) {
    if (!Browse) return;
    if (Browse->Style != 2) {
        Browse->SetStyle(2);
        if (DataKeeper && DataKeeper->CommonBlock) Browse->SetInitialDirectory(DataKeeper->CommonBlock->TilesDir);
        if (Browse->isVisible()) return;
    }
    SetBrowseVisibility();
}

// ---- drops and the popup

bool TfrmBrush::ievDragOver(TImageEnView* view, const QMimeData* data) const {
    int style = 0;
    if (!TfrmBrowse::ReadDrag(data, &style, nullptr, nullptr)) return false;
    // The polygon view takes textures only, the other two take textures and tiles. Style 4, the
    // stencils, is refused by all three.
    if (view == ievPolyTexture) return style == 1;
    if (view == ievColorTexture || view == ievColorTile) return style == 1 || style == 2;
    return false;
}

// Puts a dropped picture into the slot, the view and the engine. The view decides the format, not
// the style of the drag: a texture dropped on the tile view is turned to grey. It returns false
// and leaves the slot untouched when no slot is loaded, the drag is of another kind or the picture
// cannot be read.
bool TfrmBrush::ievDragDrop(TImageEnView* view, const QMimeData* data) {
    // Nothing to give a picture to before the first slot is loaded.
    if (!CurrentSlot || !CurrentSlot->BrushCommon || !ParamsLoaded) return false;
    int style = 0;
    QString file, folder;
    if (!TfrmBrowse::ReadDrag(data, &style, &file, &folder)) return false;
    const bool tile = view == ievColorTile;
    // The new picture is read first: one that cannot be read leaves the slot, its file
    // name and the engine's picture as they were.
    TIEBitmap* image = tile ? loadTile(file, nullptr) : loadTexture(file, nullptr);
    if (!image) {
        if (ShowMessage) ShowMessage(QStringLiteral("The picture \"%1\" could not be read.").arg(file));
        return false;
    }
    TIEBitmap** slotImage = view == ievColorTexture ? &CurrentSlot->TextureImage
                            : tile                  ? &CurrentSlot->TileImage
                                                    : &CurrentSlot->PolyTextureImage;
    QString* slotFile = view == ievColorTexture ? &CurrentSlot->TextureFile
                        : tile                  ? &CurrentSlot->TileFile
                                                : &CurrentSlot->PolyTextureFile;
    showImage(view, nullptr);   // the view lets go of the picture about to be freed
    kreSelectBrush(CurrentSlot->EngineSlot, nullptr);
    delete *slotImage;
    *slotImage = image;
    *slotFile = file;
    showImage(view, image);
    // The folder is remembered only when drag and view are of the same kind. A texture dropped on
    // the tile view leaves the tile folder alone, since its folder is one of textures.
    if (DataKeeper && DataKeeper->CommonBlock) {
        if (!tile && style == 1) DataKeeper->CommonBlock->TexturesDir = folder;
        if (tile && style == 2) DataKeeper->CommonBlock->TilesDir = folder;
    }
    std::uint8_t* pixels = image->ScanLine(image->Height() - 1);
    if (view == ievColorTexture) kreSetTexture(pixels, image->Width(), image->Height(), 4);
    else if (tile) kreSetBackgroundTile(pixels, image->Width(), image->Height(), 4);
    else kreSetPolyTexture(pixels, image->Width(), image->Height(), 4);
    return true;
}

// Acts on the view the menu was opened on. Clear empties the view and stops there if the slot has
// no such picture. Otherwise the file name goes together with the picture, so that a later
// loadMaps does not bring it back.
void TfrmBrush::itemIevClick(QAction* item) {
    if (!ParamsLoaded || !item || !CurrentSlot) return;
    TImageEnView* view = PopupView;
    if (view != ievColorTexture && view != ievColorTile && view != ievPolyTexture) return;
    if (item->property("GroupIndex").toInt() == 0) {
        if (view == ievColorTile) ievColorTileDblClick(view);
        else ievColorTextureDblClick(view);
        return;
    }
    TIEBitmap** slotImage = view == ievColorTexture ? &CurrentSlot->TextureImage
                            : view == ievColorTile  ? &CurrentSlot->TileImage
                                                    : &CurrentSlot->PolyTextureImage;
    QString* slotFile = view == ievColorTexture ? &CurrentSlot->TextureFile
                        : view == ievColorTile  ? &CurrentSlot->TileFile
                                                : &CurrentSlot->PolyTextureFile;
    showImage(view, nullptr);
    if (!*slotImage) return;
    // Out of the engine before the picture is freed.
    kreSelectBrush(CurrentSlot->EngineSlot, nullptr);
    if (view == ievColorTexture) kreDeleteTexture();
    else if (view == ievColorTile) kreDeleteBackgroundTile();
    else kreDeletePolyTexture();
    delete *slotImage;
    *slotImage = nullptr;
    slotFile->clear();
}

// ---- presets

namespace {
// A preset that names no picture of a kind leaves the slot without one: the picture the slot
// had before goes, out of the engine first.
void dropUnnamedPictures(BrushDataStruct* slot) {
    // Touches only a kind that has a picture but no name; a named one is left for loadMaps, which
    // replaces it. The three engine calls carry no slot number, hence the selection first.
    kreSelectBrush(slot->EngineSlot, nullptr);
    if (slot->TextureFile.trimmed().isEmpty() && slot->TextureImage) {
        kreDeleteTexture();
        delete slot->TextureImage;
        slot->TextureImage = nullptr;
    }
    if (slot->TileFile.trimmed().isEmpty() && slot->TileImage) {
        kreDeleteBackgroundTile();
        delete slot->TileImage;
        slot->TileImage = nullptr;
    }
    if (slot->PolyTextureFile.trimmed().isEmpty() && slot->PolyTextureImage) {
        kreDeletePolyTexture();
        delete slot->PolyTextureImage;
        slot->PolyTextureImage = nullptr;
    }
}
}  // namespace

// The bus message carries no data: control, title and text are left in the keeper for the
// receiver, so they have to be set before the Emit. Without a keeper nothing is shown.
void TfrmBrush::balloon(QWidget* control, const QString& title, const QString& text) {
    if (!DataKeeper) return;
    DataKeeper->HintControl = control;
    DataKeeper->HintTitle = title;
    DataKeeper->HintText = text;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SHOW_BALLOON, nullptr);
}

// Runs the file dialog for a preset and fills name and description only on success. For loading, a
// name is picked from the list, and an empty list returns false without opening the dialog. For
// saving, the typed name goes through CheckTypedName, and the dialog opens again until the name is
// accepted or the painter cancels. The callers add the extension to the name they get.
bool TfrmBrush::runChooser(const QString& caption, const QString& ext, bool save, QString* name,
                           QString* description) {
    TfrmLoadSaveXML chooser(this, DataKeeper);
    chooser.setWindowTitle(caption);
    chooser.comboFileName->setEditable(save);
    chooser.edDescription->setReadOnly(!save);
    chooser.LoadFileList(ext);
    if (!save) {
        if (chooser.comboFileName->count() == 0) return false;
        // The handler is called directly because the row may be 0 already, in which case
        // setCurrentIndex gives no change signal.
        chooser.comboFileName->setCurrentIndex(0);
        chooser.comboFileNamePropertiesChange();
    }
    for (;;) {
        chooser.exec();
        if (chooser.Result != 1) return false;
        if (!save) {
            *name = chooser.comboFileName->currentText().trimmed();
            *description = chooser.edDescription->text();
            return true;
        }
        QString error;
        const QString checked =
            TBrushPresetFiles::CheckTypedName(chooser.comboFileName->currentText(), QLatin1Char('.') + ext, &error);
        if (!checked.isEmpty()) {
            *name = checked;
            *description = chooser.edDescription->text();
            return true;
        }
        // Refused names keep the chooser open with what was typed.
        QMessageBox::warning(&chooser, caption, error);
    }
}

// Has the container read the stamp or pump file the slot names. At most one of them applies, as
// each needs its own brush type; a slot of another type or without a file name returns at once. A
// file that cannot be read is reported by a message.
void TfrmBrush::loadStamps(BrushDataStruct* slot) {
    if (!slot || !BrushContainer) return;
    const bool stamp = slot->BrushType == kbtStamp && !slot->StampFile.isEmpty();
    const bool pump = slot->BrushType == kbtPump && !slot->PumpFile.isEmpty();
    if (!stamp && !pump) return;
    // The container works on its own slot; it gets the one being loaded, with its stamp.
    BrushContainer->StampBitmap = slot->StampImage;
    BrushContainer->StampFile = slot->StampFile;
    BrushContainer->PumpFile = slot->PumpFile;
    BrushContainer->SetBrush(slot->EngineSlot);
    if (stamp) {
        if (BrushContainer->ReadStamp(slot->StampFile)) {
            // The old stamp is deleted only when the container came back with a different bitmap.
            // If it is the same one, or stampBrushEvent has already taken the new one over for
            // this slot, the pointers are equal and nothing is deleted.
            if (slot->StampImage != BrushContainer->StampBitmap) delete slot->StampImage;
            slot->StampImage = BrushContainer->StampBitmap;
        } else if (ShowMessage) {
            ShowMessage(QStringLiteral("The stamp \"%1\" could not be read.").arg(slot->StampFile));
        }
    } else if (!BrushContainer->ReadPump(slot->PumpFile) && ShowMessage) {
        ShowMessage(QStringLiteral("The pump brush \"%1\" could not be read.").arg(slot->PumpFile));
    }
}

// A cancelled dialog ends silently. The || stops at the first failure, so no file is written when
// the folder could not be made, and the error of whichever step failed is shown at the button.
void TfrmBrush::btnSaveSingleClick() {
    if (!CurrentSlot || !CurrentSlot->BrushCommon || !DataKeeper || !DataKeeper->CommonBlock) return;
    QString name, description;
    if (!ChoosePreset || !ChoosePreset(QStringLiteral("Save single brush"), QStringLiteral("brs"), true, &name,
                                       &description))
        return;
    // Saved into the user's own folder, made on first use.
    const QString folder = DataKeeper->CommonBlock->UserDefSaveFolder();
    const QString path = folder + name + QStringLiteral(".brs");
    // What the controls show is in the records already; the set writes what they hold.
    QString error;
    if (!TSafeFile::MakeFolder(folder, &error) ||
        !TBrushPresetFiles::WriteSingle(path, description.trimmed(), CurrentSlot, &error)) {
        balloon(btnSaveSingle, QStringLiteral("Error"), error);
        return;
    }
    balloon(btnSaveSingle, QStringLiteral("Done"), QStringLiteral("Single brush saved."));
}

// Replaces the contents of the current slot by a preset. The file is read into a separate record
// first, so a read error returns before the slot is touched. After that the slot takes the record,
// loses the pictures the preset does not name, and goes on to the stamp, the controls and the
// picture files in turn.
void TfrmBrush::btnLoadSingleClick() {
    if (!CurrentSlot || !DataKeeper || !DataKeeper->CommonBlock) return;
    QString name, description;
    if (!ChoosePreset || !ChoosePreset(QStringLiteral("Load single brush"), QStringLiteral("brs"), false, &name,
                                       &description))
        return;
    const QString path = DataKeeper->CommonBlock->UserDefFile(name + QStringLiteral(".brs"));
    TBrushPresetFiles::Record record;
    QString error;
    if (!TBrushPresetFiles::ReadSingle(path, CurrentSlot->EngineSlot, CurrentSlot->EngineSlot,
                                       *DataKeeper->CommonBlock, record, nullptr, &error)) {
        balloon(btnLoadSingle, QStringLiteral("Error"), error);
        return;
    }
    // The views let go of the pictures that may be freed.
    for (TImageEnView* v : {ievColorTexture, ievColorTile, ievPolyTexture}) showImage(v, nullptr);
    record.ApplyTo(CurrentSlot);
    dropUnnamedPictures(CurrentSlot);
    // The preset may bring another brush type, so row and picture are derived again.
    // GetBrushParameters picks the type page by ListIndex.
    CurrentSlot->ListIndex = getBrushIndex(CurrentSlot->BrushType);
    CurrentSlot->Picture = &TipPictures[CurrentSlot->ListIndex];
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SET_BRUSH_SLOT, CurrentSlot);
    loadStamps(CurrentSlot);
    GetBrushParameters(CurrentSlot);
    // Comes after GetBrushParameters, which only shows the pictures the slot still holds and reads
    // no picture files. loadMaps reads the named ones and gives them to the engine.
    loadMaps(CurrentSlot);
    if (!record.Notes.isEmpty() && ShowMessage) ShowMessage(record.Notes.join(QLatin1Char('\n')));
    balloon(btnLoadSingle, QStringLiteral("Done"), QStringLiteral("Single brush loaded."));
}

// Writes the slots as their records stand. Edits are stored when they happen, so the controls need
// no extra store beforehand.
void TfrmBrush::btnSaveSetClick() {
    if (!DataKeeper || !DataKeeper->CommonBlock) return;
    QString name, description;
    if (!ChoosePreset || !ChoosePreset(QStringLiteral("Save brush set"), QStringLiteral("bss"), true, &name,
                                       &description))
        return;
    const QString folder = DataKeeper->CommonBlock->UserDefSaveFolder();
    const QString path = folder + name + QStringLiteral(".bss");
    QString error;
    if (!TSafeFile::MakeFolder(folder, &error) ||
        !TBrushPresetFiles::WriteSet(path, description, DataKeeper->BrushSlots, &error)) {
        balloon(btnSaveSet, QStringLiteral("Error"), error);
        return;
    }
    balloon(btnSaveSet, QStringLiteral("Done"), QStringLiteral("Complete brush set saved."));
}

// Replaces the slots by those of one file. Missing slots are ruled out before the dialog opens,
// and the file is read into separate records first, so a read error leaves the slots alone. While
// they are filled ParamsLoaded is off and CurrentSlot moves along; the closing GetBrushParameters
// shows the first slot and turns the flag on again.
void TfrmBrush::btnLoadSetClick() {
    if (!DataKeeper || !DataKeeper->CommonBlock) return;
    for (BrushDataStruct* s : DataKeeper->BrushSlots)
        if (!s) return;
    QString name, description;
    if (!ChoosePreset || !ChoosePreset(QStringLiteral("Load brush set"), QStringLiteral("bss"), false, &name,
                                       &description))
        return;
    const QString path = DataKeeper->CommonBlock->UserDefFile(name + QStringLiteral(".bss"));
    auto records = std::make_unique<TBrushPresetFiles::Record[]>(TBrushPresetFiles::SlotCount);
    QString error, stored;
    const int current = CurrentSlot ? CurrentSlot->EngineSlot : 0;
    if (!TBrushPresetFiles::ReadSet(path, current, *DataKeeper->CommonBlock, records.get(), &stored, &error)) {
        balloon(btnLoadSet, QStringLiteral("Error"), error);
        return;
    }
    labBrushSetName->setText(description);
    QStringList notes;
    ParamsLoaded = false;
    for (TImageEnView* v : {ievColorTexture, ievColorTile, ievPolyTexture}) showImage(v, nullptr);
    // Every slot gets its records, stamp or pump, envelopes, palette and pictures, in the
    // slot and in the engine.
    for (int i = 0; i < TBrushPresetFiles::SlotCount; ++i) {
        BrushDataStruct* slot = DataKeeper->BrushSlots[i];
        records[i].ApplyTo(slot);
        dropUnnamedPictures(slot);
        slot->ListIndex = getBrushIndex(slot->BrushType);
        slot->Picture = &TipPictures[slot->ListIndex];
        // Envelopes and palette have to reach the engine for each slot here, because only the
        // first one goes through GetBrushParameters afterwards.
        kreSelectBrush(slot->EngineSlot, nullptr);
        handEnvelopes(slot);
        // Stays 0, the built-in palette, when no user palette has the stored path, and loadPalette
        // then clears that path. A match at index 1 gives row 3.
        int paletteItem = 0;
        if (!slot->PalettePath.isEmpty() && DataKeeper->UserPalettes)
            for (int k = 0; k < DataKeeper->UserPalettes->Count(); ++k)
                if (DataKeeper->UserPalettes->Text(k) == slot->PalettePath) paletteItem = k + 2;
        loadPalette(paletteItem, slot);
        kreSetPalette255C(slot->Palette);
        loadStamps(slot);
        CurrentSlot = slot;   // loadMaps shows the pictures of the current slot only
        loadMaps(slot);
        for (const QString& n : records[i].Notes) notes << QStringLiteral("Brush %1: %2").arg(i + 1).arg(n);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SET_BRUSH_SLOT, slot);
    }
    // The panel shows slot 1, and slot 1 is the one pressed, so that the next stroke's
    // store goes into the slot shown.
    CurrentSlot = DataKeeper->BrushSlots[0];
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SET_BRUSH_SLOT, CurrentSlot);
    int first = 0;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT, &first);
    GetBrushParameters(CurrentSlot);
    if (!notes.isEmpty() && ShowMessage) ShowMessage(notes.join(QLatin1Char('\n')));
    balloon(btnLoadSet, QStringLiteral("Done"), QStringLiteral("Complete brush set loaded."));
}

// Opens the palette dialog on the slot's palette and saves the result as a user file. An error
// from making the folder or from writing the file ends in the same balloon. After a success the
// reload of the user palettes is requested before the combo is rebuilt, since
// loadExternalPaletteList reads the keeper's list.
void TfrmBrush::qlPaletteDblClick(QObject*) {
    if (!CurrentSlot || !DataKeeper || !DataKeeper->CommonBlock) return;
    QWidget* colours = findChild<QWidget*>(QStringLiteral("panColors"));
    const QPoint at = mapToGlobal(QPoint(0, colours ? colours->geometry().bottom() : 0));
    TfrmDialogData dialog(this, at.x() - width() - 10, at.y() - 150);
    dialog.resize(dialog.width(), 800);
    dialog.Mode = 1000;
    dialog.Palette = CurrentSlot->Palette;
    // Entry k belongs to entry k of the name list, so a palette without parsed data still adds an
    // empty text to keep the two in line.
    QStringList descriptions;
    if (DataKeeper->UserPalettes)
        for (int k = 0; k < DataKeeper->UserPalettes->Count(); ++k) {
            dialog.comboPaletteName->addItem(QFileInfo(DataKeeper->UserPalettes->Text(k)).fileName().remove(
                QStringLiteral(".qlp"), Qt::CaseInsensitive));
            const xmlUserDefData* d = DataKeeper->UserPalettes->Item(k);
            descriptions << (d ? d->Description : QString());
        }
    dialog.comboPaletteName->setCurrentIndex(-1);
    dialog.Descriptions = &descriptions;
    // Saved into the user's own folder; the shipped palettes stay as they are.
    const QString folder = DataKeeper->CommonBlock->UserDefSaveFolder();
    dialog.Folder = folder;
    dialog.Extension = QStringLiteral(".qlp");
    if (!RunPaletteDialog || RunPaletteDialog(dialog) != 1) return;
    const QString path = folder + dialog.TypedPaletteName() + QStringLiteral(".qlp");
    // The dialog writes its own entries; the slot's palette and the engine stay as they were.
    QString error;
    if (TSafeFile::MakeFolder(folder, &error)) error = dialog.SavePaletteFile(path);
    if (!error.isEmpty()) {
        balloon(qlPalette, QStringLiteral("Error"), error);
        return;
    }
    // Rebuilding the list removes the user rows, possibly the current one among them. The row is
    // put back with signals blocked, so the slot's palette is not loaded again.
    const int kept = comboColorPalette->currentIndex();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_RELOAD_USER_PALETTES, nullptr);
    loadExternalPaletteList();
    if (kept >= 0 && kept < comboColorPalette->count()) {
        const QSignalBlocker block(comboColorPalette);
        comboColorPalette->setCurrentIndex(kept);
    }
}
