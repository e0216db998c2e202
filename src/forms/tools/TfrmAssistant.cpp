/*
 * Runs the panel that makes, shows and edits four helper images of a page: mask, contour, stencil
 * and sidekick. Handlers ask the bus for the current container, build a new bitmap aside and pass
 * it to replaceImage, which swaps it into the container and gives the engine its pixel address.
 * The view only borrows the container's bitmap, so it must let go before that bitmap is freed.
 * Settings->AssistantKind says which kind is shown. Loaded is off while code fills the controls or
 * moves the view, so that change handlers which test it store nothing.
 */
#include "TfrmAssistant.h"

#include "TDropFilter.h"
#include "TfrmBrowse.h"
#include "actions/TAssistorStencil.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmDialogBlend.h"
#include "dialogs/TfrmDialogData.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "document/TQlImage.h"
#include "engine/KREngine.h"
#include "gui/CollapsibleGroup.h"
#include "gui/TAdvSmoothListBox.h"
#include "gui/TcxGroupBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEParallel.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnVect.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The values are stored in Settings->AssistantKind and equal the row numbers of listAssistant, so
// the enum and the list must change together.
enum Kind { kMask = 0, kContour = 1, kStencil = 2, kSidekick = 3 };

// Every control is at least as wide as its caption needs, so that the layouts (and the
// dock, which is as wide as the panel's content asks) never cut one.
TqlButton* button(QWidget* parent, const QString& caption, int tag = 0) {
    auto* b = new TqlButton(parent);
    b->SetCaption(caption);
    b->SetTag(tag);
    b->setFixedHeight(33);
    // A caption 30 pixels wide gives the floor of 60, one 100 pixels wide gives 116.
    b->setMinimumWidth(std::max(60, b->fontMetrics().horizontalAdvance(caption) + 16));
    return b;
}

TqlCheckLabel* checkLabel(QWidget* parent, const QString& caption) {
    auto* c = new TqlCheckLabel(parent);
    c->SetCaption(caption);
    c->setFixedHeight(20);
    // CaptionX is where the text starts, so the space in front of it is already counted; 4 pixels
    // remain behind the text.
    c->setMinimumWidth(c->CaptionX() + c->fontMetrics().horizontalAdvance(caption) + 4);
    return c;
}

// The limits are set before the value, and Loaded is called after both but before the label's
// width is read for the minimum width.
TqlSpinSlider* intSlider(QWidget* parent, const QString& caption, int lo, int hi, int value, bool check = false) {
    auto* s = new TqlSpinSlider(parent);
    s->SetName(caption);
    s->setEditMode(TqlSpinSlider::teInt);
    s->setIntMinValue(lo);
    s->setIntMaxValue(hi);
    s->setIntValue(value);
    s->setFixedHeight(40);
    s->CheckLabel()->SetCheckBoxVisible(check);
    s->Loaded();
    // Room for the caption, a value field of a few digits and the step buttons.
    s->setMinimumWidth(s->CheckLabel()->width() + s->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 60);
    return s;
}

// A drop target over the panel's image view, asking the panel what it takes.
TDropFilter* assistantDrops(TfrmAssistant* panel, QObject* parent) {
    // The filter is a child of the widget it watches and goes with it. The lambdas hold a plain
    // pointer to the panel, which must therefore outlive that widget.
    return new TDropFilter(
        parent, [panel](const QMimeData* m) { return panel->ievAssistantImageDragOver(m); },
        [panel](const QMimeData* m) { return panel->ievAssistantImageDragDrop(m); });
}

// A new owning image over a bitmap that is handed over.
TQlImage* own(TIEBitmap* bitmap) {
    // With mhOwn the image frees the bitmap, so callers pass a released pointer and must not
    // delete it themselves.
    return new TQlImage(bitmap, mhOwn);
}

// A private copy of bitmap as 8-bit grey (its alpha dropped); null when it cannot be made.
// `spare`, when given with the size and format of the copy, is written over rather than a
// fresh bitmap.
TIEBitmap* greyCopy(const TIEBitmap& source, std::unique_ptr<TIEBitmap> spare = nullptr) {
    // The caller owns the result. A spare that is not taken over, because its size or format
    // differs or because the slower path below is used, is freed when the function returns.
    if (source.PixelFormat() == ie24RGB && !source.IsEmpty()) {
        // Straight from the layer's rows, without a full-colour copy first.
        std::unique_ptr<TIEBitmap> grey;
        if (spare && spare->PixelFormat() == ie8g && spare->Width() == source.Width() &&
            spare->Height() == source.Height() && !spare->HasAlphaChannel())
            grey = std::move(spare);
        else if (grey = std::make_unique<TIEBitmap>(); !grey->Allocate(source.Width(), source.Height(), ie8g))
            return nullptr;
        TIEBitmap* g = grey.get();
        const int w = source.Width();
        // Bytes between the last pixel and the end of a row: a width of 10 in a row of 12 leaves
        // 2. They are zeroed below, so that no stale bytes stay in the buffer that goes on to the
        // filters.
        const std::size_t padding = std::size_t(g->RowLen() - w);
        // A chunk writes only its own rows, y0 to y1 - 1, of the grey bitmap, so the chunks share
        // no output and need no lock.
        TIEParallel::ForRows(source.Height(), TIEParallel::ChunksFor((long long)w * source.Height()),
                             [&source, g, w, padding](int y0, int y1, int) {
                                 for (int y = y0; y < y1; ++y) {
                                     TImageEnProc::GrayRow(source.ScanLine(y), g->ScanLine(y), w);
                                     if (padding) std::memset(g->ScanLine(y) + w, 0, padding);
                                 }
                             });
        return grey.release();
    }
    // Other formats are copied whole, lose their alpha channel and are then converted in the copy;
    // the source stays unchanged.
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(source);
    if (copy->IsEmpty()) return nullptr;
    copy->RemoveAlphaChannel();
    TImageEnProc proc(copy.get());
    if (!proc.ConvertTo8Gray()) return nullptr;
    return copy.release();
}

// The address the engine filters are given is the bitmap's Bits(), with no row offset added.
std::uint8_t* lastRow(TIEBitmap* b) {
    return b->Bits();
}

}  // namespace

