/*
 * A modal dialog that measures the image of one layer: moments, norms, colours, histograms, a
 * pixel magnifier and a Fourier spectrum. The constructor builds the widgets, shows the layer's
 * bitmap, keeps its row pointers and creates a worker thread that shares the Analysis struct; the
 * first showEvent then schedules AfterShow, which computes the whole-image figures.
 * PageControlChange clears the view's handlers and installs those of the current page. The
 * selection in PaintView feeds the region figures, while mouse moves on the histogram page hand
 * coordinates to the worker. The destructor has to end the worker before the view lets go of the
 * bitmap.
 */
#include "TfrmDialogAnalyze.h"

#include "TAnalyzeThread.h"
#include "TViewDialogKit.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlAperture.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TImageContainer.h"
#include "document/TQilHelper.h"
#include "engine/KREngine.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIEHistogramBox.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

namespace {

// The (m, n) pairs have to stay in the order of the `orders` row headers in the constructor,
// because getMoments writes index o into row o + 1: index 5 is (1,1) and lands in the row headed
// 1,1.
constexpr int kOrders[9][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}};

TqlCheckLabel* newCheck(QWidget* parent, const char* name, const QString& caption, bool on) {
    auto* c = new TqlCheckLabel(parent);
    c->setObjectName(QLatin1String(name));
    c->SetCaption(caption);
    c->setFixedSize(90, 22);
    c->SetFChecked(on);
    return c;
}

// A grid whose first column holds rich-text row headers.
QTableWidget* newGrid(QWidget* parent, const char* name, int columns, const QStringList& rowHeaders,
                      const QStringList& columnHeaders = {}) {
    // Both built-in headers are hidden, so column headers take row 0 of the table body and push
    // the rows down by one. Nine orders with headers make ten rows; nine general headers without
    // them make nine.
    const int first = columnHeaders.isEmpty() ? 0 : 1;
    auto* g = new QTableWidget(int(rowHeaders.size()) + first, columns, parent);
    g->setObjectName(QLatin1String(name));
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < columnHeaders.size(); ++c) g->setItem(0, c, new QTableWidgetItem(columnHeaders[c]));
    for (int r = 0; r < rowHeaders.size(); ++r) {
        // The label needs no parent here because setCellWidget takes ownership of it.
        auto* label = new QLabel(rowHeaders[r]);
        label->setTextFormat(Qt::RichText);
        g->setCellWidget(r + first, 0, label);
        // The label shows the header; the item keeps its words for reading, not for showing.
        auto* item = new QTableWidgetItem;
        item->setData(Qt::UserRole, QString(rowHeaders[r]).replace(QStringLiteral("<br>"), QStringLiteral(" ")));
        g->setItem(r + first, 0, item);
    }
    g->resizeRowsToContents();
    // A new QTableWidget has no items, and setCell drops a write to a cell without one, so the
    // remaining cells are filled here. The test keeps the column headers already placed in row 0.
    for (int r = 0; r < g->rowCount(); ++r)
        for (int c = 1; c < columns; ++c)
            if (!g->item(r, c)) g->setItem(r, c, new QTableWidgetItem);
    return g;
}

// Rich text (a line break) goes into a label over the cell; the item keeps the plain words.
void setCell(QTableWidget* g, int row, int column, const QString& text) {
    QTableWidgetItem* it = g->item(row, column);
    // item() is null for a row or column outside the grid, so such a write is dropped without a
    // sign.
    if (!it) return;
    if (text.contains(QStringLiteral("<br>"))) {
        auto* label = qobject_cast<QLabel*>(g->cellWidget(row, column));
        // The label is made on the first rich text for a cell and reused by later ones.
        if (!label) {
            label = new QLabel;
            label->setTextFormat(Qt::RichText);
            g->setCellWidget(row, column, label);
        }
        label->setText(text);
        // The item's own text is emptied so that it is not painted beneath the label.
        it->setText(QString());
        it->setData(Qt::UserRole, QString(text).replace(QStringLiteral("<br>"), QStringLiteral(" ")));
        g->resizeRowToContents(row);
        return;
    }
    it->setText(text);
}

QString rgbText(TColor c) {
    return QStringLiteral("RGB=(%1, %2, %3)").arg(GetRValue(c)).arg(GetGValue(c)).arg(GetBValue(c));
}

}  // namespace

