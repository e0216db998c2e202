/*
 * Builds the image processing panel and runs the mode chosen in its list on the current layer. The
 * mode number links the captions, the option pages and the operations, and is kept in the shared
 * settings. A run fetches the current container, settles the region and the render flags, performs
 * the operation and then commits the result. A preview stops short of the commit and is rolled
 * back when the button is released. Modes 7 to 12 open modal dialogs instead. Bus slots keep the
 * histogram and the container pointer in step with the current layer.
 */
#include "TfrmImageProc.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "controls/TAdvSmoothTrackBar.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlElevatorButton.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmGlueCutOff.h"
#include "dialogs/TfrmGlueEnlargeCanvas.h"
#include "dialogs/TfrmGlueResize.h"
#include "dialogs/TfrmGlueResizeInside.h"
#include "dialogs/TfrmGlueRotate.h"
#include "dialogs/TfrmGlueTessellation.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"
#include "gui/TcxGroupBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIEHistogramBox.h"

#include <QAction>
#include <QCoreApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The position of a caption is its mode number, from 0 to 22. tabOfMode, setTabs, applyAllowed,
// runMode and btnGlueShowClick rely on the same numbers, so an entry put in the middle shifts the
// meaning of those after it in each of these places.
const char* const ModeCaptions[] = {"Decrease colors number",
                                    "Reduce  color bits ",
                                    "Convert to BW ",
                                    "Grayscale/halftone ",
                                    "Mirror",
                                    "Arithmetic & logic",
                                    "Distance tranform",
                                    "Tessellation  (Voronoi  -  Delaunay)",
                                    "Rotate (background image)",
                                    "Resize (background image)",
                                    "Resize /stretch inside (background image)",
                                    "Enlarge canvas (background image) ",
                                    "Margins cut-off (background image)",
                                    "Add or  remove alpha channel  (image transparency)",
                                    "Remove red eye",
                                    "Wallis filter",
                                    "Adjust gain offset / balance",
                                    "Auto image enhancement I",
                                    "Auto image enhancement II ",
                                    "Auto image enhancement III",
                                    "Auto sharpness ",
                                    "Deconvolve",
                                    "Histogram"};

// Makes the slider, puts it into the layout and returns it, so a page can be written as one line
// per option. The name becomes the object name.
TqlSpinSlider* intSlider(QWidget* parent, QLayout* layout, const char* name, const QString& caption, int lo, int hi,
                         int value) {
    TqlSpinSlider* s = TqlSpinSlider::NewInt(parent, name, caption, lo, hi, value);
    layout->addWidget(s);
    return s;
}

TqlSpinSlider* floatSlider(QWidget* parent, QLayout* layout, const char* name, const QString& caption, double lo,
                           double hi, double value, int decimals) {
    TqlSpinSlider* s = TqlSpinSlider::NewFloat(parent, name, caption, lo, hi, value, decimals);
    layout->addWidget(s);
    return s;
}

TqlCheckLabel* checkLabel(QWidget* parent, QLayout* layout, const char* name, const QString& caption, bool on) {
    auto* c = new TqlCheckLabel(parent);
    c->setObjectName(QLatin1String(name));
    c->SetCaption(caption);
    c->setFixedHeight(22);
    c->SetFChecked(on);
    layout->addWidget(c);
    return c;
}

// The order of the items is what counts: runMode switches on the item index or passes it on as a
// method number.
TcxRadioGroup* radioGroup(QWidget* parent, QLayout* layout, const char* name, const QString& caption,
                          const QStringList& items, int index) {
    auto* g = new TcxRadioGroup(caption, items, parent);
    g->setObjectName(QLatin1String(name));
    g->SetItemIndex(index);
    layout->addWidget(g);
    return g;
}

// Starts on item 0. As with the radio groups, the index and not the text reaches the operations.
QComboBox* combo(QWidget* parent, QLayout* layout, const char* name, const QStringList& items) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    c->setCurrentIndex(0);
    layout->addWidget(c);
    return c;
}

QLabel* htmlLabel(QWidget* parent, QLayout* layout, const QString& html) {
    auto* l = new QLabel(html, parent);
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    layout->addWidget(l);
    return l;
}

// Reads a colour dragged from another control, sent as a decimal number in text form. Values from
// 0 to 16777215 (0xFFFFFF) are taken; 16777216, a negative number or text that is no number is
// refused. On refusal the caller's colour is left untouched.
bool droppedColor(const QMimeData* mime, TColor& color) {
    if (!mime || !mime->hasFormat(TqlElevatorButton::ColorDragMimeType)) return false;
    bool ok = false;
    const qint64 v = mime->data(TqlElevatorButton::ColorDragMimeType).toLongLong(&ok);
    if (!ok || v < 0 || v > 0xFFFFFF) return false;
    color = TColor(v);
    return true;
}

// The view layer that shows a container's bitmap.
TIELayer* layerOf(TImageContainer* c) {
    // A container does not store its layer, so the layer is found by comparing bitmap pointers.
    // Null means no match; callers then treat the layer's offset as 0.
    if (!c || !c->View) return nullptr;
    for (int i = 0; i < c->View->LayersCount(); ++i)
        if (c->View->Layers(i)->Bitmap() == c->Bitmap) return c->View->Layers(i);
    return nullptr;
}

// Saves the render block's commit and undo flags and puts them back when it goes.
struct RenderFlagsKeeper {
    // Null when there is no keeper or no render block; both the saving and the restoring then do
    // nothing.
    TkreRenderParams* p;
    bool commit = false, record = false;
    // Saving in the constructor and restoring in the destructor covers early returns too, so a
    // caller declares one of these and needs no clean-up on each way out.
    explicit RenderFlagsKeeper(TDataKeeper* k) : p(k ? k->RenderParams : nullptr) {
        if (p) commit = p->CommitAfterApply, record = p->RecordUndo;
    }
    ~RenderFlagsKeeper() {
        if (p) p->CommitAfterApply = commit, p->RecordUndo = record;
    }
};

} // namespace

