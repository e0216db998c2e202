/*
 * Builds and runs the main window: three tool bars, a status bar with brush slots and a short
 * palette, and a central area with the parameter form beside the paint book. The constructor lays
 * out the bars, opens the signal bus, makes the paint book, menu holder and data keeper, and reads
 * the settings into the keeper. The first show presses the starting buttons, applies the settings
 * and begins opening the command-line images; the first activation reports the problems gathered
 * so far. Palette colours live in the status bar's buttons, and setEngineShortPalette copies them
 * from there to the engine and the brush panel. Closing can be stopped by the unsaved-pages
 * question or by a failed settings write.
 */
#include "TfrmQuillmoor.h"
#include "TStatusBackdrop.h"
#include "TStatusLabel.h"
#include "TCommandLineOpen.h"
#include "DialogFocusReturn.h"
#include "DialogPlacer.h"
#include "TDelegateLEB.h"
#include "TDelegateTool.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "TfrmMenuHolder.h"
#include "actions/TBrushThread.h"
#include "controls/TqlSpinSlider.h"
#include "forms/tools/TfrmDecomposition.h"
#include "forms/actions/TFormActionBasic.h"
#include "forms/tools/TfrmBrush.h"
#include "forms/tools/TfrmPaintSlave.h"
#include "controls/ElevatorShape.h"
#include "gui/DockScroller.h"
#include "controls/TqlButton.h"
#include "controls/TqlElevatorButton.h"
#include "document/NameTables.h"
#include "TActionTable.h"
#include "TPanelTable.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/BrushDataStruct.h"
#include "document/TPaintBook.h"
#include "document/TQilHelper.h"
#include "document/TUnsavedQuestion.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "engine/VeskEngineLibrary.h"
#include "files/EXMLError.h"
#include "files/TParseXML.h"
#include "files/TParseXMLConfig.h"
#include "files/TParseXMLShortPal.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEGlobalSettings.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TIECursors.h"
#include "imaging/view/TImageEnVect.h"
#include "bus/sigbus.h"
#include "vcl/TSafeFile.h"
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QUrl>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibrary>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <vector>

TfrmQuillmoor* frmQuillmoor = nullptr;

// TColor keeps red in the low byte, so 0x00A5FF is R 255 G 165 B 0, an orange, and 0x0000FF is
// pure red. listShortPaletteColorize(1) copies these to the sixteen palette buttons by index.
const TColor TfrmQuillmoor::DefaultShortPalette[16] = {0xFFFFFF, 0x00FFFF, 0x00A5FF, 0x0000FF, 0xFF00FF, 0x800080,
                                                       0x808000, 0xFFFF00, 0x32CD32, 0x008000, 0x13458B, 0x0B86B8,
                                                       0xC0C0C0, 0xA4A0A0, 0x808080, 0x000000};

// Each row holds the id a cursor is registered under, the name of its picture below :/cursors/,
// and its hot spot in picture pixels. The two eyedroppers act at 1, 30 near the lower left; the
// others act at 15, 15. LoadCursors walks the table, so the ids need not be in order.
const TfrmQuillmoor::CursorEntry TfrmQuillmoor::Cursors[26] = {
    {2000, "QL_CIRCLE", 15, 15},           {2001, "QL_CIRCLE_FILLED", 15, 15},
    {2002, "QL_ELLIPSE", 15, 15},          {2003, "QL_ELLIPSE_FILLED", 15, 15},
    {2004, "QL_RECTANGLE", 15, 15},        {2005, "QL_RECTANGLE_FILLED", 15, 15},
    {2006, "QL_LINE", 15, 15},             {2007, "QL_TEXT", 15, 15},
    {2008, "QL_TEXT_CURVED", 15, 15},      {2009, "QL_TEXT_SHAPED", 15, 15},
    {2101, "QL_CROSS1", 15, 15},           {2102, "QL_CROSS2", 15, 15},
    {2201, "QL_SELECT_RECTANGLE", 15, 15}, {2202, "QL_SELECT_ELLIPSE", 15, 15},
    {2203, "QL_SELECT_MAGIC", 15, 15},     {2204, "QL_SELECT_LASSO", 15, 15},
    {2205, "QL_SELECT_POLY", 15, 15},      {2206, "QL_SELECT_ZOOM_IN", 15, 15},
    {2050, "QL_BIRD", 15, 15},             {2051, "QL_EYEDROPPER1", 1, 30},
    {2052, "QL_EYEDROPPER2", 1, 30},       {2053, "QL_HAND1", 15, 15},
    {2054, "QL_HAND2", 15, 15},            {2301, "QL_MOVE", 15, 15},
    {2302, "QL_RESIZE", 15, 15},           {2303, "QL_ROTATE", 15, 15}};

namespace {

// Fits a 33-pixel button between two 4-pixel margins, 41 in all, with one pixel over.
// applySettingParams uses it again to bring the bars back from their 2-pixel form.
constexpr int BarSize = 42;
constexpr int GlyphSize = 21;   // pixels, in a 33-pixel button

ElevatorShape::Brush solid(TColor c) { return ElevatorShape::Brush{c, Qt::SolidPattern}; }

// Keeps the part of a hint before the bar, which is what a tool tip shows: "Open...|" gives
// "Open...". A hint without a bar comes back whole.
QString shortHint(const QString& hint) {
    const int bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

}  // namespace

// ---- construction ---------------------------------------------------------------

TfrmQuillmoor::TfrmQuillmoor(QWidget* owner, const QString& programFolder) : QMainWindow(owner) {
    setObjectName(QStringLiteral("frmQuillmoor"));
    // Keeps the desktop's point size and changes the family; the style hint lets Qt choose another
    // sans serif font where Tahoma is not installed.
    QFont tahoma(QStringLiteral("Tahoma"), font().pointSize());
    tahoma.setStyleHint(QFont::SansSerif);
    setFont(tahoma);
    resize(1252, 712);
    // Centred, for a desktop that does not maximise the window.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // An empty argument means the folder of the running program. Either way the path must end in a
    // slash, because ShippedSettingsFile appends the file name directly: "/opt/q" becomes
    // "/opt/q/".
    m_programFolder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() + QLatin1Char('/') : programFolder;
    if (!m_programFolder.endsWith(QLatin1Char('/'))) m_programFolder += QLatin1Char('/');

    // The bar glyphs live in the program's static library: register them before use.
    Q_INIT_RESOURCE(glyphs);
    // Pages entering decomposition mode make their side form.
    TfrmDecomposition::Register();
    // Makes panMain, panLEB, lebCell, lebExtensions and pagerSplitter, which the steps below use
    // without a check, so it has to run before them.
    buildLayout();
    // Dialogs and tool windows open within the screen that shows this window.
    qApp->installEventFilter(new DialogPlacer(this));
    // Qt runs the filter installed last first, so this one sees each application event before
    // DialogPlacer does.
    qApp->installEventFilter(new DialogFocusReturn(this));

    kreInit();
    // The scripting engine's OpenCV runtime is part of the program here; nothing to probe.
    TIEGlobalSettings::Instance().AutoFragmentBitmap = false;
    TIEGlobalSettings::Instance().UseThemes = true;

    // The bus has to be open before signals are registered and slots connected. The destructor
    // closes it again after the pages, the delegates and the keeper are gone.
    sigbus::Open();
    for (int signal : {BUS_SIGNAL_GLOBAL, BUS_SIGNAL_KEYSTROKE, BUS_SIGNAL_ASSISTOR, BUS_SIGNAL_UPDATE_IMAGE,
                       BUS_SIGNAL_LAYERS})
        sigbus::RegisterSignal(signal);
    sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(this, &TfrmQuillmoor::mainGlobalSlot));
    // Pages in master/slave mode get their slave window.
    TfrmPaintSlave::Register();
    // The data keeper reads preset headers and lists files through the XML classes.
    TParseXML::Register();

