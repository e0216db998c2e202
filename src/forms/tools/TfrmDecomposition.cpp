/*
 * Builds the side panel that splits a page's background into level layers and rebuilds the
 * background from them after painting. Decompose creates a pyramid, turns its levels into page
 * layers and remembers the container made for each. Reconstruct checks those containers, copies
 * their pixels back into the pyramid and lets it write the background inside an undo step. The
 * panel reaches its page through callbacks set after construction and follows layer and page
 * changes through a bus slot. The background it was made for stays fixed, while the layer list may
 * follow another page.
 */
#include "TfrmDecomposition.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TPyramid.h"
#include "dialogs/TViewDialogKit.h"
#include "document/DecompositionNames.h"
#include "document/NameTables.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "document/TQlImage.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIELayerThumbnailView.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Stacks the caption and the box in the column and hands the box back for its field. The order of
// the items is part of the contract: the code works with the chosen index, not the text. Index 0
// is set here, before a change handler is connected to the box.
QComboBox* addCombo(QWidget* parent, QVBoxLayout* column, const char* name, const QString& label,
                    const QStringList& items) {
    column->addWidget(new QLabel(label, parent));
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    c->setCurrentIndex(0);
    column->addWidget(c);
    return c;
}

// The check starts ticked, so both mask protections of the luminance page are on until the user
// clears them. Placing it in a layout is left to the caller.
TqlCheckLabel* newCheck(QWidget* parent, const char* name, const QString& caption) {
    auto* c = new TqlCheckLabel(parent);
    c->setObjectName(QLatin1String(name));
    c->SetCaption(caption);
    c->setFixedHeight(22);
    c->SetFChecked(true);
    return c;
}

// What each reconstruction method does with paint on a Gaussian or equal-size level,
// in the order of the reconstruction list.
const char* const kMethodPaint[8] = {
    "Levels count less the further they lie from the picture: paint in colours far from the picture "
    "hardly shows. \"Simple average\" carries paint on any level through.",
    "Only levels within the level error count, and less the further they lie: paint beyond the level "
    "error is left out, paint within it hardly shows.",
    "Every level counts the same: paint on any level shows, at one part in the number of levels.",
    "Levels within the level error count the same: paint within the level error shows at its part, "
    "paint beyond it is left out.",
    "Each pixel takes the coarsest level within the level error: paint within the error shows where "
    "no coarser level is that close.",
    "Coarser levels replace finer ones within the level error: paint on the last level shows, paint "
    "on finer levels is replaced or left out.",
    "Coarser levels blend into finer ones, less the further they lie: paint on the first levels "
    "within the level error shows, paint on the last hardly does.",
    "Coarser levels blend half into finer ones within the level error: paint shows, halved at each "
    "level below it.",
};

// Keeps the order of ql_IEN_RESAMPLEF, because the index chosen in the box is passed on as the
// filter number. Sorting or skipping names here would make a caption select a different filter.
QStringList resampleNames() {
    QStringList names;
    for (const char* n : ql_IEN_RESAMPLEF) names << QLatin1String(n);
    return names;
}

}  // namespace

// Installs a factory in TfrmPaint, so the page can make this form without knowing its class. Call
// it before a page enters decomposition mode.
void TfrmDecomposition::Register() {
    TfrmPaint::MakeDecompositionForm = [](TfrmPaint* page, TImageContainer* background) -> QWidget* {
        auto* form = new TfrmDecomposition(page, background);
        // The callbacks are assigned after the constructor has returned, so the constructor must
        // not count on them, and the code tests each one before calling it. They hold the page as
        // a bare pointer, and the form's destructor still calls two of them, so the page has to be
        // usable until the form is gone.
        form->OnSelectLayer = [page](int index, bool solo) { page->SelectLayer(index, solo); };
        form->OnGetContainer = [page](int index) { return page->GetContainer(index); };
        form->OnDeleteLayers = [page](bool keepFirst) { page->DeleteLayers(keepFirst); };
        form->OnNewLayer = [page](TImageContainer* c) { page->NewLayer(c); };
        return form;
    };
}