// The controls are built first, then filled from Settings and RenderParams, and only then wired by
// connectHandlers, so filling them runs none of the handlers. SetAssistantTabs at the end shows
// the stored kind and page.
TfrmAssistant::TfrmAssistant(QWidget* owner, QWidget* host, TDataKeeper* keeper) : TFormRIBBasic(owner, host, keeper) {
    setObjectName(QStringLiteral("frmAssistant"));
    setWindowTitle(QStringLiteral("Assistant tool"));
    Loaded = false;
    // Three hooks hold the modal loop, the file chooser and the engine filter. The handlers call
    // the hooks and not the functions behind them, so replacing a hook changes every use in the
    // panel.
    RunModal = [](QDialog* d) { return d->exec(); };
    AskImageFile = [](QWidget* parent, const QString& caption) {
        return QFileDialog::getOpenFileName(parent, caption, QString(),
                                            QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff *.webp "
                                                           "*.tga *.psd *.ora);;All files (*)"));
    };
    ApplyFilterAux = [](std::uint8_t* pixels, int w, int h, void* record) {
        return ippApplyFilterAux(pixels, nullptr, w, h, 4, 1, static_cast<TkreFilterIppParams*>(record), 0);
    };

    // The base constructor has already set an empty widget. The panel is built inside it, and it
    // moves into m_browseHost further down.
    QWidget* body = widget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(4, 4, 4, 4);
    // At least the panel's width, and wider when a control asks for more (a fixed minimum
    // on the body would hide what its controls need from the dock).
    column->addSpacerItem(new QSpacerItem(PanelWidth - 18, 0, QSizePolicy::Minimum, QSizePolicy::Fixed));
    panAssistant = new TcxGroupBox(QStringLiteral("Assistant image type"), body);
    panAssistant->setObjectName(QStringLiteral("panAssistant"));
    panAssistant->OnDblClick = [this](QObject* s) { panAssistantDblClick(s); };
    column->addWidget(panAssistant, 1);
    auto* inside = new QVBoxLayout(panAssistant);
    listAssistant = new TAdvSmoothListBox(panAssistant);
    listAssistant->setObjectName(QStringLiteral("listAssistant"));
    for (const char* c : {"Mask", "Contour", "Stencil", "Sidekick image"}) listAssistant->AddItem(QString::fromLatin1(c));
    listAssistant->SetHeaderVisible(false);
    listAssistant->SetFooterVisible(false);
    // Four rows of 26 pixels and 8 more make 112; the first factor has to follow the number of
    // entries.
    listAssistant->setFixedHeight(4 * 26 + 8);
    inside->addWidget(listAssistant);

    // The groups below the list; the dock's scroller scrolls the whole panel when it is taller.
    m_groupsHost = new QWidget(panAssistant);
    auto* groups = new QVBoxLayout(m_groupsHost);
    groups->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(m_groupsHost, 1);

    // "Assistant image": the view over its button bar.
    grpImage = new CollapsibleGroup(QStringLiteral("Assistant image"), m_groupsHost);
    grpImage->SetCollapsible(false);
    ievAssistantImage = new TImageEnView(grpImage->Content());
    ievAssistantImage->setObjectName(QStringLiteral("ievAssistantImage"));
    ievAssistantImage->SetBackground(clWhite);
    ievAssistantImage->SetZoomFilter(rfLanczos3);
    ievAssistantImage->SetCursorId(2054);
    ievAssistantImage->setFixedHeight(220);
    ievAssistantImage->setMinimumWidth(PanelWidth - 60);
    ievAssistantImage->setAcceptDrops(true);
    ievAssistantImage->installEventFilter(assistantDrops(this, ievAssistantImage));
    // A scrolling view receives mouse and drag events on its viewport, so the viewport needs a
    // filter of its own. The comparison keeps one widget from getting two filters.
    if (QWidget* vp = ievAssistantImage->viewport(); vp && vp != ievAssistantImage) {
        vp->setAcceptDrops(true);
        vp->installEventFilter(assistantDrops(this, vp));
    }
    grpImage->ContentLayout()->addWidget(ievAssistantImage);
    panAssistantImage = new QWidget(grpImage->Content());
    panAssistantImage->setObjectName(QStringLiteral("panAssistantImage"));
    auto* bar = new QHBoxLayout(panAssistantImage);
    bar->setContentsMargins(0, 0, 0, 0);
    btnInvertAssistantImage = button(panAssistantImage, QStringLiteral("Invert "));
    btnFilterAssistantImage = button(panAssistantImage, QStringLiteral("Filter"));
    btnAssistantImageMenu = new QToolButton(panAssistantImage);
    btnAssistantImageMenu->setObjectName(QStringLiteral("btnAssistantImageMenu"));
    btnAssistantImageMenu->setText(QStringLiteral("Copy to clipboard"));
    btnAssistantImageMenu->setPopupMode(QToolButton::MenuButtonPopup);
    popAssistantMenu = new QMenu(btnAssistantImageMenu);
    popAssistantMenu->setObjectName(QStringLiteral("popAssistantMenu"));
    amiExport = popAssistantMenu->addAction(QStringLiteral("Export"));
    amiImport = popAssistantMenu->addAction(QStringLiteral("Import"));
    amiImportMerge = popAssistantMenu->addAction(QStringLiteral("Import && merge"));
    // Both import actions lead to amiImportClick, which reads this property: 1 asks for merging
    // with the present image, 0 for replacing it.
    amiImport->setProperty("Tag", 0);
    amiImportMerge->setProperty("Tag", 1);
    popAssistantMenu->addSeparator();
    amiPaste = popAssistantMenu->addAction(QStringLiteral("Paste from clipboard"));
    popAssistantMenu->addSeparator();
    amiLoadFromFile = popAssistantMenu->addAction(QStringLiteral("Load from file"));
    btnAssistantImageMenu->setMenu(popAssistantMenu);
    bar->addWidget(btnInvertAssistantImage);
    bar->addWidget(btnFilterAssistantImage);
    bar->addWidget(btnAssistantImageMenu);
    grpImage->ContentLayout()->addWidget(panAssistantImage);
    groups->addWidget(grpImage);

    // "Contour options".
    grpContour = new CollapsibleGroup(QStringLiteral("Contour options"), m_groupsHost);
    buildContourPage(grpContour->Content());
    grpContour->ContentLayout()->addWidget(panContour);
    groups->addWidget(grpContour);

    // "Mask options".
    grpMask = new CollapsibleGroup(QStringLiteral("Mask options"), m_groupsHost);
    panMaskMode = new QWidget(grpMask->Content());
    panMaskMode->setObjectName(QStringLiteral("panMaskMode"));
    auto* mask = new QVBoxLayout(panMaskMode);
    mask->setContentsMargins(0, 0, 0, 0);
    auto* maskButtons = new QHBoxLayout();
    // The tag tells btnCreateMaskClick what to make: 0 is a grey copy of the layer, any other
    // value a mask filled with zeros.
    btnAutoMask = button(panMaskMode, QStringLiteral("Create automask"), 0);
    btnEmptyMask = button(panMaskMode, QStringLiteral("Create empty mask"), 1);
    btnMaskDelete = button(panMaskMode, QStringLiteral("Delete mask"));
    btnMaskAhac = button(panMaskMode, QStringLiteral("Ahac"));
    btnMaskAhac->setToolTip(QStringLiteral("Ad hoc adaptive 3x3 convolution"));
    btnMaskAhac->hide();
    for (QWidget* w : {static_cast<QWidget*>(btnAutoMask), static_cast<QWidget*>(btnEmptyMask)}) maskButtons->addWidget(w);
    mask->addLayout(maskButtons);
    mask->addWidget(btnMaskDelete);
    chkMaskAutoUpdate = checkLabel(panMaskMode, QStringLiteral("Automatically update mask with last shape drawn"));
    chkMaskLastShape = checkLabel(panMaskMode, QStringLiteral("Last shape only (clears mask before update)!"));
    chkMaskBlendOnly = checkLabel(panMaskMode, QStringLiteral("Blend only (no mask bumping)"));
    mask->addWidget(chkMaskAutoUpdate);
    mask->addWidget(chkMaskLastShape);
    mask->addWidget(chkMaskBlendOnly);
    grpMask->ContentLayout()->addWidget(panMaskMode);
    groups->addWidget(grpMask);

    // "Stencil options".
    grpStencil = new CollapsibleGroup(QStringLiteral("Stencil options"), m_groupsHost);
    panStencil = new QWidget(grpStencil->Content());
    panStencil->setObjectName(QStringLiteral("panStencil"));
    auto* stencil = new QVBoxLayout(panStencil);
    stencil->setContentsMargins(0, 0, 0, 0);
    btnStencilBrowse = button(panStencil, QStringLiteral("Browse stencils"));
    chkStencilActivate = checkLabel(panStencil, QStringLiteral("Activate stencil"));
    btnStencilMask = button(panStencil, QStringLiteral("Load mask as stencil"));
    btnStencilContour = button(panStencil, QStringLiteral("Load contour as stencil"));
    for (QWidget* w : std::initializer_list<QWidget*>{btnStencilBrowse, chkStencilActivate, btnStencilMask, btnStencilContour})
        stencil->addWidget(w);
    grpStencil->ContentLayout()->addWidget(panStencil);
    groups->addWidget(grpStencil);

    // "Sidekick options".
    grpSidekick = new CollapsibleGroup(QStringLiteral("Sidekick options"), m_groupsHost);
    panSidekick = new QWidget(grpSidekick->Content());
    panSidekick->setObjectName(QStringLiteral("panSidekick"));
    auto* side = new QVBoxLayout(panSidekick);
    side->setContentsMargins(0, 0, 0, 0);
    btnAutoSidekick = button(panSidekick, QStringLiteral("Create autosidekick"));
    btnBlendSidekick = button(panSidekick, QStringLiteral("Blend sidekick and original"));
    btnSidekickDelete = button(panSidekick, QStringLiteral("Delete sidekick"));
    for (QWidget* w : std::initializer_list<QWidget*>{btnAutoSidekick, btnBlendSidekick, btnSidekickDelete})
        side->addWidget(w);
    grpSidekick->ContentLayout()->addWidget(panSidekick);
    groups->addWidget(grpSidekick);
    groups->addStretch(1);

    // The browser sits at the panel's left, hidden until it is opened.
    m_browseHost = new QWidget(this);
    m_browseHost->setObjectName(QStringLiteral("panBrowseHost"));
    auto* row = new QHBoxLayout(m_browseHost);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The body moves into the host before the host becomes the dock's widget. From then on the
    // host is the panel's body, so setPanelWidth activates the layout that holds the browser as
    // well as the controls.
    row->addWidget(body, 1);
    setWidget(m_browseHost);

    // State.
    if (sigbus::IsSignalRegistered(BUS_SIGNAL_ASSISTOR))
        sigbus::Connect(BUS_SIGNAL_ASSISTOR, sigbus::TSlotMethod(this, &TfrmAssistant::assistorSlot));
    // Settings is borrowed from the keeper and may be null; the panel then stays on the mask page
    // and stores no choice of kind or contour mode.
    Settings = keeper ? keeper->AssistantSettings : nullptr;
    if (Settings) {
        // A kind out of range is corrected in the shared settings as well: 7 becomes 3.
        Settings->AssistantKind = std::clamp(Settings->AssistantKind, 0, 3);
        listAssistant->SetItemIndex(Settings->AssistantKind);
        listContourModes->SetItemIndex(Settings->ContourMode);
        chkMaskBlendOnly->SetFChecked(Settings->MaskBlendOnly != 0);
    }
    if (keeper && keeper->RenderParams) {
        const TkreRenderParams* rp = keeper->RenderParams;
        editContourClipping->CheckLabel()->SetFChecked(rp->ContourClippingOn != 0);
        // The clamps repeat the ranges of the sliders, 0 to 255 here and 1 to 30 for the radius.
        // The stored parameters are not changed by this.
        editContourClipping->setIntValue(std::clamp(int(rp->ContourClipping), 0, 255));
        editContourClippingRadius->setIntValue(std::clamp(int(rp->ContourClippingRadius), 1, 30));
        chkMaskAutoUpdate->SetFChecked(rp->MaskAutoUpdate != 0);
        chkMaskLastShape->SetFChecked(rp->MaskLastShape != 0);
    }
    // Matches chkMaskAutoUpdateValueChange, which shows this option only while automatic update is
    // on.
    chkMaskLastShape->setVisible(chkMaskAutoUpdate->Checked());
    chkStencilActivate->SetFChecked(false);
    btnMaskAhac->hide();
    btnContourAhac->hide();
    connectHandlers();
    TQilHelper::Styler(this);
    SetAssistantTabs();
    Loaded = true;
}