TfrmImageProc::TfrmImageProc(QWidget* owner, QWidget* host, TDataKeeper* keeper) : TFormRIBBasic(owner, host, keeper) {
    setObjectName(QStringLiteral("frmImageProc"));
    setWindowTitle(QStringLiteral("Image processing tool"));
    // Stays false while the controls get their first values. Handlers that test it return at once,
    // so a half-built form does not write a mode into the settings.
    Loaded = false;
    QWidget* body = widget();
    body->setMinimumWidth(324);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(4, 4, 4, 4);

    panMode = new TcxGroupBox(QStringLiteral("Processing mode"), body);
    panMode->setObjectName(QStringLiteral("panMode"));
    auto* modeLayout = new QVBoxLayout(panMode);
    listBoxModes = new TAdvSmoothListBox(panMode);
    listBoxModes->setObjectName(QStringLiteral("listBoxModes"));
    listBoxModes->SetHeaderVisible(false);
    listBoxModes->SetFooterVisible(false);
    for (const char* c : ModeCaptions) listBoxModes->AddItem(QString::fromLatin1(c));
    listBoxModes->setMinimumHeight(220);
    modeLayout->addWidget(listBoxModes);
    panMode->OnDblClick = [this](QObject* s) { panModeDblClick(s); };
    column->addWidget(panMode, 1);

    panOptions = new QGroupBox(QStringLiteral("Processing options"), body);
    panOptions->setObjectName(QStringLiteral("panOptions"));
    auto* options = new QVBoxLayout(panOptions);
    pageImageProc = new QStackedWidget(panOptions);
    pageImageProc->setObjectName(QStringLiteral("pageImageProc"));
    options->addWidget(pageImageProc, 1);
    // Makes one page of the stack with its own vertical layout. The helpers lay and end rely on
    // that layout, so a page made without this helper cannot be given to them.
    auto tab = [this](const char* name) {
        auto* w = new QWidget(pageImageProc);
        w->setObjectName(QLatin1String(name));
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(2, 2, 2, 2);
        l->setSpacing(2);
        pageImageProc->addWidget(w);
        return w;
    };
    auto lay = [](QWidget* w) { return w->layout(); };
    // The stretch at the bottom keeps the options together at the top. It has to be added after
    // the last option; the cast holds because tab gives its pages a vertical box layout.
    auto end = [](QWidget* w) { static_cast<QVBoxLayout*>(w->layout())->addStretch(1); };

    tabDcn = tab("tabDcn");
    // The asterisk ties this slider to the method marked the same way: runMode reads the colour
    // count for the fourth method, while the three palette methods pass a fixed 256.
    editDcnColors = intSlider(tabDcn, lay(tabDcn), "editDcnColors", QStringLiteral("Colors*"), 2, 256, 32);
    rgpDcnMode = radioGroup(tabDcn, lay(tabDcn), "rgpDcnMode", QStringLiteral(" Method "),
                            {QStringLiteral("Current palette color luminance"), QStringLiteral("Current palette nearest color"),
                             QStringLiteral("Current palette pseudo-colors (grayscale indexing)"),
                             QStringLiteral("NeuQuant color quantization*")}, 3);
    end(tabDcn);

    tabRcb = tab("tabRcb");
    rgpRcbMode = radioGroup(tabRcb, lay(tabRcb), "rgpRcbMode", QStringLiteral(" Dithering type "),
                            {QStringLiteral("None"), QStringLiteral("Floyd-Steinberg"), QStringLiteral("Jarvice-Judice-Ninke"),
                             QStringLiteral("Stuckey"), QStringLiteral("Bayer")}, 0);
    editRcbNoise = intSlider(tabRcb, lay(tabRcb), "editRcbNoise", QStringLiteral("Noise"), 0, 100, 0);
    editRcbLevel = intSlider(tabRcb, lay(tabRcb), "editRcbLevel", QStringLiteral("Level"), 0, 256, 2);
    end(tabRcb);

    tabCbw = tab("tabCbw");
    rgpCbwMode = radioGroup(tabCbw, lay(tabCbw), "rgpCbwMode", QStringLiteral(" Method "),
                            {QStringLiteral("Ordered dithering"), QStringLiteral("BW averaged"), QStringLiteral("BW threshold"),
                             QStringLiteral("Maximum entropy")}, 0);
    // Read for the method "BW threshold" alone; the averaged and the entropy methods pass a
    // special negative value in its place.
    editCbwThreshold = intSlider(tabCbw, lay(tabCbw), "editCbwThreshold", QStringLiteral("Threshold"), 2, 255, 100);
    chkCbwRemoveIsolated = checkLabel(tabCbw, lay(tabCbw), "chkCbwRemoveIsolated", QStringLiteral("Remove isolated pixels "), true);
    // The index goes straight to RemoveIsolatedPixels, with 0 for black and 1 for white.
    comboCbwColor = combo(tabCbw, lay(tabCbw), "comboCbwColor", {QStringLiteral("Black"), QStringLiteral("White")});
    editCbwGrouping = intSlider(tabCbw, lay(tabCbw), "editCbwGrouping", QStringLiteral("Grouping"), 1, 100, 1);
    chkCbwRemoveNoise = checkLabel(tabCbw, lay(tabCbw), "chkCbwRemoveNoise", QStringLiteral("Remove noise"), true);
    editCbwIterations = intSlider(tabCbw, lay(tabCbw), "editCbwIterations", QStringLiteral("Iterations"), 1, 100, 1);
    end(tabCbw);

    tabGray = tab("tabGray");
    {
        auto* row = new QWidget(tabGray);
        auto* h = new QHBoxLayout(row);
        // The scale from 0 to 100 stands for a channel weight in hundredths; runMode divides the
        // position by 100. The starting value of 33 is replaced at the end of the constructor by
        // the preset of the chosen item.
        auto track = [&](const char* name) {
            auto* t = new TAdvSmoothTrackBar(row);
            t->setObjectName(QLatin1String(name));
            t->Slider()->setOrientation(Qt::Vertical);
            t->setFixedSize(40, 140);
            t->SetMin(0);
            t->SetMax(100);
            t->SetPosition(33);
            h->addWidget(t);
            return t;
        };
        trackRed = track("trackRed");
        trackGreen = track("trackGreen");
        trackBlue = track("trackBlue");
        lay(tabGray)->addWidget(row);
    }
    rgpGrayMode = radioGroup(tabGray, lay(tabGray), "rgpGrayMode", QString(),
                             {QStringLiteral("Luminance"), QStringLiteral("Intensity "), QStringLiteral("Custom")}, 0);
    end(tabGray);

    tabMirror = tab("tabMirror");
    rgpMirror = radioGroup(tabMirror, lay(tabMirror), "rgpMirror", QStringLiteral(" Mirroring types"),
                           {QStringLiteral("Flip (horizontal axis)"), QStringLiteral("Mirror (vertical axis)"),
                            QStringLiteral("Flip && Mirror (both axis)")}, 0);
    end(tabMirror);

    tabArithBool = tab("tabArithBool");
    rgpArithBool = radioGroup(tabArithBool, lay(tabArithBool), "rgpArithBool", QStringLiteral("Operation"),
                              {QStringLiteral("Negative"), QStringLiteral("Custom")}, 0);
    lay(tabArithBool)->addWidget(new QLabel(QStringLiteral("Custom operation"), tabArithBool));
    // The index is the operation number given to kreProcArithBool, with "Xor" as 6. The "Negative"
    // item uses that same number, so the order must not change.
    comboArithBool = combo(tabArithBool, lay(tabArithBool), "comboArithBool",
                           {QStringLiteral("Add"), QStringLiteral("Sub"), QStringLiteral("Mult"), QStringLiteral("Div"),
                            QStringLiteral("And"), QStringLiteral("Or"), QStringLiteral("Xor")});
    editArithBool = intSlider(tabArithBool, lay(tabArithBool), "editArithBool", QStringLiteral("Custom value"), 1, 255, 255);
    end(tabArithBool);

    tabDistance = tab("tabDistance");
    rgpDistance = radioGroup(tabDistance, lay(tabDistance), "rgpDistance", QStringLiteral("Method"),
                             {QStringLiteral("Mask 3x3"), QStringLiteral("Mask 5x5"), QStringLiteral("Fast marching*")}, 0);
    // As the asterisk shows, the radius belongs to "Fast marching*". The two mask methods use the
    // norm chosen further down instead.
    editFMRadius = floatSlider(tabDistance, lay(tabDistance), "editFMRadius", QStringLiteral("Radius*"), 1, 25, 1, 1);
    {
        auto* coi = new QGroupBox(QStringLiteral("Coi"), tabDistance);
        auto* h = new QHBoxLayout(coi);
        chkRed = checkLabel(coi, h, "chkRed", QStringLiteral("Red"), true);
        chkGreen = checkLabel(coi, h, "chkGreen", QStringLiteral("Green"), true);
        chkBlue = checkLabel(coi, h, "chkBlue", QStringLiteral("Blue"), true);
        lay(tabDistance)->addWidget(coi);
    }
    lay(tabDistance)->addWidget(new QLabel(QStringLiteral("Masked mathods norm"), tabDistance));
    comboDistanceNorm = combo(tabDistance, lay(tabDistance), "comboDistanceNorm",
                              {QStringLiteral("Norm Inf"), QStringLiteral("Norm L1"), QStringLiteral("Norm L2")});
    end(tabDistance);

    // One page serves modes 7 to 12. It holds just a button, since the options of these modes are
    // in their own dialogs.
    tabGlue = tab("tabGlue");
    htmlLabel(tabGlue, lay(tabGlue),
              QStringLiteral("Selected mode uses modal form glued over this panel. Click SHOW button to invoke modal form.  "));
    btnGlueShow = new TqlButton(tabGlue);
    btnGlueShow->setObjectName(QStringLiteral("btnGlueShow"));
    btnGlueShow->SetCaption(QStringLiteral("Show"));
    btnGlueShow->SetCaptionY(5);
    btnGlueShow->setFixedSize(90, 26);
    btnGlueShow->OnClick = [this](QObject*) { btnGlueShowClick(); };
    lay(tabGlue)->addWidget(btnGlueShow);
    end(tabGlue);

    tabTransparency = tab("tabTransparency");
    htmlLabel(tabTransparency, lay(tabTransparency),
              QStringLiteral("If image is transparent this action will <b>remove</b> alpha channel.<br><br>If image is not "
                             "tranparent, alpha channel will be <b>added</b>."));
    chkTransparentMerge = checkLabel(tabTransparency, lay(tabTransparency), "chkTransparentMerge", QStringLiteral("Merge  color"), true);
    lay(tabTransparency)->addWidget(new QLabel(QStringLiteral("Trans. color"), tabTransparency));
    comboTransparentColor = new ColorPickerDropDown(tabTransparency);
    comboTransparentColor->setObjectName(QStringLiteral("comboTransparentColor"));
    comboTransparentColor->SetFooterCaption(QStringLiteral("Color dialog..."));
    comboTransparentColor->setAcceptDrops(true);
    // Colours dragged onto the picker are handled in eventFilter of this form. The widget must
    // accept drops for those events to arrive at all.
    comboTransparentColor->installEventFilter(this);
    lay(tabTransparency)->addWidget(comboTransparentColor);
    end(tabTransparency);

    tabRedEye = tab("tabRedEye");
    htmlLabel(tabRedEye, lay(tabRedEye),
              QStringLiteral("This is <b>not</b> automated red eye removal!<br><br> You can apply it to whole image, but much "
                             "better results are obtained by selecting only area which contains eyes."));
    end(tabRedEye);

    tabWallis = tab("tabWallis");
    editWallisWinSize = intSlider(tabWallis, lay(tabWallis), "editWallisWinSize", QStringLiteral("Window size"), 2, 100, 2);
    editWallisMean = intSlider(tabWallis, lay(tabWallis), "editWallisMean", QStringLiteral("Mean"), 0, 255, 50);
    editWallisStDev = intSlider(tabWallis, lay(tabWallis), "editWallisStDev", QStringLiteral("St. deviation"), 0, 100, 50);
    editWallisGain = intSlider(tabWallis, lay(tabWallis), "editWallisGain", QStringLiteral("Gain"), 0, 500, 50);
    editWallisEdge = intSlider(tabWallis, lay(tabWallis), "editWallisEdge", QStringLiteral("Edge"), 0, 100, 10);
    editWallisLimit = intSlider(tabWallis, lay(tabWallis), "editWallisLimit", QStringLiteral("Threshold"), 0, 255, 50);
    chkWallisBW = checkLabel(tabWallis, lay(tabWallis), "chkWallisBW", QStringLiteral("Convert to BW"), false);
    end(tabWallis);

    tabGainBalance = tab("tabGainBalance");
    rgpGainBalance = radioGroup(tabGainBalance, lay(tabGainBalance), "rgpGainBalance", QStringLiteral("Method"),
                                {QStringLiteral("Adjust gain offset"), QStringLiteral("Auto white balance"),
                                 QStringLiteral("Gray world white balance")}, 0);
    end(tabGainBalance);

    tabEnhance1 = tab("tabEnhance1");
    editE1SubSize = intSlider(tabEnhance1, lay(tabEnhance1), "editE1SubSize", QStringLiteral("Subsample size"), 2, 100, 60);
    editE1Slope = intSlider(tabEnhance1, lay(tabEnhance1), "editE1Slope", QStringLiteral("Slope"), 0, 90, 20);
    editE1Cut = intSlider(tabEnhance1, lay(tabEnhance1), "editE1Cut", QStringLiteral("Cut"), 0, 100, 25);
    editE1Neighbour = intSlider(tabEnhance1, lay(tabEnhance1), "editE1Neighbour", QStringLiteral("Neighbour"), 2, 100, 2);
    end(tabEnhance1);

    tabEnhance2 = tab("tabEnhance2");
    editE2Scale = intSlider(tabEnhance2, lay(tabEnhance2), "editE2Scale", QStringLiteral("Scale count"), 1, 10, 3);
    editE2Curve = intSlider(tabEnhance2, lay(tabEnhance2), "editE2Curve", QStringLiteral("Scale curve"), 0, 2, 2);
    editE2Variance = floatSlider(tabEnhance2, lay(tabEnhance2), "editE2Variance", QStringLiteral("Variance"), 0, 20, 0, 3);
    editE2High = intSlider(tabEnhance2, lay(tabEnhance2), "editE2High", QStringLiteral("Scale high"), 16, 250, 16);
    chkE2Luminance = checkLabel(tabEnhance2, lay(tabEnhance2), "chkE2Luminance", QStringLiteral("Luminance"), true);
    end(tabEnhance2);

    tabEnhance3 = tab("tabEnhance3");
    editE3Gamma = floatSlider(tabEnhance3, lay(tabEnhance3), "editE3Gamma", QStringLiteral("Gamma"), 0, 10, 0, 3);
    editE3Saturation = intSlider(tabEnhance3, lay(tabEnhance3), "editE3Saturation", QStringLiteral("Saturation"), -100, 100, 80);
    end(tabEnhance3);

    tabAutoSharpness = tab("tabAutoSharpness");
    editASIntensity = intSlider(tabAutoSharpness, lay(tabAutoSharpness), "editASIntensity", QStringLiteral("Inventisty"), 0, 100, 68);
    editASRate = floatSlider(tabAutoSharpness, lay(tabAutoSharpness), "editASRate", QStringLiteral("Rate"), 0, 1, 0, 3);
    end(tabAutoSharpness);

    tabDeconvolve = tab("tabDeconvolve");
    lay(tabDeconvolve)->addWidget(new QLabel(QStringLiteral("Lucy-Richardson"), tabDeconvolve));
    editDlrThreshold = intSlider(tabDeconvolve, lay(tabDeconvolve), "editDlrThreshold", QStringLiteral("Threshold"), 0, 255, 0);
    editDlrKernel = intSlider(tabDeconvolve, lay(tabDeconvolve), "editDlrKernel", QStringLiteral("PSF size"), 1, 30, 3);
    editDlrIter = intSlider(tabDeconvolve, lay(tabDeconvolve), "editDlrIter", QStringLiteral("Iterations"), 1, 200, 10);
    end(tabDeconvolve);

    tabHistogram = tab("tabHistogram");
    histoBox = new TIEHistogramBox(tabHistogram);
    histoBox->setObjectName(QStringLiteral("histoBox"));
    histoBox->setToolTip(QStringLiteral("DoubleClick to refresh, right click to select display mode"));
    histoBox->setMinimumHeight(110);
    histoBox->installEventFilter(this);
    histoBox->setContextMenuPolicy(Qt::CustomContextMenu);
    popHisto = new QMenu(histoBox);
    // The entries are independent ticks, not a choice of one, so several channels can be shown
    // together. Each click reads the ticks of the whole menu again through itemHistoClick.
    auto item = [this](const QString& caption, bool on) {
        QAction* a = popHisto->addAction(caption);
        a->setCheckable(true);
        a->setChecked(on);
        connect(a, &QAction::triggered, this, [this] { itemHistoClick(); });
        return a;
    };
    itemLuminance = item(QStringLiteral("Luminance"), true);
    popHisto->addSeparator();
    itemRed = item(QStringLiteral("Red"), false);
    itemGreen = item(QStringLiteral("Green"), false);
    itemBlue = item(QStringLiteral("Blue"), false);
    connect(histoBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popHisto->popup(histoBox->mapToGlobal(p)); });
    lay(tabHistogram)->addWidget(histoBox);
    pageHistogram = new QTabWidget(tabHistogram);
    pageHistogram->setObjectName(QStringLiteral("pageHistogram"));
    auto* tabHistoLuts = new QWidget(pageHistogram);
    auto* luts = new QVBoxLayout(tabHistoLuts);
    histoListBox = new TAdvSmoothListBox(tabHistoLuts);
    histoListBox->setObjectName(QStringLiteral("histoListBox"));
    histoListBox->SetHeaderVisible(false);
    histoListBox->SetFooterVisible(false);
    // The order must match the table of functions in runMode, where the index of the chosen entry
    // picks the function.
    for (const char* c : {"Equalize luminance", "Equalize channels", "Autostretch ", "Low+", "High+", "Logarithm",
                          "Low+ High-", "Low- High+", "Direct lvl. map"})
        histoListBox->AddItem(QString::fromLatin1(c));
    luts->addWidget(histoListBox);
    editHistoLevel = intSlider(tabHistoLuts, luts, "editHistoLevel", QStringLiteral("Levels"), 2, 256, 2);
    luts->addWidget(new QLabel(QStringLiteral("Interpolation"), tabHistoLuts));
    comboLutInterpolation = combo(tabHistoLuts, luts, "comboLutInterpolation",
                                  {QStringLiteral("Nearest neighbour"), QStringLiteral("Linear"), QStringLiteral("Cubic")});
    pageHistogram->addTab(tabHistoLuts, QStringLiteral("Procedural LUTs"));
    auto* tabHistoCurves = new QWidget(pageHistogram);
    auto* curves = new QVBoxLayout(tabHistoCurves);
    curves->addWidget(new QLabel(QStringLiteral("Comming soon!"), tabHistoCurves));
    curves->addStretch(1);
    pageHistogram->addTab(tabHistoCurves, QStringLiteral("LUT Curves"));
    lay(tabHistogram)->addWidget(pageHistogram);

    tabNotImplemented = tab("tabNotImplemented");
    htmlLabel(tabNotImplemented, lay(tabNotImplemented),
              QStringLiteral("This option is not yet implemented. <br><br>It stays here as a reminder, so that I don't forget "
                             "to implement it in one of the next versions."));
    end(tabNotImplemented);

    panApply = new QWidget(panOptions);
    panApply->setObjectName(QStringLiteral("panApply"));
    panApply->setFixedHeight(34);
    auto* bar = new QHBoxLayout(panApply);
    bar->setContentsMargins(2, 2, 2, 2);
    btnApply = new TqlButton(panApply);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnApply->setFixedSize(120, 26);
    btnApply->OnClick = [this](QObject*) { btnApplyClick(); };
    procPreview = new TqlButton(panApply);
    procPreview->setObjectName(QStringLiteral("procPreview"));
    procPreview->SetShape(TqlButton::btnFullPill);
    procPreview->SetCaption(QStringLiteral("Preview"));
    procPreview->SetCaptionY(5);
    procPreview->setFixedSize(90, 26);
    procPreview->setToolTip(QStringLiteral("Immediate preview. Click and hold."));
    // Pressing runs the operation as a preview and releasing takes it back, so the pair works as
    // one gesture and the release must reach procPreviewMouseUp.
    procPreview->OnMouseDown = [this](QObject*, Qt::MouseButton, TShiftState, int, int) { procPreviewMouseDown(); };
    procPreview->OnMouseUp = [this](QObject*, Qt::MouseButton, TShiftState, int, int) { procPreviewMouseUp(); };
    bar->addWidget(btnApply);
    bar->addStretch(1);
    bar->addWidget(procPreview);
    options->addWidget(panApply);
    column->addWidget(panOptions, 2);

    // Kept as a replaceable function, so the question can be answered without the shared dialog.
    // When that dialog does not exist the answer is no, and the action is dropped.
    Confirm = [](const QString& text, int x, int y) {
        return qilDialog ? qilDialog->Display(text, x, y) : false;
    };

    // Construction proper: the bus slots, the histogram's processor, the defaults.
    if (sigbus::IsSignalRegistered(BUS_SIGNAL_ASSISTOR))
        sigbus::Connect(BUS_SIGNAL_ASSISTOR, sigbus::TSlotMethod(this, &TfrmImageProc::assistorSlot));
    if (sigbus::IsSignalRegistered(BUS_SIGNAL_LAYERS))
        sigbus::Connect(BUS_SIGNAL_LAYERS, sigbus::TSlotMethod(this, &TfrmImageProc::layersSlot));
    // Has to exist before setTabs runs, because attachHistogram uses it without a test.
    HistoProc = std::make_unique<TImageEnProc>();
    histoBox->AttachBitmap(nullptr);
    TQilHelper::Styler(this);
    histoListBox->SetItemIndex(0);
    if (DataKeeper && DataKeeper->GeneralOptions)
        TCommonFunctions::SetColorPickerStyle(comboTransparentColor, DataKeeper->GeneralOptions->ColorPickerStyle);
    comboTransparentColor->SetSelectedColor(clWhite);
    pageHistogram->setCurrentIndex(0);
    // The settings block belongs to the keeper, so the chosen mode lives on after this form is
    // closed. Without a keeper the pointer is null and the code falls back to mode 0.
    Settings = DataKeeper ? DataKeeper->ImageProcSettings : nullptr;
    // The clamp keeps a stored number inside the list; a value of 30 would select the last entry,
    // 22. The list's signal is not connected yet, so this choice does not run the mode handler.
    listBoxModes->SetItemIndex(Settings ? std::clamp(Settings->ProcMode, 0, listBoxModes->Count() - 1) : 0);
    rgpDcnMode->SetItemIndex(3);
    editDcnColors->setIntValue(32);
    // Several sliders were created with a placeholder such as 0, and their working defaults are
    // set here. The variance slider, for example, starts at 0 and becomes 1.8.
    editE2Variance->setFloatValue(1.8);
    editE2High->setIntValue(200);
    editE3Gamma->setFloatValue(0.4);
    editASRate->setFloatValue(0.035);
    editHistoLevel->setIntValue(256);
    setTabs();
    Loaded = true;
    // Must follow the line that sets Loaded, as the handler returns at once while it is false. It
    // puts the three weights on the luminance preset and disables them.
    rgpGrayModePropertiesChange();

    // Connected last, so that the defaults set above do not run these handlers.
    connect(listBoxModes, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxModesItemSelected(i); });
    rgpGrayMode->OnPropertiesChange = [this](QObject*) { rgpGrayModePropertiesChange(); };
    rgpDistance->OnPropertiesChange = [this](QObject*) { rgpGrayModePropertiesChange(); };
    rgpGainBalance->OnPropertiesChange = [this](QObject*) { rgpGrayModePropertiesChange(); };
    comboTransparentColor->OnDropDownFooterButtonClick = [this](ColorPickerDropDown* p) { comboFooterButtonClick(p); };
}

