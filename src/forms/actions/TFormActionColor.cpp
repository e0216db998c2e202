/*
 * Builds the colour form and keeps its controls in step with Keeper->ColorParams. The constructor
 * builds the groups, copies the block into the controls and sets m_loaded last; the handlers that
 * write to the block return early while it is false, so values set by code do not come back as
 * user edits. Choosing a mode stores ColorMode and lets SetColorTabs attach the group that belongs
 * to it. Two modes go beyond the block: colour curves hand their tables to the engine, and
 * statistical correction collects data from two pages that it finds over the bus.
 */
#include "TFormActionColor.h"
#include "TFormControls.h"
#include "TFormLayout.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TAdvSmoothTrackBar.h"
#include "controls/TMultiSlider.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmDialogCurve.h"
#include "document/TColorCurve.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQilHelper.h"
#include "document/TQlImage.h"
#include "gui/CollapsibleGroup.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// The position of a name is its ColorMode, so the order must match the cases in SetColorTabs:
// "Gamma" at position 4 belongs to case 4. A new mode also needs the array size here and the limit
// of 15 in the constructor raised.
const char* const kModeNames[15] = {
    "Brightness", "Color stretch", "Hue Saturation Value", "Low Medium High", "Gamma", "Exchnage channels",
    "Max channels", "Min channels", "Exchange Min Max  ", "Cast colors", "Scale & range ", "Temperature", "Toning",
    "Color curves", "Statistical correction"};

// Only the last suffix is dropped, so "soft.light.txt" is listed as "soft.light".
QString curveCaption(const QString& path) { return QFileInfo(path).completeBaseName(); }

// No answer on the bus counts as no pages, so the loops over pages simply do not run.
int pageCount() {
    const void* answer = sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_PAGE_COUNT, nullptr);
    return answer ? *static_cast<const int*>(answer) : 0;
}

// The index is passed by address and lives only for this call. Callers test the result for null
// before using the page.
TImageContainer* pageBackground(int index) {
    return static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_PAGE_BACKGROUND, &index));
}

// Each widget is moved from its first parent to the new row, which then owns it.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> widgets) {
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget* x : widgets) {
        x->setParent(w);
        l->addWidget(x);
    }
    return w;
}

// The layer's rectangle of a view rectangle: moved by the layer's place and clipped.
TRect toLayer(TImageContainer* c, TRect r) {
    // The container's layer is found by its bitmap. Without a match the rectangle is taken as
    // already being in layer coordinates and is only clipped.
    if (c->View) {
        for (int i = 0; i < c->View->LayersCount(); ++i) {
            const TIELayer* layer = c->View->Layers(i);
            if (layer && layer->Bitmap() == c->Bitmap) {
                r = TRect(r.Left - layer->PosX, r.Top - layer->PosY, r.Right - layer->PosX, r.Bottom - layer->PosY);
                break;
            }
        }
    }
    // With a layer at x 30 and 50 wide, a selection from 10 to 100 is moved to -20 to 70 and
    // clipped to 0 to 50. One that lies wholly outside shrinks to zero width or height, which
    // collectSide rejects.
    r.Left = std::clamp(r.Left, 0, c->Width);
    r.Right = std::clamp(r.Right, 0, c->Width);
    r.Top = std::clamp(r.Top, 0, c->Height);
    r.Bottom = std::clamp(r.Bottom, 0, c->Height);
    return r;
}

// Hands the container's view selection to the engine when it fits the layer; else none.
void handSelection(TImageContainer* c) {
    if (!c || !c->SurfaceId) return;
    // kreSetSelection names no surface, so the surface is selected by its id first.
    kreSelectSurfaceById(c->SurfaceId);
    // Only a mask of the layer's exact size in the ie8g format is passed on, because the engine
    // gets a bare pointer and no dimensions. Anything else clears the selection with a null
    // pointer.
    TIEBitmap* mask = c->View && c->View->Selected() ? c->View->SelectionMask() : nullptr;
    if (mask && mask->Width() == c->Width && mask->Height() == c->Height && mask->PixelFormat() == ie8g)
        kreSetSelection(mask->Bits(), 1);
    else
        kreSetSelection(nullptr, 1);
}
}  // namespace

