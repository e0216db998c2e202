/*
 * Builds the settings panel of the autobrush tool and keeps it in step with one settings record,
 * reached through Settings. The constructor creates the controls with the stored values, then
 * attaches handlers that write later edits straight back into the record, so there is no apply
 * step. The chosen mode decides which options page shows: a pick in the mode list goes into
 * Settings->Mode, and SetTabs reads it from there. Loaded holds back the value handlers until
 * construction is complete, so setting up or styling a control cannot overwrite stored values. One
 * radio group, rgbRadarScan, serves two option pages and is moved between them when the mode
 * changes.
 */
#include "TfrmAutoBrush.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "document/structAutoBrushSettings.h"
#include "gui/CollapsibleGroup.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"
#include "gui/TcxGroupBox.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// In pixels. The constructor takes 10 off it, so the body's minimum width is 315.
constexpr int PanelWidth = 325;

// Sets the stored value while no handler is attached yet, so filling the control does not count as
// an edit. The parent widget owns the result; the returned pointer is only for later access.
TqlCheckLabel* checkLabel(QWidget* parent, QLayout* layout, const char* name, const QString& caption, bool value) {
    auto* c = new TqlCheckLabel(parent);
    c->setObjectName(QLatin1String(name));
    c->SetCaption(caption);
    c->setFixedHeight(20);
    c->SetFChecked(value);
    layout->addWidget(c);
    return c;
}

// Makes an integer slider limited to lo and hi and starting at the stored value. The minimum width
// keeps it usable when the panel is narrow.
TqlSpinSlider* slider(QWidget* parent, QLayout* layout, const char* name, const QString& caption, int lo, int hi,
                      int value) {
    auto* s = TqlSpinSlider::NewInt(parent, name, caption, lo, hi, value);
    s->setMinimumWidth(80);
    layout->addWidget(s);
    return s;
}

// The items' order is part of the stored data: value is an index into items, and the handler
// attached later saves the index again. Reordering the texts would change the meaning of settings
// already stored. With a null layout the group is created but the caller has to place it.
TcxRadioGroup* radios(QWidget* parent, QLayout* layout, const char* name, const QString& caption,
                      const QStringList& items, int value, int columns = 1) {
    auto* r = new TcxRadioGroup(caption, items, parent, columns);
    r->setObjectName(QLatin1String(name));
    r->SetItemIndex(value);
    if (layout) layout->addWidget(r);
    return r;
}

// Puts a label and a combo box side by side in a row of their own, with the stretch factor giving
// the combo the spare width. As with the radio groups, value is an index into items, so their
// order must stay as it is.
QComboBox* combo(QWidget* parent, QLayout* layout, const char* name, const QString& label, const QStringList& items,
                 int value) {
    auto* row = new QHBoxLayout();
    auto* l = new QLabel(label, parent);
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    c->setCurrentIndex(value);
    row->addWidget(l);
    row->addWidget(c, 1);
    // The cast is unchecked, so layout must be a QBoxLayout or a class derived from it; the pages
    // made by page() have a QVBoxLayout.
    static_cast<QBoxLayout*>(layout)->addLayout(row);
    return c;
}

// Makes an empty page and hands back its layout through the reference, replacing whatever the
// caller's variable held. The constructor reuses one variable for all pages, so a page must be
// filled completely before the next call, or its controls land in the wrong layout.
QWidget* page(QWidget* parent, const char* name, QVBoxLayout*& layout) {
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(2, 2, 2, 2);
    return w;
}

}  // namespace