// Builds the widgets first, connects their handlers next, and fetches the keeper and sets the
// first visible state last. The handlers touch widgets from several groups, so this order keeps
// them from meeting a field that is still null.
TfrmDecomposition::TfrmDecomposition(QWidget* owner, TImageContainer* container) : QWidget(owner) {
    setObjectName(QStringLiteral("frmDecomposition"));
    setFixedWidth(300);
    // The flag records whether the slot was really connected, so that the destructor removes it
    // only in that case.
    if (sigbus::IsSignalRegistered(BUS_SIGNAL_LAYERS)) {
        sigbus::Connect(BUS_SIGNAL_LAYERS, sigbus::TSlotMethod(this, &TfrmDecomposition::layersSlot));
        m_slotConnected = true;
    }
    // Both start on the same container. Container later follows the page shown by the layer list,
    // while m_ownContainer keeps the background that Decompose, Reconstruct and Undo work on.
    Container = m_ownContainer = container;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);

    panActions = new QGroupBox(QStringLiteral("Decomposition mode"), this);
    panActions->setObjectName(QStringLiteral("panActions"));
    auto* actions = new QVBoxLayout(panActions);
    actions->setContentsMargins(3, 3, 3, 3);
    actions->setSpacing(2);
    column->addWidget(panActions);

    pageDecompose = new QTabWidget(panActions);
    pageDecompose->setObjectName(QStringLiteral("pageDecompose"));
    actions->addWidget(pageDecompose);
    tabPyramid = new QWidget;
    tabPyramid->setObjectName(QStringLiteral("tabPyramid"));
    tabEis = new QWidget;
    tabEis->setObjectName(QStringLiteral("tabEis"));
    tabSeparation = new QWidget;
    tabSeparation->setObjectName(QStringLiteral("tabSeparation"));
    pageDecompose->addTab(tabPyramid, QStringLiteral("Pyramid"));
    pageDecompose->addTab(tabEis, QStringLiteral("Cloning"));
    pageDecompose->addTab(tabSeparation, QStringLiteral("Separation"));

    auto* pyramid = new QVBoxLayout(tabPyramid);
    pyramid->setContentsMargins(3, 3, 3, 3);
    comboPyramidType = addCombo(tabPyramid, pyramid, "comboPyramidType", QStringLiteral("Pyramid type"),
                                {QStringLiteral("Gaussian 3x3"), QStringLiteral("Gaussian 5x5"),
                                 QStringLiteral("Laplacian 3x3"), QStringLiteral("Laplacian 5x5")});
    comboDownsample = addCombo(tabPyramid, pyramid, "comboDownsample", QStringLiteral("Downscale resample filter"),
                               resampleNames());
    comboUpsample = addCombo(tabPyramid, pyramid, "comboUpsample", QStringLiteral("Upscale resample filter"),
                             resampleNames());
    pyramid->addStretch(1);

    auto* eis = new QVBoxLayout(tabEis);
    eis->setContentsMargins(3, 3, 3, 3);
    // The order fixes the type numbers: PyramidType adds 4 to the index, so "Gaussian 3x3 EIS" is
    // 4 and "Simple cloning" is 8. An entry added here would run into the separation types, which
    // begin at 9.
    comboEisType = addCombo(tabEis, eis, "comboEisType", QStringLiteral("Cloning type"),
                            {QStringLiteral("Gaussian 3x3 EIS"), QStringLiteral("Gaussian 5x5 EIS"),
                             QStringLiteral("Blur EIS"), QStringLiteral("Median EIS"), QStringLiteral("Simple cloning")});
    editEisKernel = TqlSpinSlider::NewInt(tabEis, "editEisKernel", QStringLiteral("Kernel"), 3, 30, 5);
    eis->addWidget(editEisKernel);
    eis->addStretch(1);

    auto* separation = new QVBoxLayout(tabSeparation);
    separation->setContentsMargins(3, 3, 3, 3);
    // PyramidType adds 9 to this index, so "RGB" is 9 and "Luminance levels" is 16. Index 7 is
    // also tested by number where the options page is switched and where the layers are named, so
    // it has to stay the luminance entry.
    comboSeparationType = addCombo(
        tabSeparation, separation, "comboSeparationType", QStringLiteral("Cloning type"),
        {QStringLiteral("RGB"), QStringLiteral("HLS"), QStringLiteral("XYZ"), QStringLiteral("YCbCr"),
         QStringLiteral("HSV"), QStringLiteral("YUV"), QStringLiteral("CIE Lab"), QStringLiteral("Luminance levels")});
    separation->addStretch(1);

    // The lower limit of 2 agrees with the commands, which refuse a pyramid with fewer than two
    // levels. The slider lies outside the tabs, so one value serves all three of them.
    editLevels = TqlSpinSlider::NewInt(panActions, "editLevels", QStringLiteral("Levels"), 2, 20, 4);
    actions->addWidget(editLevels);

    panReconstruction = new QGroupBox(QStringLiteral("Reconstruction options"), panActions);
    panReconstruction->setObjectName(QStringLiteral("panReconstruction"));
    auto* reconstruction = new QVBoxLayout(panReconstruction);
    reconstruction->setContentsMargins(3, 3, 3, 3);
    pageReconstruct = new QStackedWidget(panReconstruction);
    pageReconstruct->setObjectName(QStringLiteral("pageReconstruct"));
    reconstruction->addWidget(pageReconstruct);
    tabReconstructNone = new QWidget;
    tabReconstructNone->setObjectName(QStringLiteral("tabReconstructNone"));
    tabReconstructPyramid = new QWidget;
    tabReconstructPyramid->setObjectName(QStringLiteral("tabReconstructPyramid"));
    tabReconstructLuminance = new QWidget;
    tabReconstructLuminance->setObjectName(QStringLiteral("tabReconstructLuminance"));
    pageReconstruct->addWidget(tabReconstructNone);
    pageReconstruct->addWidget(tabReconstructPyramid);
    pageReconstruct->addWidget(tabReconstructLuminance);
    auto* rp = new QVBoxLayout(tabReconstructPyramid);
    rp->setContentsMargins(0, 0, 0, 0);
    comboReconstruct = addCombo(
        tabReconstructPyramid, rp, "comboReconstruct", QStringLiteral("Reconstruction type"),
        {QStringLiteral("Simple weighted sum"), QStringLiteral("Level error weighted sum"),
         QStringLiteral("Simple average"), QStringLiteral("Level error average"),
         QStringLiteral("Level error single pixel"), QStringLiteral("Simple pixel propagation"),
         QStringLiteral("Weighted propagation"), QStringLiteral("Averaged propagation")});
    editBIweight = TqlSpinSlider::NewFloat(tabReconstructPyramid, "editBIweight", QStringLiteral("B.I.  weight"), 0.0,
                                           1.0, 0.0, 4);
    rp->addWidget(editBIweight);
    editLevelError =
        TqlSpinSlider::NewInt(tabReconstructPyramid, "editLevelError", QStringLiteral("Level error"), 1, 255, 40);
    rp->addWidget(editLevelError);
    auto* rl = new QVBoxLayout(tabReconstructLuminance);
    rl->setContentsMargins(0, 0, 0, 0);
    chkMaskOut = newCheck(tabReconstructLuminance, "chkMaskOut", QStringLiteral("Protect mask outside"));
    chkMaskIn = newCheck(tabReconstructLuminance, "chkMaskIn", QStringLiteral("Protect mask inside"));
    rl->addWidget(chkMaskOut);
    rl->addWidget(chkMaskIn);
    rl->addStretch(1);
    // The explanation sits below the stacked pages and not inside one of them, so it stays visible
    // whichever options page is shown.
    labPaintThrough = new QLabel(panReconstruction);
    labPaintThrough->setObjectName(QStringLiteral("labPaintThrough"));
    labPaintThrough->setWordWrap(true);
    reconstruction->addWidget(labPaintThrough);
    actions->addWidget(panReconstruction);

    auto* buttons = new QHBoxLayout;
    btnDecompose = TViewDialogKit::PillButton(panActions, "btnDecompose", QStringLiteral("Decompose"));
    btnReconstruct = TViewDialogKit::PillButton(panActions, "btnReconstruct", QStringLiteral("Reconstruct"));
    btnUndo = TViewDialogKit::PillButton(panActions, "btnUndo", QStringLiteral("Undo background"));
    buttons->addWidget(btnDecompose);
    buttons->addWidget(btnReconstruct);
    actions->addLayout(buttons);
    actions->addWidget(btnUndo);

    panMView = new QGroupBox(QStringLiteral("Decomposition layers"), this);
    panMView->setObjectName(QStringLiteral("panMView"));
    auto* mview = new QVBoxLayout(panMView);
    mview->setContentsMargins(2, 2, 2, 2);
    PaintLayers = new TIELayerThumbnailView(panMView);
    PaintLayers->setObjectName(QStringLiteral("PaintLayers"));
    mview->addWidget(PaintLayers, 1);
    column->addWidget(panMView, 1);

    TQilHelper::Styler(this);

    // Connected only now, because a tab widget already reports a change when its first tab is
    // added. Connected at its creation, pageDecomposeChange would have run while the boxes, the
    // level slider and the label were still null.
    connect(pageDecompose, &QTabWidget::currentChanged, this, [this](int) { pageDecomposeChange(); });
    connect(comboPyramidType, &QComboBox::currentIndexChanged, this,
            [this](int) { comboPyramidTypePropertiesChange(); });
    connect(comboEisType, &QComboBox::currentIndexChanged, this, [this](int) { comboEisTypePropertiesChange(); });
    connect(comboSeparationType, &QComboBox::currentIndexChanged, this,
            [this](int) { comboSeparationTypePropertiesChange(); });
    connect(comboReconstruct, &QComboBox::currentIndexChanged, this,
            [this](int) { comboReconstructPropertiesChange(); });
    btnDecompose->OnClick = [this](QObject*) { btnDecomposeClick(); };
    btnReconstruct->OnClick = [this](QObject*) { btnReconstructClick(); };
    btnUndo->OnClick = [this](QObject*) { btnUndoClick(); };
    // Selecting a level's entry makes that layer current (and, in this mode, the only one shown).
    PaintLayers->OnImageSelect = [this](TIEThumbnailView*, int entry) {
        // An entry of the list is not necessarily a layer index, so it is translated first; a
        // negative result selects nothing. The container test matters when the list follows
        // another page: its layer number would otherwise select a layer on the form's own page.
        const int layer = PaintLayers->LayerOfEntry(entry);
        if (layer >= 0 && Container == m_ownContainer && OnSelectLayer) OnSelectLayer(layer, true);
    };

    Keeper = static_cast<TDataKeeper*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_DATA_KEEPER, nullptr));
    attach(Container);
    // Brings the options page, the level error slider and the explanation in line with the first
    // tab. The combo indices were set before the handlers were connected, so nothing has done this
    // yet.
    FormShow();
    // FormShow does not cover the kernel slider. With "Gaussian 3x3 EIS" chosen at the start, this
    // call hides it.
    comboEisTypePropertiesChange();
}