TFormActionColor::TFormActionColor(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormActionBasic(owner, host, keeper) {
    RunCurveDialog = [](TfrmDialogCurve* d) { return d->exec(); };
    // m_slotConnected records whether the slot was really connected, so the destructor removes
    // only what was added here.
    if (sigbus::IsSignalRegistered(BUS_SIGNAL_ASSISTOR)) {
        sigbus::Connect(BUS_SIGNAL_ASSISTOR, sigbus::TSlotMethod(this, &TFormActionColor::assistorSlot));
        m_slotConnected = true;
    }
    Keeper->ActionType = 2;
    build();
    TQilHelper::Styler(this);

    // These arrays let the handlers loop over the three channels. They are filled after build,
    // which creates the controls, and their order must match the block's arrays: 0 is red, 1
    // green, 2 blue, and for the ranges low, middle, high.
    LinkButtons[0] = btnColorRed; LinkButtons[1] = btnColorGreen; LinkButtons[2] = btnColorBlue;
    SlideSliders[0] = trackRed; SlideSliders[1] = trackGreen; SlideSliders[2] = trackBlue;
    ChannelChecks[0] = chkRedME; ChannelChecks[1] = chkGreenME; ChannelChecks[2] = chkBlueME;
    RangeChecks[0] = chkLow; RangeChecks[1] = chkMiddle; RangeChecks[2] = chkHigh;
    CastPickers[0] = comboColorLow; CastPickers[1] = comboColorMiddle; CastPickers[2] = comboColorHigh;
    ScaleSliders[0] = trackScaleRed; ScaleSliders[1] = trackScaleGreen; ScaleSliders[2] = trackScaleBlue;
    GammaSliders[0] = editGammaRed; GammaSliders[1] = editGammaGreen; GammaSliders[2] = editGammaBlue;
    const int pickerStyle = Keeper->GeneralOptions ? Keeper->GeneralOptions->ColorPickerStyle : 2;
    for (ColorPickerDropDown* p : {comboColorLow, comboColorMiddle, comboColorHigh, comboColorToning})
        TCommonFunctions::SetColorPickerStyle(p, pickerStyle);

    // m_loaded is still false here, so setting the controls one by one cannot write half-loaded
    // values back into the block.
    const TkreColorParams* b = Keeper->ColorParams;
    // A stored mode outside 0 to 14 selects no row.
    listBoxModes->SetItemIndex(b->ColorMode >= 0 && b->ColorMode < 15 ? b->ColorMode : -1);
    for (int c = 0; c < 3; ++c) {
        ChannelChecks[c]->SetFChecked(b->ChannelOn[c]);
        SlideSliders[c]->SetPosition(b->ChannelAmount[c]);
        // trackPositionChanged reads this tag to learn which channel was moved.
        SlideSliders[c]->setProperty("Tag", c);
        LinkButtons[c]->SetTag(c);
        RangeChecks[c]->SetFChecked(b->RangeOn[c]);
        CastPickers[c]->SetSelectedColor(b->CastColor[c]);
        ScaleSliders[c]->SetPosLeft(b->ScaleLow[c]);
        ScaleSliders[c]->SetPosRight(b->ScaleHigh[c]);
        GammaSliders[c]->setFloatValue(b->Gamma[c]);
    }
    rbtColorCPerc->setChecked(b->PercentOfPixel);
    rbtColorMPerc->setChecked(!b->PercentOfPixel);
    trackCast->SetPosLeft(b->RangeLow);
    trackCast->SetPosRight(b->RangeHigh);
    comboColorToning->SetSelectedColor(b->ToningColor);
    (b->ToningSource == 2 ? rbtToningShortPal : b->ToningSource == 1 ? rbtToningPalette : rbtToningColor)
        ->setChecked(true);
    chkToningPL->SetFChecked(b->PreserveLuminance);

    // The curve object starts as the stored curve, or four identity curves, and the
    // engine gets its tables at once: a colour-curve stroke never meets stale tables.
    auto* curve = new TColorCurve();
    m_curve = curve;
    Keeper->ColorCurve = curve;
    if (Keeper->CurveFiles && Keeper->CurveIndex >= 0 && Keeper->CurveIndex < Keeper->CurveFiles->size())
        curve->LoadCurve(Keeper->CurveFiles->at(Keeper->CurveIndex));
    kreSetColorCurve(curve->Tables);
    // Zero stands for no data collected; UpdateData and the collect button depend on it.
    SourceSurfaceId = 0;
    TargetSurfaceId = 0;

    SetColorTabs();
    m_loaded = true;
    // build leaves the slider at 1000, so the form starts with that temperature and the block is
    // set to agree with what is shown.
    trackTemperature->SetFillColor(kreUtilColorFromTemperature(trackTemperature->Position()));
    trackTemperature->SetFillColorTo(trackTemperature->FillColor());
    Keeper->ColorParams->Temperature = trackTemperature->Position();
}

TFormActionColor::~TFormActionColor() {
    m_loaded = false;
    // The bus would otherwise go on calling a slot of a destroyed form.
    if (m_slotConnected) sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TFormActionColor::assistorSlot));
    mView->clear();
    // The engine must not keep the tables of a freed curve. A curve object that is no
    // longer the keeper's (another colours form made its own) is still only this form's.
    if (Keeper->ColorCurve == m_curve) {
        kreSetColorCurve(nullptr);
        Keeper->ColorCurve = nullptr;
    }
    delete m_curve;
    m_curve = nullptr;
}

// Stops the control handlers from writing to the block while the form is being closed.
void TFormActionColor::PrepareToClose() { m_loaded = false; }

QString TFormActionColor::ActionName() { return QStringLiteral("Colors"); }

// ---- Building ----------------------------------------------------------------