// The order matters: controls are built from the settings, handlers attached, styling applied,
// then the mode row and its page selected, and only then is Loaded set.
TfrmAutoBrush::TfrmAutoBrush(QWidget* owner, QWidget* host, TDataKeeper* keeper) : TFormRIBBasic(owner, host, keeper) {
    setObjectName(QStringLiteral("frmAutoBrush"));
    setWindowTitle(QStringLiteral("AutoBrush tool"));
    Loaded = false;
    // Stands in when there is no keeper or the keeper has no autobrush settings. Being static, it
    // outlives the panel, so Settings stays valid, and panels that fall back to it share the same
    // values.
    static structAutoBrushSettings fallback;
    Settings = keeper && keeper->AutoBrushSettings ? keeper->AutoBrushSettings : &fallback;
    // An alias of the record the handlers write to, not a copy; below it only supplies starting
    // values.
    structAutoBrushSettings& s = *Settings;

    QWidget* body = widget();
    body->setMinimumWidth(PanelWidth - 10);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(4, 4, 4, 4);

    panAutoBrushMode = new TcxGroupBox(QStringLiteral("Autobrush mode"), body);
    panAutoBrushMode->setObjectName(QStringLiteral("panAutoBrushMode"));
    panAutoBrushMode->OnDblClick = [this](QObject* o) { panAutoBrushModeDblClick(o); };
    column->addWidget(panAutoBrushMode);
    auto* modeBox = new QVBoxLayout(panAutoBrushMode);
    listBoxModes = new TAdvSmoothListBox(panAutoBrushMode);
    listBoxModes->setObjectName(QStringLiteral("listBoxModes"));
    // A row's position is the mode number stored in Settings->Mode and tested in SetTabs. For
    // example "Pointilize" is row 4, and case 4 there shows the page without options. A new mode
    // belongs at the end and needs its own case.
    for (const char* m : {"Line strokes", "Single  step radial sweep best  fit strokes",
                          "Multi  step radial sweep best  fit strokes", "Moment based strokes", "Pointilize",
                          "Contour tracing strokes"})
        listBoxModes->AddItem(QString::fromLatin1(m));
    listBoxModes->SetHeaderVisible(false);
    listBoxModes->SetFooterVisible(false);
    // Six rows of 26 pixels plus 8 extra give 164. The 6 has to follow the number of names added
    // above.
    listBoxModes->setFixedHeight(6 * 26 + 8);
    modeBox->addWidget(listBoxModes);

    auto* scroller = new QScrollArea(body);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the scroll area resize groupsHost along with its viewport, so the groups use the
    // available width instead of keeping their size hint.
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    auto* groupsHost = new QWidget(scroller);
    auto* groups = new QVBoxLayout(groupsHost);
    groups->setContentsMargins(0, 0, 0, 0);
    // Done after groupsHost has its layout, as QScrollArea requires. The scroll area takes
    // ownership of the widget.
    scroller->setWidget(groupsHost);
    column->addWidget(scroller, 1);

    // "Selected mode options": one page per mode, no visible tabs.
    grpModeOptions = new CollapsibleGroup(QStringLiteral("Selected mode options"), groupsHost);
    groups->addWidget(grpModeOptions);
    pageAutoBrush = new QStackedWidget(grpModeOptions->Content());
    pageAutoBrush->setObjectName(QStringLiteral("pageAutoBrush"));
    grpModeOptions->ContentLayout()->addWidget(pageAutoBrush);
    // Points at the layout of the page being filled; each call of page() below moves it on.
    QVBoxLayout* l = nullptr;

    tabLines = page(pageAutoBrush, "tabLines", l);
    rgbLineDither = radios(tabLines, l, "rgbLineDither", QStringLiteral("Line dithering"),
                           {QStringLiteral("None - all strokes in same direction"), QStringLiteral("Dither stroke angle"),
                            QStringLiteral("Dither stroke ending coordinates")},
                           s.LineDither);
    editLineDitherPercentage = slider(tabLines, l, "editLineDitherPercentage", QStringLiteral("Dither percentage"), 0,
                                      100, s.LineDitherPercentage);
    l->addStretch(1);
    // Being created as a child of the stack does not make the widget a page; this call does, and
    // setCurrentWidget in SetTabs needs it.
    pageAutoBrush->addWidget(tabLines);

    tabRadarScan = page(pageAutoBrush, "tabRadarScan", l);
    // The first of two homes for rgbRadarScan. The group is created here, so this is where SetTabs
    // finds it on its first run.
    m_radarScanHost = tabRadarScan;
    rgbRadarScan = radios(tabRadarScan, l, "rgbRadarScan", QStringLiteral("Scan image"),
                          {QStringLiteral("Grayscaled original image"), QStringLiteral("Assistant mask (if available)"),
                           QStringLiteral("Assistant contour (if available)")},
                          s.RadarScan);
    chkRadarScanSuc = checkLabel(tabRadarScan, l, "chkRadarScanSuc",
                                 QStringLiteral("Least successive pixels difference "), s.RadarScanSuc);
    editRadarScanMaxStep =
        slider(tabRadarScan, l, "editRadarScanMaxStep", QStringLiteral("Max. steps "), 2, 10, s.RadarScanMaxStep);
    chkRadarScanSpline = checkLabel(tabRadarScan, l, "chkRadarScanSpline",
                                    QStringLiteral("Convert step strokes to spline (longer processing)"),
                                    s.RadarScanSpline);
    editRadarScanCurvature = slider(tabRadarScan, l, "editRadarScanCurvature", QStringLiteral("Calc. direction %"), 0,
                                    100, s.Curvature);
    l->addStretch(1);
    pageAutoBrush->addWidget(tabRadarScan);

    tabMoment = page(pageAutoBrush, "tabMoment", l);
    editMomentColorTolerance = slider(tabMoment, l, "editMomentColorTolerance", QStringLiteral("Color tolerance"), 0,
                                      255, s.MomentColorTolerance);
    rgbMomentStrokesOption =
        radios(tabMoment, l, "rgbMomentStrokesOption", QStringLiteral("Moment based strokes option "),
               {QStringLiteral("Fixed stroke width (brush size)"),
                QStringLiteral("Adjust brush size according to stroke width")},
               s.MomentStrokesOption);
    chkMomentLogFall = checkLabel(tabMoment, l, "chkMomentLogFall",
                                  QStringLiteral("Logarithmic fall-off from central point"), s.MomentLogFall);
    l->addStretch(1);
    pageAutoBrush->addWidget(tabMoment);

    // The page for mode 4, which has no options of its own. It holds only a stretch, so the stack
    // still has something to switch to.
    tabNone = page(pageAutoBrush, "tabNone", l);
    l->addStretch(1);
    pageAutoBrush->addWidget(tabNone);

    tabContour = page(pageAutoBrush, "tabContour", l);
    // An empty holder at the top of the contour page, the second home of rgbRadarScan. Since it is
    // added before the other controls, the group appears above them when SetTabs moves it in.
    m_contourScanHost = new QWidget(tabContour);
    auto* hostLayout = new QVBoxLayout(m_contourScanHost);
    // The page already has margins of 2; none here keeps the borrowed group aligned with the
    // controls below.
    hostLayout->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_contourScanHost);
    editContourMinPts = slider(tabContour, l, "editContourMinPts", QStringLiteral("Min Pts"), 2, 255, s.ContourMinPts);
    comboContourRetMode = combo(tabContour, l, "comboContourRetMode", QStringLiteral("RetMode"),
                                {QStringLiteral("External"), QStringLiteral("List"), QStringLiteral("CComp"),
                                 QStringLiteral("Tree")},
                                s.ContourRetMode);
    comboContourAppMode = combo(tabContour, l, "comboContourAppMode", QStringLiteral("AppMode"),
                                {QStringLiteral("None"), QStringLiteral("Simple"), QStringLiteral("TC89"),
                                 QStringLiteral("TC89_KCOS")},
                                s.ContourAppMode);
    chkContourMouseColor = checkLabel(tabContour, l, "chkContourMouseColor",
                                      QStringLiteral("Single color (mouse picked)"), s.ContourMouseColor);
    l->addStretch(1);
    pageAutoBrush->addWidget(tabContour);

    // "Global autobrush options".
    grpGlobalOptions = new CollapsibleGroup(QStringLiteral("Global autobrush options"), groupsHost);
    groups->addWidget(grpGlobalOptions);
    pageParams = new QTabWidget(grpGlobalOptions->Content());
    pageParams->setObjectName(QStringLiteral("pageParams"));
    grpGlobalOptions->ContentLayout()->addWidget(pageParams);

    QWidget* general = page(pageParams, "tabGeneral", l);
    editSeedWindow = slider(general, l, "editSeedWindow", QStringLiteral("Seed window"), 2, 100, s.SeedWindow);
    rgbSeedMethod = radios(general, l, "rgbSeedMethod", QStringLiteral("Seeding method"),
                           {QStringLiteral("Grid dithered"), QStringLiteral("Grid fixed"), QStringLiteral("Random"),
                            QStringLiteral("Adaptive dithered")},
                           s.SeedMethod, 2);
    chkShuffleSeed = checkLabel(general, l, "chkShuffleSeed", QStringLiteral("Shuffle seeding array"), s.ShuffleSeed);
    chkUpdateInput =
        checkLabel(general, l, "chkUpdateInput", QStringLiteral("Update input image under stroke"), s.UpdateInput);
    chkWatch = checkLabel(general, l, "chkWatch", QStringLiteral("Watch autobrush"), s.Watch);
    rgbStrokeMasking = radios(general, l, "rgbStrokeMasking", QStringLiteral("Stroke masking"),
                              {QStringLiteral("Soft masking"), QStringLiteral("Hard masking"),
                               QStringLiteral("Draw over previous stroke")},
                              s.StrokeMasking);
    chkSelOutsideSkip = checkLabel(general, l, "chkSelOutsideSkip",
                                   QStringLiteral("Skip when seeding point is outside selection "), s.SelOutsideSkip);
    l->addStretch(1);
    pageParams->addTab(general, QStringLiteral("General"));

    QWidget* additional = page(pageParams, "tabAdditional", l);
    chkCopyToAssMask = checkLabel(additional, l, "chkCopyToAssMask",
                                  QStringLiteral("Copy final mask to assistant mask (if exists)"), s.CopyToAssMask);
    chkFillCanvas =
        checkLabel(additional, l, "chkFillCanvas", QStringLiteral("Fill canvas befor rendering"), s.FillCanvas);
    {
        // Built by hand because the combo() helper makes a plain QComboBox, while this row needs
        // the colour picker.
        auto* row = new QHBoxLayout();
        row->addWidget(new QLabel(QStringLiteral("Fill color"), additional));
        comboColorFill = new ColorPickerDropDown(additional);
        comboColorFill->setObjectName(QStringLiteral("comboColorFill"));
        comboColorFill->SetFooterCaption(QStringLiteral("Color dialog..."));
        comboColorFill->SetSelectedColor(s.ColorFill);
        row->addWidget(comboColorFill, 1);
        l->addLayout(row);
    }
    chkBlendDirect = checkLabel(additional, l, "chkBlendDirect", QStringLiteral("Blend brush with output image "),
                                s.BlendDirect);
    chkArithDirect = checkLabel(additional, l, "chkArithDirect",
                                QStringLiteral("Perform color arithmetics with output image "), s.ArithDirect);
    l->addStretch(1);
    pageParams->addTab(additional, QStringLiteral("Additional"));

    QWidget* multi = page(pageParams, "tabMulti", l);
    comboMultiMode = combo(multi, l, "comboMultiMode", QStringLiteral("Multi-pass mode"),
                           {QStringLiteral("None"), QStringLiteral("Automatic - current brush"),
                            QStringLiteral("Automatic - adaptive 1, 2, 3,..."),
                            QStringLiteral("Automatic - fixed 1, 2, 3,..."), QStringLiteral("Manual - using sidekick*")},
                           s.MultiMode);
    editMultiSteps = slider(multi, l, "editMultiSteps", QStringLiteral("Steps"), 2, 10, s.MultiSteps);
    editMultiSizeDecr = slider(multi, l, "editMultiSizeDecr", QStringLiteral("Size factor %"), 10, 90, s.MultiSizeDecr);
    editMultiLengthDecr =
        slider(multi, l, "editMultiLengthDecr", QStringLiteral("Length factor %"), 10, 90, s.MultiLengthDecr);
    editMultiColorError = slider(multi, l, "editMultiColorError", QStringLiteral("Color error"), 0, 255, s.MultiColorError);
    rgpMultiDistanceMode = radios(multi, l, "rgpMultiDistanceMode", QStringLiteral("Color difference mode"),
                                  {QStringLiteral("Luminance"), QStringLiteral("Euclidean"), QStringLiteral("Channels")},
                                  s.MultiDistanceMode, 3);
    l->addStretch(1);
    pageParams->addTab(multi, QStringLiteral("Multi-pass"));
    // Takes up the spare height, so the two groups stay together at the top.
    groups->addStretch(1);

    // Handlers: each writes its control's value into its field, once the panel is loaded.
    auto onSlider = [this](TqlSpinSlider* c, int structAutoBrushSettings::*field) {
        c->OnValueChange = [this, c, field](QObject*) {
            if (Loaded) Settings->*field = c->IntValue();
        };
    };
    // The flags are unsigned char fields, hence a separate helper that stores exactly 1 or 0.
    auto onCheck = [this](TqlCheckLabel* c, unsigned char structAutoBrushSettings::*field) {
        c->OnValueChange = [this, c, field](QObject*) {
            if (Loaded) Settings->*field = c->Checked() ? 1 : 0;
        };
    };
    auto onRadios = [this](TcxRadioGroup* c, int structAutoBrushSettings::*field) {
        c->OnPropertiesChange = [this, c, field](QObject*) {
            if (Loaded) Settings->*field = c->ItemIndex();
        };
    };
    auto onCombo = [this](QComboBox* c, int structAutoBrushSettings::*field) {
        // Passing this as the context object makes Qt drop the connection when the panel is
        // destroyed, so the lambda cannot run with a dead pointer.
        connect(c, &QComboBox::currentIndexChanged, this, [this, field](int index) {
            if (Loaded) Settings->*field = index;
        });
    };
    using S = structAutoBrushSettings;
    // A new setting needs both its control above, started from the record, and a line here;
    // without the line its edits never reach the record. The helper must match both the control
    // and the field's type, which the compiler checks.
    onSlider(editSeedWindow, &S::SeedWindow);
    onRadios(rgbSeedMethod, &S::SeedMethod);
    onCheck(chkShuffleSeed, &S::ShuffleSeed);
    onCheck(chkUpdateInput, &S::UpdateInput);
    onCheck(chkWatch, &S::Watch);
    onRadios(rgbStrokeMasking, &S::StrokeMasking);
    onCheck(chkCopyToAssMask, &S::CopyToAssMask);
    onCheck(chkFillCanvas, &S::FillCanvas);
    // Set apart from the helpers because the field holds a colour and the picker has a callback of
    // its own.
    comboColorFill->OnSelect = [this](ColorPickerDropDown* c) {
        if (Loaded) Settings->ColorFill = c->SelectedColor();
    };
    comboColorFill->OnDropDownFooterButtonClick = [this](ColorPickerDropDown* c) {
        comboColorFillDropDownFooterButtonClick(c);
    };
    onCheck(chkBlendDirect, &S::BlendDirect);
    onCheck(chkArithDirect, &S::ArithDirect);
    onRadios(rgbLineDither, &S::LineDither);
    onSlider(editLineDitherPercentage, &S::LineDitherPercentage);
    onRadios(rgbRadarScan, &S::RadarScan);
    onCheck(chkRadarScanSuc, &S::RadarScanSuc);
    onSlider(editRadarScanMaxStep, &S::RadarScanMaxStep);
    onCheck(chkRadarScanSpline, &S::RadarScanSpline);
    onSlider(editRadarScanCurvature, &S::Curvature);
    onSlider(editMomentColorTolerance, &S::MomentColorTolerance);
    onRadios(rgbMomentStrokesOption, &S::MomentStrokesOption);
    onCheck(chkMomentLogFall, &S::MomentLogFall);
    onSlider(editContourMinPts, &S::ContourMinPts);
    onCombo(comboContourRetMode, &S::ContourRetMode);
    onCombo(comboContourAppMode, &S::ContourAppMode);
    onCheck(chkContourMouseColor, &S::ContourMouseColor);
    onCombo(comboMultiMode, &S::MultiMode);
    onSlider(editMultiSteps, &S::MultiSteps);
    onSlider(editMultiSizeDecr, &S::MultiSizeDecr);
    onSlider(editMultiLengthDecr, &S::MultiLengthDecr);
    onSlider(editMultiColorError, &S::MultiColorError);
    onRadios(rgpMultiDistanceMode, &S::MultiDistanceMode);
    onCheck(chkSelOutsideSkip, &S::SelOutsideSkip);
    connect(listBoxModes, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxModesItemSelected(i); });

    pageParams->setCurrentIndex(0);
    TQilHelper::Styler(this);
    // After the styling, which leaves smooth lists without a selection.
    listBoxModes->SetItemIndex(s.Mode);
    // Selecting the row above cannot switch the page, because listBoxModesItemSelected returns
    // while Loaded is false. This call brings the page in line with the stored mode.
    SetTabs();
    // Must stay last: from here on, changes in the controls are taken as the user's edits and
    // written to the settings.
    Loaded = true;
}