// The view loses its callback first, so that blanking it cannot call into a panel that is going
// away. It then lets go of the bitmap it borrowed; the image itself stays with its container.
TfrmAssistant::~TfrmAssistant() {
    Loaded = false;
    if (ievAssistantImage) {
        ievAssistantImage->OnViewChange = nullptr;
        ievAssistantImage->SetExternalBitmap(nullptr);
        ievAssistantImage->Blank();
    }
    sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TfrmAssistant::assistorSlot));
    // The browser is also a child of m_browseHost. Deleting it here removes it from that parent,
    // so Qt does not delete it a second time.
    delete Browser;
    Browser = nullptr;
}

// Leaves its result in panContour, which the constructor lays into the group afterwards. Several
// contour modes share one page of the stack; SetContourTabs chooses the page later.
void TfrmAssistant::buildContourPage(QWidget* parent) {
    panContour = new QWidget(parent);
    panContour->setObjectName(QStringLiteral("panContour"));
    auto* outer = new QVBoxLayout(panContour);
    outer->setContentsMargins(0, 0, 0, 0);
    // The modes over their options: side by side the options would be squeezed.
    auto* top = new QVBoxLayout();
    listContourModes = new TAdvSmoothListBox(panContour);
    listContourModes->setObjectName(QStringLiteral("listContourModes"));
    // The row number is stored as Settings->ContourMode and is the case number in SetContourTabs
    // and btnContourCreateClick, so moving an entry means changing those switches too.
    for (const char* c : {"Shen-Castan ISEF", "Sobel Horizontal", "Sobel Vertical", "Gauss + Laplace", "Contour 7x7",
                          "Max - Min", "Median + Laplace", "Blur + HiPass"})
        listContourModes->AddItem(QString::fromLatin1(c));
    listContourModes->SetHeaderVisible(false);
    listContourModes->SetFooterVisible(false);
    listContourModes->setFixedHeight(8 * 26 + 8);
    top->addWidget(listContourModes);
    pageContour = new QStackedWidget(panContour);
    pageContour->setObjectName(QStringLiteral("pageContour"));
    pageContour->setMinimumWidth(120);
    // Makes a page with a vertical layout and adds it to the stack. The cast to QVBoxLayout
    // further down relies on the pages being made here.
    auto tab = [this](const char* name) {
        auto* w = new QWidget(pageContour);
        w->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(2, 0, 2, 0);
        pageContour->addWidget(w);
        return w;
    };
    tabShenCastan = tab("tabShenCastan");
    chkSCHystera = checkLabel(tabShenCastan, QStringLiteral("Perform hysteresis threshold"));
    chkSCHystera->SetFChecked(true);
    editSCSmooth = intSlider(tabShenCastan, QStringLiteral("Smoothing factor"), 0, 100, 90);
    editSCWindow = intSlider(tabShenCastan, QStringLiteral("Adaptive grad. win."), 0, 50, 7);
    editSCThinning = intSlider(tabShenCastan, QStringLiteral("Thinning factor"), 0, 100, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{chkSCHystera, editSCSmooth, editSCWindow, editSCThinning})
        tabShenCastan->layout()->addWidget(w);
    tab3355 = tab("tab3355");
    rgp3355 = new TcxRadioGroup(QString(), {QStringLiteral("Kernel 3x3"), QStringLiteral("Kernel 5x5")}, tab3355);
    rgp3355->setObjectName(QStringLiteral("rgp3355"));
    rgp3355->SetItemIndex(0);
    tab3355->layout()->addWidget(rgp3355);
    // Stays without controls: it is shown for mode 4, which has no options of its own, and for an
    // unknown mode.
    tabNone = tab("tabNone");
    tabMaxMin = tab("tabMaxMin");
    editMax = intSlider(tabMaxMin, QStringLiteral("Max radius"), 1, 15, 3);
    editMin = intSlider(tabMaxMin, QStringLiteral("Min radius"), 1, 15, 3);
    tabMaxMin->layout()->addWidget(editMax);
    tabMaxMin->layout()->addWidget(editMin);
    tabLaplace = tab("tabLaplace");
    rgpLaplace = new TcxRadioGroup(QString(), {QStringLiteral("Laplacian 3x3"), QStringLiteral("Laplacian 5x5")}, tabLaplace);
    rgpLaplace->setObjectName(QStringLiteral("rgpLaplace"));
    rgpLaplace->SetItemIndex(0);
    editMedian = intSlider(tabLaplace, QStringLiteral("Median "), 1, 15, 3);
    tabLaplace->layout()->addWidget(rgpLaplace);
    tabLaplace->layout()->addWidget(editMedian);
    tabHiPass = tab("tabHiPass");
    rgpHiPass = new TcxRadioGroup(QString(), {QStringLiteral("High pass 3x3"), QStringLiteral("High pass 5x5")}, tabHiPass);
    rgpHiPass->setObjectName(QStringLiteral("rgpHiPass"));
    rgpHiPass->SetItemIndex(0);
    editHiPassBlur = intSlider(tabHiPass, QStringLiteral("Blur"), 1, 15, 3);
    tabHiPass->layout()->addWidget(rgpHiPass);
    tabHiPass->layout()->addWidget(editHiPassBlur);
    for (QWidget* t : {tabShenCastan, tab3355, tabNone, tabMaxMin, tabLaplace, tabHiPass})
        static_cast<QVBoxLayout*>(t->layout())->addStretch(1);
    top->addWidget(pageContour, 1);
    outer->addLayout(top);
    // The check box switches the threshold step of btnContourCreateClick. Mode 0 reads the value
    // whether the box is checked or not.
    editThreshold = intSlider(panContour, QStringLiteral("Threshold"), 0, 255, 3, true);
    editThreshold->CheckLabel()->SetFChecked(true);
    editContourClipping = intSlider(panContour, QStringLiteral("Clip to contour"), 0, 255, 100, true);
    editContourClipping->setToolTip(QStringLiteral("Clipping threshold"));
    editContourClippingRadius = intSlider(panContour, QStringLiteral("radius"), 1, 30, 2);
    editContourClippingRadius->setToolTip(QStringLiteral("Scanning radius"));
    outer->addWidget(editThreshold);
    outer->addWidget(editContourClipping);
    outer->addWidget(editContourClippingRadius);
    panInsideBottom = new QWidget(panContour);
    panInsideBottom->setObjectName(QStringLiteral("panInsideBottom"));
    auto* bottom = new QHBoxLayout(panInsideBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    btnContourCreate = button(panInsideBottom, QStringLiteral("Create"));
    btnContourDelete = button(panInsideBottom, QStringLiteral("Delete"));
    btnContourApply = button(panInsideBottom, QStringLiteral("Apply to image"));
    btnContourAhac = button(panInsideBottom, QStringLiteral("Ahac"));
    btnContourAhac->setToolTip(QStringLiteral("Ad hoc adaptive 3x3 convolution"));
    btnContourAhac->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{btnContourCreate, btnContourDelete, btnContourApply})
        bottom->addWidget(w);
    outer->addWidget(panInsideBottom);
}

