/*
 * Casts a shadow of a layer's selected area that bends over several folds, laid out on three tab
 * pages. Step 1 sets the selection and source box, step 2 adds or deletes folds, step 3 drags
 * grips and casts. Parallel arrays share one index: 0 is the base line on the box's bottom edge, 1
 * to FoldCount are the folds. The arrays hold the geometry and view objects mirror it, but the box
 * is read back from the view. A cast maps each band between neighbouring spacers onto the
 * quadrangle between neighbouring folds, writes into the layer's own bitmap and stores a snapshot
 * for undo.
 */
#include "TfrmDialogShadowCaster.h"
#include "TViewDialogKit.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQilHelper.h"
#include "document/structGeneralOptions.h"
#include "engine/KREngine.h"
#include "gui/ColorPickerDropDown.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TIEFilters.h"
#include "imaging/view/TImageEnVect.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Marks a record that has coordinates but no object in the view. The helpers that move, hide or
// remove objects return early on it, so index 0 of the spacers, quads and rays needs no special
// case there.
constexpr int kNoObject = -99;
constexpr int crDefault = 0;
constexpr int crHandPoint = -21;
// Blue sits in the high byte and red in the low one, hence 0xFF0000 for blue and 255 for red.
constexpr unsigned kBlue = 0xFF0000, kGreen = 0x8000, kWhite = 0xFFFFFF, kRed = 255, kLime = 0xFF00,
                   kYellow = 0xFFFF, kAqua = 0xFFFF00, kBlack = 0;
// Object names serve as tags for allObjectsVisible: an object named kUnvisible is skipped and
// stays hidden, while quads and rays are hidden by it and shown only through their own check
// boxes.
const QString kUnvisible = QStringLiteral("UNVISIBLE");
const QString kQuad = QStringLiteral("QUAD");
const QString kRay = QStringLiteral("RAY");

TqlCheckLabel* newCheck(QWidget* parent, const char* name, const QString& caption) {
    auto* c = new TqlCheckLabel(parent);
    c->setObjectName(QLatin1String(name));
    c->SetCaption(caption);
    c->setFixedHeight(22);
    c->SetFChecked(false);
    return c;
}

QLabel* hint(QWidget* parent, const QString& html) {
    auto* l = new QLabel(html, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::RichText);
    return l;
}

}  // namespace