// The order matters. The list loses its callback and its view before the layers change. The bus
// slot goes before the list is deleted, because layersSlot uses PaintLayers without a test and a
// layer message could still arrive while the level layers are removed. The page gets its
// background selected again and keeps just that first layer. The pyramid goes last.
TfrmDecomposition::~TfrmDecomposition() {
    PaintLayers->OnImageSelect = nullptr;
    PaintLayers->SetAttachedView(nullptr);
    if (OnSelectLayer) OnSelectLayer(0, true);
    if (m_slotConnected) sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TfrmDecomposition::layersSlot));
    delete PaintLayers;
    PaintLayers = nullptr;
    if (OnDeleteLayers) OnDeleteLayers(true);
    delete Pyramid;
    Pyramid = nullptr;
}

// Points the layer list at the view of the given container; null empties the list. m_ownContainer
// is left alone, so the commands keep their target.
void TfrmDecomposition::attach(TImageContainer* container) {
    Container = container;
    PaintLayers->SetAttachedView(container ? container->View : nullptr);
}

// ---- visibility -------------------------------------------------------------------------

void TfrmDecomposition::FormShow() {
    // Setting the tab to 0 sends no signal when it is 0 already, so the two handlers below are
    // called directly.
    pageDecompose->setCurrentIndex(0);
    comboPyramidTypePropertiesChange();
    comboReconstructPropertiesChange();
    PaintLayers->SetMultiSelect(false);
}