// Builds the form first, then the view's state and the worker, and connects the page and option
// handlers last, so that adding tabs or choosing first items runs no handler on a half-built form.
// The dialog has no Qt parent, so `owner` does not delete it; it serves for size and position.
TfrmDialogAnalyze::TfrmDialogAnalyze(QWidget* owner, TImageContainer* container, TDataKeeper* keeper)
    : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Container(container), DataKeeper(keeper), OwnerForm(owner) {
    setObjectName(QStringLiteral("frmDialogAnalyze"));
    setWindowTitle(QStringLiteral("Analyze me gently"));
    setModal(true);
    setSizeGripEnabled(true);
    setResult(2);

    auto* row = new QHBoxLayout(this);
    auto* left = new QGridLayout;
    left->setSpacing(2);
    row->addLayout(left, 1);
    auto* tools = new QHBoxLayout;
    TViewDialogKit::AddZoomButtons(this, tools, toolZoomPlus, toolZoomMinus, toolZoomReset, toolZoomFit);
    tools->addStretch(1);
    left->addLayout(tools, 0, 0, 1, 2);
    PaintView = TViewDialogKit::NewPaintView(this);
    left->addWidget(PaintView, 1, 0);
    // A child of the view outside any layout, so it floats over the picture; AfterShow and
    // btnFourierClick centre it by hand.
    labInfo = new QLabel(QStringLiteral("Wait, collecting data..."), PaintView);
    labInfo->setObjectName(QStringLiteral("labInfo"));
    labInfo->setStyleSheet(QStringLiteral("QLabel { color: black; padding: 8px; font-weight: bold; "
                                          "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 yellow, stop:1 lime); }"));
    labInfo->adjustSize();
    labInfo->hide();
    panHistoVert = new QWidget(this);
    panHistoVert->setObjectName(QStringLiteral("panHistoVert"));
    panHistoVert->setFixedWidth(120);
    pbHistoVert = new QLabel(panHistoVert);
    pbHistoVert->setObjectName(QStringLiteral("pbHistoVert"));
    (new QVBoxLayout(panHistoVert))->addWidget(pbHistoVert);
    panHistoVert->layout()->setContentsMargins(0, 0, 0, 0);
    left->addWidget(panHistoVert, 1, 1);
    panHistoHor = new QWidget(this);
    panHistoHor->setObjectName(QStringLiteral("panHistoHor"));
    panHistoHor->setFixedHeight(120);
    auto* hor = new QHBoxLayout(panHistoHor);
    hor->setContentsMargins(0, 0, 0, 0);
    pbHistoHor = new QLabel(panHistoHor);
    pbHistoHor->setObjectName(QStringLiteral("pbHistoHor"));
    hor->addWidget(pbHistoHor, 1);
    auto* ctrl = new QWidget(panHistoHor);
    ctrl->setObjectName(QStringLiteral("panHistoCtrl"));
    auto* ctrlColumn = new QVBoxLayout(ctrl);
    chkHistoRed = newCheck(ctrl, "chkHistoRed", QStringLiteral("Red"), true);
    chkHistoGreen = newCheck(ctrl, "chkHistoGreen", QStringLiteral("Green"), true);
    chkHistoBlue = newCheck(ctrl, "chkHistoBlue", QStringLiteral("Blue"), true);
    chkHistoGray = newCheck(ctrl, "chkHistoGray", QStringLiteral("Intensity"), false);
    for (TqlCheckLabel* c : {chkHistoRed, chkHistoGreen, chkHistoBlue, chkHistoGray}) ctrlColumn->addWidget(c);
    hor->addWidget(ctrl);
    left->addWidget(panHistoHor, 2, 0);
    for (QLabel* plot : {pbHistoHor, pbHistoVert}) {
        plot->setMinimumSize(40, 40);
        // A QLabel's size hint follows its pixmap. Ignoring the hint keeps a pixmap made to the
        // label's size from stopping the window when it is made smaller.
        plot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        plot->setStyleSheet(QStringLiteral("background: #FFFBF0;"));
    }

    const TViewDialogKit::SideColumn side = TViewDialogKit::AddSideColumn(this, row, 380);
    PageControl = side.Pages;
    tabStatistics = new QWidget;
    tabHisto = new QWidget;
    tabAperture = new QWidget;
    tabFourier = new QWidget;
    // The doubled & shows as one; a single one would mark a shortcut letter.
    PageControl->addTab(tabStatistics, QStringLiteral("Statistics && measure"));
    PageControl->addTab(tabHisto, QStringLiteral("Histogram"));
    PageControl->addTab(tabAperture, QStringLiteral("Aperture"));
    PageControl->addTab(tabFourier, QStringLiteral("Fourier"));

    const QStringList orders{QStringLiteral("0,0"), QStringLiteral("0,1"), QStringLiteral("0,2"),
                             QStringLiteral("0,3"), QStringLiteral("1,0"), QStringLiteral("1,1"),
                             QStringLiteral("1,2"), QStringLiteral("2,0"), QStringLiteral("2,1")};
    const QStringList momentHeaders{QStringLiteral("m,n"), QStringLiteral("M(m,n)"), QStringLiteral("U(m,n)"),
                                    QStringLiteral("norm M(m,n)"), QStringLiteral("norm U(m,n)")};
    const QStringList general{QStringLiteral("Width"), QStringLiteral("Height"), QStringLiteral("numC"),
                              QStringLiteral("Dominant<br>Color"), QStringLiteral("AverRGB"), QStringLiteral("StDev"),
                              QStringLiteral("Norm Inf"), QStringLiteral("Norm L1"), QStringLiteral("Norm L2")};
    // Rows 0 to 8 mean the same in both general grids, so getGeneral fills them with the same row
    // numbers. Perimeter and area follow as rows 9 and 10, in the region grid only.
    QStringList region = general;
    region[0] = QStringLiteral("x1,x2 | Width");
    region[1] = QStringLiteral("y1,y2 | Height");
    region << QStringLiteral("Perimeter") << QStringLiteral("Area");
    auto* stats = new QVBoxLayout(tabStatistics);
    auto addPair = [&](const QString& title, QTableWidget* g, QTableWidget* m) {
        stats->addWidget(new QLabel(title, tabStatistics));
        auto* pages = new QTabWidget(tabStatistics);
        pages->addTab(g, QStringLiteral("General"));
        pages->addTab(m, QStringLiteral("Moments"));
        stats->addWidget(pages, 1);
    };
    gridImageGeneral = newGrid(tabStatistics, "gridImageGeneral", 3, general);
    gridImageMoments = newGrid(tabStatistics, "gridImageMoments", 5, orders, momentHeaders);
    gridRegionGeneral = newGrid(tabStatistics, "gridRegionGeneral", 3, region);
    gridRegionMoments = newGrid(tabStatistics, "gridRegionMoments", 5, orders, momentHeaders);
    addPair(QStringLiteral("Image statistics"), gridImageGeneral, gridImageMoments);
    addPair(QStringLiteral("Region (selection) statistics"), gridRegionGeneral, gridRegionMoments);
    // The item order is the first index of the moment arrays: 0 is the one-channel pass, 1 to 3
    // are channels 0 to 2 of the other pass. That lets getMoments take ItemIndex as it is.
    rgpStatMoments = new TcxRadioGroup(QStringLiteral("Moments"),
                                       {QStringLiteral("Lum"), QStringLiteral("Blue"), QStringLiteral("Green"),
                                        QStringLiteral("Red")},
                                       tabStatistics, 4);
    rgpStatMoments->setObjectName(QStringLiteral("rgpStatMoments"));
    rgpStatMoments->SetItemIndex(0);
    stats->addWidget(rgpStatMoments);

    auto* histo = new QVBoxLayout(tabHisto);
    histo->addWidget(new QLabel(QStringLiteral("Image histogram"), tabHisto));
    HistoBoxImage = new TIEHistogramBox(tabHisto);
    HistoBoxImage->setObjectName(QStringLiteral("HistoBoxImage"));
    histo->addWidget(HistoBoxImage, 1);
    histo->addWidget(new QLabel(QStringLiteral("Region histogram"), tabHisto));
    HistoBoxRegion = new TIEHistogramBox(tabHisto);
    HistoBoxRegion->setObjectName(QStringLiteral("HistoBoxRegion"));
    histo->addWidget(HistoBoxRegion, 1);
    rgpHistoMouse = new TcxRadioGroup(QStringLiteral("Mouse interaction"),
                                      {QStringLiteral("Histogram XY"), QStringLiteral("Profile XY"),
                                       QStringLiteral("Region")},
                                      tabHisto);
    rgpHistoMouse->setObjectName(QStringLiteral("rgpHistoMouse"));
    rgpHistoMouse->SetItemIndex(0);
    histo->addWidget(rgpHistoMouse);
    editProfileThickness =
        TqlSpinSlider::NewInt(tabHisto, "editProfileThickness", QStringLiteral("XY line thickness"), 1, 20, 1);
    histo->addWidget(editProfileThickness);

    auto* aperture = new QVBoxLayout(tabAperture);
    pxaAperture = new TqlAperture(tabAperture);
    pxaAperture->setObjectName(QStringLiteral("pxaAperture"));
    // drawAperture counts on 9 columns and 19 rows: it divides the cell index by 9 and takes
    // column 4, row 9 as the centre. Change the numbers in both places together.
    pxaAperture->SetFGridColumns(9);
    pxaAperture->SetFGridRows(19);
    pxaAperture->setAttribute(Qt::WA_OpaquePaintEvent);
    aperture->addWidget(pxaAperture, 1);

    auto* fourier = new QVBoxLayout(tabFourier);
    btnFourier = TViewDialogKit::PillButton(tabFourier, "btnFourier", QStringLiteral("Fourier transform"), 160);
    fourier->addWidget(btnFourier);
    ievFourier = new TImageEnView(tabFourier);
    ievFourier->setObjectName(QStringLiteral("ievFourier"));
    fourier->addWidget(ievFourier, 1);

    btnDiscard = TViewDialogKit::PillButton(side.Panel, "btnDiscard", QStringLiteral("Discard"), 90);
    side.Layout->addWidget(btnDiscard, 0, Qt::AlignRight);

    popSelection = new QMenu(this);
    auto* shapes = new QActionGroup(popSelection);
    // These tags are what popSelectionClick receives, not SelectMode values. Rectangle is checked
    // at the start to agree with the SelectMode of 2 set further down.
    const std::pair<const char*, int> items[] = {{"Free hand (lasso)", 0}, {"Polygon", 1}, {"Rectangle", 2}, {"Ellipse", 3}};
    for (const auto& [caption, tag] : items) {
        QAction* a = popSelection->addAction(QLatin1String(caption));
        a->setData(tag);
        a->setCheckable(true);
        a->setChecked(tag == 2);
        shapes->addAction(a);
        // The init capture copies the tag, as a lambda cannot capture a structured binding by name
        // before C++20.
        connect(a, &QAction::triggered, this, [this, shape = tag] { popSelectionClick(shape); });
    }

    // 2. The layer's own bitmap, no copy.
    TIEBitmap* b = image();
    if (b) PaintView->SetExternalBitmap(b);
    if (Container && Container->View) PaintView->SetZoom(Container->View->Zoom());
    takePageSelection();
    // 100 pixels smaller than the owner each way, but at least 800 by 560: an owner 1200 wide
    // gives 1100, one 850 wide gives 800.
    if (owner) resize(std::max(800, owner->width() - 100), std::max(560, owner->height() - 100));
    // 3. The cross-hair.
    const int w = b ? b->Width() : 1, h = b ? b->Height() : 1;
    // Two line objects, one as wide as the image and one as high. Later moves change only the top
    // of CrossH and the left of CrossV, so their lengths are fixed here; without a bitmap they are
    // 1 pixel long.
    CrossH = PaintView->AddNewObject(iekLINE, TRect(0, 0, w, 1), clWhite);
    PaintView->SetObjLeft(CrossH, 0);
    PaintView->SetObjTop(CrossH, 0);
    PaintView->SetObjWidth(CrossH, w);
    PaintView->SetObjHeight(CrossH, 1);
    CrossV = PaintView->AddNewObject(iekLINE, TRect(0, 0, 1, h), clWhite);
    PaintView->SetObjLeft(CrossV, 0);
    PaintView->SetObjTop(CrossV, 0);
    PaintView->SetObjWidth(CrossV, 1);
    PaintView->SetObjHeight(CrossV, h);
    // White combined by XOR inverts what lies beneath, 0 becoming 255 and 255 becoming 0, so the
    // cross-hair shows on dark and light parts alike.
    for (int o : {CrossH, CrossV}) PaintView->SetObjBlendOperation(o, ielXOR);
    PaintView->ObjAntialias = false;
    // 4.
    SelectMode = 2;
    // Rows points straight into the layer's pixels, index 0 being y = 0, and serves both the
    // worker and drawAperture. The pointers hold only while the bitmap keeps its memory, so
    // nothing may reallocate it while the dialog lives.
    if (b)
        for (int y = 0; y < b->Height(); ++y) Rows.push_back(b->ScanLine(y));
    // 5. The engine's statistics over this layer.
    if (Container) kreSelectSurfaceById(Container->SurfaceId);
    // The statistics calls take no surface argument, so the layer's surface has to be selected
    // before them. The destructor's ippReleaseStatistics is the counterpart of this call.
    ippInitStatistics();
    TQilHelper::Styler(this);
    // 6.
    Analysis.Rows = Rows.empty() ? nullptr : Rows.data();
    Analysis.HorzPlot = pbHistoHor;
    Analysis.VertPlot = pbHistoVert;
    Analysis.Mode.store(1);
    Analysis.Channels = ChannelFlags;
    // Created once Rows, the plots, the mode and the channels are in Analysis, because the thread
    // gets a pointer to that struct. Analysis.Rows points into the Rows vector, which must not
    // grow from here on.
    Worker = std::make_unique<TAnalyzeThread>(false, &Analysis, Container, this);

    connect(PageControl, &QTabWidget::currentChanged, this, [this](int) { PageControlChange(); });
    rgpHistoMouse->OnPropertiesChange = [this](QObject*) { rgpHistoMousePropertiesChange(); };
    rgpStatMoments->OnPropertiesChange = [this](QObject*) { rgpStatMomentsPropertiesChange(); };
    for (TqlCheckLabel* c : {chkHistoRed, chkHistoGreen, chkHistoBlue, chkHistoGray})
        c->OnValueChange = [this](QObject*) { chkHistoChange(); };
    editProfileThickness->OnValueChange = [this](QObject*) { editProfileThicknessChange(); };
    btnFourier->OnClick = [this](QObject*) { btnFourierClick(); };
    btnDiscard->OnClick = [this](QObject*) { btnDiscardClick(); };
    TViewDialogKit::ConnectZoom(PaintView, toolZoomPlus, toolZoomMinus, toolZoomReset, toolZoomFit);
}