    // applySettingParams shows the bars' children again when it restores the full layout and
    // leaves out these same two, so both places must agree on what stays hidden.
    lebCell->hide();
    lebExtensions->hide();

    paintBook = new TPaintBook(panMain);
    panMain->layout()->addWidget(paintBook);
    pagerSplitter->hide();

    menuHolder = new TfrmMenuHolder(this);
    // The holder is never shown: its shortcuts work from this window.
    addActions(menuHolder->ActionList1);

    dataKeeper = new TDataKeeper();
    // Set before anything below is loaded; the curve list takes its folder, CurvesDir, from this
    // same CommonBlock.
    dataKeeper->CommonBlock->SetFolders(m_programFolder);
    dataKeeper->CommonBlock->MainPanel = panMain;
    dataKeeper->CommonBlock->MainPanel2 = panMain;

    {
        // The user's own file is taken when it exists, otherwise the one shipped beside the
        // program. closeEvent writes to the user's path, so from the first normal close on the
        // user's file is the one read.
        const QString settings = QFileInfo::exists(SettingsFile()) ? SettingsFile() : ShippedSettingsFile();
        TParseXMLConfig config(this, settings, dataKeeper);
        // A failure that brings no text of its own gets a general one. The text waits in
        // SettingsMessage until FormActivate, because no window is up yet to show it over.
        if (!config.LoadSettings(&SettingsMessage) && SettingsMessage.isEmpty())
            SettingsMessage = QStringLiteral("The settings file could not be read.");
    }
    // Has to follow the loading of the settings, which decide this option.
    if (dataKeeper->GeneralOptions->ImageMagick) TIEGlobalSettings::Instance().ExtraReaders = true;
    dataKeeper->LoadUserFilters();
    dataKeeper->LoadUserPalettes();
    dataKeeper->LoadUserShortPal();
    // The list the keeper may already hold is freed before its pointer is replaced; deleting null
    // does nothing.
    delete dataKeeper->CurveFiles;
    dataKeeper->CurveFiles = dataKeeper->LoadFileList(dataKeeper->CommonBlock->CurvesDir, QStringLiteral("*.acv"));


    buildStatusBar();
    // The records shown by the slots are the keeper's; the brush panel fills them.
    for (int i = 0; i < 9; ++i) brushSlots[i] = dataKeeper->BrushSlots[i];
    brushThread = nullptr;

    IppInstalled = ippIsInstalled();
    OcvInstalled = veskOcvInstalled();
    // An OpenCV that is installed but does not start counts as absent from here on, in the caption
    // and in TQilHelper. ocvFailed remembers the difference, so that FormActivate can tell the
    // user.
    if (OcvInstalled && !veskOcvInitialized()) {
        ocvFailed = true;
        OcvInstalled = false;
    }
    TQilHelper::IppInstalled = IppInstalled;
    TQilHelper::OcvInstalled = OcvInstalled;
    setWindowTitle(CaptionFor(IppInstalled, OcvInstalled));
    if (!IppInstalled) {
        // Buttons are found by the object name buildLayout took from the same table row. A row
        // whose button is not found is passed over.
        for (const TActionEntry& e : TActionTable::Rows())
            if (e.needsImageOperations)
                if (auto* b = panLEB->findChild<TqlButton*>(QLatin1String(e.button))) b->setEnabled(false);
        mobAnalyze->setEnabled(false);
        // Disabling the actions stops their shortcuts as well, which would otherwise still start
        // commands whose bar buttons are grey.
        for (QAction* a : menuHolder->ImageOperationItems) a->setEnabled(false);
    }
    TQilHelper::Styler(this);
    createDelegates();
}

TfrmQuillmoor::~TfrmQuillmoor() {
    // Null unless a thread was made after construction. It goes before the pages and the keeper
    // are freed.
    delete brushThread;
    brushThread = nullptr;
    // What uses the keeper and the bus goes first: the pages with their actions, then the
    // parameter form and the delegates.
    if (paintBook) paintBook->FreeAllPages();
    freeDelegates();
    delete dataKeeper;
    dataKeeper = nullptr;
    sigbus::Close();
    // The book is also a child of panMain. Deleting it here takes it out of Qt's list of children,
    // so the base class does not delete it a second time.
    delete paintBook;
    paintBook = nullptr;
}

// The user's own file, in the platform's configuration folder for this program. Neither the file
// nor the folder need exist: the constructor falls back to the shipped file, and closeEvent makes
// the folder before writing.
QString TfrmQuillmoor::SettingsFile() const {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/Quillmoor.cfg");
}

QString TfrmQuillmoor::ShippedSettingsFile() const { return m_programFolder + QStringLiteral("Quillmoor.cfg"); }

// Picks one of four edition marks: KQ with both libraries, QW with IPP alone, JQ with OpenCV
// alone, JV with neither. With both, the title is "  Quillmoor KQ64" followed by the product
// version.
QString TfrmQuillmoor::CaptionFor(bool ippInstalled, bool ocvInstalled) {
    const char* edition = ippInstalled ? (ocvInstalled ? "KQ" : "QW") : (ocvInstalled ? "JQ" : "JV");
    return QStringLiteral("  Quillmoor ") + QLatin1String(edition) + QStringLiteral("64") +
           QLatin1String(ql_PRODVERSION);
}

// Makes one square button for a bar. The object name also serves as the glyph's file name and as
// the key of the later findChild calls, so renaming a button means renaming its glyph and the
// lookups too. Group 0 leaves the button's group index untouched.
TqlButton* TfrmQuillmoor::barButton(QWidget* parent, const char* name, const QString& hint, const QString& caption,
                                    int style, int group) {
    auto* b = new TqlButton(this);
    b->setParent(parent);
    b->setObjectName(QLatin1String(name));
    b->resize(33, 33);
    b->setFixedSize(33, 33);
    b->SetStyle(TqlButton::enButtonStyle(style));
    if (group) b->SetGroupIndex(group);
    // The button's glyph, drawn by scripts/draw-glyphs.py; the short caption when the
    // picture cannot be read.
    if (!b->LoadGlyph(QStringLiteral(":/glyphs/%1.svg").arg(QLatin1String(name)), GlyphSize)) {
        b->SetCaption(caption);
        // In the 33-pixel button a single character starts at 11 to sit near the middle; captions
        // of two or three start at 6 to have room.
        b->SetCaptionX(caption.size() > 1 ? 6 : 11);
        b->SetCaptionY(9);
    }
    b->setToolTip(shortHint(hint));
    // Dark on the light fill the program's styling gives a pressed button.
    b->SetColorDownPen(clBlack);
    return b;
}

