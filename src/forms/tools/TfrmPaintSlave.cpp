/*
 * Shows a second, separately editable copy of a page's background beside a strip of command
 * buttons and a popup menu. Most commands are plain operation codes: a button's tag or a menu
 * item's data goes to the one TActionSlave, after callMasterData has fetched the page's current
 * action and layer. The blend and settings forms copy their values into that action and then apply
 * codes 101 and 102, while the seamless clone and the picking of a clone source are carried out
 * here. The container holds the slave image and a pointer to the view; the constructor sets both
 * and the destructor takes them back, so the container must outlive this widget.
 */
#include "TfrmPaintSlave.h"

#include "TPanelControls.h"
#include "TfrmSlaveBlend.h"
#include "TfrmSlaveDyadic.h"
#include "TfrmSlaveSettings.h"
#include "actions/TActionMarker.h"
#include "actions/TActionSlave.h"
#include "actions/TAssistorMarker.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "document/TCommonFunctions.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQilHelper.h"
#include "document/TQlImage.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QSlider>
#include <QVBoxLayout>
#include <exception>
#include <iterator>
#include <memory>

namespace {

// The strip's command buttons: the member, its object and glyph name, the caption shown
// without a glyph, the hint and the slave action's operation code.
struct SlaveCommand {
    TqlButton* TfrmPaintSlave::*button;
    const char* name;
    const char* caption;
    const char* hint;
    int code;
};

// Rows stand in strip order. The three rows with code 0 get no click handler from commandButton;
// the constructor must assign one to each.
const SlaveCommand kSlaveCommands[] = {
    {&TfrmPaintSlave::btnSlaveCopySelection, "btnSlaveCopySelection", "Sel", "Copy selected region to new slave layer|", 1},
    {&TfrmPaintSlave::btnSlaveCopyMarked, "btnSlaveCopyMarked", "Mrk", "Copy marked region to new slave layer|", 2},
    {&TfrmPaintSlave::btnSlaveCopyLayer, "btnSlaveCopyLayer", "Lyr", "Copy master layer to new slave layer|", 12},
    {&TfrmPaintSlave::btnMasterToSlave, "btnMasterToSlave", "M>S", "Copy master image to slave image|", 3},
    {&TfrmPaintSlave::btnSlaveToMaster, "btnSlaveToMaster", "S>M", "Copy slave image to master image|", 4},
    {&TfrmPaintSlave::btnSlaveExchange, "btnSlaveExchange", "M<>S", "Exchange master-slave contents|", 5},
    {&TfrmPaintSlave::btnSlaveImport, "btnSlaveImport", "Imp", "Import slave image|", 6},
    {&TfrmPaintSlave::btnSlavePaste, "btnSlavePaste", "Pst", "New slave image from clipboard|", 1009},
    {&TfrmPaintSlave::btnSlaveImportLayer, "btnSlaveImportLayer", "ImL", "Import image as new slave layer|", 11},
    {&TfrmPaintSlave::btnSlavePasteLayer, "btnSlavePasteLayer", "PsL", "New layer from clipboard|", 1008},
    {&TfrmPaintSlave::btnSlaveCorrectColor, "btnSlaveCorrectColor", "CC",
     "Correct layer colors using slave image color data|", 7},
    {&TfrmPaintSlave::btnSlaveLayerUndo, "btnSlaveLayerUndo", "Und", "Undo last layer operation|", 10},
    {&TfrmPaintSlave::btnSlaveDelete, "btnSlaveDelete", "Del", "Delete current (selected) layer|", 8},
    {&TfrmPaintSlave::btnSlaveStamp, "btnSlaveStamp", "Stp", "Stamp: fix and merge all  layers on slave canvas|", 9},
    {&TfrmPaintSlave::btnSlaveBlendMode, "btnSlaveBlendMode", "Bld", "Layer blending...|", 0},
    {&TfrmPaintSlave::btnSlaveSettings, "btnSlaveSettings", "Set", "Settings...|", 0},
    {&TfrmPaintSlave::btnSlaveDyadic, "btnSlaveDyadic", "Dya", "Dyadic operation|", 0},
};

// The slave view's menu items: the member, the caption ("&&" is one ampersand on screen),
// the operation code and the group (0 moves, 1 mirrors and flips, 2 clones).
struct SlaveItem {
    QAction* TfrmPaintSlave::*item;
    const char* caption;
    int code;
    int group;
};

// Rows of one group must stay adjacent, since a separator goes in wherever the group changes. The
// clone codes 1 to 3 are script modes and overlap the button codes 1 to 3, so group 2 must not be
// sent to SlaveAction->Apply.
const SlaveItem kSlaveItems[] = {
    {&TfrmPaintSlave::itemSlaveResize, "Resize && move", 1000, 0},
    {&TfrmPaintSlave::itemSlaveRotate, "Rotate && move", 1001, 0},
    {&TfrmPaintSlave::itemSlaveResizeInside, "Resize && move inside", 1002, 0},
    {&TfrmPaintSlave::itemSlaveRotateInside, "Rotate && move inside", 1003, 0},
    {&TfrmPaintSlave::itemSlaveMirror, "Mirror", 1004, 1},
    {&TfrmPaintSlave::itemSlaveFlip, "Flip", 1005, 1},
    {&TfrmPaintSlave::itemSlaveMirrorInside, "Mirror inside", 1006, 1},
    {&TfrmPaintSlave::itemSlaveFlipInside, "Flip inside", 1007, 1},
    {&TfrmPaintSlave::itemSlaveOcvClone1, "Ocv Clone Normal", 1, 2},
    {&TfrmPaintSlave::itemSlaveOcvClone2, "Ocv Clone Mixed", 2, 2},
    {&TfrmPaintSlave::itemSlaveOcvClone3, "Ocv Monochrome transfer", 3, 2},
};

}  // namespace