// The order matters: handlers off, worker ended, then the bitmap and the mask detached. The worker
// has pointers to the bitmap's rows and to the plot labels, so it has to end while both still
// exist.
TfrmDialogAnalyze::~TfrmDialogAnalyze() {
    // Child widgets are deleted by the QWidget base destructor, after this class's own members are
    // gone, so a handler left in the view could run on a dead form.
    PaintView->OnMouseMove = nullptr;
    PaintView->OnSelectionChange = nullptr;
    ippReleaseStatistics();
    // The worker ends within one sleep; pending draws are served while it is awaited.
    Worker.reset();
    PaintView->RemoveAllObjects();
    // The boxes outlive this body for the same reason, so the layer's bitmap and the view's mask
    // are taken from them here.
    HistoBoxImage->AttachBitmap(nullptr);
    HistoBoxRegion->AttachBitmap(nullptr);
    HistoBoxRegion->AttachMask(nullptr);
    PaintView->SetExternalBitmap(nullptr);
}

// Gives the layer's bitmap only when it is non-empty and 24-bit, otherwise null. The three-byte
// pixel steps in drawAperture rest on this check, and callers have to handle null.
TIEBitmap* TfrmDialogAnalyze::image() const {
    return Container && Container->Bitmap && !Container->Bitmap->IsEmpty() &&
                   Container->Bitmap->PixelFormat() == ie24RGB
               ? Container->Bitmap
               : nullptr;
}