void TFormActionColor::build() {
    // All groups are created once here, whatever the mode, so the handlers and the constructor can
    // use every control. Only the mode list is attached at the end; SetColorTabs attaches the
    // others as needed.
    dxLayoutControl1 = TFormLayout::FillForm(this);
    TFormLayout* L = dxLayoutControl1;

    groupModes = L->NewGroup(QStringLiteral("Color modes"));
    listBoxModes = new TAdvSmoothListBox(groupModes);
    listBoxModes->SetHeaderVisible(false);
    listBoxModes->SetFooterVisible(false);
    for (const char* name : kModeNames) listBoxModes->AddItem(QString::fromLatin1(name));
    listBoxModes->setMinimumHeight(200);
    groupModes->ContentLayout()->addWidget(listBoxModes);
    connect(listBoxModes, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxModesItemSelected(i); });

    // Slide group.
    groupSlide = L->NewGroup(QStringLiteral("Color params"));
    auto makeLink = [this](const QString& caption) {
        auto* b = new TqlButton(this);
        b->SetStyle(TqlButton::btsCheckStyle);
        b->SetGroupIndex(1);
        b->SetCaption(caption);
        b->setFixedSize(24, 22);
        b->SetCaptionX(8);
        b->SetCaptionY(3);
        b->OnClick = [this, b](QObject*) { btnColorClick(b); };
        return b;
    };
    auto makeTrack = [this]() {
        auto* t = new TAdvSmoothTrackBar(this);
        t->SetMin(-100);
        t->SetMax(100);
        t->SetStep(20);
        t->OnPositionChanged = [this, t](QObject*) { trackPositionChanged(t); };
        return t;
    };
    btnColorRed = makeLink(QStringLiteral("R"));
    btnColorGreen = makeLink(QStringLiteral("G"));
    btnColorBlue = makeLink(QStringLiteral("B"));
    trackRed = makeTrack();
    trackGreen = makeTrack();
    trackBlue = makeTrack();
    groupSlide->ContentLayout()->addWidget(row(groupSlide, {btnColorRed, trackRed}));
    groupSlide->ContentLayout()->addWidget(row(groupSlide, {btnColorGreen, trackGreen}));
    groupSlide->ContentLayout()->addWidget(row(groupSlide, {btnColorBlue, trackBlue}));
    rbtColorCPerc = new QRadioButton(QStringLiteral("Current pixel %"), groupSlide);
    rbtColorMPerc = new QRadioButton(QStringLiteral("Max (255)  %"), groupSlide);
    auto* percGroup = new QButtonGroup(this);
    percGroup->addButton(rbtColorCPerc);
    percGroup->addButton(rbtColorMPerc);
    rbtColorCPerc->setChecked(true);
    groupSlide->ContentLayout()->addWidget(rbtColorCPerc);
    groupSlide->ContentLayout()->addWidget(rbtColorMPerc);
    // buttonClicked follows a click and not setChecked, so checking a button from code does not
    // reach the handler.
    connect(percGroup, &QButtonGroup::buttonClicked, this, [this](QAbstractButton*) { rbtColorPercClick(); });

    // Cast group.
    groupCast = L->NewGroup(QStringLiteral("Color params"));
    auto* castBody = new QWidget(groupCast);
    auto* castGrid = new QGridLayout(castBody);
    castGrid->setContentsMargins(0, 0, 0, 0);
    chkLow = TFormControls::Check(castBody, QStringLiteral("Low"), true);
    chkMiddle = TFormControls::Check(castBody, QStringLiteral("Medium"), true);
    chkHigh = TFormControls::Check(castBody, QStringLiteral("High"), true);
    auto makePicker = [this, castBody]() {
        auto* p = new ColorPickerDropDown(castBody);
        p->SetFooterCaption(QStringLiteral("Color dialog..."));
        p->SetShowRGBValue(false);
        p->setFixedHeight(22);
        p->OnSelect = [this](ColorPickerDropDown*) { comboRangeSelect(); };
        p->OnDropDownFooterButtonClick = [this](ColorPickerDropDown* x) { comboFooterButtonClick(x); };
        return p;
    };
    comboColorHigh = makePicker();
    comboColorMiddle = makePicker();
    comboColorLow = makePicker();
    trackCast = TFormControls::RangeSlider(castBody, 0x808080, 19, false);
    // The rows run from High at the top to Low at the bottom, with the one range slider beside
    // them across all six rows.
    castGrid->addWidget(chkHigh, 0, 0);
    castGrid->addWidget(comboColorHigh, 1, 0);
    castGrid->addWidget(chkMiddle, 2, 0);
    castGrid->addWidget(comboColorMiddle, 3, 0);
    castGrid->addWidget(chkLow, 4, 0);
    castGrid->addWidget(comboColorLow, 5, 0);
    castGrid->addWidget(trackCast, 0, 1, 6, 1);
    groupCast->ContentLayout()->addWidget(castBody);
    for (TqlCheckLabel* c : {chkLow, chkMiddle, chkHigh}) c->OnValueChange = [this, c](QObject*) { chkRangeValueChange(c); };
    trackCast->OnChange = [this](QObject*) { trackCastChange(); };

    // Scale group.
    groupScale = L->NewGroup(QStringLiteral("Color params"));
    // TColor keeps red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
    trackScaleRed = TFormControls::RangeSlider(groupScale, 0x0000FF, 15, false);
    trackScaleGreen = TFormControls::RangeSlider(groupScale, 0x008000, 15, false);
    trackScaleBlue = TFormControls::RangeSlider(groupScale, 0xFF0000, 15, false);
    groupScale->ContentLayout()->addWidget(row(groupScale, {trackScaleRed, trackScaleGreen, trackScaleBlue}));
    for (TMultiSlider* m : {trackScaleRed, trackScaleGreen, trackScaleBlue}) m->OnChange = [this](QObject*) { trackScaleChange(); };

    // Channels group.
    groupChannels = L->NewGroup(QStringLiteral("Color params"));
    labMEAction = new QLabel(groupChannels);
    chkRedME = TFormControls::Check(groupChannels, QStringLiteral("Red"), true, 1);
    chkGreenME = TFormControls::Check(groupChannels, QStringLiteral("Green"), false, 2);
    chkBlueME = TFormControls::Check(groupChannels, QStringLiteral("Blue"), true, 3);
    groupChannels->ContentLayout()->addWidget(labMEAction);
    for (TqlCheckLabel* c : {chkRedME, chkGreenME, chkBlueME}) {
        groupChannels->ContentLayout()->addWidget(c);
        c->OnValueChange = [this, c](QObject*) { chkMEValueChange(c); };
    }

    // Temperature.
    groupTemperature = L->NewGroup(QStringLiteral("Temperature params"));
    trackTemperature = new TAdvSmoothTrackBar(groupTemperature);
    trackTemperature->SetMin(1000);
    trackTemperature->SetMax(40000);
    trackTemperature->SetStep(4000);
    trackTemperature->SetPosition(1000);
    rgpTemperature = new TcxRadioGroup(QStringLiteral(" Range  "), {QStringLiteral("Full"), QStringLiteral("1000 - 15000")},
                                       groupTemperature);
    rgpTemperature->SetItemIndex(0);
    groupTemperature->ContentLayout()->addWidget(trackTemperature);
    groupTemperature->ContentLayout()->addWidget(rgpTemperature);
    trackTemperature->OnPositionChanging = [this](QObject*) { trackTemperaturePositionChanging(); };
    rgpTemperature->OnPropertiesChange = [this](QObject*) { rgpTemperaturePropertiesChange(); };

    // Toning.
    groupToning = L->NewGroup(QStringLiteral("Toning params"));
    chkToningPL = TFormControls::Check(groupToning, QStringLiteral("Preserve luminance"), true);
    rbtToningColor = new QRadioButton(QStringLiteral("Single color toning"), groupToning);
    rbtToningPalette = new QRadioButton(QStringLiteral("Current brush palette"), groupToning);
    rbtToningShortPal = new QRadioButton(QStringLiteral("Short palette"), groupToning);
    auto* toningGroup = new QButtonGroup(this);
    // The button ids are the values of ToningSource, so rbtToningClick can store the id without
    // translating it.
    toningGroup->addButton(rbtToningColor, 0);
    toningGroup->addButton(rbtToningPalette, 1);
    toningGroup->addButton(rbtToningShortPal, 2);
    rbtToningColor->setChecked(true);
    comboColorToning = new ColorPickerDropDown(groupToning);
    comboColorToning->SetFooterCaption(QStringLiteral("Color dialog..."));
    comboColorToning->setFixedHeight(22);
    comboColorToning->OnSelect = [this](ColorPickerDropDown*) { comboColorToningSelect(); };
    comboColorToning->OnDropDownFooterButtonClick = [this](ColorPickerDropDown* x) { comboFooterButtonClick(x); };
    for (QWidget* w : std::initializer_list<QWidget*>{chkToningPL, rbtToningColor, comboColorToning, rbtToningPalette,
                                                      rbtToningShortPal})
        groupToning->ContentLayout()->addWidget(w);
    connect(toningGroup, &QButtonGroup::idClicked, this, [this](int id) { rbtToningClick(id); });
    chkToningPL->OnValueChange = [this](QObject*) { chkToningPLValueChange(); };

    // Curves.
    groupCurves = L->NewGroup(QStringLiteral("Curves"));
    // Stays empty until mode 13 is first shown; SetColorTabs fills it then.
    curvesListBox = new TAdvSmoothListBox(groupCurves);
    curvesListBox->SetHeaderVisible(false);
    curvesListBox->SetFooterVisible(false);
    curvesListBox->setMinimumHeight(160);
    panCurveEdit = new QWidget(groupCurves);
    auto* curveEditLayout = new QVBoxLayout(panCurveEdit);
    curveEditLayout->setContentsMargins(0, 0, 0, 0);
    btnChangeCurve = new TqlButton(panCurveEdit);
    btnChangeCurve->SetCaption(QStringLiteral("Change/create curve"));
    btnChangeCurve->setFixedHeight(25);
    btnChangeCurve->SetCaptionX(10);
    btnChangeCurve->SetCaptionY(4);
    curveEditLayout->addWidget(btnChangeCurve);
    groupCurves->ContentLayout()->addWidget(curvesListBox);
    groupCurves->ContentLayout()->addWidget(panCurveEdit);
    connect(curvesListBox, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { curvesListBoxItemSelected(i); });
    btnChangeCurve->OnClick = [this](QObject*) { btnChangeCurveClick(); };

    // Statistical correction.
    groupCorrection = L->NewGroup(QStringLiteral("Correction image"));
    chkCCSelectionSource = TFormControls::Check(groupCorrection, QStringLiteral("Selection source"), true);
    chkCCSelectionTarget = TFormControls::Check(groupCorrection, QStringLiteral("Selection target"), true);
    btnColorCorrectionCollect = new TqlButton(groupCorrection);
    btnColorCorrectionCollect->SetCaption(QStringLiteral("Collect data"));
    btnColorCorrectionCollect->setFixedHeight(25);
    btnColorCorrectionCollect->SetCaptionX(10);
    btnColorCorrectionCollect->SetCaptionY(4);
    labCCData = new QLabel(QStringLiteral("empty"), groupCorrection);
    mView = new QListWidget(groupCorrection);
    mView->setViewMode(QListView::IconMode);
    mView->setIconSize(QSize(64, 64));
    mView->setResizeMode(QListView::Adjust);
    mView->setFrameShape(QFrame::NoFrame);
    mView->setMinimumHeight(160);
    groupCorrection->ContentLayout()->addWidget(chkCCSelectionSource);
    groupCorrection->ContentLayout()->addWidget(chkCCSelectionTarget);
    groupCorrection->ContentLayout()->addWidget(btnColorCorrectionCollect);
    groupCorrection->ContentLayout()->addWidget(row(groupCorrection, {new QLabel(QStringLiteral("Data:")), labCCData}));
    groupCorrection->ContentLayout()->addWidget(mView);
    btnColorCorrectionCollect->OnClick = [this](QObject*) { btnColorCorrectionCollectClick(); };
    // Clearing the list reports row -1, which mViewImageSelect ignores.
    connect(mView, &QListWidget::currentRowChanged, this, [this](int i) { mViewImageSelect(i); });

    // Gamma.
    groupGamma = L->NewGroup(QStringLiteral("Gamma correction"));
    editGammaRed = TFormControls::RealSlider(groupGamma, QStringLiteral("Red"), 0.01, 7.99, 0.01, 0.5, 4, 2.2);
    editGammaGreen = TFormControls::RealSlider(groupGamma, QStringLiteral("Green"), 0.01, 7.99, 0.01, 0.5, 4, 2.2);
    editGammaBlue = TFormControls::RealSlider(groupGamma, QStringLiteral("Blue"), 0.01, 7.99, 0.01, 0.5, 4, 2.2);
    for (TqlSpinSlider* s : {editGammaRed, editGammaGreen, editGammaBlue}) {
        groupGamma->ContentLayout()->addWidget(s);
        s->OnValueChange = [this](QObject*) { editGammaValueChange(); };
    }
    L->Attach(groupModes);
}