// The dialog gets no Qt parent, so owner will not delete it; owner is used just for the initial
// size and for centring. Container's bitmap is borrowed and edited in place.
TfrmDialogShadowCaster::TfrmDialogShadowCaster(QWidget* owner, TImageContainer* container, TDataKeeper* keeper)
    : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Container(container), DataKeeper(keeper), OwnerForm(owner) {
    setObjectName(QStringLiteral("frmDialogShadowCaster"));
    setWindowTitle(QStringLiteral("Multi Folding Shadow Caster"));
    setModal(true);
    setSizeGripEnabled(true);
    for (TPoint& p : FoldPoints) p = TPoint(0, 0);
    // Result 2 means discard and 1 means accept, so the dialog counts as discarded until finish
    // says otherwise. Note that 2 is not QDialog::Rejected, which is 0.
    setResult(2);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    auto* left = new QVBoxLayout;
    row->addLayout(left, 1);
    auto* tools = new QHBoxLayout;
    toolUndo = TViewDialogKit::PillButton(this, "toolUndo", QStringLiteral("Undo last"), 90);
    toolRedo = TViewDialogKit::PillButton(this, "toolRedo", QStringLiteral("Redo last"), 90);
    toolRevert = TViewDialogKit::PillButton(this, "toolRevert", QStringLiteral("Revert (clear undo)"), 140);
    for (TqlButton* b : {toolUndo, toolRedo, toolRevert}) tools->addWidget(b);
    TViewDialogKit::AddZoomButtons(this, tools, toolZoomPlus, toolZoomMinus, toolZoomReset, toolZoomFit);
    tools->addStretch(1);
    left->addLayout(tools);
    PaintView = TViewDialogKit::NewPaintView(this);
    left->addWidget(PaintView, 1);

    const TViewDialogKit::SideColumn side = TViewDialogKit::AddSideColumn(this, row, 300);
    PageControl = side.Pages;
    tabStep1 = new QWidget;
    tabStep1->setObjectName(QStringLiteral("tabStep1"));
    tabStep2 = new QWidget;
    tabStep2->setObjectName(QStringLiteral("tabStep2"));
    tabStep3 = new QWidget;
    tabStep3->setObjectName(QStringLiteral("tabStep3"));
    PageControl->addTab(tabStep1, QStringLiteral("Step 1."));
    PageControl->addTab(tabStep2, QStringLiteral("Step 2."));
    PageControl->addTab(tabStep3, QStringLiteral("Step 3."));

    auto* s1 = new QVBoxLayout(tabStep1);
    s1->addWidget(hint(tabStep1, QStringLiteral("Adjust selection and source rectangle. When done proceed to <b>Step 2.</b>")));
    rgpOperation = new TcxRadioGroup(QStringLiteral("Operations"),
                                     {QStringLiteral("NOP - Pan image"), QStringLiteral("Adjust selection"),
                                      QStringLiteral("Adjust bounding rectangle")},
                                     tabStep1);
    rgpOperation->setObjectName(QStringLiteral("rgpOperation"));
    rgpOperation->SetItemIndex(0);
    s1->addWidget(rgpOperation);
    editSelFeather = TqlSpinSlider::NewInt(tabStep1, "editSelFeather", QStringLiteral("Feather radius"), 0, 30, 0);
    s1->addWidget(editSelFeather);
    chkRectAuto = newCheck(tabStep1, "chkRectAuto", QStringLiteral("Auto-adjust bounding rectangle"));
    s1->addWidget(chkRectAuto);
    btnRestoreSelection =
        TViewDialogKit::PillButton(tabStep1, "btnRestoreSelection", QStringLiteral("Restore original selection"));
    s1->addWidget(btnRestoreSelection);
    s1->addStretch(1);

    auto* s2 = new QVBoxLayout(tabStep2);
    s2->addWidget(hint(tabStep2, QStringLiteral("<ul><li>Left mouse click: add folding line.</li><li>Right mouse click: "
                                                "delete selected node (fold).</li></ul><br>When done, proceed to <b>Step "
                                                "3.</b><br>Note: maximum number of foliding lines is set to <b>100</b>.")));
    s2->addWidget(new QLabel(QStringLiteral("Shorten each subsequent stretch line by given"), tabStep2));
    editShortenPerc = TqlSpinSlider::NewInt(tabStep2, "editShortenPerc", QStringLiteral("percentage"), 0, 90, 0);
    s2->addWidget(editShortenPerc);
    btnDeleteFold =
        TViewDialogKit::PillButton(tabStep2, "btnDeleteFold", QStringLiteral("Delete all folding lines"));
    s2->addWidget(btnDeleteFold);
    s2->addStretch(1);

    auto* s3 = new QVBoxLayout(tabStep3);
    s3->setSpacing(2);
    s3->addWidget(hint(tabStep3, QStringLiteral("Adjust source spacers (sections) and destination quadrangles (folds) by "
                                                "dragging control points.Set desired parameters and press <b>Cast "
                                                "shadow</b> button to cast shadow.")));
    chkBaseAsync = newCheck(tabStep3, "chkBaseAsync", QStringLiteral("Disable base line rotation (async. stretch)"));
    chkRayLines = newCheck(tabStep3, "chkRayLines", QStringLiteral("Show perpective ray lines"));
    chkQuadLines = newCheck(tabStep3, "chkQuadLines", QStringLiteral("Show full quadrangle lines"));
    for (QWidget* w : {static_cast<QWidget*>(chkBaseAsync), static_cast<QWidget*>(chkRayLines),
                       static_cast<QWidget*>(chkQuadLines)})
        s3->addWidget(w);
    editAlphaFrom = TqlSpinSlider::NewInt(tabStep3, "editAlphaFrom", QStringLiteral("Intensity from"), 0, 255, 100);
    editAlphaTo = TqlSpinSlider::NewInt(tabStep3, "editAlphaTo", QStringLiteral("Intensity to"), 0, 255, 55);
    editBlurDst = TqlSpinSlider::NewInt(tabStep3, "editBlurDst", QStringLiteral("Blur destination mask"), 3, 30, 3);
    editBlurSrc = TqlSpinSlider::NewInt(tabStep3, "editBlurSrc", QStringLiteral("Blur source mask"), 3, 30, 3);
    // Only the two blur sliders carry a check box; castShadowIen ignores their value while the box
    // is unticked.
    for (TqlSpinSlider* s : {editBlurDst, editBlurSrc}) {
        s->CheckLabel()->SetCheckBoxVisible(true);
        s->CheckLabel()->SetFChecked(false);
    }
    for (TqlSpinSlider* s : {editAlphaFrom, editAlphaTo, editBlurDst, editBlurSrc}) s3->addWidget(s);
    s3->addWidget(new QLabel(QStringLiteral("Uncheck desired section to disable shadow"), tabStep3));
    listSections = new QListWidget(tabStep3);
    listSections->setObjectName(QStringLiteral("listSections"));
    listSections->setMaximumHeight(110);
    s3->addWidget(listSections);
    s3->addWidget(new QLabel(QStringLiteral("Shadow color"), tabStep3));
    comboColorShadow = new ColorPickerDropDown(tabStep3);
    comboColorShadow->setObjectName(QStringLiteral("comboColorShadow"));
    comboColorShadow->SetFooterCaption(QStringLiteral("Color dialog..."));
    s3->addWidget(comboColorShadow);
    rgpShadowStyle = new TcxRadioGroup(QStringLiteral("Shadow style"),
                                       {QStringLiteral("Standard"), QStringLiteral("Cast image as shadow"),
                                        QStringLiteral("Drop image - raise shadow")},
                                       tabStep3);
    rgpShadowStyle->setObjectName(QStringLiteral("rgpShadowStyle"));
    rgpShadowStyle->SetItemIndex(0);
    s3->addWidget(rgpShadowStyle);
    btnCastShadow = TViewDialogKit::PillButton(tabStep3, "btnCastShadow", QStringLiteral("Cast shadow"));
    s3->addWidget(btnCastShadow);

    auto* bottom = new QHBoxLayout;
    btnAccept = TViewDialogKit::PillButton(side.Panel, "btnAccept", QStringLiteral("Accept"), 90);
    btnDiscard = TViewDialogKit::PillButton(side.Panel, "btnDiscard", QStringLiteral("Discard"), 90);
    bottom->addWidget(btnAccept);
    bottom->addStretch(1);
    bottom->addWidget(btnDiscard);
    side.Layout->addLayout(bottom);

    // 2. The layer's own bitmap, shown without a copy, with a selection in its pixels.
    TIEBitmap* image = Image();
    if (image) PaintView->SetExternalBitmap(image);
    if (Container && Container->View) PaintView->SetZoom(Container->View->Zoom());
    SavedCursor = PaintView->CursorId();
    if (DataKeeper && DataKeeper->GeneralOptions)
        TCommonFunctions::SetColorPickerStyle(comboColorShadow, DataKeeper->GeneralOptions->ColorPickerStyle);
    // 3. The page's selection moved into this layer (its place on the page taken off) and
    // clipped to it.
    TRect selected;
    if (Container && image) {
        TIEBitmap mask;
        if (Container->SelectionInLayer(selected, &mask) && !selected.IsEmpty()) PaintView->Selection().SelectMask(mask);
    }
    // Snapshot for btnRestoreSelectionClick. It is taken before the user can lasso anything, so it
    // stays the selection the dialog opened with.
    SavedSelection = PaintView->Selection().SaveToBytes();
    // 4.
    if (DataKeeper && DataKeeper->GeneralOptions) {
        GripSize = DataKeeper->GeneralOptions->GripSize;
        GripTolerance = DataKeeper->GeneralOptions->GripTolerance;
    }
    FoldCount = 0;
    // 5. The source box on the selection's bounds.
    const TRect sel = PaintView->Selected() ? PaintView->GetSelectedRect() : TRect(0, 0, 0, 0);
    // The object is created empty and sized through the setters. With no selection all four values
    // are 0, which Box() then reports as width 0 and height 1.
    BoxObject = PaintView->AddNewObject(iekBOX, TRect(0, 0, 0, 0), kBlue);
    PaintView->SetObjLeft(BoxObject, sel.Left);
    PaintView->SetObjTop(BoxObject, sel.Top);
    PaintView->SetObjWidth(BoxObject, sel.Width());
    PaintView->SetObjHeight(BoxObject, sel.Height());
    PaintView->SetObjBrushStyle(BoxObject, bsClear);
    GuideLine = PaintView->AddNewObject(iekPOLYLINE, TRect(0, 0, 0, 0), kGreen);
    PaintView->SetObjPenWidth(GuideLine, 1);
    PaintView->SetObjBrushStyle(GuideLine, bsClear);
    PaintView->SetObjPolylineClosed(GuideLine, false);
    // 6, 7. The base.
    Spacers[0].Handle = kNoObject;
    // The base has no fold below it, so it owns neither quads nor rays, and its spacer is pure
    // data.
    Quads[0][0].Handle = Quads[0][1].Handle = kNoObject;
    Rays[0][0].Handle = Rays[0][1].Handle = kNoObject;
    const TRect box = Box();
    // The centre is taken from the right edge and constructShadowObjects works back from it, which
    // can be a pixel off for odd widths: a box from 10 to 21 gives x = 21 - 5 = 16 and a left end
    // of 16 - 5 = 11. The adjustBase call that follows puts the ends exactly on 10 and 21.
    constructShadowObjects(0, box.Right - box.Width() / 2, box.Bottom);
    adjustBase(false, false);
    // 8.
    TQilHelper::Styler(this);
    if (owner) resize(std::max(640, owner->width() - 100), std::max(480, owner->height() - 100));
    // The layer before the first cast.
    m_history.push_back(std::make_unique<TIEBitmap>());
    // Entry 0 is pushed even when there is no image, so the history is not empty and index 0 is
    // valid for toolRevertClick.
    if (image) m_history.back()->Assign(*image);

    // Connected only now because adding the first tab already changes the current index; an
    // earlier connection would run PageControlChange before the view objects exist.
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int) { PageControlChange(); });
    rgpOperation->OnPropertiesChange = [this](QObject*) { rgpOperationPropertiesChange(); };
    btnRestoreSelection->OnClick = [this](QObject*) { btnRestoreSelectionClick(); };
    btnDeleteFold->OnClick = [this](QObject*) { btnDeleteFoldClick(); };
    chkBaseAsync->OnValueChange = [this](QObject*) { chkBaseAsyncChange(); };
    chkRayLines->OnValueChange = [this](QObject*) { chkRayLinesChange(); };
    chkQuadLines->OnValueChange = [this](QObject*) { chkQuadLinesChange(); };
    btnCastShadow->OnClick = [this](QObject*) { btnCastShadowClick(); };
    toolUndo->OnClick = [this](QObject*) { toolUndoClick(); };
    toolRedo->OnClick = [this](QObject*) { toolRedoClick(); };
    toolRevert->OnClick = [this](QObject*) { toolRevertClick(); };
    TViewDialogKit::ConnectZoom(PaintView, toolZoomPlus, toolZoomMinus, toolZoomReset, toolZoomFit);
    btnAccept->OnClick = [this](QObject*) { btnAcceptClick(); };
    btnDiscard->OnClick = [this](QObject*) { btnDiscardClick(); };
    comboColorShadow->OnDropDownFooterButtonClick = [](ColorPickerDropDown* picker) {
        picker->CloseDropDown();
        const QColor c = QColorDialog::getColor(TColorToQColor(picker->SelectedColor()), picker);
        // A cancelled colour dialog returns an invalid colour, and the picker then keeps the
        // colour it had.
        if (c.isValid()) picker->SetSelectedColor(QColorToTColor(c));
    };
}