// Items 2 and 3 are the Laplacian types. They get the empty options page, since their levels are
// simply added up and no reconstruction method has to be chosen.
void TfrmDecomposition::comboPyramidTypePropertiesChange() {
    const int item = comboPyramidType->currentIndex();
    pageReconstruct->setCurrentWidget(item == 2 || item == 3 ? tabReconstructNone : tabReconstructPyramid);
    showPaintThrough();
}

// Items 0 and 2, "Simple weighted sum" and "Simple average", count levels without an error limit,
// so the slider is hidden for them. Its value is still passed to Reconstruct.
void TfrmDecomposition::comboReconstructPropertiesChange() {
    const int item = comboReconstruct->currentIndex();
    editLevelError->setVisible(item != 0 && item != 2);
    showPaintThrough();
}

// The kernel applies to items 2 to 4, the blur, median and simple cloning types. A hidden slider
// keeps its value, and Decompose passes that value on whatever the type.
void TfrmDecomposition::comboEisTypePropertiesChange() {
    const int item = comboEisType->currentIndex();
    editEisKernel->setVisible(item >= 2 && item <= 4);
    showPaintThrough();
}

// A colour separation has a fixed set of channels, so the level count is offered for luminance
// bands only. The mask protections on the luminance page belong to that same item.
void TfrmDecomposition::comboSeparationTypePropertiesChange() {
    const bool luminance = comboSeparationType->currentIndex() == 7;
    editLevels->setVisible(luminance);
    pageReconstruct->setCurrentWidget(luminance ? tabReconstructLuminance : tabReconstructNone);
    showPaintThrough();
}