std::function<void(const QString&, const QString&)> TfrmPaintSlave::ShowInfo = [](const QString& title,
                                                                                 const QString& text) {
    if (qilDialog) qilDialog->DisplayInfo(title, text);
};

// Without a dialog the answer is no, so a command that asks first does not run.
std::function<bool(const QString&)> TfrmPaintSlave::Confirm = [](const QString& text) {
    return qilDialog ? qilDialog->Display(text) : false;
};

std::function<void(TfrmSlaveDyadic*)> TfrmPaintSlave::RunDyadic = [](TfrmSlaveDyadic* dialog) { dialog->exec(); };

// Installs the factory through which TfrmPaint can create this widget without knowing its class;
// it has to run before a page asks for a slave form.
void TfrmPaintSlave::Register() {
    TfrmPaint::CreateSlaveForm = [](TfrmPaint* owner, TImageContainer* container, TfrmPaint::TGetMasterData get) {
        return static_cast<QWidget*>(new TfrmPaintSlave(owner, container, std::move(get)));
    };
}

// Makes one strip button whose tag carries its operation code to btnSlaveClick. The strip must
// already have its layout, because the button is added to it here.
TqlButton* TfrmPaintSlave::commandButton(const char* name, const QString& caption, const QString& hint, int code) {
    // The window owns the button (its group), the strip holds it.
    TqlButton* b = TPanelControls::CommandButton(this, name, caption, hint);
    b->setParent(panSlaveControl);
    b->setProperty("Hint", hint);
    b->SetTag(code);
    if (code) b->OnClick = [this](QObject* s) { btnSlaveClick(s); };
    panSlaveControl->layout()->addWidget(b);
    return b;
}

// Stores the code as the action's data and the group as a property; SlaveItemClick reads both back
// to choose what to run.
QAction* TfrmPaintSlave::menuItem(const QString& caption, int code, int group) {
    QAction* a = popShapeSlave->addAction(caption);
    a->setData(code);
    a->setProperty("GroupIndex", group);
    return a;
}