// The widgets go with their Qt parents. Settings is not freed here, as it points to the keeper's
// record or to the static fallback.
TfrmAutoBrush::~TfrmAutoBrush() = default;

// Shows the page for Settings->Mode and brings the shared scan group to it when the mode uses one.
// It takes no argument, so callers must store the new mode first. Modes 1, 2 and 5 use the group;
// the others leave it where it was last.
void TfrmAutoBrush::SetTabs() {
    auto moveScan = [this](QWidget* host) {
        // Nothing to do when the group is already there, as when switching between modes 1 and 2,
        // which share a page.
        if (rgbRadarScan->parentWidget() == host) return;
        // Reparenting hides a widget in Qt, which is why show() follows once it has its new place.
        rgbRadarScan->setParent(host);
        // The radar page's layout also holds the other scan controls, so the group goes back in at
        // index 0 to stay above them. The contour holder contains nothing else, so there appending
        // is enough.
        if (host == m_radarScanHost) static_cast<QVBoxLayout*>(host->layout())->insertWidget(0, rgbRadarScan);
        else host->layout()->addWidget(rgbRadarScan);
        rgbRadarScan->show();
    };
    switch (Settings->Mode) {
    case 0: pageAutoBrush->setCurrentWidget(tabLines); break;
    case 1:
    case 2:
        moveScan(m_radarScanHost);
        pageAutoBrush->setCurrentWidget(tabRadarScan);
        // The step limit and the spline conversion are offered only for the multi step mode,
        // number 2. Mode 1 hides both, but their stored values remain.
        editRadarScanMaxStep->setVisible(Settings->Mode == 2);
        chkRadarScanSpline->setVisible(Settings->Mode == 2);
        break;
    case 3: pageAutoBrush->setCurrentWidget(tabMoment); break;
    case 4: pageAutoBrush->setCurrentWidget(tabNone); break;
    case 5:
        moveScan(m_contourScanHost);
        pageAutoBrush->setCurrentWidget(tabContour);
        break;
    // A mode outside 0 to 5 leaves the present page showing.
    default: break;
    }
}

void TfrmAutoBrush::panAutoBrushModeDblClick(QObject*) { StickUnstick(panAutoBrushMode); }

void TfrmAutoBrush::listBoxModesItemSelected(int index) {
    // Ignores the selection the constructor makes itself; it calls SetTabs on its own afterwards.
    if (!Loaded) return;
    // Stored before SetTabs, which reads the mode from the settings.
    Settings->Mode = index;
    SetTabs();
}

// Hands the choice of a colour over to whoever answers BUS_PICK_COLOR on the bus, with the picker
// itself as the argument. The drop-down is closed first, so it is not left open during the
// request.
void TfrmAutoBrush::comboColorFillDropDownFooterButtonClick(QObject*) {
    comboColorFill->CloseDropDown();
    // The cast fixes the type of the pointer sent: a receiver gets the picker as a QObject and has
    // to cast from that.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PICK_COLOR, static_cast<QObject*>(comboColorFill));
    // Read back after Emit returns, so a colour the receiver put into the picker during the call
    // gets stored without relying on OnSelect. If the picker was left alone, this just stores the
    // colour it already showed.
    Settings->ColorFill = comboColorFill->SelectedColor();
}