// Chooses the explanation by type number: the Laplacian types, the channel separations and the
// luminance bands have one text each, and the remaining types take the text of the chosen
// reconstruction method. The two plain Gaussian types get an extra hint, because their levels are
// smaller than the picture. A handler that changes the type or the method has to end here, or the
// label goes stale.
void TfrmDecomposition::showPaintThrough() {
    const int type = PyramidType();
    QString text;
    if (type == ptLaplacian3x3 || type == ptLaplacian5x5) {
        text = QStringLiteral("Every level adds into the picture: paint on any level shows, and unedited "
                              "levels give the picture back.");
    } else if (type >= ptChannelsRGB && type <= ptChannelsLab) {
        text = QStringLiteral("Each layer is one channel of the picture: paint on it shows in that channel.");
    } else if (type == ptLuminanceBands) {
        text = QStringLiteral("Each pixel takes the brightest band that may change it: paint brighter "
                              "than the picture shows; darker paint only on the pixel's own band, with "
                              "\"Protect mask inside\" off.");
    } else {
        // A combo box without a choice reports -1; the clamp turns that into 0 and keeps the index
        // inside the eight texts.
        const int method = std::clamp(comboReconstruct->currentIndex(), 0, 7);
        text = QLatin1String(kMethodPaint[method]);
        if (type == ptGaussian3x3 || type == ptGaussian5x5)
            text += QStringLiteral(" Gaussian levels are smaller and blurred: raise \"B.I.  weight\" to "
                                   "keep the picture's detail, choose a smooth \"Upscale resample filter\" "
                                   "against blocky edges, or use a Laplacian type to edit it.");
    }
    labPaintThrough->setText(text);
}

// The separation handler may have hidden the level slider, so the other two tabs show it again.
// Without that, going from "RGB" back to the pyramid tab would leave the user with no way to set
// the levels.
void TfrmDecomposition::pageDecomposeChange() {
    switch (pageDecompose->currentIndex()) {
    case 2:
        comboSeparationTypePropertiesChange();
        break;
    case 1:
        pageReconstruct->setCurrentWidget(tabReconstructPyramid);
        editLevels->setVisible(true);
        showPaintThrough();
        break;
    default:
        comboPyramidTypePropertiesChange();
        editLevels->setVisible(true);
        break;
    }
}

// ---- the bus ----------------------------------------------------------------------------

void* TfrmDecomposition::layersSlot(int code, void* data) {
    // A layer change just redraws the list. A page change carries the container to follow: null
    // detaches the list, and the container already followed is skipped. The slot has no answer to
    // give, so it returns null.
    if (code == BUS_LAYERS_CHANGED) {
        PaintLayers->Update();
    } else if (code == BUS_LAYERS_PAGE_CHANGED) {
        auto* container = static_cast<TImageContainer*>(data);
        if (!container) attach(nullptr);
        else if (container != Container) attach(container);
    }
    return nullptr;
}

// ---- commands ---------------------------------------------------------------------------

int TfrmDecomposition::PyramidType() const {
    // Maps the tab and its item onto one number range: pyramids take 0 to 3, cloning 4 to 8,
    // separation 9 to 16. "Blur EIS", index 2 on the cloning tab, gives 6; "Luminance levels",
    // index 7 on the separation tab, gives 7 + 4 + 5 = 16. Decompose casts the result to
    // TPyramidType, so the lists and that enumeration must agree.
    switch (pageDecompose->currentIndex()) {
    case 1: return comboEisType->currentIndex() + 4;
    case 2: return comboSeparationType->currentIndex() + 4 + 5;
    default: return comboPyramidType->currentIndex();
    }
}