// The order matters: the strip's layout comes before the buttons, the slave image before the view
// that shows it, and the slave action before the final callMasterData, which writes the master
// layer into it.
TfrmPaintSlave::TfrmPaintSlave(QWidget* owner, TImageContainer* container, TfrmPaint::TGetMasterData getMasterData)
    : QWidget(owner), Container(container), GetMasterData(std::move(getMasterData)) {
    setObjectName(QStringLiteral("frmPaintSlave"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    panSlaveControl = new QWidget(this);
    panSlaveControl->setObjectName(QStringLiteral("panSlaveControl"));
    panSlaveControl->setFixedWidth(44);
    auto* strip = new QVBoxLayout(panSlaveControl);
    strip->setContentsMargins(5, 4, 5, 4);
    strip->setSpacing(3);
    row->addWidget(panSlaveControl);
    PaintSlave = new TImageEnVect(this);
    PaintSlave->setObjectName(QStringLiteral("PaintSlave"));
    row->addWidget(PaintSlave, 1);

    // The buttons, top to bottom, and their operation codes (0: the button opens a form).
    for (const SlaveCommand& c : kSlaveCommands)
        this->*c.button = commandButton(c.name, QLatin1String(c.caption), QLatin1String(c.hint), c.code);
    btnSlaveBlendMode->SetGroupIndex(100);
    btnSlaveBlendMode->OnClick = [this](QObject* s) { btnSlaveBlendModeClick(s); };
    btnSlaveSettings->SetGroupIndex(101);
    btnSlaveSettings->OnClick = [this](QObject* s) { btnSlaveSettingsClick(s); };
    btnSlaveDyadic->OnClick = [this](QObject* s) { btnSlaveDyadicClick(s); };
    strip->addStretch(1);

    // The view's menu: the moves (one of them checked), the mirrors, the clones; a separator
    // between groups.
    popShapeSlave = new QMenu(this);
    popShapeSlave->setObjectName(QStringLiteral("popShapeSlave"));
    auto* moves = new QActionGroup(popShapeSlave);
    moves->setExclusive(true);
    // With the present table the separators fall before row 4 (Mirror) and row 8 (the first
    // clone); row 0 has no predecessor to compare with.
    for (size_t i = 0; i < std::size(kSlaveItems); ++i) {
        const SlaveItem& m = kSlaveItems[i];
        if (i > 0 && m.group != kSlaveItems[i - 1].group) popShapeSlave->addSeparator();
        QAction* a = this->*m.item = menuItem(QLatin1String(m.caption), m.code, m.group);
        if (m.group == 0) {
            a->setCheckable(true);
            moves->addAction(a);
        }
    }
    // Checking an item in code does not emit triggered, so this marks the starting choice without
    // applying a command.
    itemSlaveResize->setChecked(true);
    connect(popShapeSlave, &QMenu::triggered, this, [this](QAction* a) { SlaveItemClick(a); });

    // The slave image: a copy of the page's background.
    if (Container) {
        // The page's image is preferred as the source; the container's own bitmap serves when
        // there is no image. With neither, SlaveImage becomes null and the slave commands that
        // need it must test for that.
        TIEBitmap* bitmap = Container->Image ? Container->Image->Bitmap : Container->Bitmap;
        delete Container->SlaveImage;
        Container->SlaveImage = bitmap ? new TQlImage(bitmap, mhCopy) : nullptr;
    }

    // The slave view.
    PaintSlave->PopupMenu = popShapeSlave;
    PaintSlave->SetBackground(clWhite);
    PaintSlave->SetBackgroundStyle(TImageEnView::iebsPhotoLike);
    PaintSlave->MouseWheelZoom = true;
    PaintSlave->setFocusPolicy(Qt::StrongFocus);
    // The view is given the container's bitmap, not one of its own, so it must be detached before
    // SlaveImage is deleted, as the destructor does.
    if (Container && Container->SlaveImage) PaintSlave->SetExternalBitmap(Container->SlaveImage->Bitmap);
    // The slave image stays where it is; only slave layers move.
    if (TIELayer* l0 = PaintSlave->Layers(0)) l0->Locked = true;
    PaintSlave->OnKeyUp = [this](TImageEnView* v, int& key, TShiftState s) { PaintSlaveKeyUp(v, key, s); };
    PaintSlave->OnMouseEnter = [this](TImageEnView* v) { PaintSlaveMouseEnter(v); };
    PaintSlave->OnLayerNotify = [this](TImageEnView* v, int layer, TIELayerEvent e) { PaintSlaveLayerNotify(v, layer, e); };
    if (Container) Container->SlaveView = PaintSlave;

    // The blend, settings and dyadic forms.
    BlendForm = new TfrmSlaveBlend(PaintSlave);
    BlendForm->OnBlendChanged = [this] { slaveBlendChanged(); };
    SettingsForm = new TfrmSlaveSettings(PaintSlave);
    SettingsForm->OnSettingsChanged = [this] { slaveSettingsChanged(); };
    DyadicForm = new TfrmSlaveDyadic(this, Container);

    // The slave action runs the commands.
    SlaveAction = new TActionSlave(Container, nullptr);

    // Styled once every control exists; then the page's data for the action.
    TQilHelper::Styler(this);
    callMasterData();
}

// Tears down in dependency order: first the dyadic form and the action, which were given the
// container, then the view's handlers, layers and bitmap, and the slave image last. The view
// itself is a child widget and goes with the base class afterwards.
TfrmPaintSlave::~TfrmPaintSlave() {
    delete DyadicForm;
    DyadicForm = nullptr;
    delete SlaveAction;
    SlaveAction = nullptr;
    // Cleared before the layers are removed, so that nothing the view reports during the removal
    // reaches this half-destroyed object.
    PaintSlave->OnMouseEnter = nullptr;
    PaintSlave->OnLayerNotify = nullptr;
    PaintSlave->OnKeyUp = nullptr;
    PaintSlave->RemoveAllObjects();
    PaintSlave->LayersClear();
    PaintSlave->SetExternalBitmap(nullptr);
    if (Container) {
        // The view is about to die with this widget, so the container must not keep pointing at
        // it.
        Container->SlaveView = nullptr;
        delete Container->SlaveImage;
        Container->SlaveImage = nullptr;
    }
}

// Refreshes what is known of the page. Commands call it just before they run, because the page's
// action and layer may have changed since the last one; without a callback the previous values
// stay.
void TfrmPaintSlave::callMasterData() {
    if (GetMasterData) GetMasterData(MasterPaintData, MasterAction, MasterLayer);
    if (SlaveAction) SlaveAction->MasterLayer = MasterLayer;
}

// Common handler of the buttons with a non-zero code: the tag is the operation. Copying the marked
// region needs extra input from the page's marker and is handled apart.
void TfrmPaintSlave::btnSlaveClick(QObject* sender) {
    auto* button = qobject_cast<TqlButton*>(sender);
    if (!button || !SlaveAction) return;
    callMasterData();
    if (button == btnSlaveCopyMarked) {
        // The marked area is the page's marker's: only while the marker is the page's action.
        if (!MasterAction || MasterAction->ClassName() != QLatin1String("TActionMarker")) {
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_NOTHING_TO_COPY, button);
            return;
        }
        // The marked area: the marker assistor's plane over its own layer.
        auto* marker = dynamic_cast<TActionMarker*>(MasterAction);
        TAssistorMarker* assistor = marker ? marker->MarkerAssistor() : nullptr;
        // Both pointers are borrowed from the marker's assistor for this one call. They are
        // cleared after Apply so that a later command cannot use a mask the marker has since
        // changed or freed.
        SlaveAction->MarkedArea = assistor ? assistor->MarkerAlpha() : nullptr;
        SlaveAction->MarkedLayer = assistor ? assistor->Container : nullptr;
        SlaveAction->Apply(button->Tag());
        SlaveAction->MarkedArea = nullptr;
        SlaveAction->MarkedLayer = nullptr;
        return;
    }
    SlaveAction->Apply(button->Tag());
}

void TfrmPaintSlave::SlaveItemClick(QAction* item) {
    if (!item || !SlaveAction) return;
    const int code = item->data().toInt();
    switch (item->property("GroupIndex").toInt()) {
    case 0:
        // A click has already checked the item; setting it again covers a direct call, and the
        // exclusive group unchecks the previous move.
        item->setChecked(true);
        callMasterData();
        SlaveAction->Apply(code);
        break;
    case 1:
        callMasterData();
        SlaveAction->Apply(code);
        break;
    case 2:
        // Here the code is the clone mode, not an operation of the slave action.
        ocvClone(code);
        break;
    default:
        break;
    }
}

// Blends the current slave layer into the slave image with a Lua script, in the given mode (1 to
// 3). The layer is first fixed as shown, its overlap with the image is cut out, the script works
// on a copy, and the result is written back only on success.
void TfrmPaintSlave::ocvClone(int mode) {
    TIEBitmap* slave = Container && Container->SlaveImage ? Container->SlaveImage->Bitmap : nullptr;
    if (!slave) return;
    const int current = PaintSlave->LayersCurrent();
    // Layer 0 is the slave image itself, so at least one layer above it must be current.
    if (current <= 0) {
        if (ShowInfo)
            ShowInfo(QStringLiteral("Stop"),
                     QStringLiteral("Lua extension: you're trying to clone image to itself...not too much sense, innit?"));
        return;
    }
    if (!Confirm || !Confirm(QStringLiteral("<b>Warning:</b> Currently, there is no undo for background slave image. "
                                            "Do you want to proceed?")))
        return;
    TIELayer* l = PaintSlave->Layers(current);
    if (!l) return;
    // The layer as it is shown: its size and rotation baked in.
    const bool antialias = PaintSlave->LayersRotationAntialias;
    PaintSlave->LayersRotationAntialias = true;
    l->UseResampleFilter = true;
    // Must come before the bitmap and position are read below: afterwards the bitmap has the size
    // and angle seen on screen, so the overlap can be computed from it. The layer stays fixed even
    // if the clone then fails.
    PaintSlave->LayersFixSizes(current);
    PaintSlave->LayersFixRotations(current);
    PaintSlave->LayersRotationAntialias = antialias;

    // The data keeper is fetched over the bus and may be null; the script name then has no folder
    // in front of it, and the success balloon is left out.
    auto* keeper = static_cast<TDataKeeper*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_DATA_KEEPER, nullptr));
    const QString script = (keeper && keeper->CommonBlock ? keeper->CommonBlock->LuaExtensionsDir : QString()) +
                           QStringLiteral("EXT OpenCV Seamless Cloning.lua");
    TIEBitmap* layerBitmap = l->Bitmap();
    // The part of the layer that lies on the slave image, and where it lies.
    const TRect target = TRect(l->PosX, l->PosY, l->PosX + layerBitmap->Width(), l->PosY + layerBitmap->Height())
                             .Intersected(TRect(0, 0, slave->Width(), slave->Height()));
    QString error;
    bool ok = false;
    if (target.IsEmpty()) {
        error = QStringLiteral("the layer lies outside the slave image.");
    } else {
        TIEBitmap piece(target.Width(), target.Height(), ie24RGB);
        // Takes the overlap from the layer in its own coordinates. A 100 x 80 layer at (-20, 30)
        // on a 200 x 90 slave image covers (-20, 30) to (80, 110), which is cut to (0, 30) to (80,
        // 90): the piece is 80 x 60 and is read from (20, 0) of the layer.
        layerBitmap->CopyRectTo(piece, target.Left - l->PosX, target.Top - l->PosY, 0, 0, target.Width(),
                                target.Height(), layerBitmap->HasAlphaChannel());
        // The script writes into a copy: a failed run leaves the slave image as it was.
        TIEBitmap work;
        work.Assign(*slave);
        // An exception leaves ok false and becomes the error text, so it does not escape into Qt's
        // event handling and the write-back below is skipped.
        try {
            ok = TCommonFunctions::LuaExecuteSilent(script, &piece, &work, nullptr, &target, nullptr, nullptr, &piece,
                                                    piece.HasAlphaChannel() ? piece.AlphaChannel() : nullptr,
                                                    QString::number(mode), error, true);
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            error = QStringLiteral("unknown failure.");
        }
        // Copies the pixels into the existing bitmap instead of replacing the object, so the
        // pointers held by the view and the container stay valid.
        if (ok) work.CopyRectTo(*slave, 0, 0, 0, 0, slave->Width(), slave->Height(), false);
    }
    if (ok) {
        if (keeper) {
            // The signal carries no data of its own: position, title and text are left in the
            // keeper before it is sent.
            keeper->HintPoint = TPoint(QCursor::pos());
            keeper->HintTitle = QStringLiteral("Done");
            keeper->HintText = QStringLiteral("Layer cloned onto background canvas.\r\nMove layer to see the result.\r\n");
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SHOW_BALLOON, nullptr);
        }
    } else if (ShowInfo) {
        ShowInfo(QStringLiteral("Error"), QStringLiteral("Lua extension: ") + error + QStringLiteral(" Cloning not performed."));
    }
    // Needed after a failure too, since fixing the layer may have changed what the view shows.
    PaintSlave->Update();
}