// Makes the top, left and right bars and the central area. Buttons with a fixed row are stored
// through the member address in that row; those from the action and panel tables are made in a
// loop and tied to their members by name afterwards. The status bar is left to buildStatusBar.
void TfrmQuillmoor::buildLayout() {
    auto makeBar = [this](const char* name, Qt::ToolBarArea area) {
        auto* bar = new QToolBar(this);
        bar->setObjectName(QLatin1String(name));
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setContextMenuPolicy(Qt::PreventContextMenu);
        addToolBar(area, bar);
        return bar;
    };
    auto makeBox = [this](const char* name) {
        auto* box = new QGroupBox(this);
        box->setObjectName(QLatin1String(name));
        box->setFlat(true);
        return box;
    };

    // Top bar.
    barTool = makeBar("barTool", Qt::TopToolBarArea);
    panTool = makeBox("panTool");
    panTool->setFixedHeight(BarSize);
    auto* top = new QHBoxLayout(panTool);
    top->setContentsMargins(4, 4, 4, 4);
    top->setSpacing(2);
    // member is the address of one of the window's button pointers, so a single loop can both make
    // the button and set the member. The other fields are handed to barButton in turn.
    struct B {
        TqlButton** member;
        const char* name;
        const char* hint;
        const char* caption;
        int style;
        int group;
    };
    // The seven mode buttons from omStandard to omLayer share group 11. toolScreenCenter has group
    // 10 to itself, which keeps its on and off state apart from the chosen mode.
    const B toolButtons[] = {
        {&toolNew, "toolNew", "New...|", "N", 0, 0},
        {&toolOpen, "toolOpen", "Open...|", "O", 0, 0},
        {&toolSave, "toolSave", "Save|", "S", 0, 0},
        {&toolSaveAs, "toolSaveAs", "Save As...|", "SA", 0, 0},
        {&toolPrint, "toolPrint", "Print...|", "Pr", 0, 0},
        {&toolAcquire, "toolAcquire", "Acquire...|", "Aq", 0, 0},
        {&toolPaste, "toolPaste", "New image from clipboard|", "Pa", 0, 0},
        {&toolSettings, "toolSettings", "Settings...|", "St", 0, 0},
        {&toolUndo, "toolUndo", "Undo|", "Un", 0, 0},
        {&toolRedo, "toolRedo", "Redo|", "Re", 0, 0},
        {&toolRevert, "toolRevert", "Revert|", "Rv", 0, 0},
        {&toolZoomPlus, "toolZoomPlus", "Zoom in|", "+", 0, 0},
        {&toolZoomMinus, "toolZoomMinus", "Zoom out|", "-", 0, 0},
        {&toolZoomReset, "toolZoomReset", "Reset zoom|", "1:1", 0, 0},
        {&toolZoomFit, "toolZoomFit", "Fit to screen|", "Fit", 0, 0},
        {&toolScreenCenter, "toolScreenCenter", "Center images on/off|", "Ce", 2, 10},
        {&omStandard, "omStandard", "Standard shapes|", "St", 1, 11},
        {&omSpecial, "omSpecial", "Special shapes|", "Sp", 1, 11},
        {&omSelection, "omSelection", "Selections|", "Se", 1, 11},
        {&omPicker, "omPicker", "Color picker|", "Pi", 1, 11},
        {&omPan, "omPan", "Pan image/ Move stencil|", "Pn", 1, 11},
        {&omZoomSelect, "omZoomSelect", "Zoom selection|", "ZS", 1, 11},
        {&omLayer, "omLayer", "Manipulate layers|", "La", 1, 11},
        {&toolApplyImage, "toolApplyImage", "Apply action on image|", "AI", 0, 0},
        {&toolApplySelection, "toolApplySelection", "Apply action on selection|", "AS", 0, 0},
        {&toolApplyContour, "toolApplyContour", "Apply action through contour|", "AC", 0, 0},
        {&toolApplyMask, "toolApplyMask", "Apply action through mask|", "AM", 0, 0},
        {&toolApplyLayers, "toolApplyLayers", "Apply action on selected layers*|", "AL", 0, 0},
        {&toolUndoLayers, "toolUndoLayers", "Undo selected layers*|", "UL", 0, 0},
        {&toolHelp, "toolHelp", "About && Help...|", "?", 0, 0},
    };
    // A tool tip shows its text as written, so the doubled ampersand of the hint is made single:
    // "About && Help..." becomes "About & Help...".
    for (const B& b : toolButtons) {
        *b.member = barButton(panTool, b.name, QString::fromUtf8(b.hint).replace(QStringLiteral("&&"), QStringLiteral("&")),
                              QLatin1String(b.caption), b.style, b.group);
        top->addWidget(*b.member);
        // Wider gaps after these three buttons divide the row into four groups: file and view
        // commands, modes, apply commands, and help.
        if (*b.member == toolScreenCenter || *b.member == omLayer || *b.member == toolUndoLayers) top->addSpacing(12);
    }
    top->addStretch(1);
    // The thirty buttons alone take 30 x 33 = 990 pixels. Ignoring the width hint and setting a
    // minimum of 200 lets the window become narrower than that, with the right end of the row cut
    // off.
    panTool->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    panTool->setMinimumWidth(200);
    barTool->addWidget(panTool);

    // Left bar: the action buttons.
    barLEB = makeBar("barLEB", Qt::LeftToolBarArea);
    panLEB = makeBox("panLEB");
    panLEB->setFixedWidth(BarSize);
    auto* left = new QVBoxLayout(panLEB);
    left->setContentsMargins(4, 4, 4, 4);
    left->setSpacing(2);
    // The actions' buttons, as the action table lists them, then two kept hidden.
    for (const TActionEntry& e : TActionTable::Rows()) {
        // The row's button name becomes the object name, by which the constructor and the member
        // table below find the button again. The row's type goes into the Tag, and ActionButtons
        // keeps the order of the table.
        TqlButton* b = barButton(panLEB, e.button, QLatin1String(e.hint), QLatin1String(e.caption), 1, 33);
        b->SetTag(e.type);
        left->addWidget(b);
        ActionButtons.append(b);
    }
    const B lebButtons[] = {
        {&lebCell, "lebCell", "", "Ce", 1, 33},
        {&lebExtensions, "lebExtensions", "", "Ex", 1, 33},
    };
    for (const B& b : lebButtons) {
        *b.member = barButton(panLEB, b.name, QLatin1String(b.hint), QLatin1String(b.caption), b.style, b.group);
        left->addWidget(*b.member);
    }
    const std::pair<TqlButton**, const char*> actionMembers[] = {
        {&lebDraw, "lebDraw"},       {&lebColor, "lebColor"},     {&lebShift, "lebShift"},   {&lebF33, "lebF33"},
        {&lebOrna, "lebOrna"},       {&lebSpreader, "lebSpreader"}, {&lebNozzle, "lebNozzle"}, {&lebWarp, "lebWarp"},
        {&lebMarker, "lebMarker"},   {&lebIPL, "lebIPL"},         {&lebTwister, "lebTwister"}, {&lebConvolve, "lebConvolve"},
        {&lebCompound, "lebCompound"}};
    // A name that the action table does not hold leaves its member null. FormShow presses lebDraw
    // without a check, so that row must stay in the table.
    for (const auto& [member, name] : actionMembers) *member = panLEB->findChild<TqlButton*>(QLatin1String(name));
    left->addStretch(1);
    barLEB->addWidget(panLEB);

    // Right bar: tool-panel toggles and the two dialog buttons.
    barRIB = makeBar("barRIB", Qt::RightToolBarArea);
    panRIB = makeBox("panRIB");
    panRIB->setFixedWidth(BarSize);
    auto* right = new QVBoxLayout(panRIB);
    right->setContentsMargins(4, 4, 4, 4);
    right->setSpacing(2);
    // The panels' buttons, as the panel table lists them, then the two dialog buttons.
    for (const TPanelEntry& e : TPanelTable::Rows()) {
        TqlButton* b = barButton(panRIB, e.button, QLatin1String(e.hint), QLatin1String(e.caption), 2, 1);
        right->addWidget(b);
        PanelButtons.append(b);
    }
    right->addSpacing(12);
    const B ribButtons[] = {
        {&mobShadowCaster, "mobShadowCaster", "Multi folding shadow caster...|", "SC", 0, 0},
        {&mobAnalyze, "mobAnalyze", "Analyze me gently...|", "An", 0, 0},
    };
    for (const B& b : ribButtons) {
        *b.member = barButton(panRIB, b.name, QLatin1String(b.hint), QLatin1String(b.caption), b.style, b.group);
        right->addWidget(*b.member);
    }
    const std::pair<TqlButton**, const char*> panelMembers[] = {
        {&ribBrush, "ribBrush"},         {&ribText, "ribText"},         {&ribSelShadow, "ribSelShadow"},
        {&ribImageProc, "ribImageProc"}, {&ribPlugins, "ribPlugins"},   {&ribAssistant, "ribAssistant"},
        {&ribAutoBrush, "ribAutoBrush"}, {&ribLayers, "ribLayers"}};
    // Works as for the action buttons: a panel missing from the panel table leaves its member
    // null.
    for (const auto& [member, name] : panelMembers) *member = panRIB->findChild<TqlButton*>(QLatin1String(name));
    right->addStretch(1);
    barRIB->addWidget(panRIB);

    // Client area: the parameter-form holder beside the left bar, then the paint book.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("panClient"));
    auto* row = new QHBoxLayout(client);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    panActionForm = new QWidget(client);
    panActionForm->setObjectName(QStringLiteral("panActionForm"));
    auto* formLayout = new QVBoxLayout(panActionForm);
    formLayout->setContentsMargins(0, 0, 0, 0);
    // A form taller than the window scrolls inside its holder.
    scrollActionForm = new DockScroller(panActionForm);
    scrollActionForm->setObjectName(QStringLiteral("scrollActionForm"));
    formLayout->addWidget(scrollActionForm);
    panActionForm->hide();   // until the left bar gives it a form
    row->addWidget(panActionForm);
    panMain = new QWidget(client);
    panMain->setObjectName(QStringLiteral("panMain"));
    auto* mainLayout = new QVBoxLayout(panMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    pagerSplitter = new QWidget(panMain);
    pagerSplitter->setObjectName(QStringLiteral("pagerSplitter"));
    // The stretch of 1 gives the paint book all the width the form holder does not take, which is
    // the whole row while the holder is hidden.
    row->addWidget(panMain, 1);
    setCentralWidget(client);
    // Tool panels dock on the right, inside the right bar.
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    // Giving both right corners to the right dock area lets the tool panels use the full height,
    // instead of leaving the corners to the top and bottom areas.
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
}

// Builds the bottom bar from three parts: the read-outs with the nine brush slots, the short
// palette with its menu, and a right part that takes what is left. It also makes the colour dialog
// pickColor uses. The slot and palette methods index the button arrays without null checks, so
// none of them may run before this.
void TfrmQuillmoor::buildStatusBar() {
    barStatus = new QToolBar(this);
    barStatus->setObjectName(QStringLiteral("barStatus"));
    barStatus->setMovable(false);
    barStatus->setFloatable(false);
    barStatus->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::BottomToolBarArea, barStatus);
    panStatus = new QGroupBox(this);
    panStatus->setObjectName(QStringLiteral("panStatus"));
    panStatus->setFlat(true);
    panStatus->setFixedHeight(40);
    // The three parts keep their places from the left; a narrow window clips the right
    // end instead of pushing the parts over each other (layoutStatusBar).
    panStatus->installEventFilter(this);

    panStatusLeft = new TStatusBackdrop(panStatus);
    panStatusLeft->setObjectName(QStringLiteral("panStatusLeft"));
    htmlActionName = new QLabel(panStatusLeft);
    htmlActionName->setObjectName(QStringLiteral("htmlActionName"));
    htmlActionName->setGeometry(6, 4, 150, 32);
    htmlMousePos = new TStatusLabel(panStatusLeft);
    htmlMousePos->setObjectName(QStringLiteral("htmlMousePos"));
    htmlMousePos->setGeometry(160, 2, 150, 36);
    shapeMouseColor = new ElevatorShape(panStatusLeft);
    shapeMouseColor->setObjectName(QStringLiteral("shapeMouseColor"));
    shapeMouseColor->SetShape(ElevatorShape::stRoundRect);
    shapeMouseColor->SetBrush(ElevatorShape::Brush{clWhite, Qt::DiagCrossPattern});
    shapeMouseColor->setGeometry(318, 8, 24, 24);
    htmlMouseColor = new TStatusLabel(panStatusLeft);
    htmlMouseColor->setObjectName(QStringLiteral("htmlMouseColor"));
    htmlMouseColor->setGeometry(348, 4, 90, 32);
    for (QLabel* l : {htmlActionName, htmlMousePos, htmlMouseColor}) l->setTextFormat(Qt::RichText);

    for (int i = 0; i < 9; ++i) {
        auto* b = new TqlElevatorButton(this);
        b->setParent(panStatusLeft);
        b->setObjectName(QStringLiteral("brushSlot%1").arg(i + 1));
        b->SetFGroupIndex(1);
        b->SetFShapeType(ElevatorShape::stRectangle);
        b->SetFShapeWidth(70);
        b->SetFShapeHeight(14);
        b->SetColor(clNone);
        b->SetFShapePosition(TqlElevatorButton::shBottom);
        b->Label()->setText(QString::number(i + 1));
        b->SetFInactivePen(ElevatorShape::Pen{TColor(0xA4A0A0), Qt::SolidLine, 1});
        b->SetFHoverPen(ElevatorShape::Pen{clBlack, Qt::SolidLine, 1});
        b->SetFDownPen(ElevatorShape::Pen{TColor(0x00FFFF), Qt::SolidLine, 1});
        // Slots are 70 wide and 71 apart: slot 0 starts at 440, slot 8 at 1008 and ends at 1078,
        // inside the panel's width of 440 + 639 + 4 = 1083.
        b->setGeometry(440 + 71 * i, 4, 70, 30);
        b->setToolTip(QStringLiteral("Brush slot %1").arg(i + 1));
        b->OnMouseUp = [this](QObject* s, Qt::MouseButton bt, TShiftState sh, int x, int y) { listBrushSetUp(s, bt, sh, x, y); };
        b->Loaded();
        brushSlotButtons[i] = b;
    }
    panStatusLeft->setFixedWidth(440 + 71 * 9 + 4);

    panStatusShortPalette = new QWidget(panStatus);
    panStatusShortPalette->setObjectName(QStringLiteral("panStatusShortPalette"));
    // layoutStatusBar places this part and the one after it with the same 678, so the numbers have
    // to change together.
    panStatusShortPalette->setFixedWidth(678);
    bobShortPalette = new TqlButton(this);
    bobShortPalette->setParent(panStatusShortPalette);
    bobShortPalette->setObjectName(QStringLiteral("bobShortPalette"));
    bobShortPalette->setGeometry(4, 4, 30, 30);
    bobShortPalette->SetCaption(QStringLiteral("..."));
    bobShortPalette->SetCaptionX(7);
    bobShortPalette->SetCaptionY(8);
    bobShortPalette->setToolTip(QStringLiteral("Short palette options..."));
    bobShortPalette->OnClick = [this](QObject*) { bobShortPaletteClick(); };
    for (int i = 0; i < 16; ++i) {
        auto* b = new TqlElevatorButton(this);
        b->setParent(panStatusShortPalette);
        b->setObjectName(QStringLiteral("paletteEntry%1").arg(i));
        // A different group from the brush slots, which use 1, so that one slot and one colour can
        // be pressed at the same time.
        b->SetFGroupIndex(2);
        b->SetFShapeType(ElevatorShape::stRectangle);
        b->SetFShapeWidth(30);
        b->SetFShapeHeight(15);
        b->SetColor(clNone);
        b->SetFShapePosition(TqlElevatorButton::shBottom);
        b->Label()->setText(QString());
        b->SetFInactivePen(ElevatorShape::Pen{TColor(0xA4A0A0), Qt::SolidLine, 1});
        b->SetFHoverPen(ElevatorShape::Pen{clBlack, Qt::SolidLine, 1});
        b->SetFDownPen(ElevatorShape::Pen{TColor(0x00FFFF), Qt::SolidLine, 1});
        // The first entry starts at 4 + 30 + 10 = 44 and each next one 31 further on, so entry 15
        // starts at 509 and ends at 539.
        b->setGeometry(bobShortPalette->x() + bobShortPalette->width() + 10 + 31 * i, 4, 30, 30);
        b->OnMouseUp = [this](QObject* s, Qt::MouseButton bt, TShiftState sh, int x, int y) { listShortPaletteUp(s, bt, sh, x, y); };
        b->OnMouseDown = [this](QObject* s, Qt::MouseButton bt, TShiftState sh, int x, int y) { listShortPaletteDown(s, bt, sh, x, y); };
        b->Loaded();
        paletteButtons[i] = b;
    }
    // All sixteen buttons exist from here on. paletteCount says how many of them are in use; the
    // loading methods hide the rest instead of deleting them.
    paletteCount = 16;
    panStatusRight = new QWidget(panStatus);
    panStatusRight->setObjectName(QStringLiteral("panStatusRight"));
    layoutStatusBar();
    // A narrow screen clips the palette rather than widening the window past it.
    panStatus->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    panStatus->setMinimumWidth(200);
    barStatus->addWidget(panStatus);

    popShortPalette = new QMenu(this);
    popShortPalette->setObjectName(QStringLiteral("popShortPalette"));
    Loadpalette1 = popShortPalette->addMenu(QStringLiteral("Load palette"));
    Loadpalette1->setObjectName(QStringLiteral("Loadpalette1"));
    QMenu* create = popShortPalette->addMenu(QStringLiteral("Create from image"));
    create->setObjectName(QStringLiteral("Createfromimage1"));
    // The number goes into the action's data, and popShortPaletteClick switches on it. The two
    // commands below use 0 and 1 in that same switch, so a new count needs a case of its own there
    // and cannot be 0 or 1.
    const std::pair<const char*, int> counts[] = {{"4 colors", 4}, {"5 colors", 5}, {"8 colors", 8}, {"10 colors", 10}, {"16 colors", 16}};
    for (const auto& [caption, tag] : counts) create->addAction(QLatin1String(caption))->setData(tag);
    popShortPalette->addSeparator();
    popShortPalette->addAction(QStringLiteral("Default palette (internal)"))->setData(0);
    popShortPalette->addAction(QStringLiteral("Reverse palette order"))->setData(1);
    connect(create, &QMenu::triggered, this, [this](QAction* a) { popShortPaletteClick(a); });
    connect(popShortPalette, &QMenu::triggered, this, [this](QAction* a) {
        // Qt also sends a menu's triggered signal for actions in its submenus. Without this test a
        // colour count would be handled twice, and the first user palette, whose data is 1, would
        // also reverse the palette.
        if (a->parent() == popShortPalette) popShortPaletteClick(a);
    });

    colorDialog = new QColorDialog(this);
    colorDialog->setObjectName(QStringLiteral("colorDialog"));
    colorDialog->setOption(QColorDialog::ShowAlphaChannel, false);
}