// Runs once, after the controls hold their starting values. From here on, a handler that must
// ignore changes made by code has to test Loaded.
void TfrmAssistant::connectHandlers() {
    connect(listAssistant, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listAssistantItemSelected(i); });
    connect(listContourModes, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listContourModesItemSelected(i); });
    ievAssistantImage->OnViewChange = [this](TImageEnView*, TIEViewChange) { ievAssistantImageViewChange(); };
    btnInvertAssistantImage->OnClick = [this](QObject* s) { btnInvertAssistantImageClick(s); };
    btnFilterAssistantImage->OnClick = [this](QObject* s) { btnFilterAssistantImageClick(s); };
    connect(btnAssistantImageMenu, &QToolButton::clicked, this, [this] { btnAssistantImageMenuClick(btnAssistantImageMenu); });
    connect(amiExport, &QAction::triggered, this, [this] { amiExportClick(amiExport); });
    connect(amiImport, &QAction::triggered, this, [this] { amiImportClick(amiImport); });
    connect(amiImportMerge, &QAction::triggered, this, [this] { amiImportClick(amiImportMerge); });
    connect(amiPaste, &QAction::triggered, this, [this] { amiPasteClick(amiPaste); });
    connect(amiLoadFromFile, &QAction::triggered, this, [this] { amiLoadFromFileClick(amiLoadFromFile); });
    btnAutoMask->OnClick = [this](QObject* s) { btnCreateMaskClick(s); };
    btnEmptyMask->OnClick = [this](QObject* s) { btnCreateMaskClick(s); };
    btnMaskDelete->OnClick = [this](QObject* s) { btnMaskDeleteClick(s); };
    chkMaskAutoUpdate->OnValueChange = [this](QObject* s) { chkMaskAutoUpdateValueChange(s); };
    chkMaskLastShape->OnValueChange = [this](QObject* s) { chkMaskLastShapeValueChange(s); };
    chkMaskBlendOnly->OnValueChange = [this](QObject* s) { chkMaskBlendOnlyValueChange(s); };
    btnStencilBrowse->OnClick = [this](QObject* s) { btnStencilBrowseClick(s); };
    chkStencilActivate->OnValueChange = [this](QObject* s) { chkStencilActivateValueChange(s); };
    btnStencilMask->OnClick = [this](QObject* s) { btnStencilMaskClick(s); };
    btnStencilContour->OnClick = [this](QObject* s) { btnStencilContourClick(s); };
    btnAutoSidekick->OnClick = [this](QObject* s) { btnCreateSidekickClick(s); };
    btnBlendSidekick->OnClick = [this](QObject* s) { btnBlendSidekickClick(s); };
    btnSidekickDelete->OnClick = [this](QObject* s) { btnSidekickDeleteClick(s); };
    rgp3355->OnPropertiesChange = [this](QObject* s) { rgp3355PropertiesEditValueChanged(s); };
    // The three radio groups share one handler, which decides from the contour mode which group to
    // read.
    rgpLaplace->OnPropertiesChange = [this](QObject* s) { rgp3355PropertiesEditValueChanged(s); };
    rgpHiPass->OnPropertiesChange = [this](QObject* s) { rgp3355PropertiesEditValueChanged(s); };
    editContourClipping->OnValueChange = [this](QObject* s) { editContourClippingValueChange(s); };
    editContourClipping->CheckLabel()->OnValueChange = [this](QObject* s) { editContourClippingqlCheckLabelValueChange(s); };
    editContourClippingRadius->OnValueChange = [this](QObject* s) { editContourClippingRadiusValueChange(s); };
    btnContourCreate->OnClick = [this](QObject* s) { btnContourCreateClick(s); };
    btnContourDelete->OnClick = [this](QObject* s) { btnContourDeleteClick(s); };
    btnContourApply->OnClick = [this](QObject* s) { btnContourApplyClick(s); };
}

void TfrmAssistant::showEvent(QShowEvent* event) {
    TFormRIBBasic::showEvent(event);
    if (ievAssistantImage) ievAssistantImage->Update();
}

// ---- helpers ----------------------------------------------------------------------

int TfrmAssistant::kind() const {
    // The settings are a shared record, so the value is clamped at each read as well. Without
    // settings the kind is 0, the mask.
    return Settings ? std::clamp(Settings->AssistantKind, 0, 3) : 0;
}

TImageContainer* TfrmAssistant::currentContainer() {
    // The bus is asked on each call, because the current page may have changed since the last one.
    // Container is overwritten every time, so handlers copy it to a local pointer before they call
    // further methods.
    Container = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    // A layer without a surface (an image that never loaded) has nothing to assist.
    if (Container && !Container->Bitmap) Container = nullptr;
    return Container;
}

// Gives the address of the container's pointer, so that replaceImage can store a new image through
// it. The result is null only without a container; a kind outside 0 to 2 falls to the sidekick.
TQlImage** TfrmAssistant::slotOf(TImageContainer* c, int k) {
    if (!c) return nullptr;
    switch (k) {
    case kMask: return &c->MaskImage;
    case kContour: return &c->ContourImage;
    case kStencil: return &c->StencilImage;
    default: return &c->SidekickImage;
    }
}

// The container's bitmap is detached before Blank, which then has only the view's own picture to
// clear.
void TfrmAssistant::blankView() {
    ievAssistantImage->SetExternalBitmap(nullptr);
    ievAssistantImage->Blank();
}

// The view shows the bitmap in place without a copy, so it must stay alive until blankView or the
// next showImage.
void TfrmAssistant::showImage(TIEBitmap* bitmap, bool fitWidth) {
    ievAssistantImage->SetExternalBitmap(bitmap);
    if (bitmap && fitWidth) ievAssistantImage->FitToWidth();
    ievAssistantImage->Update();
}

// Stores zoom and position with the page, for updateData to restore. Mask and contour use slots 0
// and 1, the sidekick (kind 3) uses slot 2, and the stencil has none because it is fitted to the
// width each time. Zoom is kept as a factor: 150 percent is stored as 1.5.
void TfrmAssistant::saveViewState() {
    const int k = kind();
    if (!Container || k == kStencil) return;
    const int slot = k == kSidekick ? 2 : k;
    Container->AssistZoom[slot] = ievAssistantImage->Zoom() / 100.0;
    Container->AssistView[slot] = TPoint(ievAssistantImage->ViewX(), ievAssistantImage->ViewY());
}

// Swaps the image of one kind and takes ownership of the new one; null deletes the present one.
// The order matters: users of the old pixels let go, the engine gets the new address, the slot
// changes, and only then is the old image freed. Without a container the new image is deleted
// here, so the caller has nothing to clean up.
void TfrmAssistant::replaceImage(TImageContainer* c, int k, TQlImage* image, std::unique_ptr<TIEBitmap>* keep) {
    TQlImage** slot = slotOf(c, k);
    if (!slot) {
        delete image;
        return;
    }
    TQlImage* old = *slot;
    // Nothing may look at the old pixels once they go: the page's overlay, this view,
    // and the engine, which keeps the address it was given.
    if (k == kStencil) {
        delete c->StencilAssistor;
        c->StencilAssistor = nullptr;
    }
    if (old && ievAssistantImage->Layers(0) && ievAssistantImage->Layers(0)->Bitmap() == old->Bitmap) blankView();
    // The engine calls below name no surface and act on the selected one, so the page's own
    // surface has to be selected first.
    if (c->SurfaceId) kreSelectSurfaceById(c->SurfaceId);
    switch (k) {
    case kMask:
        if (image) kreSetMask(image->Pixels, 1);
        else kreDeleteMask();
        break;
    case kContour:
        if (image) kreSetContour(image->Pixels, 1);
        else kreDeleteContour();
        break;
    case kStencil:
        if (image) {
            // The stencil is passed with its own width and height. The other kinds are passed
            // without a size, which is why setAssistantMap brings them to the size of the layer.
            kreSetStencil(image->Pixels, image->Bitmap->Width(), image->Bitmap->Height(), 4, 1);
            // A new stencil takes over the position and the active state that the page already
            // has.
            kreSetStencilPositionStatus(c->StencilX, c->StencilY, c->StencilActive);
        } else {
            kreSetStencil(nullptr, 0, 0, 4, 1);
        }
        break;
    default:
        if (image) kreSetSidekick(image->Pixels, 1);
        else kreDeleteSidekick();
        break;
    }
    *slot = image;
    // The caller may want the old bitmap for reuse. It is taken out of the old image first,
    // because the delete below would otherwise free it.
    if (keep && old && old->OwnsBitmap) {
        keep->reset(old->Bitmap);
        old->Bitmap = nullptr;
        old->OwnsBitmap = false;
    }
    delete old;
    // The active flag goes with a deleted stencil, so a stencil loaded later does not start out
    // active.
    if (k == kStencil && !image) c->StencilActive = false;
}