TfrmImageProc::~TfrmImageProc() {
    Loaded = false;
    // A form closed during a held preview would otherwise leave the previewed pixels on the layer
    // and the render flags switched off. This comes before the slots and the histogram are taken
    // down.
    endPreview();
    sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TfrmImageProc::assistorSlot));
    sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TfrmImageProc::layersSlot));
    // The box and the processor only refer to a layer's bitmap, so the box lets go of it here and
    // the processor is destroyed after it.
    if (histoBox) histoBox->AttachBitmap(nullptr);
    HistoProc.reset();
}

// Looks up the page by mode number; modes 7 to 12 share tabGlue. A number outside 0 to 22 gets the
// "not implemented" page, so a bad stored mode cannot read past the table.
QWidget* TfrmImageProc::tabOfMode(int mode) const {
    QWidget* const tabs[] = {tabDcn,    tabRcb,         tabCbw,       tabGray,        tabMirror,     tabArithBool,
                             tabDistance, tabGlue,      tabGlue,      tabGlue,        tabGlue,       tabGlue,
                             tabGlue,   tabTransparency, tabRedEye,   tabWallis,      tabGainBalance, tabEnhance1,
                             tabEnhance2, tabEnhance3,  tabAutoSharpness, tabDeconvolve, tabHistogram};
    if (mode < 0 || mode >= int(std::size(tabs))) return tabNotImplemented;
    return tabs[mode];
}