void TfrmDialogAnalyze::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event also comes when a hidden window is shown again; the set-up and the measuring
    // run only the first time.
    if (m_shown) return;
    m_shown = true;
    PageControl->setCurrentIndex(0);
    // The first tab is already current after construction, so setCurrentIndex(0) emits no
    // currentChanged and the page has to be set up by hand.
    PageControlChange();
    for (QTableWidget* g : {gridImageMoments, gridRegionMoments}) g->resizeColumnsToContents();
    // Centres the dialog over the owner: with an owner frame of 1000 by 800 at the origin and a
    // dialog of 800 by 560, (499, 399) - (399, 279) puts the corner at (100, 120).
    if (OwnerForm) move(OwnerForm->frameGeometry().center() - rect().center());
    // Once the window shows.
    QTimer::singleShot(0, this, [this] { AfterShow(); });
}

void TfrmDialogAnalyze::AfterShow() {
    labInfo->move((PaintView->width() - labInfo->width()) / 2, (PaintView->height() - labInfo->height()) / 2);
    labInfo->show();
    // The work below blocks the event loop, so a mere update() would show the message only after
    // it is over; repaint() draws at once.
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    calculateImageMoments();
    // getMoments only formats the array, so the calculation has to come first. Source 0 agrees
    // with the radio group's first choice.
    getMoments(gridImageMoments, 0, false);
    getGeneral(gridImageGeneral, false);
    QApplication::restoreOverrideCursor();
    labInfo->hide();
    // Each plot starts with a plain pixmap in its background colour. The floor of 4 by 4 keeps the
    // pixmap from being null however small the label is.
    for (QLabel* plot : {pbHistoHor, pbHistoVert}) {
        QPixmap p(plot->size().expandedTo(QSize(4, 4)));
        p.fill(QColor(0xFF, 0xFB, 0xF0));
        plot->setPixmap(p);
    }
}