// ---- the panel's protocol -------------------------------------------------------------

void* TfrmAssistant::assistorSlot(int code, void* data) {
    // For a refresh, data is the container to show, and null blanks the panel. Other codes on this
    // signal are ignored.
    if (code == BUS_ASSISTOR_REFRESH) updateData(static_cast<TImageContainer*>(data));
    return nullptr;
}

// Also refreshes Container, and setAssistantMap calls it for that effect alone. The image stays
// the container's, and the result is null when the page has none of the shown kind.
TQlImage* TfrmAssistant::GetAssistantImage() {
    if (!currentContainer()) return nullptr;
    return *slotOf(Container, kind());
}

// Takes over the image in either case: it goes into the container under the kind now shown, or is
// deleted when there is no container.
void TfrmAssistant::SetAssistantImage(TImageContainer* container, TQlImage* image) {
    if (!container) {
        delete image;
        return;
    }
    replaceImage(container, kind(), image);
    if (image) showImage(image->Bitmap, true);
}

void TfrmAssistant::SetStencilOutput(TImageContainer* container) {
    if (!container) return;
    // The overlay is rebuilt rather than updated. The old one goes even when the stencil has just
    // been switched off, and a new one needs an active stencil, an image and a view.
    delete container->StencilAssistor;
    container->StencilAssistor = nullptr;
    if (container->StencilActive && container->StencilImage && container->View)
        container->StencilAssistor = new TAssistorStencil(container, container->View, DataKeeper);
}

// Turns a picture into an image of the shown kind and installs it, for import, paste and load. It
// works on a copy, so the source is untouched, and each failing step returns false before the
// page's present image is replaced. A stencil keeps its own size; the other kinds are resampled to
// the layer.
bool TfrmAssistant::setAssistantMap(TIEBitmap* source, TIEBitmap* layer, bool merge) {
    if (!source || source->IsEmpty() || !layer || layer->IsEmpty()) return false;
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(*source);
    if (copy->IsEmpty()) return false;
    GetAssistantImage();
    TImageContainer* c = Container;
    if (!c) return false;
    const int k = kind();
    std::unique_ptr<TIEBitmap> result;
    if (k == kStencil) {
        // The map is copied into a bitmap of its own, which the page can then own. Anything but
        // 8-bit grey is refused.
        TIEBitmap* map = TCommonFunctions::GetMaskMap(copy.get(), true);
        if (!map || map->PixelFormat() != ie8g) return false;
        result = std::make_unique<TIEBitmap>();
        result->Assign(*map);
        result->RemoveAlphaChannel();
    } else {
        // The proportions are not kept: a 400 x 400 picture for an 800 x 600 layer becomes 800 x
        // 600.
        if (copy->Width() != layer->Width() || copy->Height() != layer->Height()) {
            TImageEnProc proc(copy.get());
            if (!proc.Resample(layer->Width(), layer->Height(), rfBicubic)) return false;
        }
        if (k == kSidekick) {
            if (copy->PixelFormat() != ie24RGB) {
                TImageEnProc proc(copy.get());
                if (!proc.ConvertTo24Bit()) return false;
            }
            result = std::make_unique<TIEBitmap>();
            result->Assign(*copy);
            result->RemoveAlphaChannel();
        } else {
            TIEBitmap* map = TCommonFunctions::GetMaskMap(copy.get(), true);
            if (!map || map->PixelFormat() != ie8g) return false;
            result = std::make_unique<TIEBitmap>();
            result->Assign(*map);
            result->RemoveAlphaChannel();
            TQlImage* present = *slotOf(c, k);
            // Merging needs a present map of the same size in 8-bit grey; without one the new map
            // simply replaces what is there. The larger value wins at each pixel, so a new 40 over
            // a present 200 stays 200.
            if (merge && present && present->Bitmap && present->Bitmap->Width() == result->Width() &&
                present->Bitmap->Height() == result->Height() && present->Bitmap->PixelFormat() == ie8g) {
                for (int y = 0; y < result->Height(); ++y) {
                    std::uint8_t* d = result->ScanLine(y);
                    const std::uint8_t* p = present->Bitmap->ScanLine(y);
                    for (int x = 0; x < result->Width(); ++x) d[x] = std::max(d[x], p[x]);
                }
            }
        }
    }
    if (!result || result->IsEmpty()) return false;
    SetAssistantImage(c, own(result.release()));
    // The swap has deleted the old overlay, so an active stencil needs a new one.
    if (k == kStencil) SetStencilOutput(c);
    ievAssistantImage->Update();
    return true;
}

// Shows the option group of the current kind, then loads the page's image of that kind through
// updateData, which ends with Loaded on.
void TfrmAssistant::SetAssistantTabs() {
    Loaded = false;
    const int k = kind();
    grpMask->setVisible(k == kMask);
    grpContour->setVisible(k == kContour);
    grpStencil->setVisible(k == kStencil);
    grpSidekick->setVisible(k == kSidekick);
    btnFilterAssistantImage->setVisible(k != kStencil);
    if (k == kContour) SetContourTabs();
    // SetContourTabs leaves Loaded on, so it has to be turned off again here.
    Loaded = false;
    currentContainer();
    Loaded = true;
    updateData(Container);
    // SetBrowseVisibility toggles, so it is called only while the browser is open. The effect is
    // that leaving the stencil page closes the browser.
    if (k != kStencil && Browser && Browser->isVisible()) SetBrowseVisibility();
}

// Fills the view from the page, or blanks it for null. Loaded is off meanwhile, so that restoring
// the zoom does not overwrite the stored position, and painting is locked so that only the
// finished state is drawn.
void TfrmAssistant::updateData(TImageContainer* container) {
    Loaded = false;
    ievAssistantImage->LockPaint();
    blankView();
    if (container) {
        if (TQlImage* image = GetAssistantImage(); image && image->Bitmap) {
            const int k = kind();
            ievAssistantImage->SetExternalBitmap(image->Bitmap);
            if (k == kStencil) {
                ievAssistantImage->FitToWidth();
                SetStencilOutput(container);
            } else {
                const int slot = k == kSidekick ? 2 : k;
                // The stored factor becomes a percentage again, 1.5 giving 150. The position was
                // read at that zoom, so the zoom is set first.
                ievAssistantImage->SetZoom(Container->AssistZoom[slot] * 100.0);
                ievAssistantImage->SetViewXY(Container->AssistView[slot].X, Container->AssistView[slot].Y);
            }
        }
        chkStencilActivate->SetFChecked(container->StencilActive);
    } else {
        Container = nullptr;
        chkStencilActivate->SetFChecked(false);
    }
    ievAssistantImage->UnLockPaint();
    ievAssistantImage->Update();
    Loaded = true;
}

void TfrmAssistant::listAssistantItemSelected(int index) {
    if (!Loaded || !Settings || index < 0 || index > 3) return;
    Settings->AssistantKind = index;
    SetAssistantTabs();
}

void TfrmAssistant::ievAssistantImageViewChange() {
    // Zooming and scrolling by the user are stored with the page; view changes made while Loaded
    // is off are not.
    if (Loaded && Container) saveViewState();
}

// ---- mask --------------------------------------------------------------------------

void TfrmAssistant::btnCreateMaskClick(QObject* sender) {
    if (!currentContainer()) return;
    TImageContainer* c = Container;
    int tag = 0;
    if (auto* b = qobject_cast<TqlButton*>(sender)) tag = b->Tag();
    std::unique_ptr<TIEBitmap> map;
    if (tag != 0) {
        map = std::make_unique<TIEBitmap>();
        if (!map->Allocate(c->Width, c->Height, ie8g)) return;
        std::memset(map->Bits(), 0, map->ByteSize());
    } else {
        map.reset(greyCopy(*c->Bitmap));
        // Nothing has been changed up to here, so a failed copy keeps the old mask.
        if (!map) return;
    }
    Loaded = false;
    const int before = kind();
    // The new mask goes to the mask slot whatever the panel shows; the view shows it when
    // the mask page is up.
    if (Settings) Settings->AssistantKind = kMask;
    TQlImage* image = own(map.release());
    replaceImage(c, kMask, image);
    if (Settings) Settings->AssistantKind = before;
    if (before == kMask) {
        // The fitting runs with Loaded off and its view changes are not stored, so the fitted view
        // is saved once below.
        showImage(image->Bitmap, true);
        Loaded = true;
        saveViewState();
    }
    Loaded = true;
}