// ---- Groups per mode ----------------------------------------------------------

void TFormActionColor::SetColorTabs() {
    TFormLayout* L = dxLayoutControl1;
    // Every parameter group is detached first, so at most the group of the new mode is left,
    // whichever one was shown before.
    for (CollapsibleGroup* g : {groupSlide, groupCast, groupScale, groupChannels, groupTemperature, groupToning,
                                groupCurves, groupCorrection, groupGamma})
        L->Detach(g);
    const int mode = Keeper->ColorParams->ColorMode;
    switch (mode) {
    // These four modes share the slide group and differ only in captions and bar colours. The mode
    // is the row index into both tables, so mode 2 shows H, S and V on grey bars.
    case 0: case 1: case 2: case 3: {
        static const char* const captions[4][3] = {{"R", "G", "B"}, {"R", "G", "B"}, {"H", "S", "V"}, {"L", "M", "H"}};
        static const TColor fills[4][3] = {{0x0000FF, 0x008000, 0xFF0000},
                                           {0x0000FF, 0x008000, 0xFF0000},
                                           {0x808080, 0x808080, 0x808080},
                                           {0x808080, 0xA4A0A0, 0xC0C0C0}};
        for (int c = 0; c < 3; ++c) {
            LinkButtons[c]->SetCaption(QString::fromLatin1(captions[mode][c]));
            SlideSliders[c]->SetFillColor(fills[mode][c]);
            SlideSliders[c]->SetFillColorTo(fills[mode][c]);
        }
        L->Attach(groupSlide);
        break;
    }
    case 4: L->Attach(groupGamma); break;
    case 5: case 6: case 7:
        L->Attach(groupChannels);
        labMEAction->setText(mode == 5 ? QStringLiteral("Exchange ") : mode == 6 ? QStringLiteral("Max of")
                                                                                 : QStringLiteral("Min of"));
        break;
    case 9: L->Attach(groupCast); break;
    case 10: L->Attach(groupScale); break;
    case 11: L->Attach(groupTemperature); break;
    case 12: L->Attach(groupToning); break;
    case 13: {
        L->Attach(groupCurves);
        // The list is filled once. Curves saved later are added to it by btnChangeCurveClick,
        // which keeps its rows in step with Keeper->CurveFiles.
        if (!CurveListFilled) {
            if (Keeper->CurveFiles)
                for (const QString& path : *Keeper->CurveFiles) curvesListBox->AddItem(curveCaption(path));
            CurveListFilled = true;
            TQilHelper::Styler(this);
            // Styling clears the selections; the mode list keeps its own.
            listBoxModes->SetItemIndex(mode);
        }
        const int index = Keeper->CurveIndex;
        if (index >= 0 && index < curvesListBox->Count()) {
            curvesListBox->SetItemIndex(index);
            // During construction the stored curve has already been loaded, so only a later change
            // to this mode loads it.
            if (m_loaded) loadCurve(index);
        }
        break;
    }
    case 14:
        L->Attach(groupCorrection);
        // UpdateData does nothing unless ColorMode is already 14, so the mode must be stored
        // before SetColorTabs is called.
        UpdateData(currentContainer());
        break;
    // Mode 8 has no group here and shows just the mode list, as does a mode outside the known
    // range.
    default: break;
    }
}