// Puts one parameter form beside the left bar, or closes the holder when given null. The earlier
// form is detached and not deleted, so whoever made it still has to free it. Passing the form
// already shown changes nothing.
void TfrmQuillmoor::SetActionForm(QWidget* formOrNull) {
    if (m_actionForm == formOrNull) return;
    if (m_actionForm) {
        // The scroller gives the form up before the form loses its parent. Without a parent it
        // counts as a top-level window, so it is hidden first.
        if (scrollActionForm->Body() == m_actionForm) scrollActionForm->TakeBody();
        m_actionForm->hide();
        m_actionForm->setParent(nullptr);
    }
    m_actionForm = formOrNull;
    if (formOrNull) scrollActionForm->SetBody(formOrNull);
    panActionForm->setVisible(formOrNull != nullptr);
}

// Gives the first two parts fixed widths and the third the remainder. The palette starts at 1083
// and the right part at 1083 + 678 = 1761; in a panel 1252 wide the remainder is negative and is
// held at 0. Called once while building and then at each resize of the panel.
void TfrmQuillmoor::layoutStatusBar() {
    const int h = panStatus->height();
    panStatusLeft->setGeometry(0, 0, panStatusLeft->width(), h);
    panStatusShortPalette->setGeometry(panStatusLeft->width(), 0, 678, h);
    const int right = panStatusLeft->width() + 678;
    panStatusRight->setGeometry(right, 0, std::max(0, panStatus->width() - right), h);
}