// The handlers capture this, and the view is created with this dialog as its owner argument, so
// they are cleared first to keep a late mouse event from reaching a dialog that is being
// destroyed.
TfrmDialogShadowCaster::~TfrmDialogShadowCaster() {
    PaintView->OnMouseDown = nullptr;
    PaintView->OnMouseMove = nullptr;
    PaintView->OnMouseUp = nullptr;
    PaintView->RemoveAllObjects();
    // The layer's bitmap is the page's: let go of it before the view goes.
    PaintView->SetExternalBitmap(nullptr);
}

// Gives null for a missing container, a missing bitmap and an empty one alike, so callers need a
// single test. The pointer is borrowed and fetched again for each operation.
TIEBitmap* TfrmDialogShadowCaster::Image() const {
    return Container && Container->Bitmap && !Container->Bitmap->IsEmpty() ? Container->Bitmap : nullptr;
}

// Reads the box from the view, since the user resizes it there in step 1. Width is raised to at
// least 0 and height to at least 1, which lets castShadowIen divide by the height.
TRect TfrmDialogShadowCaster::Box() const {
    const int l = PaintView->ObjLeft(BoxObject), t = PaintView->ObjTop(BoxObject);
    const int w = std::max(0, PaintView->ObjWidth(BoxObject)), h = std::max(1, PaintView->ObjHeight(BoxObject));
    return TRect(l, t, l + w, t + h);
}

// Call this after the layer's pixels change: it repaints the dialog's view and then notifies the
// container's listener, if one is set.
void TfrmDialogShadowCaster::modified() {
    PaintView->Update();
    if (Container && Container->OnImageModified) Container->OnImageModified(nullptr);
}

// ---- objects ----------------------------------------------------------------------------

void TfrmDialogShadowCaster::setCommonGrip(const SCommonGrip& g) {
    if (g.Handle == kNoObject) return;
    // X and Y hold the grip's hot point; the object starts GripTolerance to the left of it and
    // above it. hitGrip tests against the same point, so offset and hit area belong together.
    PaintView->SetObjLeft(g.Handle, g.X - GripTolerance);
    PaintView->SetObjTop(g.Handle, g.Y - GripTolerance);
    PaintView->SetObjWidth(g.Handle, GripSize);
    PaintView->SetObjHeight(g.Handle, GripSize);
}

// Pushes a record into the view. Width and height are signed differences, so a line from (50, 80)
// to (30, 20) is passed on as -20 and -60 rather than with its ends swapped.
void TfrmDialogShadowCaster::setCommonLine(const SCommonLine& l) {
    if (l.Handle == kNoObject) return;
    PaintView->SetObjLeft(l.Handle, l.X1);
    PaintView->SetObjTop(l.Handle, l.Y1);
    PaintView->SetObjWidth(l.Handle, l.X2 - l.X1);
    PaintView->SetObjHeight(l.Handle, l.Y2 - l.Y1);
}

// The object starts with an empty rectangle and gets its place from setCommonGrip, which keeps the
// placement rule in one spot. The handle must be stored before that call.
int TfrmDialogShadowCaster::newGrip(SCommonGrip& g, int x, int y, bool round, unsigned pen, unsigned brush) {
    g.X = x;
    g.Y = y;
    g.Handle = PaintView->AddNewObject(round ? iekELLIPSE : iekBOX, TRect(0, 0, 0, 0), TColor(pen));
    PaintView->SetObjBrushColor(g.Handle, TColor(brush));
    PaintView->SetObjBrushStyle(g.Handle, bsSolid);
    setCommonGrip(g);
    return g.Handle;
}

int TfrmDialogShadowCaster::newLine(SCommonLine& l, int x1, int y1, int x2, int y2, unsigned pen) {
    l = SCommonLine{PaintView->AddNewObject(iekLINE, TRect(0, 0, 0, 0), TColor(pen)), x1, y1, x2, y2};
    setCommonLine(l);
    return l.Handle;
}

// The handle is taken by reference and reset, so removing the same record twice does nothing the
// second time.
void TfrmDialogShadowCaster::removeObject(int& handle) {
    if (handle != kNoObject) PaintView->RemoveObject(handle);
    handle = kNoObject;
}

void TfrmDialogShadowCaster::setObjectVisible(int handle, bool shown) {
    if (handle == kNoObject) return;
    // Only the visible bit is changed; other style bits, such as those that make the box
    // selectable and sizeable, are kept.
    const TIEVStyle s = PaintView->ObjStyle(handle);
    PaintView->SetObjStyle(handle, shown ? (s | ievsVisible) : (s & ~TIEVStyle(ievsVisible)));
}

void TfrmDialogShadowCaster::setCursorTo(int id) {
    if (PaintView->CursorId() != id) PaintView->SetCursorId(id);
}

void TfrmDialogShadowCaster::updateGuideLine() {
    // The line runs through the base point and each fold point in order, hence FoldCount + 1
    // points. FoldCount must be up to date before this is called.
    std::vector<TPoint> points(FoldPoints, FoldPoints + FoldCount + 1);
    PaintView->SetObjPolylinePoints(GuideLine, points);
}

// Coarse switch used on page changes. Quads and rays end up hidden even when show is true, so a
// page that wants them has to apply their check boxes afterwards.
void TfrmDialogShadowCaster::allObjectsVisible(bool show) {
    for (int i = 0; i < PaintView->ObjectsCount(); ++i) {
        const int h = PaintView->GetObjFromIndex(i);
        const QString name = PaintView->ObjName(h);
        if (name == kUnvisible) continue;
        if (name == kQuad || name == kRay) setObjectVisible(h, false);
        else setObjectVisible(h, show);
    }
    PaintView->Update();
}