// Guards both the buttons' state in setTabs and the handlers themselves. The two modes named here
// are those that runMode leaves early when the image operations are absent.
bool TfrmImageProc::applyAllowed() const {
    const int mode = Settings ? Settings->ProcMode : 0;
    // Without the image operations these two modes would run nothing: they are offered disabled.
    return !((mode == 6 || mode == 22) && !TQilHelper::IppInstalled);
}

void TfrmImageProc::setTabs() {
    const bool was = Loaded;
    Loaded = false;
    const int mode = Settings ? Settings->ProcMode : 0;
    // The bar and the preview button are shown first and hidden again by mode. Without this reset,
    // going from "Resize" to "Mirror" would leave the bar hidden.
    panApply->show();
    btnApply->SetCaption(QStringLiteral("Apply"));
    btnApply->SetCaptionY(5);
    btnApply->SetCaptionX(40);
    procPreview->show();
    pageImageProc->setCurrentWidget(tabOfMode(mode));
    // Modes 13 and 14 can be applied but offer no preview. For the transparency mode this also
    // means that its question is never asked while a mouse button is held.
    if (mode == 13 || mode == 14) procPreview->hide();
    if (mode >= 7 && mode <= 12) panApply->hide();
    const bool allowed = applyAllowed();
    btnApply->setEnabled(allowed);
    procPreview->setEnabled(allowed);
    // This must come after the page was switched, since attachHistogram attaches a bitmap only
    // while the histogram page is the current one.
    if (mode == 22) {
        auto* c = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
        attachHistogram(c);
    } else {
        attachHistogram(nullptr);
    }
    (void)was;
    Loaded = true;
}