// ---- statistics ---------------------------------------------------------------------------

void TfrmDialogAnalyze::calculateMoments(double (&moments)[4][4][9], const TRect* rect) {
    if (Container) kreSelectSurfaceById(Container->SurfaceId);
    // Reads a TRect as a TkreRect, which holds only while both have the same members in the same
    // order. A null rect, as calculateImageMoments passes, stands for the whole image.
    const TkreRect* r = reinterpret_cast<const TkreRect*>(rect);
    // The array is indexed by source, kind and order, and this pass fills source 0. The values are
    // copied out before the next ippComputeMoments, since ippGetMoment has no argument that names
    // a pass. A pass that fails leaves the earlier numbers in place.
    if (ippComputeMoments(r, 1))
        for (int kind = 0; kind < 4; ++kind)
            for (int o = 0; o < 9; ++o) moments[0][kind][o] = ippGetMoment(kOrders[o][0], kOrders[o][1], 0, kind);
    // Channel c goes to source c + 1, so channel 2 ends up at index 3, the radio item Red.
    if (ippComputeMoments(r, 0))
        for (int c = 0; c < 3; ++c)
            for (int kind = 0; kind < 4; ++kind)
                for (int o = 0; o < 9; ++o)
                    moments[c + 1][kind][o] = ippGetMoment(kOrders[o][0], kOrders[o][1], c, kind);
}

void TfrmDialogAnalyze::calculateImageMoments() { calculateMoments(ImageMoments, nullptr); }

// Only the selection's bounding rectangle is handed on, not its mask, so pixels inside the
// rectangle but outside a lasso count in the moments too.
void TfrmDialogAnalyze::calculateRegionMoments() {
    const TRect s = PaintView->GetSelectedRect();
    const TRect r(s.Left, s.Top, s.Left + s.Width(), s.Top + s.Height());
    calculateMoments(RegionMoments, &r);
}

// Formats one source's 36 values without computing anything. Row 0 and column 0 hold headers, so
// kind 2 of order index 4 goes to row 5, column 3: "norm M(m,n)" of 1,0.
void TfrmDialogAnalyze::getMoments(QTableWidget* grid, int source, bool region) {
    // The source indexes arrays of four, so a value outside 0 to 3 is pulled to the nearest end.
    source = std::clamp(source, 0, 3);
    for (int kind = 0; kind < 4; ++kind)
        for (int o = 0; o < 9; ++o)
            setCell(grid, o + 1, kind + 1,
                    QString::asprintf("%.6e", region ? RegionMoments[source][kind][o] : ImageMoments[source][kind][o]));
    grid->resizeColumnsToContents();
}