// Lays fold 0 flat along the bottom of the box and drops whatever was dragged on it. It moves the
// line and its two end grips only; adjustBase also handles the centre grip and the lines attached
// to the base.
void TfrmDialogShadowCaster::restoreBaseLine() {
    const TRect box = Box();
    Folds[0].X1 = box.Left;
    Folds[0].Y1 = Folds[0].Y2 = box.Bottom;
    Folds[0].X2 = box.Right;
    setCommonLine(Folds[0]);
    // setCommonLine has just given this horizontal line a height of 0, so the value 1 must be set
    // after it.
    PaintView->SetObjHeight(Folds[0].Handle, 1);
    FoldEndGrips[0][0].X = Folds[0].X1;
    FoldEndGrips[0][0].Y = Folds[0].Y1;
    FoldEndGrips[0][1].X = Folds[0].X2;
    FoldEndGrips[0][1].Y = Folds[0].Y1;
    setCommonGrip(FoldEndGrips[0][0]);
    setCommonGrip(FoldEndGrips[0][1]);
}

// Fits the base and everything that hangs on the box's sides to the current box. With autoFit the
// box first takes the selection's bounds; with feather those bounds are measured on a temporarily
// feathered selection, so the box also takes in the soft edge.
void TfrmDialogShadowCaster::adjustBase(bool autoFit, bool feather) {
    if (feather) {
        // Saved here and restored at the end of the method, so the feather is not applied again on
        // top of itself with each page change.
        PaintView->SaveSelection();
        if (editSelFeather->IntValue() > 0) PaintView->MakeSelectionFeather(editSelFeather->IntValue());
    }
    if (autoFit && PaintView->Selected()) {
        const TRect s = PaintView->GetSelectedRect();
        PaintView->SetObjLeft(BoxObject, s.Left);
        PaintView->SetObjTop(BoxObject, s.Top);
        PaintView->SetObjWidth(BoxObject, s.Width());
        PaintView->SetObjHeight(BoxObject, s.Height());
    }
    restoreBaseLine();
    const TRect box = Box();
    FoldPoints[0] = TPoint(Folds[0].X2 - box.Width() / 2, Folds[0].Y1);
    FoldGrips[0].X = FoldPoints[0].X;
    FoldGrips[0].Y = FoldPoints[0].Y;
    setCommonGrip(FoldGrips[0]);
    // Spacer 0 is the lower edge of the first band. It has no object, but castShadowIen reads its
    // Y1, so it must follow the box.
    Spacers[0] = SCommonLine{kNoObject, box.Left, box.Bottom, box.Right, box.Bottom};
    if (FoldCount > 0) {
        updateGuideLine();
        for (int k = 1; k <= FoldCount; ++k) {
            // Only the X values follow the box here. A ray starts at the end of its spacer, so
            // both are moved together.
            Spacers[k].X1 = box.Left;
            Spacers[k].X2 = box.Right;
            setCommonLine(Spacers[k]);
            Rays[k][0].X1 = box.Left;
            Rays[k][1].X1 = box.Right;
            setCommonLine(Rays[k][0]);
            setCommonLine(Rays[k][1]);
        }
        for (int s = 0; s < 2; ++s) {
            // For s = 0 this is the left end of the base and for s = 1 the right end. One Y serves
            // both because restoreBaseLine has just made the base horizontal.
            Quads[1][s].X1 = Folds[0].X1 + s * (Folds[0].X2 - Folds[0].X1);
            Quads[1][s].Y1 = Folds[0].Y1;
            setCommonLine(Quads[1][s]);
        }
    }
    if (feather) PaintView->RestoreSelection();
    PaintView->Update();
}

// Spreads the movable spacers evenly, discarding positions dragged by hand. Spacer FoldCount stays
// on the top edge, so with fewer than two folds there is nothing to spread. With a box from 100 to
// 200 and 3 folds the step is 33: spacers go to 167 and 134, and the top band takes the remaining
// 34 rows.
void TfrmDialogShadowCaster::rearangeSpacers() {
    if (FoldCount < 2) return;
    const TRect box = Box();
    const int step = box.Height() / FoldCount;
    for (int b = 1; b < FoldCount; ++b) {
        const int y = box.Bottom - b * step;
        Spacers[b].Y1 = Spacers[b].Y2 = y;
        SpacerGrips[b].Y = y;
        Rays[b][0].Y1 = Rays[b][1].Y1 = y;
        setCommonLine(Spacers[b]);
        setCommonGrip(SpacerGrips[b]);
        setCommonLine(Rays[b][0]);
        setCommonLine(Rays[b][1]);
        for (int h : {Spacers[b].Handle, SpacerGrips[b].Handle}) {
            // The former top spacer may still carry the kUnvisible tag; clearing it lets
            // allObjectsVisible handle this spacer again.
            PaintView->SetObjName(h, QString());
            setObjectVisible(h, true);
        }
    }
}

// Builds the records and view objects of fold k around the point (x, y). For k > 0 the caller must
// already have raised FoldCount to k, because rearangeSpacers counts the new fold, and fold k - 1
// must exist because the quads start at its ends.
void TfrmDialogShadowCaster::constructShadowObjects(int k, int x, int y) {
    const TRect box = Box();
    FoldPoints[k] = TPoint(x, y);
    if (k > 0) {
        newLine(Spacers[k], box.Left, box.Top, box.Right, box.Top, kBlue);
        newGrip(SpacerGrips[k], box.Left + box.Width() / 2, box.Top, true, kBlack, kLime);
        for (int h : {Spacers[k].Handle, SpacerGrips[k].Handle}) {
            // The newest spacer lies on the box's top edge and cannot be dragged, so it is hidden
            // and tagged to remain so across page changes.
            setObjectVisible(h, false);
            PaintView->SetObjName(h, kUnvisible);
        }
        // Runs before the rays of fold k exist, which works because it touches indices below
        // FoldCount only.
        rearangeSpacers();
    }
    const int W = box.Width();
    int L = W;
    const int p = editShortenPerc->IntValue();
    // The shortening is linear in k and based on the box width, not on the previous fold. For a
    // width of 200 and 25 percent, folds 1, 2 and 3 get 150, 100 and 50; fold 4 would get 0 and is
    // held at 2.
    if (k > 0 && p > 0) L = std::max(2, int(float(W) - float(W) * (float(p) / 100.0f) * float(k)));
    const int x1 = x - (L >> 1);
    newLine(Folds[k], x1, y, x1 + L, y, kGreen);
    if (k > 0) {
        for (int s = 0; s < 2; ++s) {
            const SCommonLine& below = Folds[k - 1];
            // Index s is 0 for the left side and 1 for the right. A quad line joins matching ends
            // of folds k - 1 and k, while a ray joins the end of spacer k to the end of fold k, so
            // Folds[k] and Spacers[k] must be filled in first.
            newLine(Quads[k][s], s ? below.X2 : below.X1, s ? below.Y2 : below.Y1, s ? Folds[k].X2 : Folds[k].X1,
                    s ? Folds[k].Y2 : Folds[k].Y1, kGreen);
            setObjectVisible(Quads[k][s].Handle, false);
            PaintView->SetObjName(Quads[k][s].Handle, kQuad);
            if (Folds[k - 1].Handle != kNoObject) PaintView->SendObjBehind(Quads[k][s].Handle, Folds[k - 1].Handle);
            newLine(Rays[k][s], s ? Spacers[k].X2 : Spacers[k].X1, Spacers[k].Y1, s ? Folds[k].X2 : Folds[k].X1,
                    Folds[k].Y1, kWhite);
            setObjectVisible(Rays[k][s].Handle, false);
            PaintView->SetObjName(Rays[k][s].Handle, kRay);
        }
    }
    const bool base = k == 0;
    newGrip(FoldEndGrips[k][0], Folds[k].X1, y, false, base ? kWhite : kBlack, base ? kRed : kYellow);
    newGrip(FoldEndGrips[k][1], Folds[k].X2, y, false, base ? kWhite : kBlack, base ? kRed : kYellow);
    newGrip(FoldGrips[k], x, y, true, base ? kWhite : kBlack, base ? kRed : kAqua);
}