// Releasing a plain C over the slave image picks the point under the cursor as the page's clone
// source. With Shift, Ctrl or Alt the key is left alone.
void TfrmPaintSlave::PaintSlaveKeyUp(TImageEnView*, int& key, TShiftState shift) {
    if (key != Qt::Key_C || shift.Contains(TShiftFlag::ssShift) || shift.Contains(TShiftFlag::ssCtrl) ||
        shift.Contains(TShiftFlag::ssAlt))
        return;
    // A key event has no position, so the cursor is asked for; a point outside the viewport picks
    // nothing.
    const QPoint client = PaintSlave->viewport()->mapFromGlobal(QCursor::pos());
    if (!PaintSlave->viewport()->rect().contains(client)) return;
    const int x = PaintSlave->XScr2Bmp(client.x()), y = PaintSlave->YScr2Bmp(client.y());
    TIEBitmap* slave = Container && Container->SlaveImage ? Container->SlaveImage->Bitmap : nullptr;
    // Only a point on the slave image picks.
    if (!slave || x < 0 || y < 0 || x >= slave->Width() || y >= slave->Height()) return;
    callMasterData();
    if (!MasterPaintData) return;
    // The colour is read at the viewport point, whereas X and Y are slave image pixels,
    // independent of zoom and scrolling.
    MasterPaintData->Color = PaintSlave->CanvasPixel(client.x(), client.y());
    MasterPaintData->X = x;
    MasterPaintData->Y = y;
    // Press point equal to current point and no button down: the data describes a single spot, not
    // a drag.
    MasterPaintData->PressX = x;
    MasterPaintData->PressY = y;
    MasterPaintData->ButtonDown = 0;
    MasterPaintData->CloneFromSlave = 1;
    MasterPaintData->CloneContainer = Container;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_CLONE_SOURCE_PICKED, MasterPaintData);
}