// The two branches find the dominant colour and compute the norms for their own area; the common
// part below then writes the shared rows. Without a usable bitmap the grid keeps what it shows.
void TfrmDialogAnalyze::getGeneral(QTableWidget* grid, bool region) {
    TIEBitmap* b = image();
    if (!b) return;
    const char* format = region ? "%.2f" : "%.6f";
    TRect rect(0, 0, b->Width(), b->Height());
    const TIEBitmap* mask = nullptr;
    TColor dominant = clBlack;
    double share = 0.0;
    if (!region) {
        setCell(grid, 0, 1, QString::number(b->Width()));
        setCell(grid, 1, 1, QString::number(b->Height()));
        share = TImageEnProc(b).GetDominantColor(dominant);
        // ippGetNorm at the end of this method reads the result of this call, so no other
        // ippComputeNorms may come in between.
        ippComputeNorms(nullptr, 1);
    } else {
        const TRect s = PaintView->GetSelectedRect();
        // The selection's rectangle is cut to the image. Right and Bottom are exclusive, hence the
        // - 1 in the cells: Left 10 and Right 60 show as "10, 59" with a width of 50.
        rect = TRect(s.Left, s.Top, s.Left + s.Width(), s.Top + s.Height()).Intersected(TRect(0, 0, b->Width(), b->Height()));
        setCell(grid, 0, 1, QStringLiteral("%1, %2").arg(rect.Left).arg(rect.Right - 1));
        setCell(grid, 0, 2, QString::number(rect.Width()));
        setCell(grid, 1, 1, QStringLiteral("%1, %2").arg(rect.Top).arg(rect.Bottom - 1));
        setCell(grid, 1, 2, QString::number(rect.Height()));
        const double perimeter = PaintView->SelectionPerimeter();
        const std::int64_t area = PaintView->SelectionArea();
        // A perimeter or area of 0 leaves its cell blank.
        setCell(grid, 9, 1, perimeter > 0 ? QString::asprintf(format, perimeter) : QString());
        setCell(grid, 10, 1, area > 0 ? QString::number(area) : QString());
        TIEBitmap selected;
        // The dominant colour comes from a copy of the whole bounding rectangle, whereas the
        // colour statistics below go by the mask. With an empty rectangle or no memory it stays
        // black with a share of 0.
        if (!rect.IsEmpty() && selected.Allocate(rect.Width(), rect.Height(), ie24RGB)) {
            b->CopyRectTo(selected, rect.Left, rect.Top, 0, 0, rect.Width(), rect.Height(), false);
            share = TImageEnProc(&selected).GetDominantColor(dominant);
        }
        mask = PaintView->SelectionMask();
        if (Container) kreSelectSurfaceById(Container->SurfaceId);
        const TkreRect r{rect.Left, rect.Top, rect.Right, rect.Bottom};
        ippComputeNorms(&r, 1);
    }
    setCell(grid, 3, 1, rgbText(dominant) + QStringLiteral("<br>Perc=") + QString::number(std::max(0.0, share), 'f', 6));
    // Column 2 of the colour rows carries no text; its background is a swatch of the colour.
    if (QTableWidgetItem* it = grid->item(3, 2)) it->setBackground(TColorToQColor(dominant));
    int colours = 0;
    TColor average = clBlack;
    double stdDev = 0.0;
    // The mask is null for the whole image and the selection's mask for the region. After a
    // failure the count and the deviation are shown as 0, whatever the call left in them.
    if (!TImageEnProc(b).ColorStatistics(mask, colours, average, stdDev)) {
        colours = 0;
        stdDev = 0.0;
    }
    setCell(grid, 2, 1, QString::number(colours));
    setCell(grid, 4, 1, rgbText(average));
    if (QTableWidgetItem* it = grid->item(4, 2)) it->setBackground(TColorToQColor(average));
    setCell(grid, 5, 1, QString::asprintf(format, stdDev));
    // Norm indices 0, 1 and 2 fall on rows 6, 7 and 8: Norm Inf, Norm L1 and Norm L2.
    for (int k = 0; k < 3; ++k) setCell(grid, 6 + k, 1, QString::asprintf(format, ippGetNorm(0, k)));
    grid->resizeColumnsToContents();
}

// Carries the page's selection over to this dialog's view, turning page coordinates into those of
// the layer. It runs before a selection handler is installed; the first PageControlChange then
// reads the selection itself.
void TfrmDialogAnalyze::takePageSelection() {
    TIEBitmap* b = image();
    TImageEnVect* page = Container ? Container->View : nullptr;
    if (!b || !page || !page->Selected()) return;
    // The page's mask lies over its first layer; this layer may sit elsewhere on it.
    int x = 0, y = 0;
    // The layer is recognised by its bitmap pointer. If none matches, the offset stays at 0, 0.
    for (int i = 0; i < page->LayersCount(); ++i)
        if (TIELayer* l = page->Layers(i); l && l->Bitmap() == b) {
            x = l->PosX;
            y = l->PosY;
            break;
        }
    const TIEBitmap& pageMask = *page->SelectionMask();
    TIEBitmap mask(b->Width(), b->Height(), ie8g);   // all 0
    // The overlap in page coordinates. With a page mask of 800 by 600 and a layer of 300 by 200 at
    // (700, 500), it runs from (700, 500) to (800, 600), and only those 100 by 100 bytes are
    // copied.
    const TRect r = TRect(0, 0, pageMask.Width(), pageMask.Height()).Intersected(TRect(x, y, x + b->Width(), y + b->Height()));
    if (r.IsEmpty()) return;
    // Subtracting x and y turns page positions into layer positions. For a layer that starts at x
    // = -20, r.Left is 0 and the copy begins at mask column 20; the columns before it stay
    // unselected.
    for (int row = r.Top; row < r.Bottom; ++row)
        std::memcpy(mask.ScanLine(row - y) + (r.Left - x), pageMask.ScanLine(row) + r.Left, std::size_t(r.Width()));
    PaintView->Selection().SetImageSize(b->Width(), b->Height());
    PaintView->Selection().SelectMask(mask);
}

// Refreshes the region figures of the page in front and does nothing on the other pages. With
// nothing selected it returns at once, so the region grid keeps its last figures.
void TfrmDialogAnalyze::selectionChange() {
    if (!PaintView->Selected()) return;
    if (PageControl->currentWidget() == tabStatistics) {
        calculateRegionMoments();
        getMoments(gridRegionMoments, rgpStatMoments->ItemIndex(), true);
        getGeneral(gridRegionGeneral, true);
    } else if (PageControl->currentWidget() == tabHisto) {
        HistoBoxRegion->Update();
    }
}