// The message itself carries no data, so control, point, title and text are put into the keeper
// before it is sent. The point is the middle of the control in screen coordinates. Without a
// keeper nothing is shown.
void TfrmDecomposition::balloon(QWidget* at, const QString& text) {
    if (!Keeper) return;
    Keeper->HintControl = at;
    Keeper->HintPoint = TPoint(at->mapToGlobal(QPoint(at->width() / 2, at->height() / 2)));
    Keeper->HintTitle = QStringLiteral("Error");
    Keeper->HintText = text;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SHOW_BALLOON, nullptr);
}

// Starts at 1 because layer 0 is the background, and stops at the first null container, which
// marks the end of the page's layers. The search compares pointers and never looks inside
// levelContainer, so it can be asked about a container that no longer exists.
int TfrmDecomposition::layerOf(TImageContainer* levelContainer) const {
    if (!OnGetContainer) return -1;
    for (int i = 1;; ++i) {
        TImageContainer* c = OnGetContainer(i);
        if (!c) return -1;
        if (c == levelContainer) return i;
    }
}

void TfrmDecomposition::btnDecomposeClick() {
    // The old pyramid and the list of its containers go first, so an early return below leaves no
    // pyramid for Reconstruct to work with.
    delete Pyramid;
    Pyramid = nullptr;
    m_levelContainers.clear();
    TImageContainer* background = m_ownContainer;
    if (!background || !background->View) return;
    const int page = pageDecompose->currentIndex();
    const int type = PyramidType();
    const QString prefix = page == 2 ? QStringLiteral("Sep. ") : QStringLiteral("Level ");
    // Removes the layers of an earlier run and keeps the background, so the new level layers start
    // at index 1. This happens before the level count is known; if the split then fails, the
    // earlier layers are gone as well.
    if (OnDeleteLayers) OnDeleteLayers(true);
    Pyramid = new TPyramid(background, TPyramidType(type), editLevels->IntValue(), comboDownsample->currentIndex(),
                           comboUpsample->currentIndex(), editEisKernel->IntValue());
    // The pyramid is kept here even though it is too small to use; pressing Reconstruct afterwards
    // reports the same count.
    if (Pyramid->LevelCount < 2) {
        balloon(btnDecompose, QStringLiteral("Pyramid levels = ") + QString::number(Pyramid->LevelCount));
        return;
    }
    TImageEnVect* view = background->View;
    for (std::size_t i = 0; i < Pyramid->Levels.size(); ++i) {
        // The size is read before TakeLevel moves the pixels out of the level, since the centring
        // further down still needs it.
        const int levelWidth = Pyramid->Levels[i]->Bitmap->Width(), levelHeight = Pyramid->Levels[i]->Bitmap->Height();
        auto* c = new TImageContainer();
        c->View = view;
        c->GeneralOptions = Keeper ? Keeper->GeneralOptions : nullptr;
        // The level's pixels move into the new layer rather than being copied into a layer
        // made first at the page's size: the pyramid's own image of the level is written from
        // the layer again at Reconstruct.
        TIEBitmap pixels;
        const bool moved = Pyramid->TakeLevel(i, pixels);
        const int index = moved ? view->LayersAdd(std::move(pixels)) : view->LayersAdd(ielkImage);
        if (c->LoadQuillmoorImage(moved ? view->IEBitmap() : Pyramid->Levels[i]->Bitmap, view) != 0) {
            // A layer without its container would break the page's pairing.
            delete c;
            // The container was not yet handed to the page, so it is deleted here and its layer is
            // taken out again. Levels already added stay visible, but the container list is then
            // shorter than the pyramid: with two of four levels made, Reconstruct finds 2 against
            // 4 and refuses.
            view->LayersRemove(index);
            balloon(btnDecompose, QStringLiteral("Not enough memory for the level layers."));
            break;
        }
        c->NoFile = false;
        view->Layers(index)->UserData = reinterpret_cast<std::intptr_t>(new int(0));
        if (OnNewLayer) OnNewLayer(c);
        // The position in this list equals the level's index in the pyramid. Reconstruct pairs the
        // two by that index, so a level must be appended in loop order.
        m_levelContainers.push_back(c);
        // Centres a smaller level on the background. With a background 1000 wide and a level 500
        // wide the layer starts at 250; a level of the background's own size starts at 0.
        view->Layers(index)->PosX = (background->Width - levelWidth) >> 1;
        view->Layers(index)->PosY = (background->Height - levelHeight) >> 1;
    }
    // Channel separations name layers 1 to 3 after their channels. A layer beyond the third, and
    // each luminance band, gets the prefix and its number instead, such as "Sep. 4". Layer 0 is
    // the background and keeps its name.
    const bool channels = page == 2 && comboSeparationType->currentIndex() != 7;
    for (int n = 1; n < view->LayersCount(); ++n) {
        if (channels && n <= 3)
            view->Layers(n)->Name =
                QLatin1String(DecompositionChannelName(comboSeparationType->currentIndex(), n - 1));
        else
            view->Layers(n)->Name = prefix + QString::number(n);
    }
    if (OnSelectLayer) OnSelectLayer(0, true);
    PaintLayers->Update();
}