void TfrmAssistant::btnMaskDeleteClick(QObject*) {
    if (!currentContainer()) return;
    // The view is blanked whether or not there is a mask; replaceImage then removes an existing
    // one from the container and the engine.
    blankView();
    if (Container->MaskImage) replaceImage(Container, kMask, nullptr);
}

void TfrmAssistant::chkMaskAutoUpdateValueChange(QObject*) {
    if (!Loaded) return;
    const bool on = chkMaskAutoUpdate->Checked();
    if (DataKeeper && DataKeeper->RenderParams) DataKeeper->RenderParams->MaskAutoUpdate = on ? 1 : 0;
    chkMaskLastShape->setVisible(on);
    // Turning automatic update off also clears the option that depends on it, so that the box is
    // not left checked while hidden.
    if (!on) chkMaskLastShape->SetFChecked(false);
}

void TfrmAssistant::chkMaskLastShapeValueChange(QObject*) {
    if (!Loaded) return;
    if (DataKeeper && DataKeeper->RenderParams) DataKeeper->RenderParams->MaskLastShape = chkMaskLastShape->Checked() ? 1 : 0;
}

void TfrmAssistant::chkMaskBlendOnlyValueChange(QObject*) {
    if (!Loaded || !Settings) return;
    Settings->MaskBlendOnly = chkMaskBlendOnly->Checked() ? 1 : 0;
}

// ---- stencil -----------------------------------------------------------------------

void TfrmAssistant::btnStencilBrowseClick(QObject*) {
    // The browser is made at the first click and kept. It starts hidden because
    // SetBrowseVisibility toggles and so opens it, and index 0 of the row puts it to the left of
    // the controls.
    if (!Browser) {
        Browser = new TfrmBrowse(this);
        Browser->setParent(m_browseHost);
        // Style 4 is also the only drag style that ievAssistantImageDragOver accepts.
        Browser->SetStyle(4);
        if (DataKeeper && DataKeeper->CommonBlock) Browser->SetInitialDirectory(DataKeeper->CommonBlock->StencilsDir);
        Browser->hide();
        static_cast<QHBoxLayout*>(m_browseHost->layout())->insertWidget(0, Browser);
    }
    SetBrowseVisibility();
}

void TfrmAssistant::SetBrowseVisibility() {
    if (!Browser) return;
    // Painting stops while the browser and the panel width change in separate steps, so the widths
    // in between are not drawn. Both branches must reach the call at the end that turns it on
    // again.
    setUpdatesEnabled(false);
    if (Browser->isVisible()) {
        Browser->hide();
        // The second argument is zero or negative when the panel shrinks. With a panel 620 wide
        // and a PanelWidth of 320 it would be -300, which moves a floating panel's left edge 300
        // pixels to the right and keeps its right edge in place.
        setPanelWidth(PanelWidth, PanelWidth - width());
        FormShow();
    } else {
        Browser->setFixedWidth(Browser->BrowseWidth);
        Browser->show();
        setPanelWidth(Browser->BrowseWidth + PanelWidth, Browser->BrowseWidth);
    }
    setUpdatesEnabled(true);
}

void TfrmAssistant::chkStencilActivateValueChange(QObject*) {
    if (!Loaded) return;
    // Without a stencil the check is taken back. Loaded is off meanwhile, so a change reported by
    // the check box does not go through this handler again.
    if (!currentContainer() || !Container->StencilImage) {
        Loaded = false;
        chkStencilActivate->SetFChecked(false);
        Loaded = true;
        return;
    }
    Container->StencilActive = chkStencilActivate->Checked();
    // The overlay, the engine and the page's view each hold the active state in their own way, so
    // all three are brought up to date after the flag changes.
    SetStencilOutput(Container);
    if (Container->SurfaceId) kreSelectSurfaceById(Container->SurfaceId);
    kreSetStencilPositionStatus(Container->StencilX, Container->StencilY, Container->StencilActive);
    if (Container->View) Container->View->Update();
}

void TfrmAssistant::btnStencilMaskClick(QObject* sender) {
    if (!Loaded || !currentContainer()) return;
    // Serves both buttons: btnStencilContour as the sender takes the contour, any other sender the
    // mask.
    TQlImage* from = sender == btnStencilContour ? Container->ContourImage : Container->MaskImage;
    if (!from || !from->Bitmap) return;
    // The stencil gets pixels of its own, because the container frees or replaces it independently
    // of the mask and the contour.
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(*from->Bitmap);
    if (copy->IsEmpty()) return;
    blankView();
    TImageContainer* c = Container;
    replaceImage(c, kStencil, own(copy.release()));
    if (kind() == kStencil) showImage(c->StencilImage->Bitmap, true);
    SetStencilOutput(c);
}

void TfrmAssistant::btnStencilContourClick(QObject*) {
    btnStencilMaskClick(btnStencilContour);
}

bool TfrmAssistant::ievAssistantImageDragOver(const QMimeData* data) const {
    // Runs on every drag move, so only the style is asked for; the file and the folder are read at
    // the drop.
    if (!Loaded || kind() != kStencil) return false;
    int style = 0;
    return TfrmBrowse::ReadDrag(data, &style, nullptr, nullptr) && style == 4;
}

bool TfrmAssistant::ievAssistantImageDragDrop(const QMimeData* data) {
    int style = 0;
    QString file, folder;
    if (!TfrmBrowse::ReadDrag(data, &style, &file, &folder)) return false;
    if (!currentContainer()) return false;
    TImageContainer* c = Container;
    // The picture is read first: one that cannot be read leaves the stencil as it was.
    auto bitmap = std::make_unique<TIEBitmap>();
    TImageEnIO io(bitmap.get());
    if (!io.LoadFromFile(file) || bitmap->IsEmpty()) return false;
    // The stencil is stored as 8-bit grey without alpha and keeps the size of the file, as it does
    // in setAssistantMap.
    bitmap->RemoveAlphaChannel();
    TImageEnProc proc(bitmap.get());
    if (!proc.ConvertTo8Gray()) return false;
    replaceImage(c, kStencil, own(bitmap.release()));
    if (kind() == kStencil) showImage(c->StencilImage->Bitmap, true);
    SetStencilOutput(c);
    // A browser made later starts in this folder, since btnStencilBrowseClick takes its directory
    // from StencilsDir.
    if (style == 4 && DataKeeper && DataKeeper->CommonBlock && !folder.isEmpty()) DataKeeper->CommonBlock->StencilsDir = folder;
    return true;
}

// ---- sidekick ----------------------------------------------------------------------

void TfrmAssistant::btnCreateSidekickClick(QObject*) {
    if (!currentContainer()) return;
    TImageContainer* c = Container;
    // The sidekick starts as a colour copy of the layer, 24-bit without alpha, which is also the
    // format setAssistantMap gives it.
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(*c->Bitmap);
    if (copy->IsEmpty()) return;
    copy->RemoveAlphaChannel();
    if (copy->PixelFormat() != ie24RGB) {
        TImageEnProc proc(copy.get());
        if (!proc.ConvertTo24Bit()) return;
    }
    Loaded = false;
    TQlImage* image = own(copy.release());
    replaceImage(c, kSidekick, image);
    if (kind() == kSidekick) {
        showImage(image->Bitmap, true);
        Loaded = true;
        saveViewState();
    }
    Loaded = true;
}

void TfrmAssistant::btnSidekickDeleteClick(QObject*) {
    if (!currentContainer()) return;
    blankView();
    if (Container->SidekickImage) replaceImage(Container, kSidekick, nullptr);
}