// The arrays already hold all four sources, so a new choice needs only formatting, no new pass
// over the pixels.
void TfrmDialogAnalyze::rgpStatMomentsPropertiesChange() {
    getMoments(gridImageMoments, rgpStatMoments->ItemIndex(), false);
    if (PaintView->Selected()) getMoments(gridRegionMoments, rgpStatMoments->ItemIndex(), true);
}

// ---- pages --------------------------------------------------------------------------------

void TfrmDialogAnalyze::PageControlChange() {
    // Each page starts from the same bare state, and a branch below turns on only what its page
    // needs. The Fourier page has no branch, so the view stays without handlers there.
    PaintView->SetObjectsVisible(false);
    PaintView->OnSelectionChange = nullptr;
    PaintView->OnMouseMove = nullptr;
    PaintView->SetMouseInteract(0);
    PaintView->PopupMenu = nullptr;
    panHistoHor->hide();
    panHistoVert->hide();
    HistoBoxImage->AttachBitmap(nullptr);
    HistoBoxRegion->AttachBitmap(nullptr);
    HistoBoxRegion->AttachMask(nullptr);
    // Turns SelectMode into a mouse mode: 7 lasso, 3 polygon, 4 circle, otherwise rectangle.
    // rgpHistoMousePropertiesChange and popSelectionClick spell out the same mapping, so a new
    // shape has to be added in all three.
    const auto selectionItem = [this]() -> TIEMouseInteractItems {
        switch (SelectMode) {
        case 7: return miSelectLasso;
        case 3: return miSelectPolygon;
        case 4: return miSelectCircle;
        default: return miSelect;
        }
    };
    QWidget* page = PageControl->currentWidget();
    if (page == tabStatistics) {
        PaintView->PopupMenu = popSelection;
        PaintView->SetVisibleSelection(true);
        PaintView->SetMouseInteract(selectionItem());
        PaintView->OnSelectionChange = [this](TImageEnView*) { selectionChange(); };
        // A selection may exist before this page comes up, taken from the page or drawn under the
        // histogram tab, so its figures are computed without waiting for a change.
        selectionChange();
    } else if (page == tabHisto) {
        PaintView->SetObjectsVisible(true);
        TIEBitmap* b = image();
        HistoBoxImage->AttachBitmap(b);
        // The region box counts the selected pixels only.
        HistoBoxRegion->AttachBitmap(b);
        HistoBoxRegion->AttachMask(PaintView->Selected() ? PaintView->SelectionMask() : nullptr);
        chkHistoChange();
        panHistoHor->show();
        panHistoVert->show();
        // Completes the page: it installs the mouse or selection handler for the current radio
        // item and sets the cross-hair to match.
        rgpHistoMousePropertiesChange();
    } else if (page == tabAperture) {
        // 9 columns by 19 rows make 171 cells. The count is taken before the handler that loops
        // over it is installed.
        ApertureCells = pxaAperture->GridColumns() * pxaAperture->GridRows();
        PaintView->OnMouseMove = [this](TImageEnView*, TShiftState, int x, int y) {
            drawAperture(PaintView->XScr2Bmp(x), PaintView->YScr2Bmp(y));
        };
    }
}

void TfrmDialogAnalyze::setHistogramKinds() {
    TIEHistogramKind kind = 0;
    if (chkHistoRed->Checked()) kind |= hkRed;
    if (chkHistoGreen->Checked()) kind |= hkGreen;
    if (chkHistoBlue->Checked()) kind |= hkBlue;
    if (chkHistoGray->Checked()) kind |= hkGray;
    HistoBoxImage->SetHistogramKind(kind);
    HistoBoxRegion->SetHistogramKind(kind);
}

void TfrmDialogAnalyze::chkHistoChange() {
    // The flags run intensity, red, green, blue, unlike the order of the boxes on the form.
    // Analysis.Channels was set from this array in the constructor, so the indices have to agree
    // with what the worker expects.
    ChannelFlags[0] = chkHistoGray->Checked();
    ChannelFlags[1] = chkHistoRed->Checked();
    ChannelFlags[2] = chkHistoGreen->Checked();
    ChannelFlags[3] = chkHistoBlue->Checked();
    setHistogramKinds();
    HistoBoxImage->Update();
    if (PaintView->Selected()) HistoBoxRegion->Update();
}

void TfrmDialogAnalyze::editProfileThicknessChange() {
    for (int o : {CrossH, CrossV}) PaintView->SetObjPenWidth(o, editProfileThickness->IntValue());
    PaintView->Update();
}