// Hovering is enough to take the focus, so the C key works on the view without a click first.
void TfrmPaintSlave::PaintSlaveMouseEnter(TImageEnView*) { PaintSlave->setFocus(Qt::MouseFocusReason); }

// Passes selection changes on to the slave action. The null tests matter because this handler is
// attached before the dyadic form and the action are created.
void TfrmPaintSlave::PaintSlaveLayerNotify(TImageEnView*, int layer, TIELayerEvent event) {
    // The dyadic preview layer is no slave layer of the painter's.
    if (event != ielSelected || !SlaveAction || (DyadicForm && DyadicForm->Previewing())) return;
    SlaveAction->LayerSelected(layer);
}

// Makes the form's visibility follow the button's down state, so a second click that releases the
// button hides the form again.
void TfrmPaintSlave::showWhileDown(QWidget* form, TqlButton* button, int y) {
    form->move(0, y);
    form->setVisible(button->Down());
    if (form->isVisible()) form->raise();
}

// Hides the form and releases its button together; doing just one would leave the next click out
// of step with what is shown.
void TfrmPaintSlave::closeWithButton(QWidget* form, TqlButton* button) {
    if (!button->Down()) return;
    form->hide();
    button->SetFDown(false);
}

// With the button at y 400, 30 high, and a form 250 high, the form goes to y 180. For a button at
// y 100 the sum is -120, so it is held at 0 to keep the top of the form in view.
void TfrmPaintSlave::btnSlaveSettingsClick(QObject*) {
    // The settings form ends level with the button's bottom edge.
    showWhileDown(SettingsForm, btnSlaveSettings,
                  std::max(0, btnSlaveSettings->y() + btnSlaveSettings->height() - SettingsForm->height()));
}