// Acts on the status panel's resize and then hands the event on, so the panel still receives it.
bool TfrmQuillmoor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panStatus && event->type() == QEvent::Resize) layoutStatusBar();
    return QMainWindow::eventFilter(watched, event);
}

// ---- show, activation, close -------------------------------------------------------

bool TfrmQuillmoor::LoadCursors() {
    // The pictures live in the program's static library: register them before use.
    Q_INIT_RESOURCE(cursors);
    // A picture that cannot be read is skipped and turns the result false, while the remaining
    // cursors are still registered.
    bool all = true;
    for (const CursorEntry& c : Cursors) {
        const QPixmap picture(QStringLiteral(":/cursors/%1.xpm").arg(QLatin1String(c.Resource)));
        if (picture.isNull()) {
            all = false;
            continue;
        }
        TIECursors::Register(c.Id, QCursor(picture, c.HotX, c.HotY));
    }
    return all;
}

// Qt sends a show event each time the window appears, so m_shown limits FormShow to the first. The
// flag is set before the call, which keeps a show event arriving during FormShow from starting it
// again.
void TfrmQuillmoor::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    FormShow();
}

// Brings the window to its starting state, in an order that matters. A slot is pressed before the
// calls that read which one is down, the palette is coloured before it is sent to the engine, and
// the delegate has its form before the form's name is put in the status bar.
void TfrmQuillmoor::FormShow() {
    // Qt's generator is seeded by the system; nothing to seed here.
    LoadCursors();
    if (brushPanel) brushPanel->SetDefaultBrushSet();
    PressBrushSlot(0);
    listBrushSetColorize();
    brushPanelLoadPressed();
    PressPaletteEntry(0);
    listShortPaletteColorize(1);
    setEngineShortPalette();
    if (delegateLEB) delegateLEB->InitializeFormLEB(1);
    lebDraw->SetFDown(true);
    omStandard->SetFDown(true);
    if (dataKeeper->GeneralOptions->CenterImage) toolScreenCenter->SetFDown(true);
    // The status bar names the action chosen at start-up.
    htmlActionName->setText(delegateLEB && delegateLEB->CurrentForm ? delegateLEB->CurrentForm->ActionName() : QString());
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_CLEAR_STATUS, nullptr);
    // Runs after SetDefaultBrushSet, so brushes placed in the slots by that call are held to the
    // maximum size as well.
    applySettingParams();
    // Small images open now; large ones are read behind the shown window.
    auto* opener = new TCommandLineOpen(paintBook, this, CommandLineFiles);
    // Both callbacks have to be in place before Start, which may open small images before it
    // returns.
    opener->OnPageOpened = [this](TfrmPaint* form) {
        paintBook->SetActivePaintForm(form);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_OPENED, form);
    };
    opener->OnFailed = [this](const QString& file) {
        // A failure is sent as the same signal with a null form, so a handler of BUS_PAGE_OPENED
        // has to accept null.
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_OPENED, nullptr);
        // Told once the window is up, with the settings message; after that, at once.
        if (OpenFailuresMessage.isEmpty())
            OpenFailuresMessage = QStringLiteral("These images could not be opened:");
        // The message is rich text, so the name is escaped; a file called a<b.png would otherwise
        // be read as markup.
        OpenFailuresMessage += QStringLiteral("<br>") + file.toHtmlEscaped();
        // Until the first activation the list keeps growing and FormActivate shows it whole.
        // Afterwards it is moved out and cleared at once, so the next failure starts a new message
        // with its own heading. The timer shows the box from the event loop, outside the opener's
        // callback, and checks the dialog again by then.
        if (m_activated && qilDialog) {
            const QString text = OpenFailuresMessage;
            OpenFailuresMessage.clear();
            QTimer::singleShot(0, this, [text] {
                if (qilDialog) qilDialog->DisplayInfo(QStringLiteral("Warning"), text);
            });
        }
    };
    opener->Start();
}