void TfrmImageProc::attachHistogram(TImageContainer* c) {
    // Lets go of the old bitmap first, so nothing refers to it whichever way the tests below turn
    // out. Passing null stops the histogram but keeps Container; forgetting the container as well
    // is what updateData(nullptr) does.
    HistoProc->AttachedIEBitmap(nullptr);
    histoBox->AttachBitmap(nullptr);
    if (c) Container = c;
    if (c && c->Bitmap && pageImageProc->currentWidget() == tabHistogram) {
        HistoProc->AttachedIEBitmap(c->Bitmap);
        histoBox->AttachBitmap(c->Bitmap);
    }
    histoBox->Update();
}

void* TfrmImageProc::assistorSlot(int code, void* data) {
    // Here the message carries the container to show, unlike layersSlot, which asks the bus for
    // the current one.
    if (code == BUS_ASSISTOR_REFRESH) updateData(static_cast<TImageContainer*>(data));
    return nullptr;
}

void* TfrmImageProc::layersSlot(int code, void* data) {
    // Layers were added, removed or the page changed: follow the current layer, never
    // keep a bitmap that may be gone. A page change without a page (the page is closing,
    // or the last one closed) lets go at once.
    if (code == BUS_LAYERS_PAGE_CHANGED && !data) {
        updateData(nullptr);
        return nullptr;
    }
    // The container is asked for anew because the message does not say which layer is current now.
    // A finished run sends BUS_LAYERS_CHANGED itself, so the histogram is attached and drawn again
    // by this path after an Apply.
    auto* c = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    updateData(c);
    return nullptr;
}

// Detaches at once, before the new container is looked at. With null the pointer is cleared too,
// so a layer that is going away is not kept; otherwise attachHistogram stores the container and
// attaches its bitmap if the histogram page is open.
void TfrmImageProc::updateData(TImageContainer* container) {
    HistoProc->AttachedIEBitmap(nullptr);
    histoBox->AttachBitmap(nullptr);
    if (!container) {
        Container = nullptr;
        histoBox->Update();
        return;
    }
    attachHistogram(container);
}

void TfrmImageProc::listBoxModesItemSelected(int index) {
    if (!Loaded) return;
    // The preview is taken back before the mode changes, so the pixels of the old mode do not
    // remain under the options of the new one.
    endPreview();
    if (Settings) Settings->ProcMode = index;
    setTabs();
}

// The first two items are presets and the third leaves the tracks to the user. The luminance
// preset 30, 58, 11 reaches the engine as weights 0.30, 0.58 and 0.11, the intensity preset as
// 0.33 each. The tracks are always what runMode reads, so a preset has to be written into them.
// Choosing "Custom" keeps the last positions and just enables the tracks.
void TfrmImageProc::rgpGrayModePropertiesChange() {
    if (!Loaded) return;
    const int m = rgpGrayMode->ItemIndex();
    if (m == 0) {
        trackRed->SetPosition(30);
        trackGreen->SetPosition(58);
        trackBlue->SetPosition(11);
    } else if (m == 1) {
        trackRed->SetPosition(33);
        trackGreen->SetPosition(33);
        trackBlue->SetPosition(33);
    }
    for (TAdvSmoothTrackBar* t : {trackRed, trackGreen, trackBlue}) t->setEnabled(m == 2);
}

bool TfrmImageProc::hasSelection(TImageContainer* c) const { return c && c->View && c->View->Selected(); }

// Turns the selection from view into layer coordinates and cuts it to the layer. With a selection
// from 120 to 300 and a layer at 100 that is 150 wide, the result runs from 20 to 150. A selection
// beside the layer ends up with no width, and executeProc then runs nothing. The caller must have
// checked hasSelection, since the view is used without a test.
TRect TfrmImageProc::selectionBox(TImageContainer* c) const {
    TRect sel = c->View->GetSelectedRect();
    if (const TIELayer* l = layerOf(c)) sel = TRect(sel.Left - l->PosX, sel.Top - l->PosY, sel.Right - l->PosX, sel.Bottom - l->PosY);
    TRect r(std::clamp(sel.Left, 0, c->Width), std::clamp(sel.Top, 0, c->Height), std::clamp(sel.Right, 0, c->Width),
            std::clamp(sel.Bottom, 0, c->Height));
    // A rectangle with swapped edges becomes empty instead of getting a negative size.
    if (r.Right < r.Left) r.Right = r.Left;
    if (r.Bottom < r.Top) r.Bottom = r.Top;
    return r;
}

void TfrmImageProc::btnApplyClick() {
    if (!applyAllowed()) return;
    executeProc(false);
}

void TfrmImageProc::procPreviewMouseDown() {
    if (!applyAllowed()) return;
    executeProc(true);
}

void TfrmImageProc::procPreviewMouseUp() {
    // The state and the container are read before endPreview clears them; the view is redrawn only
    // when there was something to take back.
    const bool held = PreviewHeld();
    TImageContainer* c = m_previewContainer;
    endPreview();
    if (held && c && c->View) c->View->Update();
}