void TfrmAssistant::btnBlendSidekickClick(QObject*) {
    if (!currentContainer() || !Container->SidekickImage || !Container->SidekickImage->Bitmap) return;
    TImageContainer* c = Container;
    const QPoint at = panSidekick->mapToGlobal(QPoint(0, 0));
    TfrmDialogBlend dialog(this, c, at.x(), at.y() + 20);
    if (DataKeeper && DataKeeper->SelectionSettings) dialog.Feather = DataKeeper->SelectionSettings->Feather;
    if (Settings) {
        if (dialog.comboBlendMode) dialog.comboBlendMode->setCurrentIndex(Settings->SidekickBlend);
        if (dialog.editBlender) dialog.editBlender->setIntValue(Settings->SidekickBlendValue);
        // The blend mode travels as one byte, and the clamp keeps a larger stored value from
        // wrapping: 300 becomes 255, where the bare cast would give 44.
        dialog.BlendMode = std::uint8_t(std::clamp(Settings->SidekickBlend, 0, 255));
        dialog.BlendValue = Settings->SidekickBlendValue;
    }
    const int result = RunModal(&dialog);
    // The answer may come from the modal loop or from the dialog's CloseResult; either one being
    // 1, the value of QDialog::Accepted, applies the blend.
    if (result == 1 || dialog.CloseResult == 1) {
        TIEBitmap* side = c->SidekickImage->Bitmap;
        TUndoStep step;
        // The undo step begins before the layer is touched and is committed after the blend, so it
        // spans the whole change.
        step.Begin(c);
        TImageEnVect* view = c->View;
        if (view) view->LockPaint();
        // With a selection only the selected region is blended, and its preview rectangle is given
        // to the engine as the undo region. Without one, or without a view, the sidekick is
        // rendered over the whole layer.
        if (view && view->Selected()) {
            TQilHelper::Initialize(DataKeeper);
            TRect r = TQilHelper::GetPreviewRect(c);
            TkreRect kr{r.Left, r.Top, r.Right, r.Bottom};
            // Only the region to commit: the step holds the record, the engine keeps none.
            kreSetUndoRect(&kr, 0);
            TQilHelper::BlendSelection(c, side, c->Bitmap, dialog.BlendValue, TIERenderOperation(dialog.BlendMode));
        } else {
            const TRect whole(0, 0, c->Bitmap->Width(), c->Bitmap->Height());
            const TRect source(0, 0, side->Width(), side->Height());
            side->RenderToTIEBitmap(*c->Bitmap, whole, source, true, dialog.BlendValue, 1.0, rfNone,
                                    TIERenderOperation(dialog.BlendMode));
        }
        step.Commit({.Report = false});
        if (view) {
            view->UnLockPaint();
            view->Update();
        }
    }
    if (Settings) {
        // The values are kept whatever the answer was, so the next dialog opens with the ones last
        // set.
        Settings->SidekickBlend = dialog.BlendMode;
        Settings->SidekickBlendValue = dialog.BlendValue;
    }
}

// ---- the image bar -------------------------------------------------------------------

void TfrmAssistant::btnInvertAssistantImageClick(QObject*) {
    TQlImage* image = GetAssistantImage();
    if (!image) return;
    TImageContainer* c = Container;
    if (c->SurfaceId) kreSelectSurfaceById(c->SurfaceId);
    // Which image it is, is told by comparing pointers. The engine inverts the pixels at the
    // address replaceImage gave it, and the view shows those same pixels, so a repaint is enough.
    if (image == c->StencilImage) kreInvertStencil();
    else if (image == c->ContourImage) kreInvertContour();
    else if (image == c->MaskImage) kreInvertMask();
    else kreInvertSidekick();
    ievAssistantImage->Update();
    if (kind() == kStencil) SetStencilOutput(c);
    if (c->View) c->View->Update();
}

void TfrmAssistant::btnFilterAssistantImageClick(QObject*) {
    if (!Loaded || kind() == kStencil) return;
    TQlImage* image = GetAssistantImage();
    if (!image) return;
    // The dialog is placed one panel width and 10 pixels left of the panel's left edge: a panel
    // 320 wide at x = 1600 puts it at 1270. The height follows the button bar.
    const QPoint at = mapToGlobal(QPoint(0, panAssistantImage->mapTo(this, QPoint(0, 0)).y()));
    TfrmDialogData dialog(this, at.x() - width() - 10, at.y() - 150);
    dialog.resize(dialog.width(), 380);
    // The mode names the image to filter: 1002 the mask, 1003 the contour, 1004 the sidekick.
    // amiImportClick opens the same dialog with 1001 to choose a page.
    dialog.Mode = kind() == kMask ? 1002 : kind() == kContour ? 1003 : 1004;
    RunModal(&dialog);
    ievAssistantImage->Update();
}

void TfrmAssistant::btnAssistantImageMenuClick(QObject*) {
    TQlImage* image = GetAssistantImage();
    if (!image || !image->Bitmap) return;
    TImageEnProc proc(image->Bitmap);
    proc.CopyToClipboard();
}

void TfrmAssistant::amiExportClick(QObject*) {
    TQlImage* image = GetAssistantImage();
    if (!image || !image->Bitmap || kind() == kStencil) return;
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(*image->Bitmap);
    if (copy->IsEmpty()) return;
    // Mask and contour are 8-bit grey and are converted for the new page; the sidekick is kept as
    // 24-bit colour and needs no conversion.
    if (kind() != kSidekick) {
        TImageEnProc proc(copy.get());
        if (!proc.ConvertTo24Bit()) return;
    }
    // The copy still belongs to this handler during the call and is freed when the handler ends.
    auto* answered = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_NEW_PAGE_FROM_BITMAP, copy.get()));
    // The new page made its own bitmap from the copy.
    updateData(answered);
}

void TfrmAssistant::amiImportClick(QObject* sender) {
    if (!currentContainer()) return;
    TImageContainer* c = Container;
    const auto* count = static_cast<const int*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_PAGE_COUNT, nullptr));
    // The picture comes from another page, so with fewer than two pages, or no answer to the
    // count, there is nothing to choose from.
    if (!count || *count < 2) return;
    const QPoint at = mapToGlobal(QPoint(0, panAssistantImage->mapTo(this, QPoint(0, 0)).y()));
    TfrmDialogData dialog(this, at.x() - width() - 10, at.y() - 350);
    dialog.resize(dialog.width(), 600);
    dialog.Mode = 1001;
    if (RunModal(&dialog) == 1) {
        int page = dialog.SelectedPage;
        auto* other = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_PAGE_BACKGROUND, &page));
        bool merge = false;
        if (auto* a = qobject_cast<QAction*>(sender)) merge = a->property("Tag").toInt() == 1;
        if (other && other->Bitmap) {
            Container = c;
            // Merging is limited to mask and contour. For a stencil or a sidekick the merge entry
            // does the same as the plain import.
            setAssistantMap(other->Bitmap, c->Bitmap, merge && (kind() == kMask || kind() == kContour));
        }
    }
}

void TfrmAssistant::amiPasteClick(QObject*) {
    if (!currentContainer()) return;
    if (!TImageEnProc::IsClipboardAvailable()) return;
    TImageContainer* c = Container;
    TIEBitmap pasted;
    TImageEnProc proc(&pasted);
    if (!proc.PasteFromClipboard(iecpAuto) || pasted.IsEmpty()) return;
    // The pasted bitmap lives only in this handler, which is enough because setAssistantMap works
    // on a copy.
    setAssistantMap(&pasted, c->Bitmap);
    ievAssistantImage->Update();
}

void TfrmAssistant::amiLoadFromFileClick(QObject*) {
    // An empty name stands for a cancelled chooser as well as for a missing hook, and both leave
    // the page alone.
    const QString file = AskImageFile ? AskImageFile(this, QStringLiteral("Import assistant image")) : QString();
    if (file.isEmpty()) return;
    // The page is fetched after the chooser has closed, so the picture goes to the page that is
    // current at that moment.
    if (!currentContainer()) return;
    TImageContainer* c = Container;
    TIEBitmap loaded;
    TImageEnIO io(&loaded);
    if (!io.LoadFromFile(file) || loaded.IsEmpty()) return;
    setAssistantMap(&loaded, c->Bitmap);
}

void TfrmAssistant::panAssistantDblClick(QObject*) {
    StickUnstick(panAssistant);
}

// ---- contour page ----------------------------------------------------------------------

void TfrmAssistant::SetContourTabs() {
    // Shows the options of the contour mode and sets the threshold to that mode's starting value,
    // so a threshold chosen by hand is replaced each time the mode or the contour page is
    // selected. Mode 3 with the 5x5 kernel, for example, shows tab3355 and sets 64. Loaded is on
    // at the end, whatever it was before.
    Loaded = false;
    const int mode = Settings ? Settings->ContourMode : 0;
    // Anything but the second entry counts as the small kernel, including no selection.
    const bool small3355 = rgp3355->ItemIndex() != 1;
    switch (mode) {
    case 0: pageContour->setCurrentWidget(tabShenCastan); editThreshold->setIntValue(3); break;
    case 1:
    case 2: pageContour->setCurrentWidget(tab3355); editThreshold->setIntValue(small3355 ? 16 : 32); break;
    case 3: pageContour->setCurrentWidget(tab3355); editThreshold->setIntValue(small3355 ? 32 : 64); break;
    case 4: pageContour->setCurrentWidget(tabNone); editThreshold->setIntValue(32); break;
    case 5: pageContour->setCurrentWidget(tabMaxMin); editThreshold->setIntValue(32); break;
    case 6: pageContour->setCurrentWidget(tabLaplace); editThreshold->setIntValue(rgpLaplace->ItemIndex() != 1 ? 8 : 48); break;
    case 7: pageContour->setCurrentWidget(tabHiPass); editThreshold->setIntValue(rgpHiPass->ItemIndex() != 1 ? 8 : 32); break;
    // An unknown mode gets the page without options and keeps the threshold as it is.
    default: pageContour->setCurrentWidget(tabNone); break;
    }
    Loaded = true;
}