// Deletes fold k and closes the gap so that indices stay contiguous. The base, index 0, is
// refused, as is an index above FoldCount.
void TfrmDialogShadowCaster::destructShadowObjects(int k) {
    if (k < 1 || k > FoldCount) return;
    const int n = FoldCount;
    const auto removeFold = [this](int i) {
        removeObject(FoldGrips[i].Handle);
        removeObject(Folds[i].Handle);
        for (int s = 0; s < 2; ++s) {
            removeObject(FoldEndGrips[i][s].Handle);
            removeObject(Rays[i][s].Handle);
            removeObject(Quads[i][s].Handle);
        }
        removeObject(Spacers[i].Handle);
        removeObject(SpacerGrips[i].Handle);
    };
    // The objects go while k still names the deleted fold; after the shift below, slot k holds a
    // different one. FoldCount is lowered before rearangeSpacers and updateGuideLine, which both
    // read it.
    removeFold(k);
    FoldCount = n - 1;
    const TRect box = Box();
    if (n == 1) {
        updateGuideLine();
        PaintView->Update();
        return;
    }
    if (k == n) {
        // Spacer n - 1 becomes the top edge again.
        Spacers[n - 1].Y1 = Spacers[n - 1].Y2 = box.Top;
        SpacerGrips[n - 1].Y = box.Top;
        setCommonLine(Spacers[n - 1]);
        setCommonGrip(SpacerGrips[n - 1]);
        for (int h : {Spacers[n - 1].Handle, SpacerGrips[n - 1].Handle}) {
            setObjectVisible(h, false);
            PaintView->SetObjName(h, kUnvisible);
        }
        // Covers spacers 1 to n - 2 with their rays. Ray n - 1 is outside that range and is moved
        // by the loop that follows.
        rearangeSpacers();
        for (int s = 0; s < 2; ++s) {
            Rays[n - 1][s].X1 = s ? Spacers[n - 1].X2 : Spacers[n - 1].X1;
            Rays[n - 1][s].Y1 = Spacers[n - 1].Y1;
            setCommonLine(Rays[n - 1][s]);
        }
    } else {
        // Later folds move down one index with everything that belongs to them.
        for (int j = k + 1; j <= n; ++j) {
            // Only records move; the view objects stay as they are and follow their handles.
            // Deleting fold 2 of 3 turns the former fold 3 into fold 2, and its spacer is already
            // the hidden one on the top edge.
            FoldPoints[j - 1] = FoldPoints[j];
            FoldGrips[j - 1] = FoldGrips[j];
            Folds[j - 1] = Folds[j];
            Spacers[j - 1] = Spacers[j];
            SpacerGrips[j - 1] = SpacerGrips[j];
            for (int s = 0; s < 2; ++s) {
                FoldEndGrips[j - 1][s] = FoldEndGrips[j][s];
                Quads[j - 1][s] = Quads[j][s];
                Rays[j - 1][s] = Rays[j][s];
            }
        }
        // Slot n still holds copies of the handles now stored in slot n - 1. Clearing it keeps two
        // records from referring to the same object.
        FoldGrips[n] = SCommonGrip{};
        Folds[n] = Spacers[n] = SCommonLine{};
        SpacerGrips[n] = SCommonGrip{};
        for (int s = 0; s < 2; ++s) {
            FoldEndGrips[n][s] = SCommonGrip{};
            Quads[n][s] = Rays[n][s] = SCommonLine{};
        }
        // The chain joins fold k - 1 to the former fold k + 1.
        for (int s = 0; s < 2; ++s) {
            Quads[k][s].X1 = s ? Folds[k - 1].X2 : Folds[k - 1].X1;
            Quads[k][s].Y1 = s ? Folds[k - 1].Y2 : Folds[k - 1].Y1;
            setCommonLine(Quads[k][s]);
        }
        rearangeSpacers();
    }
    updateGuideLine();
    PaintView->Update();
}

// ---- pages ------------------------------------------------------------------------------

void TfrmDialogShadowCaster::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Runs on each show and returns the dialog to step 1.
void TfrmDialogShadowCaster::FormShow() {
    PageControl->setCurrentIndex(0);
    if (DataKeeper && DataKeeper->ShadowParams) comboColorShadow->SetSelectedColor(TColor(DataKeeper->ShadowParams->ShadowColor));
    allObjectsVisible(false);
    setObjectVisible(BoxObject, true);
    // Called directly because QTabWidget signals only a real change of index, and the dialog may
    // already be on the first tab.
    PageControlChange();
    if (OwnerForm) {
        const QRect r = OwnerForm->frameGeometry();
        move(r.center() - rect().center());
    }
    raise();
    activateWindow();
}

// Sets up mouse handling and visibility for the current page. Handlers are dropped first, since
// step 1 relies on the view's built-in interactions while steps 2 and 3 install their own. Each
// path ends up in adjustBase, so the base line returns to the box on a page change.
void TfrmDialogShadowCaster::PageControlChange() {
    PaintView->OnMouseDown = nullptr;
    PaintView->OnMouseMove = nullptr;
    PaintView->OnMouseUp = nullptr;
    const int page = PageControl->currentIndex();
    if (page == 0) {
        allObjectsVisible(false);
        // Must follow allObjectsVisible(false), which hid the box too; this call shows it again.
        rgpOperationPropertiesChange();
        adjustBase(false, false);
        PaintView->SetVisibleSelection(true);
        return;
    }
    PaintView->SetMouseInteract(0);
    PaintView->SetMouseInteractVt(false);
    PaintView->UnSelAllObjects();
    allObjectsVisible(true);
    PaintView->SetVisibleSelection(false);
    adjustBase(chkRectAuto->Checked(), true);
    if (page == 1) {
        PaintView->OnMouseDown = [this](TImageEnView*, TIEMouseButton b, TShiftState, int x, int y) {
            Step2MouseDown(int(b), x, y);
        };
        PaintView->OnMouseMove = [this](TImageEnView*, TShiftState, int x, int y) { Step2MouseMove(x, y); };
    } else {
        // allObjectsVisible has just hidden the rays and quads, so the check box states are
        // applied again here. On step 2 they stay hidden.
        chkRayLinesChange();
        chkQuadLinesChange();
        Dragging = false;
        PaintView->OnMouseDown = [this](TImageEnView*, TIEMouseButton, TShiftState, int x, int y) {
            Step3MouseDown(x, y);
        };
        PaintView->OnMouseMove = [this](TImageEnView*, TShiftState, int x, int y) { Step3MouseMove(x, y); };
        PaintView->OnMouseUp = [this](TImageEnView*, TIEMouseButton, TShiftState, int, int) { Step3MouseUp(); };
        rebuildSections();
    }
}