// Ends a held preview and does nothing without one, so it can be called at the start of other
// actions. It restores the render flags, rolls the previewed surface back and selects the surface
// of the current layer again.
void TfrmImageProc::endPreview() {
    if (!m_previewSurface) return;
    // The members are cleared before the engine and the bus are called, so a call that comes back
    // here finds no preview and does not roll back twice.
    const int surface = m_previewSurface;
    m_previewSurface = 0;
    m_previewContainer = nullptr;
    if (DataKeeper && DataKeeper->RenderParams) {
        DataKeeper->RenderParams->CommitAfterApply = m_savedCommit;
        DataKeeper->RenderParams->RecordUndo = m_savedRecord;
    }
    // The surface may belong to another layer than the current one by now, or be gone
    // with its page: roll back only what still exists, then give the current layer its
    // surface again.
    if (kreSelectSurfaceById(surface)) {
        // The region marked for the preview run is cleared before the rollback, so it does not
        // remain set for the next operation.
        kreSetUndoRect(nullptr, 0);
        kreRollback();
    }
    // The rollback may have left another layer's surface selected in the engine. Later engine
    // calls work on the selected surface, so the current layer's one has to be put back.
    auto* current = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    if (current && current->SurfaceId) kreSelectSurfaceById(current->SurfaceId);
}

void TfrmImageProc::executeProc(bool preview) {
    // Must come before the flags are read below. With a preview still held they would both be
    // false, and that state would be saved and later restored as if it were the normal one.
    endPreview();
    // Asked for on each run, so the operation goes to the layer that is current now and not to one
    // remembered from an earlier message.
    auto* c = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    Container = c;
    if (!c || !c->Bitmap || !c->Image) {
        Container = nullptr;
        return;
    }
    kreSelectSurfaceById(c->SurfaceId);
    TkreRenderParams* rp = DataKeeper ? DataKeeper->RenderParams : nullptr;
    const bool savedCommit = rp ? rp->CommitAfterApply : false, savedRecord = rp ? rp->RecordUndo : false;
    const int mode = Settings ? Settings->ProcMode : 0;

    TRect r(0, 0, c->Width, c->Height);
    // Null tells the operations to work on the whole layer; a region is passed for a preview or a
    // selection. The rectangle r is filled in either case, because the work map needs real
    // coordinates.
    const TRect* argument = nullptr;
    m_runOnSelection = false;
    if (preview) {
        // With both flags off the run neither commits nor records, so the surface can still be
        // rolled back when the button is released.
        if (rp) rp->CommitAfterApply = false, rp->RecordUndo = false;
        TQilHelper::Initialize(DataKeeper);
        const structGeneralOptions* g = DataKeeper ? DataKeeper->GeneralOptions : nullptr;
        // The selection is previewed only if the option asks for it and there is one; otherwise
        // the region comes from GetPreviewRect.
        r = g && g->PreviewInSelection && hasSelection(c) ? selectionBox(c) : TQilHelper::GetPreviewRect(c);
        argument = &r;
        // Set before runMode is called, because runMode asks PreviewHeld to tell a preview from a
        // real run.
        m_previewSurface = c->SurfaceId;
        m_previewContainer = c;
        m_savedCommit = savedCommit;
        m_savedRecord = savedRecord;
    } else if (hasSelection(c)) {
        // The engine must not commit yet: executeUpdate still has to fetch the old pixels back and
        // mix them with the result by the selection mask. It turns the flag on again afterwards.
        if (rp) rp->CommitAfterApply = false;
        TQilHelper::Initialize(DataKeeper);
        r = selectionBox(c);
        argument = &r;
        m_runOnSelection = true;
    } else {
        if (rp) rp->CommitAfterApply = true;
    }
    m_runRect = r;
    // A selection that misses the layer has an empty region. Nothing is run for it, but the flags
    // below are still restored.
    if (r.Width() > 0 && r.Height() > 0) {
        const TkreRect kr = toKre(r);
        kreSetUndoRect(argument ? &kr : nullptr, 1);
        runMode(mode, r, argument);
    }
    // A real run is over here, so the flags go back at once. A preview leaves them off until
    // endPreview, which uses the values saved in the members.
    if (!preview && rp) rp->CommitAfterApply = savedCommit, rp->RecordUndo = savedRecord;
    if (c->OnImageModified) c->OnImageModified(nullptr);
}