// Catches the first time the window becomes active. m_activated is set before the timer is
// started, so further activations, such as the one after a message box closes, do not queue
// FormActivate again.
void TfrmQuillmoor::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_activated) {
        m_activated = true;
        // Shown once the window is up, so the message box has a window to sit over.
        QTimer::singleShot(0, this, [this] { FormActivate(); });
    }
}

// Reports what went wrong before the window was up, in order: OpenCV, the settings file, then the
// images that did not open.
void TfrmQuillmoor::FormActivate() {
    if (!qilDialog) return;
    // The update check asks the address the settings name, if any.
    qilDialog->UpdateUrl = QUrl(dataKeeper->CommonBlock->UpdateAddress.trimmed());
    if (ocvFailed)
        qilDialog->DisplayInfo(QStringLiteral("Warning"), OcvFailedText(m_programFolder));
    if (!SettingsMessage.isEmpty()) {
        const QString text = SettingsMessage;
        SettingsMessage.clear();
        qilDialog->DisplayInfo(QStringLiteral("Warning"), text);
    }
    if (!OpenFailuresMessage.isEmpty()) {
        // The text is copied and the member cleared before the box is shown. A failure added while
        // the box is open then starts a new list and is not wiped together with the old one.
        const QString text = OpenFailuresMessage;
        OpenFailuresMessage.clear();
        qilDialog->DisplayInfo(QStringLiteral("Warning"), text);
    }
}

QString TfrmQuillmoor::OcvFailedText(const QString& programFolder) {
    // The installation notes are the README copied beside the program.
    const QString readme = QDir(programFolder).absoluteFilePath(QStringLiteral("README.md"));
    // The arg call applies to the second literal alone, where %1 stands; a placeholder put into
    // the first would stay unfilled.
    return QStringLiteral("<b>OpenCV</b> support failed to initialize. Quillmoor switched to <b>QW</b> mode. ") +
           QStringLiteral("Please check the section \"Set-up on a fresh Debian 12 machine\" of %1 for more information.").arg(readme.toHtmlEscaped());
}

// Runs in three stages: strokes are ended, unsaved pages are asked about, and the settings are
// written. Cancelling, a page that was not saved, or a failed settings write ignores the event and
// keeps the window open. m_closeConfirmed is set here after all three have passed.
void TfrmQuillmoor::closeEvent(QCloseEvent* event) {
    // A stroke still being painted ends first, where the pointer last was: it is a change
    // like any other, asked about below.
    for (int i = 0; i < paintBook->getPC(); ++i)
        if (TfrmPaint* page = paintBook->GetFormW(i)) page->FinishPress();
    // Pages with unsaved changes are named, and may be saved first; without any it closes at once.
    const QList<TfrmPaint*> unsaved = paintBook->UnsavedForms();
    if (!unsaved.isEmpty()) {
        const QString text = QStringLiteral(
            "<b>Closing program:</b> are your sure you want to exit Quillmoor?<br><br>Why now?<br>You were so lucky and "
            "succeded so far without a program crash.<br>If you haven't saved your doodling it will be lost...forever.<br><br>"
            "OK, click accept and you'll be out!");
        QStringList names;
        for (TfrmPaint* page : unsaved) names << paintBook->PageName(page);
        const TUnsavedQuestion::Answer answer = TUnsavedQuestion::Ask(this, text, names);
        // An answer other than Cancel or Save leaves this false, and closing goes on without the
        // unsaved changes.
        bool keepOpen = answer == TUnsavedQuestion::Cancel;
        // The first page that is not saved ends the round, because keepOpen is tested before each
        // page; the pages after it are not tried.
        if (answer == TUnsavedQuestion::Save) {
            // Each page goes to its own file; one whose file another page holds is offered
            // another name first (SavePage).
            for (TfrmPaint* page : unsaved)
                if (!keepOpen) keepOpen = !delegateTool->SavePage(page, false);
            // A page whose file another page was then written to after all holds its
            // picture in no file now: the painter was told, and the window stays open.
            if (!keepOpen && !paintBook->UnsavedForms().isEmpty()) keepOpen = true;
        }
        if (keepOpen) {
            event->ignore();
            return;
        }
    }
    bool saved = false;
    QString error;
    // A folder that cannot be made is turned into an exception, so it ends in the same handler as
    // a failed write. saved then stays false and error carries the reason into the message below.
    try {
        // The user's configuration folder is made on first use.
        if (!TSafeFile::MakeFolder(QFileInfo(SettingsFile()).absolutePath(), &error)) throw EXMLError(error);
        TParseXMLConfig config(this, SettingsFile(), dataKeeper);
        saved = config.Save(QStringLiteral("Config-Settings"), QString());
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!saved) {
        // The window stays open: the user may free the folder and try again.
        if (qilDialog) qilDialog->DisplayInfo(QStringLiteral("Warning"),
                               QStringLiteral("The settings could not be written to %1. %2")
                                   .arg(SettingsFile().toHtmlEscaped(), error.toHtmlEscaped()));
        event->ignore();
        return;
    }
    m_closeConfirmed = true;
    event->accept();
}

// Carries the general options over to the window, the brush slots, the open pages and the render
// parameters. The bars are rebuilt only when the window mode differs; the rest is applied on each
// call, so it can be repeated after the settings change.
void TfrmQuillmoor::applySettingParams() {
    structGeneralOptions& g = *dataKeeper->GeneralOptions;
    // The saved mode is compared with the option in force and also with the mode this window last
    // applied. A window that has not applied it yet is therefore changed even when the two options
    // already agree.
    if (g.WMode != g.WModeSaved || m_wMode != g.WModeSaved) {
        g.WMode = g.WModeSaved;
        m_wMode = g.WMode;
        if (g.WMode == 0) {
            panLEB->setFixedWidth(BarSize);
            panRIB->setFixedWidth(BarSize);
            panTool->setFixedHeight(BarSize);
            // The other mode hides the children one by one, so they are shown again the same way,
            // except for the two that are kept hidden.
            for (QWidget* w : {static_cast<QWidget*>(panLEB), static_cast<QWidget*>(panRIB), static_cast<QWidget*>(panTool)})
                for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) c->setVisible(c != lebCell && c != lebExtensions);
            barStatus->setVisible(true);
            // The bar is taken out through the layout, because QMainWindow's own setMenuBar
            // deletes the bar it replaces and this one is needed again. Giving it back to the
            // hidden holder takes it off the window.
            if (layout()->menuBar() == menuHolder->MainMenu1) {
                layout()->setMenuBar(nullptr);
                menuHolder->MainMenu1->setParent(menuHolder);
            }
        } else {
            panLEB->setFixedWidth(2);
            panRIB->setFixedWidth(2);
            panTool->setFixedHeight(2);
            for (QWidget* w : {static_cast<QWidget*>(panLEB), static_cast<QWidget*>(panRIB), static_cast<QWidget*>(panTool)})
                for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) c->setVisible(false);
            barStatus->setVisible(g.WMode_StatusAlwaysVisible != 0);
            if (layout()->menuBar() != menuHolder->MainMenu1) {
                menuHolder->MainMenu1->setParent(this);
                layout()->setMenuBar(menuHolder->MainMenu1);
                menuHolder->MainMenu1->show();
            }
            // One pixel wider and back again makes the window lay itself out anew with the menu
            // bar in place and ends at the same size.
            resize(width() + 1, height());
            resize(width() - 1, height());
        }
    }
    // Index 2 allows 1000 and index 1 allows 500; any other value, an unexpected one included,
    // gives 300.
    g.MaxBrushSize = g.MaxBrushSizeIndex == 2 ? 1000 : g.MaxBrushSizeIndex == 1 ? 500 : 300;
    if (brushPanel) brushPanel->editSize->setIntMaxValue(g.MaxBrushSize);
    // A lower maximum takes the larger brushes down with it, in the slots and the engine.
    bool clamped = false;
    for (BrushDataStruct* slot : dataKeeper->BrushSlots)
        if (slot && slot->BrushCommon && slot->BrushCommon->Size > g.MaxBrushSize) {
            // With a maximum of 500, a slot of size 700 is set to 500 and one of size 400 is left
            // alone.
            slot->BrushCommon->Size = g.MaxBrushSize;
            clamped = true;
        }
    // One update after the loop is enough for all changed slots, and none is made when no size was
    // lowered.
    if (clamped) kreUpdateBrush();
    if (paintBook)
        for (int i = 0; i < paintBook->getPC(); ++i)
            if (TfrmPaint* page = paintBook->GetFormW(i); page && page->PaintView) {
                page->PaintView->GripSize = g.GripSize;
                page->PaintView->update();
            }
    if (dataKeeper->RenderParams) {
        dataKeeper->RenderParams->DrawTipOnMouseDown = g.DrawTipOnMouseDown != 0;
        dataKeeper->RenderParams->RenderingMode = g.RenderingMode;
    }
}