void TFormActionColor::listBoxModesItemSelected(int index) {
    if (!m_loaded || index < 0) return;
    Keeper->ColorParams->ColorMode = index;
    SetColorTabs();
}

// ---- Slide sliders -------------------------------------------------------------

void TFormActionColor::writeAmounts() {
    // All three amounts are written each time, because linked sliders can move together. The cast
    // drops any fraction: 33.7 is stored as 33 and -33.7 as -33.
    for (int c = 0; c < 3; ++c) Keeper->ColorParams->ChannelAmount[c] = int(SlideSliders[c]->Position());
}

void TFormActionColor::btnColorClick(TqlButton* sender) {
    if (!m_loaded) return;
    // If SetPosition reports a change, trackPositionChanged returns early while this is false.
    m_loaded = false;
    // Pressing a link button sets its own slider and those of the buttons already down to 0, so
    // linked channels start from a common value. Releasing one changes no slider. With R already
    // down at 40, pressing G puts R and G at 0 and leaves an unlinked B alone.
    if (sender->Down())
        for (int c = 0; c < 3; ++c)
            if (LinkButtons[c] == sender || LinkButtons[c]->Down()) SlideSliders[c]->SetPosition(0);
    m_loaded = true;
    writeAmounts();
}

void TFormActionColor::trackPositionChanged(TAdvSmoothTrackBar* sender) {
    if (!m_loaded) return;
    const int own = sender->property("Tag").toInt();
    m_loaded = false;
    // A linked slider takes the other linked ones with it to the same position: with R and B down,
    // moving R to 60 sets B to 60 and leaves G. An unlinked slider moves alone.
    if (own >= 0 && own < 3 && LinkButtons[own]->Down())
        for (int c = 0; c < 3; ++c)
            if (c != own && LinkButtons[c]->Down()) SlideSliders[c]->SetPosition(sender->Position());
    m_loaded = true;
    writeAmounts();
}