void TfrmDialogAnalyze::rgpHistoMousePropertiesChange() {
    const int item = rgpHistoMouse->ItemIndex();
    // Items 0 and 1 set up the view alike and differ only in the mode histoMouseMove passes on.
    // Selecting is switched off here, so the mouse only moves the cross-hair.
    if (item == 0 || item == 1) {
        for (int o : {CrossH, CrossV}) PaintView->SetObjStyle(o, ievsVisible);
        PaintView->SetVisibleSelection(false);
        PaintView->OnSelectionChange = nullptr;
        PaintView->PopupMenu = nullptr;
        PaintView->SetMouseInteract(0);
        PaintView->OnMouseMove = [this](TImageEnView*, TShiftState, int x, int y) { histoMouseMove(x, y); };
    } else {
        for (int o : {CrossH, CrossV}) PaintView->SetObjStyle(o, 0);
        PaintView->SetVisibleSelection(true);
        PaintView->OnMouseMove = nullptr;
        PaintView->PopupMenu = popSelection;
        PaintView->SetMouseInteract(SelectMode == 7 ? miSelectLasso
                                    : SelectMode == 3 ? miSelectPolygon
                                    : SelectMode == 4 ? miSelectCircle
                                                      : miSelect);
        PaintView->OnSelectionChange = [this](TImageEnView*) {
            // The mask is attached before selectionChange, because that call updates the region
            // box, which has to count with the new mask.
            HistoBoxRegion->AttachMask(PaintView->Selected() ? PaintView->SelectionMask() : nullptr);
            selectionChange();
        };
    }
    PaintView->Update();
}

void TfrmDialogAnalyze::histoMouseMove(int cx, int cy) {
    const int x = PaintView->XScr2Bmp(cx), y = PaintView->YScr2Bmp(cy);
    // The lock lets both lines move before the view repaints, so they are not drawn at two
    // different positions.
    PaintView->LockUpdate();
    PaintView->SetObjTop(CrossH, y);
    PaintView->SetObjLeft(CrossV, x);
    PaintView->UnLockUpdate();
    Analysis.Mode.store(rgpHistoMouse->ItemIndex() == 0 ? 0 : 1, std::memory_order_relaxed);
    Analysis.X.store(x, std::memory_order_relaxed);
    Analysis.Y.store(y, std::memory_order_relaxed);
    // Stored last and with release order: a reader that loads Changed with acquire and finds it
    // true also sees the mode, X and Y written before it, or newer ones. The relaxed stores above
    // depend on this order.
    Analysis.Changed.store(true, std::memory_order_release);
}

void TfrmDialogAnalyze::drawAperture(int x, int y) {
    const TIEBitmap* b = image();
    const int w = b ? b->Width() : 0, h = b ? b->Height() : 0;
    for (int i = 0; i < ApertureCells; ++i) {
        // Cell i is column i % 9, row i / 9, and the offsets run backwards: cell 0 takes the pixel
        // (x + 4, y + 9), cell 85 the one under the mouse, cell 170 (x - 4, y - 9).
        const int px = x + 4 - (i % 9), py = y + 9 - (i / 9);
        TColor c = TColor(0x808080);
        // Cells beyond the picture's edge stay grey. Without a bitmap w and h are 0, so the test
        // fails for each cell and Rows is not read.
        if (px >= 0 && px < w && py >= 0 && py < h) {
            // Pixels lie as blue, green, red, three bytes each, hence the step of 3 * px and the
            // reversed order given to RGB.
            const std::uint8_t* p = Rows[std::size_t(py)] + 3 * px;
            c = RGB(p[2], p[1], p[0]);
        }
        pxaAperture->SetApertureColor(i, c);
    }
    pxaAperture->update();
}

void TfrmDialogAnalyze::popSelectionClick(int tag) {
    for (QAction* a : popSelection->actions()) a->setChecked(a->data().toInt() == tag);
    // Tag 0 becomes 7, 1 becomes 3, 3 becomes 4 and 2 stays 2. The mode is remembered, so the
    // statistics and histogram pages use the same shape when they set up the mouse again.
    SelectMode = tag == 0 ? 7 : tag == 1 ? 3 : tag == 3 ? 4 : 2;
    PaintView->SetMouseInteract(SelectMode == 7 ? miSelectLasso
                                : SelectMode == 3 ? miSelectPolygon
                                : SelectMode == 4 ? miSelectCircle
                                                  : miSelect);
}

void TfrmDialogAnalyze::btnFourierClick() {
    labInfo->setText(QStringLiteral("Wait, performing Fourier transform..."));
    // The label is fitted to the new text before it is moved, because the centring below uses its
    // width.
    labInfo->adjustSize();
    labInfo->move((PaintView->width() - labInfo->width()) / 2, (PaintView->height() - labInfo->height()) / 2);
    labInfo->show();
    repaint();
    TIEBitmap* b = image();
    TIEBitmap spectrum;
    // Emptied first, so that a missing bitmap or a failed transform leaves a blank view and not
    // the spectrum of an earlier click.
    ievFourier->Blank();
    if (b && TImageEnProc(b).LogMagnitudeSpectrum(spectrum)) ievFourier->IEBitmap()->Assign(spectrum);
    ievFourier->Update();
    ievFourier->Fit();
    labInfo->hide();
}

void TfrmDialogAnalyze::btnDiscardClick() { done(CloseResult); }

// Escape arrives here; QDialog's own reject() would end with Rejected, while this gives the same
// result as the Discard button.
void TfrmDialogAnalyze::reject() { done(CloseResult); }

// For a visible dialog the base closeEvent calls reject(), which lands in the override above, so
// closing the window ends with CloseResult too.
void TfrmDialogAnalyze::closeEvent(QCloseEvent* event) {
    setResult(CloseResult);
    event->accept();
    QDialog::closeEvent(event);
}