// ---- brush slots and short palette -------------------------------------------------

TColor TfrmQuillmoor::PaletteColor(int index) const {
    // The buttons are the store of the palette: the colour is read back from the inactive brush
    // that SetPaletteColor sets. An index outside 0 to 15 gives clNone.
    return index >= 0 && index < 16 ? paletteButtons[index]->InactiveBrush().Color : clNone;
}

// Gives all three button states the same colour, so hovering or pressing does not alter what the
// user sees, and puts the parts in the tool tip: 0x00A5FF reads "R 255 G 165 B 0". The engine is
// not told, so callers finish their changes with setEngineShortPalette.
void TfrmQuillmoor::SetPaletteColor(int index, TColor c) {
    if (index < 0 || index >= 16) return;
    TqlElevatorButton* b = paletteButtons[index];
    b->SetFInactiveBrush(solid(c));
    b->SetFHoverBrush(solid(c));
    b->SetFDownBrush(solid(c));
    b->SetCurrentBP();
    b->setToolTip(QStringLiteral("R %1 G %2 B %3").arg(GetRValue(c)).arg(GetGValue(c)).arg(GetBValue(c)));
}

// Gives -1 when no entry is down, which callers must test before using it as an index.
int TfrmQuillmoor::PressedPaletteIndex() const {
    for (int i = 0; i < 16; ++i)
        if (paletteButtons[i]->Down()) return i;
    return -1;
}

int TfrmQuillmoor::PressedBrushSlotIndex() const {
    for (int i = 0; i < 9; ++i)
        if (brushSlotButtons[i]->Down()) return i;
    return -1;
}

// Forces the state of all sixteen buttons, which leaves just the given one down. An index out of
// range changes nothing. It does not look at paletteCount, so a caller has to pass an entry that
// is in use.
void TfrmQuillmoor::PressPaletteEntry(int index) {
    if (index < 0 || index >= 16) return;
    for (int i = 0; i < 16; ++i) paletteButtons[i]->ExternalForceState(i == index);
}

// Does the same for the nine slots. It sets only the buttons' state; FormShow follows it with
// listBrushSetColorize and brushPanelLoadPressed to bring the display and the brush panel into
// line.
void TfrmQuillmoor::PressBrushSlot(int index) {
    if (index < 0 || index >= 9) return;
    for (int i = 0; i < 9; ++i) brushSlotButtons[i]->ExternalForceState(i == index);
}

// Moves the swatch of the pressed slot to the top and the others to the bottom. Returns the
// pressed slot, but 0 when none is down, where PressedBrushSlotIndex would give -1.
int TfrmQuillmoor::listBrushSetColorize() {
    int down = 0;
    for (int i = 0; i < 9; ++i) {
        const bool d = brushSlotButtons[i]->Down();
        brushSlotButtons[i]->SetFShapePosition(d ? TqlElevatorButton::shTop : TqlElevatorButton::shBottom);
        if (d) down = i;
    }
    return down;
}

void TfrmQuillmoor::markPalette() {
    for (int i = 0; i < 16; ++i)
        paletteButtons[i]->SetFShapePosition(paletteButtons[i]->Down() ? TqlElevatorButton::shTop
                                                                      : TqlElevatorButton::shBottom);
}

// With reset 1 the sixteen default colours come back and hidden entries are shown again; any other
// value just redraws the marks. Returns the pressed entry, or 0 for none. The engine still has to
// be told through setEngineShortPalette.
int TfrmQuillmoor::listShortPaletteColorize(int reset) {
    if (reset == 1) {
        for (int i = 0; i < 16; ++i) {
            SetPaletteColor(i, DefaultShortPalette[i]);
            paletteButtons[i]->setVisible(true);
        }
        paletteCount = 16;
        // The pressed entry must be one in use.
        if (PressedPaletteIndex() < 0) PressPaletteEntry(0);
    }
    markPalette();
    const int down = PressedPaletteIndex();
    return down < 0 ? 0 : down;
}

// Reads the colours back from the buttons, so both they and paletteCount must be up to date before
// the call. With a count of 5, entries 0 to 4 are copied and 5 is passed along; the clamp keeps
// the count within the sixteen places of the vector.
void TfrmQuillmoor::setEngineShortPalette() {
    std::vector<TColor> colours(16);
    const int count = std::clamp(paletteCount, 1, 16);
    for (int i = 0; i < count; ++i) colours[std::size_t(i)] = PaletteColor(i);
    kreSetShortPalette(colours.data(), count);
    if (brushPanel) brushPanel->SetShortPal(colours.data(), count);
}

// Shows a brush's primary colour on its slot button. The record in brushSlots is not touched, so
// the caller changes that first.
void TfrmQuillmoor::setSlotColor(int slot, TColor primary) {
    if (slot < 0 || slot >= 9) return;
    brushSlotButtons[slot]->SetFInactiveBrush(solid(primary));
    brushSlotButtons[slot]->SetFDownBrush(solid(primary));
    brushSlotButtons[slot]->SetCurrentBP();
}

// Writes to chosen only when the dialog is accepted, so after a cancel the caller's value is as it
// was.
bool TfrmQuillmoor::pickColor(TColor start, TColor* chosen) {
    colorDialog->setCurrentColor(TColorToQColor(start));
    if (colorDialog->exec() != QDialog::Accepted) return false;
    *chosen = QColorToTColor(colorDialog->currentColor());
    return true;
}

// Ignores which button sent the event and reads the pressed state of all nine instead, with the
// same two calls FormShow uses.
void TfrmQuillmoor::listBrushSetUp(QObject*, Qt::MouseButton, TShiftState, int, int) {
    listBrushSetColorize();
    brushPanelLoadPressed();
}