void TFormActionColor::rbtColorPercClick() {
    if (!m_loaded) return;
    Keeper->ColorParams->PercentOfPixel = rbtColorCPerc->isChecked();
}

// ---- Check labels ----------------------------------------------------------------

void TFormActionColor::chkMEValueChange(TqlCheckLabel* sender) {
    if (!m_loaded) return;
    m_loaded = false;
    int on = 0;
    // Two channels stay on if two were on before. With red and blue on, unchecking red leaves one,
    // so the first other unchecked channel, green, is switched on; the box just unchecked is
    // passed over, so the user's click stands.
    for (TqlCheckLabel* c : ChannelChecks) on += c->Checked();
    if (!sender->Checked() && on < 2)
        for (TqlCheckLabel* c : ChannelChecks)
            if (c != sender && !c->Checked()) {
                c->SetFChecked(true);
                break;
            }
    for (int c = 0; c < 3; ++c) Keeper->ColorParams->ChannelOn[c] = ChannelChecks[c]->Checked();
    m_loaded = true;
}

void TFormActionColor::chkRangeValueChange(TqlCheckLabel* sender) {
    if (!m_loaded) return;
    m_loaded = false;
    // At least one range must stay on, so unchecking the last one is undone at once.
    if (!chkLow->Checked() && !chkMiddle->Checked() && !chkHigh->Checked()) sender->SetFChecked(true);
    for (int c = 0; c < 3; ++c) Keeper->ColorParams->RangeOn[c] = RangeChecks[c]->Checked();
    m_loaded = true;
}

// ---- Colours and ranges ------------------------------------------------------------

void TFormActionColor::comboRangeSelect() {
    if (!m_loaded) return;
    // The handler is not told which picker changed, so it copies all three.
    for (int c = 0; c < 3; ++c) Keeper->ColorParams->CastColor[c] = CastPickers[c]->SelectedColor();
}

void TFormActionColor::trackCastChange() {
    if (!m_loaded) return;
    Keeper->ColorParams->RangeLow = int(trackCast->PosLeft());
    Keeper->ColorParams->RangeHigh = int(trackCast->PosRight());
}

void TFormActionColor::trackScaleChange() {
    if (!m_loaded) return;
    for (int c = 0; c < 3; ++c) {
        Keeper->ColorParams->ScaleLow[c] = int(ScaleSliders[c]->PosLeft());
        Keeper->ColorParams->ScaleHigh[c] = int(ScaleSliders[c]->PosRight());
    }
}

void TFormActionColor::editGammaValueChange() {
    if (!m_loaded) return;
    for (int c = 0; c < 3; ++c) Keeper->ColorParams->Gamma[c] = float(GammaSliders[c]->FloatValue());
}