// Runs one operation on the region. Engine functions take the region itself, with null for the
// whole layer; the TImageEnProc operations go through a work map. A case that ends with break goes
// on to executeUpdate, which commits; a case that returns skips that, because it changed nothing
// or has finished its own step. A new case has to choose between the two.
void TfrmImageProc::runMode(int mode, const TRect& r, const TRect* argument) {
    TkreRect kr{};
    if (argument) kr = toKre(*argument);
    const TkreRect* a = argument ? &kr : nullptr;
    const bool preview = PreviewHeld();
    // Copies the region out, runs the operation on the copy and writes the colours back. The
    // operation sees the region as a complete image starting at 0, 0, so it needs no coordinates.
    auto workMap = [&](auto&& op) {
        startWorkMap(r);
        op(*WorkProc);
        finishWorkMap(r);
    };
    switch (mode) {
    case 0:
        switch (rgpDcnMode->ItemIndex()) {
        case 0: kreProcPalNearestLuminance(a, 256); break;
        case 1: kreProcPalNearestColor(a, 256); break;
        case 2: kreProcPalPseudoColor(a, 256); break;
        default: workMap([&](TImageEnProc& p) { p.ConvertToPaletteOrdered(editDcnColors->IntValue()); }); break;
        }
        break;
    // A radio group with nothing chosen may report a negative index; the maximum with 0 makes that
    // the first item, "None". The same guard is used for the other indices passed on as numbers.
    case 1: ippApplyReduceBits(a, editRcbNoise->IntValue(), std::max(0, rgpRcbMode->ItemIndex()), editRcbLevel->IntValue()); break;
    case 2:
        workMap([&](TImageEnProc& p) {
            switch (rgpCbwMode->ItemIndex()) {
            // The negative arguments choose an automatic threshold: -1 for "BW averaged" and -2
            // for "Maximum entropy". "BW threshold" passes the slider value, which is at least 2
            // and so cannot be taken for one of them.
            case 1: p.ConvertToBWThreshold(-1); break;
            case 2: p.ConvertToBWThreshold(editCbwThreshold->IntValue()); break;
            case 3: p.ConvertToBWThreshold(-2); break;
            default: p.ConvertToBWOrdered(); break;
            }
            // Both clean-ups run after the conversion, on the black and white result, and
            // independently of each other.
            if (chkCbwRemoveIsolated->Checked()) p.RemoveIsolatedPixels(comboCbwColor->currentIndex(), editCbwGrouping->IntValue());
            if (chkCbwRemoveNoise->Checked()) p.RemoveNoise(editCbwIterations->IntValue());
        });
        break;
    case 3:
        kreProcGrayscale(a, trackRed->Position() / 100.0, trackGreen->Position() / 100.0, trackBlue->Position() / 100.0);
        break;
    case 4:
        if (TQilHelper::IppInstalled) ippApplyMirror(a, std::max(0, rgpMirror->ItemIndex()));
        else kreProcMirror(a, std::max(0, rgpMirror->ItemIndex()));
        break;
    case 5:
        // "Negative" is an exclusive or with 255, operation 6 of the list: a channel value of 200
        // becomes 55, and a second run brings back 200.
        if (rgpArithBool->ItemIndex() == 1) kreProcArithBool(a, std::max(0, comboArithBool->currentIndex()), editArithBool->IntValue());
        else kreProcArithBool(a, 6, 255);
        break;
    case 6: {
        if (!TQilHelper::IppInstalled) return;
        bool channels[3] = {chkRed->Checked(), chkGreen->Checked(), chkBlue->Checked()};
        if (rgpDistance->ItemIndex() == 2) ippApplyFastMarchingDistanceTransform(a, float(editFMRadius->FloatValue()), channels);
        else ippApplyDistanceTransform(a, rgpDistance->ItemIndex() == 1, std::max(0, comboDistanceNorm->currentIndex()), channels);
        break;
    }
    case 7: break;
    case 8: case 9: case 10: case 11: case 12: return;
    // Returns without executeUpdate, because this action has its own undo step over the whole
    // layer and sends the layer message itself.
    case 13: runTransparency(); return;
    case 14: workMap([](TImageEnProc& p) { p.RemoveRedEye(); }); break;
    case 15:
        workMap([&](TImageEnProc& p) {
            // The one window size is passed for both dimensions, so the window is square.
            p.WallisFilter(editWallisWinSize->IntValue(), editWallisWinSize->IntValue(), editWallisMean->IntValue(),
                           editWallisStDev->IntValue(), editWallisGain->IntValue(), editWallisEdge->IntValue(),
                           editWallisLimit->IntValue(), chkWallisBW->Checked());
        });
        break;
    case 16:
        workMap([&](TImageEnProc& p) {
            switch (rgpGainBalance->ItemIndex()) {
            case 1: p.WhiteBalance_AutoWhite(); break;
            case 2: p.WhiteBalance_GrayWorld(); break;
            default: p.AdjustGainOffset(); break;
            }
        });
        break;
    case 17:
        workMap([&](TImageEnProc& p) {
            p.AutoImageEnhance1(editE1SubSize->IntValue(), editE1Slope->IntValue(), editE1Cut->IntValue(), editE1Neighbour->IntValue());
        });
        break;
    case 18:
        workMap([&](TImageEnProc& p) {
            p.AutoImageEnhance2(editE2Scale->IntValue(), editE2Curve->IntValue(), editE2Variance->FloatValue(),
                                editE2High->IntValue(), chkE2Luminance->Checked());
        });
        break;
    case 19:
        // The slider starts at 0, but the operation is not given a gamma of 0. The value is raised
        // to 0.0001 in the slider itself, so the user sees what was used.
        if (editE3Gamma->FloatValue() < 0.0001) editE3Gamma->setFloatValue(0.0001);
        workMap([&](TImageEnProc& p) { p.AutoImageEnhance3(editE3Gamma->FloatValue(), editE3Saturation->IntValue()); });
        break;
    case 20: workMap([&](TImageEnProc& p) { p.AutoSharp(editASIntensity->IntValue(), editASRate->FloatValue()); }); break;
    case 21: ippApplyDeconvolveLR(a, editDlrKernel->IntValue(), editDlrThreshold->IntValue(), editDlrIter->IntValue()); break;
    case 22: {
        if (!TQilHelper::IppInstalled) return;
        using Lut = bool (*)(TQlImage*, const TRect*, int, int);
        const Lut luts[] = {TCommonFunctions::EqualizeLuminance, TCommonFunctions::EqualizeChannels,
                            TCommonFunctions::StretchChannels,   TCommonFunctions::LutLowPlus,
                            TCommonFunctions::LutHighPlus,       TCommonFunctions::LutLogarithm,
                            TCommonFunctions::LutLowPlusHighMinus, TCommonFunctions::LutLowMinusHighPlus,
                            TCommonFunctions::LutDirectLvlMap};
        // With no entry chosen the index is negative and no function runs. The count from the
        // level slider and the interpolation are passed to each function alike, since they share
        // one signature.
        const int i = histoListBox->ItemIndex();
        if (i >= 0 && i < int(std::size(luts)))
            luts[i](Container->Image, argument, editHistoLevel->IntValue(), std::max(0, comboLutInterpolation->currentIndex()));
        // Redraws the histogram directly, which also covers a preview: executeUpdate returns early
        // then and sends no layer message.
        if (pageImageProc->currentWidget() == tabHistogram) histoBox->Update();
        break;
    }
    default: break;
    }
    executeUpdate(preview);
}

// Adds an alpha channel to a layer without one and removes it from a layer that has one, after
// asking. It relies on executeProc having set Container to a container with a bitmap and having
// marked a region for the run.
void TfrmImageProc::runTransparency() {
    TImageContainer* c = Container;
    TIEBitmap* layer = c->Bitmap;
    const bool alpha = layer->HasAlphaChannel();
    const QString text = alpha ? QStringLiteral("<b>Image is transparent:</b> Applying this action will remove alpha channel "
                                                "and set transparent areas to background color.")
                               : QStringLiteral("<b>Image is not transparent:</b> Applying this action will add alpha channel "
                                                "and set background color to transparent.");
    // Places the question to the left of the button bar and 200 pixels above it. With the bar at
    // 900, 600 and a dialog 300 wide, the dialog appears at 600, 400.
    const QPoint origin = panApply->mapToGlobal(QPoint(0, 0));
    const int dialogWidth = qilDialog ? qilDialog->width() : 0;
    if (!Confirm || !Confirm(text, origin.x() - dialogWidth, origin.y() - 200)) {
        // Nothing changes: the mark made for the run is dropped.
        kreSetUndoRect(nullptr, 0);
        return;
    }
    // Changes made to the commit and undo flags during this action end with it, on whichever path
    // the function is left.
    RenderFlagsKeeper keep(DataKeeper);
    // The whole layer, whatever the selection: the alpha channel comes or goes everywhere.
    TUndoStep step;
    // Begins before the bitmap is touched, so that the step holds the state from before the
    // change.
    step.Begin(c);
    if (alpha) {
        layer->RemoveAlphaChannel(chkTransparentMerge->Checked(), comboTransparentColor->SelectedColor());
    } else {
        TImageEnProc p(layer);
        const TColor colour = comboTransparentColor->SelectedColor();
        // The colour is given as both ends of the range, so just pixels of exactly this colour
        // become transparent; the 0 is the alpha value they get.
        p.SetTransparentColors(colour, colour, 0);
    }
    // Comes after the alpha change and before the commit, so the step is closed with the
    // container's image already made anew for the changed bitmap.
    c->ReCreateQuillmoorImage();
    // Only the region to commit: the step holds the record, the engine keeps none.
    kreSetUndoRect(nullptr, 0);
    step.Commit({.Report = false});
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
}

// Copies the region into a separate 24-bit map and sets a processor on it. A region at 20, 30
// lands at 0, 0 of the map. The region must not be empty and must lie inside the layer, which
// executeProc has seen to. finishWorkMap has to follow, as it writes back and frees both objects.
void TfrmImageProc::startWorkMap(const TRect& r) {
    WorkMap = std::make_unique<TIEBitmap>(r.Width(), r.Height(), ie24RGB);
    Container->Bitmap->CopyRectTo(*WorkMap, r.Left, r.Top, 0, 0, r.Width(), r.Height(), false);
    WorkProc = std::make_unique<TImageEnProc>(WorkMap.get());
}

// Writes the map back to the place it was taken from. The format test keeps a map that the
// operation turned into another pixel layout from being copied over the layer.
void TfrmImageProc::finishWorkMap(const TRect& r) {
    // Colour only: the layer's alpha channel stays as it is.
    if (WorkMap && WorkMap->PixelFormat() == ie24RGB)
        WorkMap->CopyRectTo(*Container->Bitmap, 0, 0, r.Left, r.Top, r.Width(), r.Height(), false);
    // The processor refers to the map without owning it, so it is detached and destroyed before
    // the map goes.
    if (WorkProc) WorkProc->AttachedIEBitmap(nullptr);
    WorkProc.reset();
    WorkMap.reset();
}