void TfrmQuillmoor::listShortPaletteDown(QObject* sender, Qt::MouseButton button, TShiftState shift, int, int) {
    auto* entry = qobject_cast<TqlElevatorButton*>(sender);
    if (!entry || button != Qt::LeftButton || !shift.Contains(TShiftFlag::ssShift)) return;
    // Shift drags the entry's colour at once, without a drag threshold.
    auto* drag = new QDrag(entry);
    auto* mime = new QMimeData();
    mime->setColorData(TColorToQColor(entry->InactiveBrush().Color));
    // The colour travels twice: as Qt's general colour data, and as the plain TColor number in the
    // program's own type, where 0x00A5FF is sent as the text 42495. Qt frees the drag and its data
    // after the drop, so nothing is deleted here.
    mime->setData(TqlElevatorButton::ColorDragMimeType, QByteArray::number(qint64(entry->InactiveBrush().Color)));
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

// Handles a click on a palette entry. With Ctrl the colour goes into the pressed brush slot, as
// the secondary colour for the right button and as the primary otherwise. Without Ctrl the right
// button edits the entry itself, and a plain left click just moves the mark.
void TfrmQuillmoor::listShortPaletteUp(QObject* sender, Qt::MouseButton button, TShiftState shift, int, int) {
    auto* entry = qobject_cast<TqlElevatorButton*>(sender);
    markPalette();
    if (!entry) return;
    // The position in the array is the palette index. A button not found there would give 16,
    // which SetPaletteColor rejects.
    const int index = int(std::find(paletteButtons, paletteButtons + 16, entry) - paletteButtons);
    const TColor colour = entry->InactiveBrush().Color;
    if (shift.Contains(TShiftFlag::ssCtrl)) {
        const int slot = PressedBrushSlotIndex();
        BrushDataStruct* record = slot >= 0 ? brushSlots[slot] : nullptr;
        if (record && record->BrushCommon) {
            if (button == Qt::RightButton) record->BrushCommon->SecondaryColor = colour;
            else record->BrushCommon->PrimaryColor = colour;
            // The record is changed first, and the engine, the slot button and the brush panel are
            // then brought into line with it. The button shows the primary colour even when the
            // secondary one was changed.
            kreUpdateBrush();
            setSlotColor(slot, record->BrushCommon->PrimaryColor);
            brushPanelLoadPressed();
        }
        return;
    }
    if (button == Qt::RightButton) {
        TColor chosen = colour;
        if (pickColor(colour, &chosen)) {
            SetPaletteColor(index, chosen);
            // The engine works with the palette the user sees.
            setEngineShortPalette();
        }
    }
}

// Rebuilds the list of user palettes at each click, so it follows the keeper's present list.
// Clearing the menu also deletes the earlier actions together with their connections.
void TfrmQuillmoor::bobShortPaletteClick() {
    Loadpalette1->clear();
    if (dataKeeper->UserShortPalettes)
        for (int i = 0; i < dataKeeper->UserShortPalettes->Count(); ++i) {
            QAction* a = Loadpalette1->addAction(dataKeeper->UserShortPalettes->Item(i)->Description);
            // Numbered from 1, and popShortPaletteLoadClick takes the 1 off again. An action
            // without data reads as 0, becomes -1 there and is refused.
            a->setData(i + 1);
            connect(a, &QAction::triggered, this, [this, a] { popShortPaletteLoadClick(a); });
        }
    Loadpalette1->setEnabled(!Loadpalette1->isEmpty());
    // With the button at y 4 this asks for a point 2 pixels above its top edge. Qt shifts a menu
    // that would run off the screen, as one opened from the bottom bar may.
    popShortPalette->popup(bobShortPalette->mapToGlobal(QPoint(0, bobShortPalette->y() - 6)));
}

// Reads the file into a local array and touches the palette only once at least one colour has
// arrived. A file that fails to load therefore leaves the present colours, their count and the
// pressed entry as they were.
void TfrmQuillmoor::popShortPaletteLoadClick(QAction* item) {
    const int index = item ? item->data().toInt() - 1 : -1;
    if (!dataKeeper->UserShortPalettes || index < 0 || index >= dataKeeper->UserShortPalettes->Count()) return;
    const QString file = dataKeeper->UserShortPalettes->Text(index);
    TColor colours[TParseXMLShortPal::MaxColors] = {};
    int count = 0;
    QString error;
    try {
        TParseXMLShortPal reader(this, file, colours);
        reader.Load();
        count = reader.Count;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        count = 0;
    }
    if (count < 1) {
        // A palette without colours would leave no entry to press.
        if (qilDialog)
            qilDialog->DisplayInfo(QStringLiteral("Warning"),
                                   QStringLiteral("The short palette %1 holds no colours and was not loaded. %2")
                                       .arg(file.toHtmlEscaped(), error.toHtmlEscaped()));
        return;
    }
    count = std::min(count, int(TParseXMLShortPal::MaxColors));
    paletteCount = count;
    for (int i = 0; i < 16; ++i) {
        paletteButtons[i]->setVisible(i < count);
        if (i < count) SetPaletteColor(i, colours[i]);
    }
    // The pressed entry may just have been hidden: with 5 colours loaded and entry 9 down, the
    // press moves to entry 0.
    if (PressedPaletteIndex() >= count || PressedPaletteIndex() < 0) PressPaletteEntry(0);
    markPalette();
    setEngineShortPalette();
}

// Carries out a palette command by its number: 4, 5, 8, 10 or 16 builds a palette of at most that
// many colours from the active page, 0 restores the defaults and 1 reverses the entries in use.
// Without a page or a picture nothing changes.
void TfrmQuillmoor::popShortPaletteClick(QAction* item) {
    if (!item) return;
    const int tag = item->data().toInt();
    switch (tag) {
    case 4:
    case 5:
    case 8:
    case 10:
    case 16: {
        TfrmPaint* page = activePage();
        if (!page || !page->CurrentContainer || !page->CurrentContainer->Bitmap) return;
        TIEBitmap copy;
        // The colours are reduced in a copy, so the page keeps its own picture. If the reduction
        // fails, the palette stays as it is.
        copy.Assign(*page->CurrentContainer->Bitmap);
        TImageEnProc proc(&copy);
        if (!proc.ConvertToPaletteOrdered(tag)) return;
        // The colours of the reduced copy, most used first; only those really found.
        std::map<TColor, long long> counted;
        for (int y = 0; y < copy.Height(); ++y) {
            // Each pixel is three bytes with blue first, which is why the third one is passed to
            // RGB as red.
            const std::uint8_t* p = copy.ScanLine(y);
            for (int x = 0; x < copy.Width(); ++x, p += 3) ++counted[RGB(p[2], p[1], p[0])];
        }
        std::vector<std::pair<long long, TColor>> byUse;
        // The counts are negated so that an ascending sort puts the most used colour first: 900
        // and 40 pixels become -900 and -40. Equal counts are ordered by the lower colour value.
        for (const auto& [c, n] : counted) byUse.emplace_back(-n, c);
        std::sort(byUse.begin(), byUse.end());
        // If a picture reduced to 8 colours really holds 3, found is 3 and the other thirteen
        // entries are hidden.
        const int found = std::clamp(int(byUse.size()), 1, tag);
        paletteCount = found;
        for (int i = 0; i < 16; ++i) {
            paletteButtons[i]->setVisible(i < found);
            if (i < found) SetPaletteColor(i, byUse[std::size_t(i)].second);
        }
        if (PressedPaletteIndex() >= found || PressedPaletteIndex() < 0) PressPaletteEntry(0);
        markPalette();
        setEngineShortPalette();
        break;
    }
    case 0:
        listShortPaletteColorize(1);
        setEngineShortPalette();
        break;
    case 1:
        // Swaps from both ends until the indexes meet: with 5 colours it swaps 0 with 4 and 1 with
        // 3, and entry 2 stays. The pressed entry keeps its place, so the colour under it may
        // change.
        for (int i = 0; i < paletteCount - 1 - i; ++i) {
            const TColor a = PaletteColor(i);
            SetPaletteColor(i, PaletteColor(paletteCount - 1 - i));
            SetPaletteColor(paletteCount - 1 - i, a);
        }
        setEngineShortPalette();
        break;
    default:
        break;
    }
}

// Gives null when there is no paint book, so callers test the result before use.
TfrmPaint* TfrmQuillmoor::activePage() const {
    return paintBook ? paintBook->ActivePaintForm() : nullptr;
}