void TfrmAssistant::listContourModesItemSelected(int index) {
    if (!Loaded || !Settings) return;
    Settings->ContourMode = index;
    SetContourTabs();
}

void TfrmAssistant::rgp3355PropertiesEditValueChanged(QObject*) {
    const int mode = Settings ? Settings->ContourMode : 0;
    const bool small3355 = rgp3355->ItemIndex() != 1;
    // These are the same values as in SetContourTabs, so the two switches must change together.
    // Modes 0, 4 and 5 have no kernel choice here and keep the threshold.
    switch (mode) {
    case 1:
    case 2: editThreshold->setIntValue(small3355 ? 16 : 32); break;
    case 3: editThreshold->setIntValue(small3355 ? 32 : 64); break;
    case 6: editThreshold->setIntValue(rgpLaplace->ItemIndex() != 1 ? 8 : 48); break;
    case 7: editThreshold->setIntValue(rgpHiPass->ItemIndex() != 1 ? 8 : 32); break;
    default: break;
    }
}

void TfrmAssistant::editContourClippingValueChange(QObject*) {
    // This and the next two handlers write each change straight into the shared RenderParams;
    // there is no separate apply step.
    if (!Loaded || !DataKeeper || !DataKeeper->RenderParams) return;
    DataKeeper->RenderParams->ContourClipping = editContourClipping->IntValue();
}

void TfrmAssistant::editContourClippingqlCheckLabelValueChange(QObject*) {
    if (!Loaded || !DataKeeper || !DataKeeper->RenderParams) return;
    DataKeeper->RenderParams->ContourClippingOn = editContourClipping->CheckLabel()->Checked() ? 1 : 0;
}

void TfrmAssistant::editContourClippingRadiusValueChange(QObject*) {
    if (!Loaded || !DataKeeper || !DataKeeper->RenderParams) return;
    DataKeeper->RenderParams->ContourClippingRadius = editContourClippingRadius->IntValue();
}

void TfrmAssistant::btnContourCreateClick(QObject*) {
    // Makes a grey copy of the layer, runs the filters of the chosen mode over it, applies the
    // threshold where wanted and installs the result as the contour. The steps work in one buffer,
    // and a failing one drops that buffer.
    if (!currentContainer()) return;
    TImageContainer* c = Container;
    Loaded = false;
    // The edge map is made aside; the old contour stays until the new one is complete.
    std::unique_ptr<TIEBitmap> work(greyCopy(*c->Bitmap, std::move(m_spareContour)));
    if (!work) {
        Loaded = true;
        return;
    }
    const int w = work->Width();
    const int h = work->Height();
    TImageEnProc proc;
    TkreFilterIppParams record;
    // Fields that a mode does not set stay 0. The passes of one mode share this record, so values
    // set once hold for both.
    std::memset(&record, 0, sizeof(record));
    // Runs one engine filter over a bitmap in place. The size is that of work, so another bitmap
    // passed in must have the same size. A missing hook counts as a failed pass.
    auto pass = [&](TIEBitmap* b, int id) {
        record.FilterId = id;
        return ApplyFilterAux && ApplyFilterAux(lastRow(b), w, h, &record);
    };
    const int mode = Settings ? Settings->ContourMode : 0;
    bool ok = true;
    bool thresholdStep = true;
    switch (mode) {
    case 0:
        // The grey copy is 8-bit: black edges on white are made over it in one pass.
        proc.AttachedIEBitmap(work.get());
        // The threshold slider is reversed and scaled: its starting 3 gives (255 - 3) / 255, about
        // 0.988. A smoothing factor of 90 becomes 0.9.
        ok = proc.EdgeDetect_ShenCastan((255 - editThreshold->IntValue()) / 255.0, editSCSmooth->IntValue() / 100.0,
                                        editSCWindow->IntValue(), editSCThinning->IntValue(), chkSCHystera->Checked(),
                                        true);
        // The threshold has gone into the edge detection already, so the common step after the
        // switch is skipped.
        thresholdStep = false;
        break;
    case 1:
    case 2:
        record.FixedMask3x3 = rgp3355->ItemIndex() != 1;
        ok = pass(work.get(), mode == 1 ? 21 : 20);
        break;
    case 3:
        record.Border = 0;
        record.FixedMask3x3 = rgp3355->ItemIndex() != 1;
        // The second pass works on the output of the first, and a failure of the first skips it.
        ok = pass(work.get(), 22) && pass(work.get(), 9);
        break;
    case 4: {
        record.ConvRows = 7;
        record.ConvColumns = 7;
        // The 24 cells on the border are 1 and the 25 cells inside are -1, so the kernel adds up
        // to -1, with a divisor of 1 and no bias.
        for (int r = 0; r < 7; ++r)
            for (int k = 0; k < 7; ++k) record.ConvKernel[r * 7 + k] = (r == 0 || r == 6 || k == 0 || k == 6) ? 1 : -1;
        record.ConvDiv = 1;
        record.ConvBias = 0;
        ok = pass(work.get(), 23);
        break;
    }
    case 5: {
        // The first pass overwrites work, so the second filter needs a copy of the untouched grey
        // image. The two results are then combined, and work goes on to the threshold.
        TIEBitmap low;
        low.Assign(*work);
        record.RadiusX = record.RadiusY = editMax->IntValue();
        ok = pass(work.get(), 4);
        record.RadiusX = record.RadiusY = editMin->IntValue();
        ok = ok && pass(&low, 5);
        ok = ok && ippApplyArithBoolAux(1, lastRow(&low), lastRow(work.get()), w, h, 4, 1, 0);
        break;
    }
    case 6:
        record.Border = 0;
        record.FixedMask3x3 = rgpLaplace->ItemIndex() != 1;
        record.RadiusX = record.RadiusY = editMedian->IntValue();
        ok = pass(work.get(), 1) && pass(work.get(), 9);
        break;
    case 7:
        record.Border = 0;
        record.FixedMask3x3 = rgpHiPass->ItemIndex() != 1;
        record.RadiusX = record.RadiusY = editHiPassBlur->IntValue();
        ok = pass(work.get(), 0) && pass(work.get(), 8);
        break;
    default:
        // An unknown mode runs no filter and installs the plain grey copy.
        thresholdStep = false;
        break;
    }
    if (ok && thresholdStep && editThreshold->CheckLabel()->Checked()) {
        proc.AttachedIEBitmap(work.get());
        ok = proc.ConvertToBWThreshold(editThreshold->IntValue());
    }
    // The processor lets go of the bitmap before work is released to the image or freed on
    // failure.
    proc.AttachedIEBitmap(nullptr);
    if (!ok) {
        // The old contour stays where it was: container, engine and view.
        Loaded = true;
        return;
    }
    TQlImage* image = own(work.release());
    // The replaced contour's bitmap becomes the new spare. Repeated creation on layers of one size
    // thus alternates between two buffers instead of allocating a fresh one each time.
    replaceImage(c, kContour, image, &m_spareContour);
    if (kind() == kContour) showImage(image->Bitmap, true);
    Loaded = true;
    saveViewState();
}

void TfrmAssistant::btnContourApplyClick(QObject*) {
    if (!currentContainer() || !Container->ContourImage || !Container->ContourImage->Bitmap) return;
    TImageContainer* c = Container;
    TIEBitmap copy;
    copy.Assign(*c->ContourImage->Bitmap);
    TImageEnProc proc(&copy);
    if (!proc.ConvertTo24Bit()) return;
    TUndoStep step;
    // Without a begun undo step nothing is written to the layer.
    if (!step.Begin(c)) return;
    // Only the area common to both bitmaps is copied, at three bytes a pixel: a contour 1000 wide
    // over a layer 800 wide copies 2400 bytes a row. Layer pixels outside that area stay as they
    // are.
    const int h = std::min(copy.Height(), c->Bitmap->Height());
    const int bytes = std::min(copy.Width(), c->Bitmap->Width()) * 3;
    for (int y = 0; y < h; ++y) std::memcpy(c->Bitmap->ScanLine(y), copy.ScanLine(y), std::size_t(bytes));
    step.Commit();
    if (c->View) c->View->Update();
}

void TfrmAssistant::btnContourDeleteClick(QObject*) {
    // The view is cleared even when there is no current page; the contour is removed only when the
    // page has one.
    blankView();
    if (!currentContainer()) return;
    if (Container->ContourImage) replaceImage(Container, kContour, nullptr);
}