// Finishes a real run: limits the result to the selection if there is one, closes the undo step
// and tells the other forms. A preview stops at the first line, so its pixels stay uncommitted for
// endPreview to roll back.
void TfrmImageProc::executeUpdate(bool preview) {
    if (preview) return;
    TImageContainer* c = Container;
    TkreRenderParams* rp = DataKeeper ? DataKeeper->RenderParams : nullptr;
    if (m_runOnSelection && hasSelection(c)) {
        const TRect r = m_runRect;
        const int w = r.Width(), h = r.Height();
        TIEBitmap* layer = c->Bitmap;
        // Holds the result while the rollback brings the old pixels back into the layer. The copy
        // has to be made before kreRollbackRect, which overwrites the result.
        TIEBitmap piece(w, h, ie24RGB);
        layer->CopyRectTo(piece, r.Left, r.Top, 0, 0, w, h, false);
        const TkreRect kr = toKre(r);
        kreRollbackRect(&kr);
        // Only the selected pixels keep the result, weighed by the mask; the alpha channel
        // is the one from before the run.
        const TIEBitmap* mask = c->View->SelectionMask();
        // The mask is in view coordinates and the region in layer coordinates, so the layer's
        // position is added. Row 0 of a region with Top 20 in a layer at 100 reads mask row 120.
        const TIELayer* l = layerOf(c);
        const int ox = l ? l->PosX : 0, oy = l ? l->PosY : 0;
        for (int y = 0; y < h; ++y) {
            const int my = y + r.Top + oy;
            std::uint8_t* d = layer->ScanLine(y + r.Top) + 3 * r.Left;
            const std::uint8_t* s = piece.ScanLine(y);
            // Rows and columns outside the mask have weight 0 and keep the old pixel; so does the
            // whole region when there is no mask.
            const bool rowIn = mask && my >= 0 && my < mask->Height();
            const std::uint8_t* m = rowIn ? mask->ScanLine(my) : nullptr;
            for (int x = 0; x < w; ++x) {
                const int mx = x + r.Left + ox;
                const int weight = m && mx >= 0 && mx < mask->Width() ? m[mx] : 0;
                for (int k = 0; k < 3; ++k) {
                    const int o = d[3 * x + k], n = s[3 * x + k];
                    // Mixes old and new by the mask, where 255 takes the new value and 0 keeps the
                    // old. The 127 carries the sign of the difference, so the division rounds to
                    // the nearest in both directions. From 100 to 200 at weight 129: (100 * 129 +
                    // 127) / 255 = 51, giving 151. From 200 to 100 the step is -51, giving 149.
                    d[3 * x + k] = std::uint8_t(o + ((n - o) * weight + (n >= o ? 127 : -127)) / 255);
                }
            }
        }
        // The mixed pixels are final now, so the commit that executeProc held back is allowed;
        // executeProc restores the user's flag afterwards.
        if (rp) rp->CommitAfterApply = true;
    }
    // The engine's record of the run: marked over the run's region before it (executeProc),
    // or made again by the engine's own operation.
    const bool commit = rp && rp->CommitAfterApply;
    TUndoStep step;
    // With undo recording on, the step takes over the record made for the run and commits the
    // surface with it. If recording is off or the step did not open, the container commits
    // directly. Without render parameters neither happens.
    if (rp && rp->RecordUndo) step.BeginRecorded(c);
    if (step.IsOpen()) step.Commit({.Surface = commit, .Report = false});
    else if (commit) c->Commit();
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
}

void TfrmImageProc::btnGlueShowClick() {
    // A held preview must not be on the layer while a dialog works on the page.
    endPreview();
    const int mode = Settings ? Settings->ProcMode : 0;
    if (mode < 7 || mode > 12) return;
    auto* page = static_cast<TfrmPaint*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_ACTIVE_PAGE, nullptr));
    // Every dialog works on a page; without one there is nothing to show.
    if (!page) return;
    // Tessellation, mode 7, is the one dialog allowed in decomposition mode. The other five work
    // on the background image itself and are refused while the level layers exist.
    if (mode != 7 && page->DecompositionForm) {
        if (qilDialog) qilDialog->DisplayInfo(QStringLiteral("Forbidden"), QStringLiteral("This action is not allowed in decomposition mode."));
        return;
    }
    // The dialogs receive the shared keeper and may switch its render flags; they are put back
    // when this function ends, after the dialog is gone.
    RenderFlagsKeeper keep(DataKeeper);
    QDialog* dialog = nullptr;
    switch (mode) {
    case 7: dialog = new TfrmGlueTessellation(this, DataKeeper); break;
    case 8: dialog = new TfrmGlueRotate(this, DataKeeper); break;
    case 9: dialog = new TfrmGlueResize(this, DataKeeper); break;
    case 10: dialog = new TfrmGlueResizeInside(this, DataKeeper); break;
    case 11: dialog = new TfrmGlueEnlargeCanvas(this, DataKeeper); break;
    default: dialog = new TfrmGlueCutOff(this, DataKeeper); break;
    }
    // The glue tab's size once the hidden bar has left its room to the tab.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Size and position lay the dialog over the options panel, just inside its frame. The size is
    // taken after the pending layout requests were delivered, because it would otherwise be the
    // one from before the bar was hidden.
    dialog->resize(tabGlue->size());
    dialog->move(panOptions->mapToGlobal(panOptions->contentsRect().topLeft() + QPoint(2, 2)));
    dialog->exec();
    delete dialog;
    // Sent after the dialog is deleted, whether it was accepted or cancelled; layersSlot then
    // fetches the current container anew.
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
}

void TfrmImageProc::histoBoxDblClick() {
    // Asks for the background container and not for the current layer, so a double-click shows the
    // background's histogram. The next layer message goes back to the current layer.
    auto* c = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_BACKGROUND_CONTAINER, nullptr));
    updateData(c);
}

void TfrmImageProc::itemHistoClick() {
    // Joins the ticked channels into one set of flags: red and blue together give hkRed | hkBlue,
    // and no tick at all gives 0.
    TIEHistogramKind kind = 0;
    if (itemRed->isChecked()) kind |= hkRed;
    if (itemGreen->isChecked()) kind |= hkGreen;
    if (itemBlue->isChecked()) kind |= hkBlue;
    if (itemLuminance->isChecked()) kind |= hkGray;
    histoBox->SetHistogramKind(kind);
}

void TfrmImageProc::comboFooterButtonClick(ColorPickerDropDown* picker) {
    if (!picker) return;
    // The list is closed first so that it is not left open over the colour dialog. The picker
    // travels with the message, so the handler knows which control asked for a colour.
    picker->CloseDropDown();
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PICK_COLOR, picker);
}

void TfrmImageProc::panModeDblClick(QObject*) { StickUnstick(panMode); }

// Handles two widgets: the colour picker as a target for dragged colours, and the histogram box
// for double-clicks. Returning true ends the event here; anything not handled goes to the base
// class.
bool TfrmImageProc::eventFilter(QObject* watched, QEvent* event) {
    if (watched == comboTransparentColor) {
        TColor colour = 0;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The cast serves both events, as QDragEnterEvent derives from QDragMoveEvent. The
            // colour is read just to decide whether to accept; it is not set before the drop.
            auto* e = static_cast<QDragMoveEvent*>(event);
            if (droppedColor(e->mimeData(), colour)) e->acceptProposedAction();
            else e->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            // A drop without a valid colour is passed on to the picker itself, and the selected
            // colour stays as it was.
            if (!droppedColor(e->mimeData(), colour)) return false;
            comboTransparentColor->SetSelectedColor(colour);
            e->acceptProposedAction();
            return true;
        }
        default: break;
        }
    } else if (watched == histoBox && event->type() == QEvent::MouseButtonDblClick) {
        histoBoxDblClick();
        return true;
    }
    return TFormRIBBasic::eventFilter(watched, event);
}