void TFormActionColor::trackTemperaturePositionChanging() {
    if (!m_loaded) return;
    const double kelvin = trackTemperature->Position();
    // The bar is filled with the colour of the chosen temperature, start and end alike, so it
    // shows one flat colour.
    trackTemperature->SetFillColor(kreUtilColorFromTemperature(kelvin));
    trackTemperature->SetFillColorTo(trackTemperature->FillColor());
    Keeper->ColorParams->Temperature = kelvin;
}

void TFormActionColor::rgpTemperaturePropertiesChange() {
    if (!m_loaded) return;
    const bool full = rgpTemperature->ItemIndex() == 0;
    // With the slider at 30000, choosing the second range brings it down to 15000, and the call
    // below stores 15000 in the block.
    trackTemperature->SetMax(full ? 40000 : 15000);
    trackTemperature->SetStep(full ? 4000 : 1000);
    // A position beyond the new maximum was pulled back: the block follows what is shown.
    trackTemperaturePositionChanging();
}

void TFormActionColor::rbtToningClick(int tag) {
    if (!m_loaded) return;
    Keeper->ColorParams->ToningSource = tag;
}

void TFormActionColor::comboColorToningSelect() {
    if (!m_loaded) return;
    Keeper->ColorParams->ToningColor = comboColorToning->SelectedColor();
}

void TFormActionColor::chkToningPLValueChange() {
    if (!m_loaded) return;
    Keeper->ColorParams->PreserveLuminance = chkToningPL->Checked();
}

void TFormActionColor::comboFooterButtonClick(ColorPickerDropDown* picker) {
    picker->CloseDropDown();
    // The handler of this message gets the picker itself. Its colour is then read by the same
    // functions that serve a normal choice, so an unchanged colour is just stored again.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PICK_COLOR, picker);
    if (picker == comboColorToning) comboColorToningSelect();
    else comboRangeSelect();
}

// ---- Curves ---------------------------------------------------------------------------

bool TFormActionColor::loadCurve(int index) {
    TColorCurve* curve = Keeper->ColorCurve;
    // An index outside the file list changes nothing and shows no message.
    if (!curve || !Keeper->CurveFiles || index < 0 || index >= Keeper->CurveFiles->size()) return false;
    const QString path = Keeper->CurveFiles->at(index);
    const bool ok = curve->LoadCurve(path);
    // The index follows the row the user chose even if the file could not be read, and the engine
    // gets the tables in either case.
    Keeper->CurveIndex = index;
    kreSetColorCurve(curve->Tables);
    if (!ok) ShowError(this, QStringLiteral("\"%1\" is not a curve file that can be read; the curves stay as they were.")
                                 .arg(QFileInfo(path).fileName()));
    return ok;
}

void TFormActionColor::curvesListBoxItemSelected(int index) {
    if (!m_loaded) return;
    loadCurve(index);
}

void TFormActionColor::btnChangeCurveClick() {
    if (!m_loaded || !Keeper->ColorCurve) return;
    TImageContainer* container = currentContainer();
    if (!container) return;
    const QPoint at = panCurveEdit->mapToGlobal(QPoint(0, 0));
    // Deleted by hand on the last line of this method, so a return added in between would leave
    // the dialog undeleted here.
    auto* dialog = new TfrmDialogCurve(this, container, Keeper, at.x() + panCurveEdit->width() + 10, at.y() - 500);
    const int result = RunCurveDialog(dialog);
    QString error;
    // The tests run from left to right, so SaveCurve is reached only after an accepted dialog with
    // a name. Closing the dialog any other way saves nothing and shows no error.
    const bool saved = result == 1 && !dialog->CurveName.isEmpty() && Keeper->ColorCurve->SaveCurve(dialog->CurveName, &error);
    if (result == 1 && !dialog->CurveName.isEmpty() && !saved)
        ShowError(this, QStringLiteral("The curve could not be saved. %1").arg(error));
    if (saved) {
        // Keeps the selection made below from reaching curvesListBoxItemSelected, which would load
        // the curve a second time; the reload at the end of this method does that.
        m_loaded = false;
        if (!Keeper->CurveFiles) Keeper->CurveFiles = new QStringList();
        // File list and list box grow together, so a row is also the index into CurveFiles: with
        // five files the new curve gets index 5 in both.
        Keeper->CurveFiles->append(dialog->CurveName);
        Keeper->CurveIndex = int(Keeper->CurveFiles->size()) - 1;
        const int item = curvesListBox->AddItem(curveCaption(dialog->CurveName));
        TQilHelper::Styler(this);
        listBoxModes->SetItemIndex(Keeper->ColorParams->ColorMode);
        curvesListBox->SetItemIndex(item);
        m_loaded = true;
    }
    // Edits live on only in a new file: the selected file, or identity curves without one.
    TColorCurve* curve = Keeper->ColorCurve;
    // After a save CurveIndex already points at the new file, so this reads back what was just
    // written; after a cancel it restores the earlier curve.
    const int index = Keeper->CurveIndex;
    if (Keeper->CurveFiles && index >= 0 && index < Keeper->CurveFiles->size())
        curve->LoadCurve(Keeper->CurveFiles->at(index));
    else
        for (int c = 0; c < TColorCurve::Channels; ++c) curve->ResetChannel(c);
    delete dialog;
}