// Row i, counted from 0, stands for the band between spacers i and i + 1, and castShadowIen looks
// it up by that index. Rebuilding ticks every row again.
void TfrmDialogShadowCaster::rebuildSections() {
    listSections->clear();
    for (int i = 1; i <= FoldCount; ++i) {
        auto* item = new QListWidgetItem(QStringLiteral("Section %1").arg(i), listSections);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

// Turns off the previous interaction and deselects objects before enabling the chosen one, so that
// lasso, box editing and panning do not overlap. An index other than 1 or 2 means panning.
void TfrmDialogShadowCaster::rgpOperationPropertiesChange() {
    PaintView->SetMouseInteract(0);
    PaintView->SetMouseInteractVt(false);
    PaintView->UnSelAllObjects();
    setObjectVisible(BoxObject, true);
    switch (rgpOperation->ItemIndex()) {
    case 1:
        PaintView->SetMouseInteract(miSelectLasso);
        break;
    case 2:
        PaintView->SetObjStyle(BoxObject, ievsSelectable | ievsSizeable | ievsVisible);
        PaintView->SelectObject(BoxObject);
        PaintView->SetMouseInteractVt(true);
        break;
    default:
        PaintView->SetMouseInteract(miScroll);
        break;
    }
}

void TfrmDialogShadowCaster::btnRestoreSelectionClick() {
    PaintView->Selection().LoadFromBytes(SavedSelection);
    PaintView->Update();
}

// Removes folds from the last to the first, so no record has to shift and no spacer needs
// rearranging on the way. Index 0 is kept, and the guide line shrinks to the base point.
void TfrmDialogShadowCaster::btnDeleteFoldClick() {
    while (FoldCount > 0) {
        const int k = FoldCount;
        removeObject(FoldGrips[k].Handle);
        removeObject(Folds[k].Handle);
        for (int s = 0; s < 2; ++s) {
            removeObject(FoldEndGrips[k][s].Handle);
            removeObject(Rays[k][s].Handle);
            removeObject(Quads[k][s].Handle);
        }
        removeObject(Spacers[k].Handle);
        removeObject(SpacerGrips[k].Handle);
        --FoldCount;
    }
    updateGuideLine();
    rebuildSections();
    PaintView->Update();
}

// Ticking the box flattens the base again, because in this mode adjustLeftRight moves its ends
// only sideways. Unticking leaves the base where it is.
void TfrmDialogShadowCaster::chkBaseAsyncChange() {
    if (chkBaseAsync->Checked()) restoreBaseLine();
    PaintView->Update();
}

void TfrmDialogShadowCaster::chkRayLinesChange() {
    for (int k = 1; k <= FoldCount; ++k)
        for (int s = 0; s < 2; ++s) setObjectVisible(Rays[k][s].Handle, chkRayLines->Checked());
    PaintView->Update();
}

void TfrmDialogShadowCaster::chkQuadLinesChange() {
    for (int k = 1; k <= FoldCount; ++k)
        for (int s = 0; s < 2; ++s) setObjectVisible(Quads[k][s].Handle, chkQuadLines->Checked());
    PaintView->Update();
}

// ---- mouse ------------------------------------------------------------------------------

int TfrmDialogShadowCaster::hitGrip(const SCommonGrip* grips, int from, int to, int x, int y) const {
    // Coordinates are in bitmap pixels. The comparison is strict, so a tolerance of 4 accepts
    // offsets from -3 to 3. The lowest matching index wins, and an empty range, where to is below
    // from, gives -1.
    for (int i = from; i <= to; ++i)
        if (std::abs(grips[i].X - x) < GripTolerance && std::abs(grips[i].Y - y) < GripTolerance) return i;
    return -1;
}

void TfrmDialogShadowCaster::Step2MouseMove(int cx, int cy) {
    const int x = PaintView->XScr2Bmp(cx), y = PaintView->YScr2Bmp(cy);
    HotFold = hitGrip(FoldGrips, 0, FoldCount, x, y);
    // Compares with 0 rather than -1 because the base is no target for deletion.
    setCursorTo(HotFold > 0 ? crDefault : SavedCursor);
}

void TfrmDialogShadowCaster::Step2MouseDown(int button, int cx, int cy) {
    const int x = PaintView->XScr2Bmp(cx), y = PaintView->YScr2Bmp(cy);
    if (button == mbLeft) {
        if (FoldCount >= MaxFolds) return;
        // Raised before the construction, which depends on the new count. The limit check above
        // keeps the index within 1 to MaxFolds.
        ++FoldCount;
        constructShadowObjects(FoldCount, x, y);
        updateGuideLine();
        PaintView->Update();
    } else if (button == mbRight) {
        // Tested again at the click position, so the deletion does not depend on the last mouse
        // move.
        HotFold = hitGrip(FoldGrips, 0, FoldCount, x, y);
        if (HotFold > 0) {
            destructShadowObjects(HotFold);
            HotFold = -1;
            setCursorTo(SavedCursor);
        }
    }
}

void TfrmDialogShadowCaster::Step3MouseDown(int cx, int cy) {
    Dragging = true;
    LastPoint = TPoint(PaintView->XScr2Bmp(cx), PaintView->YScr2Bmp(cy));
}

void TfrmDialogShadowCaster::Step3MouseUp() { Dragging = false; }

// While no button is down this looks for the grip under the cursor; during a drag the choice stays
// frozen, so a fast movement cannot jump to another grip. If grips overlap, the order is spacer,
// fold centre, left end, right end.
void TfrmDialogShadowCaster::Step3MouseMove(int cx, int cy) {
    const int x = PaintView->XScr2Bmp(cx), y = PaintView->YScr2Bmp(cy);
    if (!Dragging) {
        // Spacer 0 and spacer FoldCount are the box's edges and are left out. With fewer than two
        // folds the range is empty.
        HotSpacer = hitGrip(SpacerGrips, 1, FoldCount - 1, x, y);
        HotFold = hitGrip(FoldGrips, 0, FoldCount, x, y);
        // hitGrip expects a flat array, whereas the end grips are stored per fold and side, so
        // each side is copied out first.
        SCommonGrip lefts[MaxFolds + 1], rights[MaxFolds + 1];
        for (int i = 0; i <= FoldCount; ++i) {
            lefts[i] = FoldEndGrips[i][0];
            rights[i] = FoldEndGrips[i][1];
        }
        HotLeft = hitGrip(lefts, 0, FoldCount, x, y);
        HotRight = hitGrip(rights, 0, FoldCount, x, y);
        const bool hot = HotSpacer >= 0 || HotFold >= 0 || HotLeft >= 0 || HotRight >= 0;
        setCursorTo(hot ? crHandPoint : SavedCursor);
    } else if (HotSpacer >= 0) {
        adjustSpacer(y);
    } else if (HotFold >= 0) {
        adjustPoly(x, y);
    } else if (HotLeft >= 0) {
        adjustLeftRight(0, x, y);
    } else if (HotRight >= 0) {
        adjustLeftRight(1, x, y);
    }
    // Updated on each move, since adjustPoly and adjustLeftRight work with the distance from the
    // previous event, not from the start of the drag.
    LastPoint = TPoint(x, y);
}

void TfrmDialogShadowCaster::adjustSpacer(int y) {
    const int s = HotSpacer;
    const TRect box = Box();
    // The spacer has to stay more than GripTolerance inside the box: for a box from 100 to 200 and
    // a tolerance of 4, y may be 105 to 195. Moves beyond that are ignored, and the spacer keeps
    // its last position.
    if (!(box.Top + GripTolerance < y && y < box.Bottom - GripTolerance)) return;
    Spacers[s].Y1 = Spacers[s].Y2 = y;
    SpacerGrips[s].Y = y;
    Rays[s][0].Y1 = Rays[s][1].Y1 = y;
    setCommonLine(Spacers[s]);
    setCommonGrip(SpacerGrips[s]);
    setCommonLine(Rays[s][0]);
    setCommonLine(Rays[s][1]);
    PaintView->Update();
}

// Shifts the centre and both ends by the same distance, so the fold keeps its length and slope.
// The line records are then refreshed from the end grips by adjustBunchOfLines.
void TfrmDialogShadowCaster::adjustPoly(int x, int y) {
    const int f = HotFold, dx = x - LastPoint.X, dy = y - LastPoint.Y;
    FoldPoints[f] = TPoint(FoldPoints[f].X + dx, FoldPoints[f].Y + dy);
    for (SCommonGrip* g : {&FoldGrips[f], &FoldEndGrips[f][0], &FoldEndGrips[f][1]}) {
        g->X += dx;
        g->Y += dy;
        setCommonGrip(*g);
    }
    updateGuideLine();
    adjustBunchOfLines(f);
}

// Moves one end and mirrors the other, which turns or stretches the fold about its fixed middle.
// With ends (100, 200) and (180, 200), dragging the left one by (10, -5) gives (110, 195) and
// (170, 205); the middle stays at (140, 200).
void TfrmDialogShadowCaster::adjustLeftRight(int side, int x, int y) {
    const int f = side == 0 ? HotLeft : HotRight;
    const int dx = x - LastPoint.X, dy = y - LastPoint.Y;
    SCommonGrip& moved = FoldEndGrips[f][side];
    // Here the base's far end stays put and dy is dropped, so the base remains horizontal and is
    // stretched on one side only.
    if (f == 0 && chkBaseAsync->Checked()) {
        moved.X += dx;
        setCommonGrip(moved);
    } else {
        SCommonGrip& other = FoldEndGrips[f][1 - side];
        moved.X += dx;
        moved.Y += dy;
        other.X -= dx;
        other.Y -= dy;
        setCommonGrip(moved);
        setCommonGrip(other);
    }
    adjustBunchOfLines(f);
}

// Copies the end grips of fold f, which must be updated beforehand, into the fold line and the
// lines that share those ends: the far ends of quads and rays f, and the near ends of quads f + 1.
// The base has no lines of the first kind, the last fold none of the second.
void TfrmDialogShadowCaster::adjustBunchOfLines(int f) {
    Folds[f].X1 = FoldEndGrips[f][0].X;
    Folds[f].Y1 = FoldEndGrips[f][0].Y;
    Folds[f].X2 = FoldEndGrips[f][1].X;
    Folds[f].Y2 = FoldEndGrips[f][1].Y;
    setCommonLine(Folds[f]);
    for (int s = 0; s < 2; ++s) {
        const int ex = s ? Folds[f].X2 : Folds[f].X1, ey = s ? Folds[f].Y2 : Folds[f].Y1;
        if (f > 0) {
            Quads[f][s].X2 = ex;
            Quads[f][s].Y2 = ey;
            setCommonLine(Quads[f][s]);
            Rays[f][s].X2 = ex;
            Rays[f][s].Y2 = ey;
            setCommonLine(Rays[f][s]);
        }
        if (f < FoldCount) {
            Quads[f + 1][s].X1 = ex;
            Quads[f + 1][s].Y1 = ey;
            setCommonLine(Quads[f + 1][s]);
        }
    }
    PaintView->Update();
}

// ---- casting ----------------------------------------------------------------------------

void TfrmDialogShadowCaster::btnCastShadowClick() {
    castShadowIen();
    modified();
}

// Draws the shadow bands straight into the layer, then puts the object back on top. Without an
// image, a selection or a fold it returns before touching pixels or history. The feather is
// applied to the live selection, so the selection is restored on the paths that follow.
void TfrmDialogShadowCaster::castShadowIen() {
    TIEBitmap* image = Image();
    if (!image || !PaintView->Selected() || FoldCount == 0) return;
    const int W = image->Width(), H = image->Height();
    const TRect box = Box();
    // 1. The source with the feathered selection as its alpha.
    const QByteArray selection = PaintView->Selection().SaveToBytes();
    if (editSelFeather->IntValue() > 0) PaintView->MakeSelectionFeather(editSelFeather->IntValue());
    const TIEBitmap* mask = PaintView->SelectionMask();
    // The mask is read row by row with the image's size below, so a missing one or one of another
    // size ends the cast after the selection is restored.
    if (!mask || mask->Width() != W || mask->Height() != H) {
        PaintView->Selection().LoadFromBytes(selection);
        return;
    }
    TIEBitmap S;
    // Copied before any band is drawn, because a band may cover the object in the layer.
    S.Assign(*image);
    S.RemoveAlphaChannel();
    TIEBitmap srcAlpha;
    // The mask is copied twice so that the object's edge and the shadow can be blurred
    // independently. Both copies must be finished before the selection is reloaded, as mask
    // belongs to the view.
    srcAlpha.Assign(*mask);
    if (editBlurSrc->CheckLabel()->Checked()) TIEFilters::Blur(srcAlpha, editBlurSrc->IntValue());
    // 2. The shadow mask.
    TIEBitmap M;
    M.Assign(*mask);
    if (editBlurDst->CheckLabel()->Checked()) TIEFilters::Blur(M, editBlurDst->IntValue());
    PaintView->Selection().LoadFromBytes(selection);
    if (S.IsEmpty() || srcAlpha.IsEmpty() || M.IsEmpty() || !S.SetAlphaChannel(srcAlpha)) return;
    // 3. The intensity gradient, bottom up; products above 255 are stored as 255.
    float a = float(editAlphaFrom->IntValue()) / 255.0f;
    const float b = float(editAlphaTo->IntValue()) / 255.0f;
    // Change of intensity per box row. With the values 100 and 55 and a box 90 rows high, fully
    // selected pixels start near 100 at the bottom and lose about half a unit per row, reaching
    // about 85 after 30 rows. Rows below the box keep the first value, rows above it the last.
    const float step = (b - a) / float(box.Height());
    for (int r = H - 1; r >= 0; --r) {
        std::uint8_t* row = M.ScanLine(r);
        for (int x = 0; x < W; ++x) row[x] = std::uint8_t(std::min(255.0f, std::trunc(float(row[x]) * a)));
        if (box.Top <= r && r <= box.Bottom) {
            a += step;
            // Both edge rows count, so a can go one step past the end value. With an end intensity
            // of 0 it would turn negative, and a negative product must not be converted to a byte.
            if (a < 0.0f) a = 0.0f;
        }
    }
    // 4.-5.
    int Y[MaxFolds + 1];
    // Y[0] is the bottom of the box and Y[FoldCount] its top, so values normally fall as the index
    // rises.
    for (int i = 0; i <= FoldCount; ++i) Y[i] = Spacers[i].Y1;
    const TColor colour = comboColorShadow->SelectedColor();
    const int style = rgpShadowStyle->ItemIndex();
    // 6. Each checked band onto its quadrangle; a band of no height is skipped.
    for (int i = 0; i < FoldCount; ++i) {
        const QListWidgetItem* item = listSections->item(i);
        if (item && item->checkState() != Qt::Checked) continue;
        const int top = Y[i + 1], height = Y[i] - Y[i + 1];
        // Spacers are limited by the box but not by each other, so two of them can meet or cross.
        // With Y[i] = 120 and Y[i + 1] = 150 the height is -30, and the band is left out.
        if (height <= 0 || box.Width() <= 0) continue;
        TIEBitmap D(box.Width(), height, image->PixelFormat());
        if (D.IsEmpty()) continue;
        D.Fill(colour);
        // The part of the band inside the image (outside it stays shadow colour, unmasked).
        const TRect inside = TRect(box.Left, top, box.Left + box.Width(), top + height).Intersected(TRect(0, 0, W, H));
        TIEBitmap alpha(box.Width(), height, ie8g);
        if (!inside.IsEmpty()) {
            // Style 0 leaves the band in plain shadow colour; the other styles carry the image's
            // own pixels, still limited by the shadow mask.
            if (style != 0)
                S.CopyRectTo(D, inside.Left, inside.Top, inside.Left - box.Left, inside.Top - top, inside.Width(),
                             inside.Height(), false);
            M.CopyRectTo(alpha, inside.Left, inside.Top, inside.Left - box.Left, inside.Top - top, inside.Width(),
                         inside.Height(), false);
        }
        D.SetAlphaChannel(alpha);
        // Far fold left and right, then near fold right and left, which runs round the quadrangle.
        // The band's top edge therefore lands on fold i + 1 and its bottom edge on fold i; another
        // order would twist or flip it.
        const TPoint corners[4] = {
            TPoint(FoldEndGrips[i + 1][0].X, FoldEndGrips[i + 1][0].Y),
            TPoint(FoldEndGrips[i + 1][1].X, FoldEndGrips[i + 1][1].Y),
            TPoint(FoldEndGrips[i][1].X, FoldEndGrips[i][1].Y),
            TPoint(FoldEndGrips[i][0].X, FoldEndGrips[i][0].Y),
        };
        D.DrawPerspective(*image, corners);
    }
    // 8.-9. The object (or, raised, the shadow colour) over the shadow.
    if (style == 2) {
        // In this style the roles are swapped: the bands carried the image, and the object's own
        // place gets the shadow colour. Only the colour bytes of S are replaced, so its alpha
        // still gives the silhouette. The loop needs three bytes per pixel in blue, green, red
        // order.
        const std::uint8_t bgr[3] = {std::uint8_t(GetBValue(colour)), std::uint8_t(GetGValue(colour)),
                                     std::uint8_t(GetRValue(colour))};
        for (int y = 0; y < H; ++y) {
            std::uint8_t* p = S.ScanLine(y);
            for (int x = 0; x < W; ++x, p += 3) std::memcpy(p, bgr, 3);
        }
    }
    S.DrawToTIEBitmap(*image, 0, 0);
    // 10. The history is linear: a cast drops what was undone.
    m_history.resize(std::size_t(m_step) + 1);
    // m_step is the index of the state now in the layer. After three casts and two undos it is 1;
    // the next cast keeps entries 0 and 1, adds its result as entry 2 and moves m_step to 2.
    auto after = std::make_unique<TIEBitmap>();
    after->Assign(*image);
    m_history.push_back(std::move(after));
    ++m_step;
    UndoPosition = m_step;
    RedoPosition = 0;
}

void TfrmDialogShadowCaster::toolUndoClick() {
    if (m_step <= 0 || m_step >= int(m_history.size())) return;
    TIEBitmap* image = Image();
    if (!image) return;
    --m_step;
    // The pixels are copied back into the existing bitmap, which the view displays directly. The
    // position counters follow: with 4 entries, going from step 3 to step 2 gives UndoPosition 2
    // and RedoPosition 1.
    m_history[std::size_t(m_step)]->CopyRectTo(*image, 0, 0, 0, 0, image->Width(), image->Height(), false);
    UndoPosition = m_step;
    RedoPosition = int(m_history.size()) - 1 - m_step;
    modified();
}

void TfrmDialogShadowCaster::toolRedoClick() {
    // Nothing to redo once m_step is the last entry.
    if (m_step + 1 >= int(m_history.size())) return;
    TIEBitmap* image = Image();
    if (!image) return;
    ++m_step;
    m_history[std::size_t(m_step)]->CopyRectTo(*image, 0, 0, 0, 0, image->Width(), image->Height(), false);
    UndoPosition = m_step;
    RedoPosition = int(m_history.size()) - 1 - m_step;
    modified();
}

void TfrmDialogShadowCaster::toolRevertClick() {
    if (!Container) return;
    kreSelectSurfaceById(Container->SurfaceId);
    Container->RevertSurface();
    // Reverting cannot be undone from here: the snapshots are dropped, and entry 0 is refilled
    // from the reverted layer, so that later undos end at what the layer really holds.
    m_history.resize(1);
    if (TIEBitmap* image = Image()) m_history[0]->Assign(*image);
    m_step = 0;
    UndoPosition = RedoPosition = 0;
    modified();
}

// ---- closing ----------------------------------------------------------------------------

void TfrmDialogShadowCaster::finish(int result) {
    // The common way out. The flag is set before done(), because closing can lead back into reject
    // or closeEvent, which would otherwise finish a second time. No pixels change here: casts are
    // already in the layer, and only the result code tells accept from discard.
    CloseResult = result;
    m_closing = true;
    done(result);
}

void TfrmDialogShadowCaster::btnAcceptClick() { finish(1); }
void TfrmDialogShadowCaster::btnDiscardClick() { finish(2); }

// Escape arrives here; it is routed through finish so that it reports 2 like the Discard button
// instead of QDialog's 0.
void TfrmDialogShadowCaster::reject() {
    if (!m_closing) finish(2);
}

void TfrmDialogShadowCaster::closeEvent(QCloseEvent* event) {
    // Closing by the title bar counts as discard unless an accept was already recorded.
    if (!m_closing) finish(CloseResult == 1 ? 1 : 2);
    event->accept();
}