void TfrmPaintSlave::btnSlaveBlendModeClick(QObject*) { showWhileDown(BlendForm, btnSlaveBlendMode, btnSlaveBlendMode->y()); }

// The dyadic form is placed in screen coordinates at the strip's right edge, level with its
// button. The other two forms are closed first, because the default RunDyadic does not return
// until the dialog ends.
void TfrmPaintSlave::btnSlaveDyadicClick(QObject*) {
    const QPoint at = panSlaveControl->mapToGlobal(QPoint(panSlaveControl->width(), btnSlaveDyadic->y()));
    DyadicForm->move(at);
    closeWithButton(SettingsForm, btnSlaveSettings);
    closeWithButton(BlendForm, btnSlaveBlendMode);
    if (RunDyadic) RunDyadic(DyadicForm);
}

// Opacity is the slider value over 255, so 51 gives 0.2 and 255 gives 1.0. The combo index is
// itself the operation number, so its entries must keep the order of the blend operations; no
// selection (-1) counts as 0.
void TfrmPaintSlave::slaveBlendChanged() {
    if (!SlaveAction) return;
    SlaveAction->Opacity = float(BlendForm->trackSlaveBlend->value() / 255.0);
    SlaveAction->BlendOperation = (unsigned char)std::max(0, BlendForm->comboSlaveBlendMode->currentIndex());
    SlaveAction->Apply(101);
}

// Copies every setting before applying code 102, so the action sees them as one consistent set.
// The list indexes serve directly as filter and masking numbers, and -1 becomes 0 before the
// narrowing to unsigned char could turn it into 255.
void TfrmPaintSlave::slaveSettingsChanged() {
    if (!SlaveAction) return;
    SlaveAction->ResampleFilter = (unsigned char)std::max(0, SettingsForm->comboResampleFilter->currentIndex());
    SlaveAction->RotationFilter = (unsigned char)std::max(0, SettingsForm->comboRotateFilter->currentIndex());
    SlaveAction->Masking = std::max(0, SettingsForm->rgbMasking->ItemIndex());
    SlaveAction->PreviewFilters = SettingsForm->chkPreviewFilters->isChecked();
    SlaveAction->FixLayerBeforeCC = SettingsForm->chkFixLayerCC->isChecked();
    SlaveAction->AllLayersCC = SettingsForm->chkAllLayersCC->isChecked();
    SlaveAction->Apply(102);
}