void TfrmDecomposition::btnReconstructClick() {
    if (!Pyramid) return;
    TImageContainer* background = m_ownContainer;
    if (Pyramid->LevelCount < 2 || !background) {
        balloon(btnReconstruct, QStringLiteral("Pyramid levels = ") + QString::number(Pyramid->LevelCount));
        return;
    }
    // Each level comes from the layer made for it, wherever it was dragged; a level
    // whose layer went or changed its size leaves everything as it is.
    const std::size_t n = Pyramid->Levels.size();
    // A different count means that Decompose stopped halfway, so the test fails before a level is
    // looked at.
    bool intact = m_levelContainers.size() == n;
    for (std::size_t i = 0; intact && i < n; ++i) {
        TImageContainer* c = m_levelContainers[i];
        const TIEBitmap* level = Pyramid->Levels[i]->Bitmap;
        // layerOf must come first: the user may have deleted the layer, and the pointer may be
        // read only after it was found on the page again. The sizes have to match because the
        // layer's pixels are copied back into the level as they are.
        intact = layerOf(c) > 0 && c->Image && c->Width == level->Width() && c->Height == level->Height();
    }
    if (!intact) {
        balloon(btnReconstruct, QStringLiteral("A level layer was deleted or changed its size."));
        return;
    }
    if (OnSelectLayer) OnSelectLayer(0, true);
    // Brings the paint into the pyramid, and also refills levels whose pixels were moved into
    // their layers at Decompose. It comes after the checks, so a refused run has changed nothing.
    for (std::size_t i = 0; i < n; ++i) TCommonFunctions::Copy(m_levelContainers[i]->Image, Pyramid->Levels[i]);
    TUndoStep step;
    step.Begin(background);
    // The upscale filter, method, weight and error are read now, so they can be changed and tried
    // again without a new split. The type of the pyramid stays the one chosen at Decompose.
    const bool done = Pyramid->Reconstruct(comboUpsample->currentIndex(), comboReconstruct->currentIndex(),
                                           editLevelError->IntValue(), float(editBIweight->FloatValue()),
                                           chkMaskOut->Checked(), chkMaskIn->Checked());
    if (!done) {
        // Whatever the run wrote before it failed is kept as a step; a run that wrote
        // nothing leaves none.
        step.Commit({.Report = false});
        balloon(btnReconstruct, QStringLiteral("Not enough memory to reconstruct."));
        return;
    }
    // Only the region to commit: the step holds the record, the engine keeps none.
    kreSetUndoRect(nullptr, 0);
    step.Commit({.Report = false});
    if (background->View) background->View->Update();
    if (OnSelectLayer) OnSelectLayer(0, true);
    if (Container == m_ownContainer) PaintLayers->Update();
}

void TfrmDecomposition::btnUndoClick() {
    TImageContainer* background = m_ownContainer;
    if (!background || !background->Image) return;
    // Undo has to act on the background even when a level layer is current. The page's callback
    // selects it; without a callback the background's surface is selected in the engine directly.
    if (OnSelectLayer) OnSelectLayer(0, true);
    else kreSelectSurfaceById(background->SurfaceId);
    background->Undo();
    if (background->OnImageModified) background->OnImageModified(nullptr);
}