// ---- Statistical correction ------------------------------------------------------

TImageContainer* TFormActionColor::currentContainer() const {
    return static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
}

void* TFormActionColor::assistorSlot(int code, void* data) {
    // Only the refresh message is handled, and its data is the container to show.
    if (code == BUS_ASSISTOR_REFRESH) UpdateData(static_cast<TImageContainer*>(data));
    return nullptr;
}

void TFormActionColor::UpdateData(TImageContainer* container) {
    // The thumbnails matter only in mode 14, so the pages are not scaled in any other mode.
    if (Keeper->ColorParams->ColorMode != 14 || !container) return;
    // mViewImageSelect stays off while the list is rebuilt, or the clearing and selecting below
    // would overwrite CorrectionImageIndex. The old value is restored because the constructor gets
    // here through SetColorTabs with m_loaded false.
    const bool was = m_loaded;
    m_loaded = false;
    labCCData->setText(QStringLiteral("empty"));
    mView->clear();
    int targetRow = -1;
    const int count = pageCount();
    for (int i = 0; i < count; ++i) {
        TImageContainer* page = pageBackground(i);
        // A page without a bitmap gets no row, so row and page number can differ: if the second of
        // three pages is skipped, the rows are labelled 1 and 3. That is why each item carries its
        // surface id.
        if (!page || !page->Bitmap) continue;
        // The longer side becomes 64 and the other follows, so 200 by 100 gives 64 by 32.
        QImage thumb = page->Bitmap->CopyToQImage().scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumb)), QString::number(i + 1), mView);
        item->setData(Qt::UserRole, page->SurfaceId);
        if (page->SurfaceId != 0 && page->SurfaceId == TargetSurfaceId) targetRow = mView->row(item);
    }
    if (mView->count() > 0) {
        // Collected data counts only while the source is still the current page and the target
        // still has a row. Otherwise both ids are cleared, and a new collection is needed.
        if (container->SurfaceId != 0 && container->SurfaceId == SourceSurfaceId && targetRow >= 0) {
            mView->setCurrentRow(targetRow);
            labCCData->setText(QStringLiteral("collected"));
        } else {
            SourceSurfaceId = 0;
            TargetSurfaceId = 0;
            const int index = Keeper->CorrectionImageIndex;
            // The stored row is used if it still exists, else the first.
            mView->setCurrentRow(index >= 0 && index < mView->count() ? index : 0);
        }
    }
    m_loaded = was;
}

bool TFormActionColor::collectSide(TImageContainer* c, bool useSelection, bool source, TImageContainer* current) {
    if (!c || !c->SurfaceId || !c->Image) return false;
    TRect rect(0, 0, c->Width, c->Height);
    int flag = 0;
    if (useSelection && c->View && c->View->Selected()) {
        rect = toLayer(c, c->View->GetSelectedRect());
        flag = 1;
    }
    // A selection that misses the layer, or a surface without area, collects nothing, and the
    // caller leaves the surface id at 0.
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return false;
    // The engine weighs by the selection it holds: this page's, for as long as it collects.
    if (flag && c != current) handSelection(c);
    const TkreRect r = toKre(rect);
    kreCollectCCD(c->SurfaceId, &r, source ? 1 : 0, flag);
    // Gives the engine back the current page's selection, and through handSelection also its
    // surface. When c is the current page, neither swap is made.
    if (flag && c != current) handSelection(current);
    return true;
}

void TFormActionColor::btnColorCorrectionCollectClick() {
    if (!m_loaded || mView->count() == 0) return;
    TImageContainer* current = currentContainer();
    if (!current) return;
    // Cleared first, so an early return below leaves at most a source without a target, which
    // UpdateData treats as not collected.
    SourceSurfaceId = 0;
    TargetSurfaceId = 0;
    const bool sourceOk = collectSide(current, chkCCSelectionSource->Checked(), true, current);
    if (sourceOk) SourceSurfaceId = current->SurfaceId;
    QListWidgetItem* selected = mView->currentItem();
    if (!selected) return;
    const int surface = selected->data(Qt::UserRole).toInt();
    TImageContainer* found = nullptr;
    const int count = pageCount();
    // The page is looked up again by surface id, because pages may have been closed or moved since
    // the thumbnails were made. If it is gone, nothing more is stored.
    for (int i = 0; i < count && !found; ++i) {
        TImageContainer* page = pageBackground(i);
        if (page && page->SurfaceId != 0 && page->SurfaceId == surface) found = page;
    }
    if (!found) return;
    const bool targetOk = collectSide(found, chkCCSelectionTarget->Checked(), false, current);
    if (targetOk) TargetSurfaceId = found->SurfaceId;
    Keeper->CorrectionImageIndex = mView->currentRow();
    // Both sides must have delivered data before the label says so.
    labCCData->setText(sourceOk && targetOk ? QStringLiteral("collected.") : QStringLiteral("empty"));
}

void TFormActionColor::mViewImageSelect(int index) {
    if (!m_loaded || index < 0) return;
    Keeper->CorrectionImageIndex = index;
}
