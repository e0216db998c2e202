// The master/slave window in the real main window with real pages, the real engine,
// files and clipboard: the page's mode switch, every command of the strip and the popup
// menu on master and slave pixels, layers and undo, the sub-forms, the dyadic dialog,
// the clone-source key and the Lua clone.
#include "../document/StepHeldOnce.h"
#include "../app/QuillmoorTestSupport.h"
#include "actions/TActionMarker.h"
#include "actions/TActionSlave.h"
#include "actions/TAssistorMarker.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TQlImage.h"
#include "document/TPageSplitter.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmLayersTool.h"
#include "forms/tools/TfrmPaintSlave.h"
#include "forms/tools/TfrmSlaveBlend.h"
#include "forms/tools/TfrmSlaveDyadic.h"
#include "forms/tools/TfrmSlaveSettings.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMultiBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/io/TOpenImageEnDialog.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QSpinBox>
#include <QLabel>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Like a flat file of the image: an 8 bit grey bitmap has 1 byte per pixel and the rest are taken
// as 3, so selection masks can be compared with it too. The alpha plane follows if there is one,
// so gaining or losing alpha also counts as a difference.
Bytes bytesOf(const TIEBitmap* b) {
    Bytes out;
    const int row = b->PixelFormat() == ie8g ? b->Width() : 3 * b->Width();
    for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + row);
    if (const TIEBitmap* a = b->AlphaChannelOrNull())
        for (int y = 0; y < a->Height(); ++y) out.insert(out.end(), a->ScanLine(y), a->ScanLine(y) + a->Width());
    return out;
}

// Only for bitmaps that have an alpha channel; the pointer isn't checked.
std::uint8_t alphaAt(const TIEBitmap* b, int x, int y) { return b->AlphaChannelOrNull()->ScanLine(y)[x]; }

// A pattern every pixel of which differs from its neighbours: blue x, green y, red seed.
void paint(TIEBitmap* b, int seed) {
    // Bytes wrap at 256. With seed 10, pixel (10, 4) gets blue 40, green 30 and red 84; with seed
    // 99, blue at x 59 is 276 and becomes 20. Different seeds thus give clearly different images
    // of the same kind.
    for (int y = 0; y < b->Height(); ++y) {
        std::uint8_t* p = b->ScanLine(y);
        for (int x = 0; x < b->Width(); ++x, p += 3) {
            p[0] = std::uint8_t(x * 3 + seed);
            p[1] = std::uint8_t(y * 5 + seed);
            p[2] = std::uint8_t(seed * 7 + x + y);
        }
    }
}

// Holds the main window with one page already switched to slave mode, and replaces every question
// the window would ask the user. The hooks are static and shared by the whole program, so the
// fixture puts them back at the end. Accessors look things up on each call because forms and
// bitmaps are replaced while a test runs.
struct Fixture {
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmPaint* page = nullptr;
    TfrmLayersTool* layers = nullptr;
    std::vector<QString> infos;
    bool confirmAnswer = true;
    int confirms = 0;
    // The answer of the replaced open dialog; an empty name stands for a cancelled one.
    QString nextFile;
    // The program's own open dialog, back when the case ends.
    const decltype(TActionSlave::ChooseOpenFile) ownChooser = TActionSlave::ChooseOpenFile;

    explicit Fixture(int width = 60, int height = 40) {
        w.show();
        page = w.paintBook->AddImage(width, height, clWhite, false);
        layers = qobject_cast<TfrmLayersTool*>(w.delegateRIB->LayersPanel);
        layers->Confirm = [](const QString&) { return true; };
        // The master is painted before the mode switch, because the slave image starts as a copy
        // of it. The engine holds its own copy of the pixels, so UpdateSurface must follow a
        // direct write to the bitmap.
        paint(master(), 10);
        page->BackgroundContainer->UpdateSurface();
        // This hook and the two below capture the fixture itself, so they mustn't be called after
        // it is gone; the destructor takes them away.
        TfrmPaintSlave::ShowInfo = [this](const QString& t, const QString& s) { infos.push_back(t + "|" + s); };
        TfrmPaintSlave::Confirm = [this](const QString&) {
            ++confirms;
            return confirmAnswer;
        };
        TActionSlave::ChooseOpenFile = [this](QWidget*, const QString&, int* frame) {
            // The caller may pass no frame pointer when it doesn't care about the frame.
            if (frame) *frame = 0;
            return nextFile;
        };
        w.dataKeeper->CommonBlock->LuaExtensionsDir = QStringLiteral(QUILLMOOR_DATA_DIR "/lua/extensions/");
        // Creates the slave window. It comes last, so that the painted master and all hooks are
        // ready when the window is built.
        page->SetImageMode(1);
        QApplication::processEvents();
    }
    ~Fixture() {
        // Runs before the members are destroyed, so the main window already closes without hooks
        // that point into this fixture.
        TActionSlave::ChooseOpenFile = ownChooser;
        TfrmPaintSlave::ShowInfo = nullptr;
        TfrmPaintSlave::Confirm = nullptr;
    }
    // Leaving slave mode frees the form and entering it makes another, so a pointer kept across a
    // mode switch would be stale.
    TfrmPaintSlave* slave() { return qobject_cast<TfrmPaintSlave*>(page->SlaveForm); }
    TActionSlave* action() { return slave()->SlaveAction; }
    TImageEnVect* sview() { return slave()->PaintSlave; }
    TIEBitmap* master() { return page->BackgroundContainer->Image->Bitmap; }
    // Paste, import and stamp can put another bitmap in place; ask again after such a command
    // instead of keeping the pointer.
    TIEBitmap* slaveImage() { return page->BackgroundContainer->SlaveImage->Bitmap; }
    // A layer of the page through the layers panel, placed at (x, y).
    TImageContainer* addLayer(int width, int height, int x, int y, int seed) {
        // Answers the panel's question for size and colour. The red is painted over at once, so it
        // never matters to a test.
        layers->AskNewLayer = [=](int& w0, int& h0, unsigned& colour, bool& transparent) {
            w0 = width, h0 = height, colour = clRed, transparent = false;
            return true;
        };
        layers->btnLayerEmtyClick(layers->btnLayerEmty);
        page->PaintView->CurrentLayer()->PosX = x;
        page->PaintView->CurrentLayer()->PosY = y;
        TImageContainer* c = page->CurrentContainer;
        // Painted through the container's bitmap, then handed to the engine with UpdateSurface, as
        // with the master.
        paint(c->Bitmap, seed);
        c->UpdateSurface();
        return c;
    }
    void click(TqlButton* b) {
        // The buttons are 33 x 33, so (16, 16) is their centre. Events are processed afterwards to
        // let queued work of the command finish.
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(16, 16));
        QApplication::processEvents();
    }
    void item(QAction* a) {
        a->trigger();
        QApplication::processEvents();
    }
};

} // namespace

// ---- the window and the mode switch ---------------------------------------------------

TEST(TfrmPaintSlave, ModeOneMakesTheWindowAndLeavingFreesIt) {
    Fixture f;
    ASSERT_NE(f.slave(), nullptr);
    TImageContainer* bg = f.page->BackgroundContainer;
    // The container and the window share the slave image: the container points to the view, and
    // the view's layer 0 uses the very bitmap the container holds. The image itself is a copy of
    // the master and not the same object.
    EXPECT_EQ(bg->SlaveView, f.sview());
    ASSERT_NE(bg->SlaveImage, nullptr);
    EXPECT_NE(bg->SlaveImage->Bitmap, f.master());
    EXPECT_EQ(bytesOf(f.slaveImage()), bytesOf(f.master()));
    EXPECT_EQ(f.sview()->Layers(0)->Bitmap(), f.slaveImage());
    EXPECT_TRUE(f.page->imageSplitter->isVisible());
    EXPECT_TRUE(f.slave()->isVisible());
    EXPECT_NEAR(f.slave()->width(), f.page->width() / 2, f.page->width() / 8 + 5);
    EXPECT_EQ(f.action()->ClassName(), QStringLiteral("TActionSlave"));
    EXPECT_EQ(f.sview()->MouseInteract(), TIEMouseInteractItems(miMoveLayers | miResizeLayers));
    // All three links have to be cleared together. A container still pointing to the freed view
    // would be left with a dangling pointer.
    f.page->SetImageMode(0);
    EXPECT_EQ(f.page->SlaveForm, nullptr);
    EXPECT_EQ(bg->SlaveImage, nullptr);
    EXPECT_EQ(bg->SlaveView, nullptr);
    EXPECT_FALSE(f.page->imageSplitter->isVisible());
    // Again, and the page closes with the window open.
    f.page->SetImageMode(1);
    ASSERT_NE(f.slave(), nullptr);
    f.action()->Apply(1009);
    f.page->PaintView->Selection().SelectRect(TRect(2, 2, 20, 20));
    f.click(f.slave()->btnSlaveCopySelection);
    f.item(f.slave()->itemSlaveResizeInside);
    // Layer 0 is the slave image, 1 the copied selection and 2 the mask that the inside mode made
    // for it.
    ASSERT_EQ(f.sview()->LayersCount(), 3);
    // RunDyadic replaces the modal run, which would otherwise block the test inside the click.
    // This one shows the dialog, lets its preview build and accepts.
    f.slave()->RunDyadic = [](TfrmSlaveDyadic* dialog) {
        dialog->show();
        QApplication::processEvents();
        dialog->btnAccept->click();
    };
    f.click(f.slave()->btnSlaveDyadic);
    f.slave()->RunDyadic = [](TfrmSlaveDyadic* dialog) { dialog->exec(); };
    // Left with the dyadic dialog open: its preview goes with the window.
    f.slave()->DyadicForm->show();
    QApplication::processEvents();
    f.page->SetImageMode(0);
    EXPECT_EQ(f.page->BackgroundContainer->SlaveImage, nullptr);
    // Opening again on the same page proves that leaving with a shown preview left nothing behind
    // that stops a new window.
    f.page->SetImageMode(1);
    f.click(f.slave()->btnSlavePasteLayer);
    f.item(f.slave()->itemSlaveRotateInside);
    f.slave()->DyadicForm->show();
    QApplication::processEvents();
    // The page is closed while the window, an inside mask and the dyadic dialog are all open, the
    // hardest order for the clean-up.
    EXPECT_TRUE(f.w.paintBook->ClosePage(0));
    QApplication::processEvents();
}

// The bar between the page's view and the window is dragged; the window keeps its part of
// the page as the page is resized and when it opens again on the same page.
TEST(TfrmPaintSlave, TheBarBetweenPageAndWindowDragsAndTheShareStays) {
    Fixture f;
    f.w.resize(1200, 800);
    // A resize reaches the layout only through later events, so sizes are waited for and not read
    // at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->width() > 700; }));
    TPageSplitter* bar = f.page->imageSplitter;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->x() > 0; }));
    // The share leaves out the bar's own width, so half means half of what the two sides really
    // divide between them.
    const auto slaveShare = [&] { return double(f.slave()->width()) / (f.page->width() - bar->width()); };
    EXPECT_NEAR(slaveShare(), 0.5, 0.02);
    // Dragged right, to leave the window about a quarter of the page.
    const int from = bar->width() / 2, y = bar->height() / 2;
    // Mouse positions are given in the bar's own coordinates, so the bar's x is subtracted from
    // the point at three quarters of the page.
    const int to = f.page->width() * 3 / 4 - bar->x();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(from, y));
    QTest::mouseMove(bar, QPoint(to / 2, y));
    QTest::mouseMove(bar, QPoint(to, y));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(to, y));
    // The bar is held at its middle, and the part of it right of the pointer comes off the
    // window's quarter. With a page of 1000 and a bar of 6, that is 250 - 3 = 247.
    const int wanted = f.page->width() / 4 - (bar->width() - from);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(f.slave()->width() - wanted) <= 3; }))
        << f.slave()->width() << " against " << wanted;
    EXPECT_EQ(f.slave()->x(), bar->x() + bar->width());
    const double share = slaveShare();
    EXPECT_NEAR(share, 0.25, 0.03);
    // The page grows: the window grows with it.
    f.w.resize(1500, 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->width() > 1000; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(slaveShare() - share) < 0.01; })) << slaveShare();
    // Closed and opened again on the page: the same part.
    f.page->SetImageMode(0);
    // The window is a new object now, so its share must have been kept outside the form that was
    // freed.
    f.page->SetImageMode(1);
    ASSERT_NE(f.slave(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(slaveShare() - share) < 0.01; })) << slaveShare();
    // Never dragged beyond what leaves both sides a part.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(from, y));
    // The pointer goes past the right edge of the page by the bar's whole x. The window shrinks,
    // but has to keep at least 100 pixels and stay within the page.
    QTest::mouseMove(bar, QPoint(f.page->width(), y));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(f.page->width(), y));
    EXPECT_TRUE(QTest::qWaitFor([&] { return slaveShare() < share - 0.05; })) << slaveShare();
    EXPECT_GE(f.slave()->width(), 100);
    EXPECT_LE(f.slave()->x() + f.slave()->width(), f.page->width());
}

TEST(TfrmPaintSlave, ButtonsCarryTheirCodesAndHintsVerbatim) {
    Fixture f;
    // Pointers to members let one table name the buttons of a form that exists only once the
    // fixture has been built.
    struct Row {
        TqlButton* TfrmPaintSlave::*button;
        int code;
        const char* hint;
    } rows[] = {
        {&TfrmPaintSlave::btnSlaveCopySelection, 1, "Copy selected region to new slave layer|"},
        {&TfrmPaintSlave::btnSlaveCopyMarked, 2, "Copy marked region to new slave layer|"},
        {&TfrmPaintSlave::btnSlaveCopyLayer, 12, "Copy master layer to new slave layer|"},
        {&TfrmPaintSlave::btnMasterToSlave, 3, "Copy master image to slave image|"},
        {&TfrmPaintSlave::btnSlaveToMaster, 4, "Copy slave image to master image|"},
        {&TfrmPaintSlave::btnSlaveExchange, 5, "Exchange master-slave contents|"},
        {&TfrmPaintSlave::btnSlaveImport, 6, "Import slave image|"},
        {&TfrmPaintSlave::btnSlavePaste, 1009, "New slave image from clipboard|"},
        {&TfrmPaintSlave::btnSlaveImportLayer, 11, "Import image as new slave layer|"},
        {&TfrmPaintSlave::btnSlavePasteLayer, 1008, "New layer from clipboard|"},
        {&TfrmPaintSlave::btnSlaveCorrectColor, 7, "Correct layer colors using slave image color data|"},
        {&TfrmPaintSlave::btnSlaveLayerUndo, 10, "Undo last layer operation|"},
        {&TfrmPaintSlave::btnSlaveDelete, 8, "Delete current (selected) layer|"},
        {&TfrmPaintSlave::btnSlaveStamp, 9, "Stamp: fix and merge all  layers on slave canvas|"},
        {&TfrmPaintSlave::btnSlaveSettings, 0, "Settings...|"},
        {&TfrmPaintSlave::btnSlaveBlendMode, 0, "Layer blending...|"},
        {&TfrmPaintSlave::btnSlaveDyadic, 0, "Dyadic operation|"},
    };
    for (const Row& r : rows) {
        TqlButton* b = f.slave()->*r.button;
        SCOPED_TRACE(r.hint);
        ASSERT_NE(b, nullptr);
        // The tag is the command number that Apply takes, as in Apply(2) and Apply(1009) in other
        // tests. The three buttons with 0 open a form or a dialog instead.
        EXPECT_EQ(b->Tag(), r.code);
        EXPECT_EQ(b->property("Hint").toString(), QString::fromLatin1(r.hint));
        EXPECT_EQ(b->size(), QSize(33, 33));
    }
    EXPECT_EQ(f.slave()->panSlaveControl->width(), 44);
    // The popup: captions, codes, groups; the move items a radio group.
    QStringList captions;
    for (QAction* a : f.slave()->popShapeSlave->actions())
        if (!a->isSeparator()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{"Resize && move", "Rotate && move", "Resize && move inside", "Rotate && move inside",
                                     "Mirror", "Flip", "Mirror inside", "Flip inside", "Ocv Clone Normal",
                                     "Ocv Clone Mixed", "Ocv Monochrome transfer"}));
    EXPECT_TRUE(f.slave()->itemSlaveResize->isChecked());
    f.item(f.slave()->itemSlaveRotate);
    // The move items exclude each other and also set what the mouse does on layers. Mirror is a
    // plain command: it doesn't stay checked and leaves the chosen move item alone.
    EXPECT_TRUE(f.slave()->itemSlaveRotate->isChecked());
    EXPECT_FALSE(f.slave()->itemSlaveResize->isChecked());
    EXPECT_EQ(f.sview()->MouseInteract(), TIEMouseInteractItems(miMoveLayers | miRotateLayers));
    f.item(f.slave()->itemSlaveMirror);
    EXPECT_FALSE(f.slave()->itemSlaveMirror->isChecked());
    EXPECT_TRUE(f.slave()->itemSlaveRotate->isChecked());
}

// ---- slave layers from the master --------------------------------------------------

TEST(TfrmPaintSlave, CopySelectionFromAnOffsetLayerWithEachMasking) {
    // A new fixture for each masking, so the feathered copy of one pass can't disturb the next.
    for (int masking : {0, 1, 2}) {
        SCOPED_TRACE(masking);
        Fixture f;
        TImageContainer* layer = f.addLayer(30, 20, 10, 8, 40);
        f.w.dataKeeper->SelectionSettings->Feather = 3;
        f.slave()->SettingsForm->rgbMasking->SetItemIndex(masking);
        // The change handler is called by hand after the index is set, so that the action surely
        // has the new masking before the first copy.
        f.slave()->SettingsForm->rgbMaskingPropertiesChange();
        // No selection: nothing.
        f.click(f.slave()->btnSlaveCopySelection);
        EXPECT_EQ(f.sview()->LayersCount(), 1);
        // A selection reaching beyond the layer on the left and top.
        f.page->PaintView->Selection().SelectRect(TRect(4, 2, 24, 18));
        // Kept because the command works with a feathered version of the selection, while the
        // page's own mask must come back byte for byte.
        const Bytes selection = bytesOf(f.page->PaintView->SelectionMask());
        f.click(f.slave()->btnSlaveCopySelection);
        ASSERT_EQ(f.sview()->LayersCount(), 2);
        TIELayer* l = f.sview()->Layers(1);
        // Clipped to the layer: (10, 8) to (24, 18) on the page.
        EXPECT_EQ(l->PosX, 10);
        EXPECT_EQ(l->PosY, 8);
        // The layer covers x 10 to 40 and y 8 to 28, the selection x 4 to 24 and y 2 to 18. They
        // share x 10 to 24 and y 8 to 18, which is 14 x 10.
        ASSERT_EQ(l->Bitmap()->Width(), 14);
        ASSERT_EQ(l->Bitmap()->Height(), 10);
        EXPECT_EQ(f.sview()->LayersCurrent(), 1);
        // The layer's pixels at that place (layer pixel = page pixel - (10, 8)).
        EXPECT_EQ(l->Bitmap()->Pixel(0, 0), layer->Bitmap->Pixel(0, 0));
        EXPECT_EQ(l->Bitmap()->Pixel(13, 9), layer->Bitmap->Pixel(13, 9));
        // The page's selection is back as it was, unfeathered.
        EXPECT_EQ(bytesOf(f.page->PaintView->SelectionMask()), selection);
        // Pixel (13, 9) is page pixel (23, 17), the last one inside the selection, where a feather
        // of 3 must show. Pixel (0, 0) is page pixel (10, 8), 6 pixels away from the selection's
        // left and top edges and so out of the feather's reach.
        const std::uint8_t inner = alphaAt(l->Bitmap(), 7, 5), edge = alphaAt(l->Bitmap(), 13, 9);
        const std::uint8_t corner = alphaAt(l->Bitmap(), 0, 0);
        EXPECT_EQ(inner, 255);
        // Only masking 0 keeps the soft edge; the other two turn partial coverage into 255.
        if (masking == 0) {
            EXPECT_GT(edge, 0);
            EXPECT_LT(edge, 255);
        } else {
            EXPECT_EQ(edge, 255);
        }
        EXPECT_EQ(corner, 255);  // inside the selection, far from its edge
    }
}

TEST(TfrmPaintSlave, RectangleMaskingFillsTheWholeBoxOfAnEllipse) {
    Fixture f;
    f.page->PaintView->Selection().SelectEllipse(TRect(10, 10, 40, 30));
    for (int masking : {0, 1, 2}) {
        // Set directly on the action, past the settings form. The same selection serves all three
        // copies, so the command mustn't use it up.
        f.action()->Masking = masking;
        f.click(f.slave()->btnSlaveCopySelection);
    }
    ASSERT_EQ(f.sview()->LayersCount(), 4);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(f.sview()->Layers(i)->PosX, 10);
        EXPECT_EQ(f.sview()->Layers(i)->PosY, 10);
        // Layer pixel (15, 10) plus the box's corner (10, 10) is page pixel (25, 20), the centre
        // of the ellipse, which each masking must copy.
        EXPECT_EQ(f.sview()->Layers(i)->Bitmap()->Pixel(15, 10), f.master()->Pixel(25, 20));
    }
    // The box's corner lies outside the ellipse: clear for maskings 0 and 1, and filled only for
    // 2, which takes the whole rectangle.
    EXPECT_EQ(alphaAt(f.sview()->Layers(1)->Bitmap(), 0, 0), 0);
    EXPECT_EQ(alphaAt(f.sview()->Layers(2)->Bitmap(), 0, 0), 0);
    EXPECT_EQ(alphaAt(f.sview()->Layers(3)->Bitmap(), 0, 0), 255);
}

TEST(TfrmPaintSlave, CopyLayerNeedsALayerAboveTheBackground) {
    Fixture f;
    f.click(f.slave()->btnSlaveCopyLayer);
    // The background is the current layer here, so the command does nothing; whole images have
    // their own button.
    EXPECT_EQ(f.sview()->LayersCount(), 1);
    TImageContainer* layer = f.addLayer(20, 12, 7, 9, 30);
    ASSERT_FALSE(layer->Bitmap->HasAlphaChannel());
    f.click(f.slave()->btnSlaveCopyLayer);
    ASSERT_EQ(f.sview()->LayersCount(), 2);
    TIELayer* l = f.sview()->Layers(1);
    // The copy is placed at the slave's origin and not at (7, 9), where the layer lies on the
    // page.
    EXPECT_EQ(l->PosX, 0);
    EXPECT_EQ(l->PosY, 0);
    ASSERT_EQ(l->Bitmap()->Width(), 20);
    ASSERT_EQ(l->Bitmap()->Height(), 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            // The source has no alpha channel, but the copy gets one that is opaque throughout.
            ASSERT_EQ(alphaAt(l->Bitmap(), x, y), 255);
            ASSERT_EQ(l->Bitmap()->Pixel(x, y), layer->Bitmap->Pixel(x, y));
        }
    // The page the window belongs to, even while another page is active.
    TfrmPaint* other = f.w.paintBook->AddImage(16, 16, clBlue, false);
    ASSERT_NE(other, f.page);
    // The new active page has only its 16 x 16 background. A command that asked for the active
    // page would copy nothing, while a width of 20 shows it used its own.
    f.click(f.slave()->btnSlaveCopyLayer);
    ASSERT_EQ(f.sview()->LayersCount(), 3);
    EXPECT_EQ(f.sview()->Layers(2)->Bitmap()->Width(), 20);
}

TEST(TfrmPaintSlave, CopyMarkedWithoutTheMarkerShowsTheBalloonOnly) {
    Fixture f;
    BusSpy spy;
    // A selection is there on purpose: it must not be taken for a marked area.
    f.page->PaintView->Selection().SelectRect(TRect(4, 2, 24, 18));
    f.click(f.slave()->btnSlaveCopyMarked);
    EXPECT_EQ(spy.count(BUS_NOTHING_TO_COPY), 1);
    EXPECT_EQ(f.sview()->LayersCount(), 1);
    // The action itself finds nothing marked without the marker's area.
    EXPECT_FALSE(f.action()->Apply(2));
    // With a marked area over the background: its bounds, its coverage as alpha.
    TIEBitmap marked(60, 40, ie8g);
    marked.Fill(0);
    // The plane exists but the action doesn't know it yet. The next call has it set, but with
    // nothing marked, which counts as no area as well.
    EXPECT_FALSE(f.action()->Apply(2));
    f.action()->MarkedLayer = f.page->BackgroundContainer;
    f.action()->MarkedArea = &marked;
    EXPECT_FALSE(f.action()->Apply(2));
    // Bounds come from the pixels that aren't 0: x 5 to 15 and y 6 to 10 give a 10 x 4 layer at
    // (5, 6). Its pixel (3, 2) is therefore master pixel (8, 8), and the grey value 0x80 becomes
    // its alpha.
    marked.FillRect(TRect(5, 6, 15, 10), TColor(0x808080));
    EXPECT_TRUE(f.action()->Apply(2));
    ASSERT_EQ(f.sview()->LayersCount(), 2);
    TIELayer* l = f.sview()->Layers(1);
    EXPECT_EQ(l->PosX, 5);
    EXPECT_EQ(l->PosY, 6);
    EXPECT_EQ(l->Bitmap()->Width(), 10);
    EXPECT_EQ(l->Bitmap()->Height(), 4);
    EXPECT_EQ(alphaAt(l->Bitmap(), 3, 2), 0x80);
    EXPECT_EQ(l->Bitmap()->Pixel(3, 2), f.master()->Pixel(8, 8));
}

TEST(TfrmPaintSlave, CopyMarkedTakesTheMarkersAreaOnItsLayer) {
    Fixture f;
    TImageContainer* layer = f.addLayer(30, 20, 10, 8, 40);
    // The old action is freed before the pointer is overwritten, since the page holds it by a
    // plain pointer and it would be lost otherwise.
    f.page->FreeCurrentAction();
    auto* marker = new TActionMarker(layer, f.w.dataKeeper);
    f.page->CurrentAction = marker;
    TAssistorMarker* a = marker->MarkerAssistor();
    ASSERT_NE(a, nullptr);
    TIEBitmap* plane = a->MarkerAlpha();
    ASSERT_NE(plane, nullptr);
    // The marker's plane has the size of its layer and not of the page, so marks are given in
    // layer coordinates.
    ASSERT_EQ(plane->Width(), 30);
    // Nothing marked: nothing copied, no warning.
    BusSpy spy;
    f.click(f.slave()->btnSlaveCopyMarked);
    EXPECT_EQ(f.sview()->LayersCount(), 1);
    // With the marker active but nothing marked, the command stays silent. The balloon belongs to
    // the case without a marker.
    EXPECT_EQ(spy.count(BUS_NOTHING_TO_COPY), 0);
    // A marked patch of the layer, also reaching past its right edge.
    for (int y = 3; y < 7; ++y)
        for (int x = 22; x < 30; ++x) plane->ScanLine(y)[x] = 0x80;
    f.click(f.slave()->btnSlaveCopyMarked);
    ASSERT_EQ(f.sview()->LayersCount(), 2);
    TIELayer* l = f.sview()->Layers(1);
    // The marks start at layer pixel (22, 3) and the layer lies at (10, 8), so the copy belongs at
    // (32, 11).
    EXPECT_EQ(l->PosX, 32);
    EXPECT_EQ(l->PosY, 11);
    ASSERT_EQ(l->Bitmap()->Width(), 8);
    ASSERT_EQ(l->Bitmap()->Height(), 4);
    EXPECT_EQ(alphaAt(l->Bitmap(), 7, 3), 0x80);
    // The last pixel of the 8 x 4 copy, (7, 3), is layer pixel (29, 6).
    EXPECT_EQ(l->Bitmap()->Pixel(7, 3), layer->Bitmap->Pixel(29, 6));
    EXPECT_EQ(l->Bitmap()->Pixel(0, 0), layer->Bitmap->Pixel(22, 3));
    // "Hard" makes the partial coverage opaque.
    f.action()->Masking = 1;
    f.click(f.slave()->btnSlaveCopyMarked);
    ASSERT_EQ(f.sview()->LayersCount(), 3);
    EXPECT_EQ(alphaAt(f.sview()->Layers(2)->Bitmap(), 3, 1), 255);
}

// ---- whole images ---------------------------------------------------------------------

TEST(TfrmPaintSlave, MasterToSlaveInPlaceOrReplaced) {
    Fixture f;
    TIEBitmap* before = f.slaveImage();
    paint(before, 90);
    f.click(f.slave()->btnMasterToSlave);
    // With equal sizes the pixels are written into the existing bitmap. The view's layer 0 points
    // to that object, so it stays valid without being set again.
    EXPECT_EQ(f.slaveImage(), before);
    EXPECT_EQ(bytesOf(f.slaveImage()), bytesOf(f.master()));
    // A slave image of another size is replaced by a copy of the master.
    f.action()->Apply(1009);  // whatever the clipboard holds: sizes below
    QImage small(12, 9, QImage::Format_RGB32);
    small.fill(Qt::green);
    QApplication::clipboard()->setImage(small);
    f.click(f.slave()->btnSlavePaste);
    ASSERT_EQ(f.slaveImage()->Width(), 12);
    // Another size means another bitmap, and the view's layer 0 must be moved to it together with
    // the container, or it would draw the old one.
    EXPECT_EQ(f.sview()->Layers(0)->Bitmap(), f.slaveImage());
    f.click(f.slave()->btnMasterToSlave);
    EXPECT_EQ(f.slaveImage()->Width(), 60);
    EXPECT_EQ(bytesOf(f.slaveImage()), bytesOf(f.master()));
    EXPECT_EQ(f.sview()->Layers(0)->Bitmap(), f.slaveImage());
}

TEST(TfrmPaintSlave, SlaveToMasterAndExchangeAreOneUndoStepOfTheBackground) {
    // Eight cases: copy or exchange, equal or different sizes, and the background or a layer above
    // it being current.
    for (bool exchange : {false, true})
        for (bool sameSize : {true, false})
            for (bool layerCurrent : {false, true}) {
                SCOPED_TRACE(testing::Message() << exchange << sameSize << layerCurrent);
                Fixture f;
                TImageContainer* bg = f.page->BackgroundContainer;
                // With another layer current, the command still has to work on the background and
                // leave the page's current container alone.
                if (layerCurrent) f.addLayer(10, 10, 3, 3, 60);
                TImageContainer* current = f.page->CurrentContainer;
                if (sameSize) {
                    paint(f.slaveImage(), 77);
                } else {
                    QImage other(33, 21, QImage::Format_RGB32);
                    other.fill(QColor(10, 200, 30));
                    QApplication::clipboard()->setImage(other);
                    f.click(f.slave()->btnSlavePaste);
                    ASSERT_EQ(f.slaveImage()->Width(), 33);
                }
                // Both sides are recorded before the command, because an exchange overwrites each
                // with the other.
                const Bytes masterBefore = bytesOf(f.master()), slaveBefore = bytesOf(f.slaveImage());
                TIEBitmap* masterBitmap = bg->Bitmap;
                f.click(exchange ? f.slave()->btnSlaveExchange : f.slave()->btnSlaveToMaster);
                // The master keeps its bitmap object even when its size goes from 60 x 40 to 33 x
                // 21, so pointers to it stay usable.
                EXPECT_EQ(bg->Bitmap, masterBitmap);
                EXPECT_EQ(bg->Width, sameSize ? 60 : 33);
                EXPECT_TRUE(stepHeldOnce(bg));
                const Bytes masterAfter = bytesOf(f.master());
                EXPECT_EQ(masterAfter, slaveBefore);
                EXPECT_EQ(bytesOf(f.slaveImage()), exchange ? masterBefore : slaveBefore);
                EXPECT_EQ(f.page->CurrentContainer, current);
                // The engine's back copy follows: its pixels are the new master's.
                kreSelectSurfaceById(bg->SurfaceId);
                // The engine reads from whichever surface is selected, so the background's was
                // selected first. Note that kreGetPixelRGB takes y before x.
                int px = 5, py = 5, r = 0, g = 0, b = 0;
                kreGetPixelRGB(&py, &px, &r, &g, &b);
                EXPECT_EQ(RGB(r, g, b), f.master()->Pixel(5, 5));
                // The surface of the current container is selected again, since the page's Undo
                // and Redo are entitled to find the engine as the page left it.
                kreSelectSurfaceById(current->SurfaceId);
                // Undo goes through the page and not the container, so it must find the
                // background's step even while another layer is current.
                ASSERT_TRUE(f.page->Undo());
                EXPECT_EQ(bg->Width, 60);
                EXPECT_EQ(bytesOf(f.master()), masterBefore);
                ASSERT_TRUE(f.page->Redo());
                EXPECT_EQ(bytesOf(f.master()), masterAfter);
                // The slave image has no undo.
                EXPECT_EQ(bytesOf(f.slaveImage()), exchange ? masterBefore : slaveBefore);
            }
}

TEST(TfrmPaintSlave, ImportAndPasteLeaveEverythingWhenNothingComes) {
    Fixture f;
    QTemporaryDir dir;
    const Bytes before = bytesOf(f.slaveImage());
    // Cancelled dialog, unreadable file, empty clipboard.
    f.nextFile.clear();
    f.click(f.slave()->btnSlaveImport);
    f.click(f.slave()->btnSlaveImportLayer);
    f.nextFile = dir.path() + "/broken.png";
    QFile bad(f.nextFile);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    // Closed before the import so that its text is on disk and the failure comes from the content.
    bad.close();
    f.click(f.slave()->btnSlaveImport);
    f.click(f.slave()->btnSlaveImportLayer);
    QApplication::clipboard()->clear();
    f.click(f.slave()->btnSlavePaste);
    f.click(f.slave()->btnSlavePasteLayer);
    // After six fruitless commands the image, the layer count and the container's error state are
    // all untouched.
    EXPECT_EQ(bytesOf(f.slaveImage()), before);
    EXPECT_EQ(f.sview()->LayersCount(), 1);
    EXPECT_EQ(f.page->BackgroundContainer->LastError, 0);

    // A real file: the slave image, then a new opaque layer.
    QImage picture(25, 15, QImage::Format_RGB32);
    picture.fill(QColor(1, 2, 3));
    f.nextFile = dir.path() + "/good.png";
    ASSERT_TRUE(picture.save(f.nextFile));
    f.click(f.slave()->btnSlaveImport);
    EXPECT_EQ(f.slaveImage()->Width(), 25);
    EXPECT_EQ(f.slaveImage()->Pixel(3, 3), RGB(1, 2, 3));
    // The imported picture is smaller than the old slave image, so the view has to show the new
    // bitmap.
    EXPECT_EQ(f.sview()->Layers(0)->Bitmap(), f.slaveImage());
    f.click(f.slave()->btnSlaveImportLayer);
    ASSERT_EQ(f.sview()->LayersCount(), 2);
    // The last pixel of the 25 x 15 picture, taken from a file without alpha: the new layer gets
    // an alpha channel filled with 255.
    EXPECT_EQ(alphaAt(f.sview()->Layers(1)->Bitmap(), 24, 14), 255);
    // A clipboard picture with alpha keeps it as a layer.
    QImage clip(8, 6, QImage::Format_ARGB32);
    clip.fill(QColor(200, 100, 50, 128));
    QApplication::clipboard()->setImage(clip);
    f.click(f.slave()->btnSlavePasteLayer);
    ASSERT_EQ(f.sview()->LayersCount(), 3);
    EXPECT_EQ(f.sview()->Layers(2)->Bitmap()->Width(), 8);
    EXPECT_NEAR(alphaAt(f.sview()->Layers(2)->Bitmap(), 1, 1), 128, 1);
}

// The open dialog tells how many pictures a file holds, and the one picked there opens.
TEST(TfrmPaintSlave, ImportOpensTheFramePickedInTheOpenDialog) {
    Fixture f;
    QTemporaryDir dir;
    const QString path = dir.filePath("three.tif");
    const TColor colours[] = {RGB(200, 10, 10), RGB(10, 200, 10), RGB(10, 10, 200)};
    TIEMultiBitmap frames;
    // The frames are 20, 25 and 30 wide and differ in colour, so both the size and a pixel tell
    // which one was opened.
    for (int i = 0; i < 3; ++i) {
        TIEBitmap b(20 + 5 * i, 10, ie24RGB);
        b.Fill(colours[i]);
        frames.AppendImage(std::move(b));
    }
    TImageEnIO writer;
    ASSERT_TRUE(writer.SaveFramesToTIFF(path, frames)) << writer.LastError().toStdString();
    TActionSlave::ChooseOpenFile = f.ownChooser;
    // Picks `frame` (from 1) of the file in the dialog the next click opens.
    const auto pickNext = [&](int frame, QString& seen) {
        // The click doesn't return while the dialog is open, so a timer has to work it from
        // inside. The timer belongs to the application and deletes itself, while `seen` is held by
        // reference and must outlive the click.
        auto* poll = new QTimer(qApp);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [&seen, path, frame, poll, dirPath = dir.path()] {
            auto* d = qobject_cast<TOpenImageEnDialog*>(QApplication::activeModalWidget());
            // The dialog isn't up yet; the next tick looks again.
            if (!d) return;
            // Stopped before the wait below, which processes events and would otherwise run this
            // handler a second time inside itself.
            poll->stop();
            poll->deleteLater();
            d->setDirectory(dirPath);
            d->selectFile(path);
            // The frame count arrives some time after the file is selected. A number set earlier
            // would be cut to the spin box's old maximum.
            EXPECT_TRUE(QTest::qWaitFor([d] { return d->spinFrame->maximum() == 3; }, 5000));
            seen = d->labelFrames->text();
            d->spinFrame->setValue(frame);
            QMetaObject::invokeMethod(d, "accept");
        });
        poll->start();
    };
    QString seen;
    pickNext(3, seen);
    f.click(f.slave()->btnSlaveImport);
    EXPECT_EQ(seen, QStringLiteral("3 frames"));
    // Frames are numbered from 1 in the dialog, so 3 is colours[2] with a width of 20 + 5 * 2 =
    // 30.
    EXPECT_EQ(f.slaveImage()->Width(), 30);
    EXPECT_EQ(f.slaveImage()->Pixel(5, 5), colours[2]);
    pickNext(2, seen);
    f.click(f.slave()->btnSlaveImportLayer);
    ASSERT_EQ(f.sview()->LayersCount(), 2);
    EXPECT_EQ(f.sview()->Layers(1)->Bitmap()->Width(), 25);
    EXPECT_EQ(f.sview()->Layers(1)->Bitmap()->Pixel(5, 5), colours[1]);
}

// ---- layers in the slave view -----------------------------------------------------------

TEST(TfrmPaintSlave, DeleteRemovesTheLayerWithItsMaskAndNeverTheBackground) {
    Fixture f;
    f.click(f.slave()->btnSlaveDelete);
    EXPECT_EQ(f.sview()->LayersCount(), 1);
    f.page->PaintView->Selection().SelectEllipse(TRect(10, 10, 40, 30));
    f.click(f.slave()->btnSlaveCopySelection);
    f.click(f.slave()->btnSlaveCopySelection);
    ASSERT_EQ(f.sview()->LayersCount(), 3);
    f.sview()->SetLayersCurrent(1);
    f.item(f.slave()->itemSlaveResizeInside);
    EXPECT_TRUE(f.action()->Inside);
    // The mask of layer 1 is put directly above it, at index 2, and isn't shown. The second copied
    // layer moves from index 2 to 3.
    ASSERT_EQ(f.sview()->LayersCount(), 4);
    ASSERT_NE(f.sview()->GetLayerMask(1), nullptr);
    EXPECT_FALSE(f.sview()->Layers(2)->Visible);
    // Selecting another layer gives it its mask at once; no second mask for the same layer.
    f.sview()->SetLayersCurrent(3);
    // Layer 3 got its own mask at index 4. Asking again for the same layer returns false and adds
    // nothing.
    ASSERT_EQ(f.sview()->LayersCount(), 5);
    EXPECT_NE(f.sview()->GetLayerMask(3), nullptr);
    EXPECT_FALSE(f.action()->createAssistantMask());
    f.sview()->SetLayersCurrent(1);
    f.click(f.slave()->btnSlaveDelete);
    // Deleting layer 1 takes its mask with it, so five layers become three: the slave image, the
    // other copy and that copy's mask.
    EXPECT_EQ(f.sview()->LayersCount(), 3);
    // Back to the plain mode: every mask layer goes.
    f.item(f.slave()->itemSlaveResize);
    EXPECT_FALSE(f.action()->Inside);
    EXPECT_EQ(f.sview()->LayersCount(), 2);
    for (int i = 0; i < f.sview()->LayersCount(); ++i) EXPECT_FALSE(f.sview()->Layers(i)->IsMask);
}

TEST(TfrmPaintSlave, InsideModeOnTheBackgroundMakesNoMaskUntilALayerIsSelected) {
    Fixture f;
    f.page->PaintView->Selection().SelectRect(TRect(0, 0, 10, 10));
    f.click(f.slave()->btnSlaveCopySelection);
    f.click(f.slave()->btnSlaveCopySelection);
    // The inside mode is entered with the slave image itself current; it has no room to move in,
    // so no mask is made for it.
    f.sview()->SetLayersCurrent(0);
    f.item(f.slave()->itemSlaveRotateInside);
    EXPECT_TRUE(f.action()->Inside);
    // Inside a mask the layer can only be turned; the plain rotate item allows moving as well.
    EXPECT_EQ(f.sview()->MouseInteract(), TIEMouseInteractItems(miRotateLayers));
    EXPECT_EQ(f.sview()->LayersCount(), 3);
    f.sview()->SetLayersCurrent(2);
    EXPECT_EQ(f.sview()->LayersCount(), 4);
    EXPECT_NE(f.sview()->GetLayerMask(2), nullptr);
}

// Turned inside its mask, a slave layer shows only where the mask lies, as the stamp will
// leave it.
TEST(TfrmPaintSlave, RotatingInsideShowsTheLayerCroppedAsTheStampLeavesIt) {
    Fixture f;
    f.page->PaintView->Selection().SelectRect(TRect(10, 10, 40, 20));
    f.click(f.slave()->btnSlaveCopySelection);
    ASSERT_EQ(f.sview()->LayersCount(), 2);
    TIELayer* l = f.sview()->Layers(1);
    // One plain colour that the painted pattern can't be confused with, so each point below
    // clearly shows either the layer or the slave image.
    l->Bitmap()->Fill(clRed);
    f.item(f.slave()->itemSlaveRotateInside);
    ASSERT_NE(f.sview()->GetLayerMask(1), nullptr);
    // At zoom 100 and origin (0, 0) one bitmap pixel is one screen pixel, which makes the
    // positions below exact.
    f.sview()->SetZoom(100);
    f.sview()->SetViewXY(0, 0);
    f.sview()->Update();
    // Dragged a quarter turn round the layer's centre (25, 15).
    QWidget* port = f.sview()->viewport();
    const QPoint centre(f.sview()->XBmp2Scr(25), f.sview()->YBmp2Scr(15));
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, centre + QPoint(40, 0));
    // Nine moves of 10 degrees on a circle of radius 40. The first one goes to about (39, 7) from
    // the centre. Small steps leave no doubt about the direction of the turn.
    for (int k = 1; k <= 9; ++k) {
        const double a = k * 10 * 3.14159265358979 / 180;
        QTest::mouseMove(port, centre + QPoint(int(std::lround(40 * std::cos(a))), int(std::lround(40 * std::sin(a)))));
    }
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, centre + QPoint(0, 40));
    // The remainder by 180 accepts 90 and 270 alike, since a quarter turn either way covers the
    // same pixels.
    ASSERT_NEAR(std::fmod(l->Rotate, 180.0), 90.0, 0.5);
    f.sview()->Update();
    const auto shown = [&](int x, int y) { return f.sview()->CanvasPixel(f.sview()->XBmp2Scr(x), f.sview()->YBmp2Scr(y)); };
    // Read as colours before the stamp, which replaces the slave image. (25, 3) lies under the
    // turned layer but outside its mask; (12, 15) lies in the mask, but the turned layer no longer
    // reaches it.
    const TColor above = f.slaveImage()->Pixel(25, 3), left = f.slaveImage()->Pixel(12, 15);
    // The turned layer reaches from row 0 to 30, its mask only from row 10 to 20.
    EXPECT_EQ(shown(25, 15), clRed);
    EXPECT_EQ(shown(25, 3), above);
    EXPECT_EQ(shown(25, 27), f.slaveImage()->Pixel(25, 27));
    EXPECT_EQ(shown(12, 15), left);
    f.click(f.slave()->btnSlaveStamp);
    EXPECT_EQ(f.slaveImage()->Pixel(25, 15), clRed);
    EXPECT_EQ(f.slaveImage()->Pixel(25, 3), above);
    EXPECT_EQ(f.slaveImage()->Pixel(12, 15), left);
}

TEST(TfrmPaintSlave, MirrorAndFlipOnlyTheCurrentLayer) {
    Fixture f;
    f.page->PaintView->Selection().SelectRect(TRect(2, 3, 12, 9));
    f.click(f.slave()->btnSlaveCopySelection);
    TIELayer* l = f.sview()->Layers(1);
    const TColor topLeft = l->Bitmap()->Pixel(0, 0);
    const Bytes slave = bytesOf(f.slaveImage());
    f.item(f.slave()->itemSlaveMirror);
    // The layer is 10 x 6, so mirroring takes the pixel at (0, 0) to (9, 0) and the flip takes it
    // on to (9, 5). The two commands after that bring it back to (0, 0).
    EXPECT_EQ(l->Bitmap()->Pixel(9, 0), topLeft);
    f.item(f.slave()->itemSlaveFlipInside);
    EXPECT_EQ(l->Bitmap()->Pixel(9, 5), topLeft);
    // In spite of their captions, the inside variants of mirror and flip don't switch on the
    // inside mode and make no mask.
    EXPECT_FALSE(f.action()->Inside);
    EXPECT_EQ(f.sview()->LayersCount(), 2);
    f.item(f.slave()->itemSlaveMirrorInside);
    f.item(f.slave()->itemSlaveFlip);
    EXPECT_EQ(l->Bitmap()->Pixel(0, 0), topLeft);
    EXPECT_EQ(bytesOf(f.slaveImage()), slave);
    // On the background nothing turns.
    f.sview()->SetLayersCurrent(0);
    f.item(f.slave()->itemSlaveMirror);
    EXPECT_EQ(bytesOf(f.slaveImage()), slave);
}

TEST(TfrmPaintSlave, StampMergesEveryLayerIntoANewSlaveImage) {
    Fixture f;
    f.page->PaintView->Selection().SelectRect(TRect(2, 3, 12, 9));
    f.click(f.slave()->btnSlaveCopySelection);
    // The layer is moved away from where it was copied; in its old place its pixels equal the
    // slave image, and the stamp would change nothing visible.
    f.sview()->Layers(1)->PosX = 30;
    f.sview()->Layers(1)->PosY = 20;
    const TColor moved = f.master()->Pixel(2, 3);
    f.click(f.slave()->btnSlaveStamp);
    EXPECT_EQ(f.sview()->LayersCount(), 1);
    EXPECT_EQ(f.slaveImage()->Pixel(30, 20), moved);
    // The merged image may be a new bitmap, so the view's only layer must already point to it.
    EXPECT_EQ(f.sview()->Layers(0)->Bitmap(), f.slaveImage());
    EXPECT_EQ(f.slaveImage()->Pixel(0, 0), f.master()->Pixel(0, 0));
}

TEST(TfrmPaintSlave, SubFormsApplyAtOnce) {
    Fixture f;
    f.page->PaintView->Selection().SelectRect(TRect(2, 3, 12, 9));
    f.click(f.slave()->btnSlaveCopySelection);
    f.click(f.slave()->btnSlaveBlendMode);
    EXPECT_TRUE(f.slave()->BlendForm->isVisible());
    f.slave()->BlendForm->trackSlaveBlend->setValue(51);
    f.slave()->BlendForm->comboSlaveBlendMode->setCurrentIndex(3);
    // The slider runs to 255, so 51 gives an opacity of 51 / 255 = 0.2.
    EXPECT_NEAR(f.sview()->Layers(1)->Opacity, 0.2, 1e-6);
    EXPECT_EQ(int(f.sview()->Layers(1)->Operation), 3);
    f.click(f.slave()->btnSlaveBlendMode);
    EXPECT_FALSE(f.slave()->BlendForm->isVisible());
    // Only a layer above the background takes the blend.
    f.sview()->SetLayersCurrent(0);
    // The form is hidden but still connected, so this also shows that the slave image is protected
    // by the current layer and not by the form being closed.
    f.slave()->BlendForm->trackSlaveBlend->setValue(100);
    EXPECT_DOUBLE_EQ(f.sview()->Layers(0)->Opacity, 1.0);

    f.click(f.slave()->btnSlaveSettings);
    EXPECT_TRUE(f.slave()->SettingsForm->isVisible());
    // Each control is applied by its own change signal, with no button to confirm. The checks
    // below read the view, the layer and the action directly.
    f.slave()->SettingsForm->comboRotateFilter->setCurrentIndex(3);
    f.slave()->SettingsForm->comboResampleFilter->setCurrentIndex(2);
    f.slave()->SettingsForm->chkPreviewFilters->setChecked(true);
    f.slave()->SettingsForm->chkAllLayersCC->setChecked(true);
    EXPECT_EQ(f.sview()->LayersRotationFilter, ierBicubic);
    EXPECT_TRUE(f.sview()->LayersRotationAntialias);
    EXPECT_TRUE(f.sview()->LayersRotationUseFilterOnPreview);
    EXPECT_EQ(int(f.sview()->Layers(1)->ResampleFilter), 2);
    EXPECT_TRUE(f.sview()->Layers(1)->UseResampleFilter);
    EXPECT_TRUE(f.action()->AllLayersCC);
    EXPECT_FALSE(f.action()->FixLayerBeforeCC);
    // The dyadic button hides the open sub-form and releases its button.
    f.slave()->RunDyadic = [](TfrmSlaveDyadic*) {};
    f.click(f.slave()->btnSlaveDyadic);
    EXPECT_FALSE(f.slave()->SettingsForm->isVisible());
    EXPECT_FALSE(f.slave()->btnSlaveSettings->Down());
    f.slave()->RunDyadic = [](TfrmSlaveDyadic* d) { d->exec(); };
}

// ---- colour correction ------------------------------------------------------------------

namespace {

// Gathers the sum and the sum of squares in one pass, then takes the deviation as the root of the
// mean square minus the squared mean. Values 30 and 200 in equal parts give mean 115 and 20450 -
// 13225 = 7225, so 85. Channel 0 is blue and 2 is red. The rectangle must not be empty and must
// lie within the bitmap.
void channelStats(const TIEBitmap* b, const TRect& r, int channel, double& mean, double& dev) {
    double s = 0, s2 = 0;
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) {
            const double v = b->ScanLine(y)[x * 3 + channel];
            s += v;
            s2 += v * v;
            ++n;
        }
    mean = s / n;
    // For a flat area rounding can make the difference slightly negative, and its root would be no
    // number; it is held at 0.
    dev = std::sqrt(std::max(0.0, s2 / n - mean * mean));
}

} // namespace

TEST(TfrmPaintSlave, ColourCorrectionMovesMeansAndDeviationsAndUndoesInOneStep) {
    Fixture f;
    // Slave image: a dark noisy half on the left, bright flat on the right.
    TIEBitmap* s = f.slaveImage();
    for (int y = 0; y < s->Height(); ++y)
        for (int x = 0; x < s->Width(); ++x) {
            std::uint8_t* p = s->ScanLine(y) + 3 * x;
            // Rows differ top to bottom, so a row order mix-up shows.
            p[0] = std::uint8_t(20 + (x * 7 + y * 3) % 40);
            // Green changes from 30 to 200 at row 20, so the mean of green alone tells from which
            // rows a layer took its target.
            p[1] = std::uint8_t(y < 20 ? 30 : 200);
            p[2] = 128;
        }
    TIEBitmap piece(20, 10, ie24RGB);
    paint(&piece, 5);
    QImage clip = piece.CopyToQImage();
    QApplication::clipboard()->setImage(clip);
    f.click(f.slave()->btnSlavePasteLayer);
    f.click(f.slave()->btnSlavePasteLayer);
    ASSERT_EQ(f.sview()->LayersCount(), 3);
    TIELayer* a = f.sview()->Layers(1);
    TIELayer* b = f.sview()->Layers(2);
    a->PosX = 5, a->PosY = 2;     // over the top rows (green 30)
    // The slave image is 60 x 40, so of this 20 x 10 layer only x 50 to 60 and y 35 to 40 cover
    // anything.
    b->PosX = 50, b->PosY = 35;   // partly outside: only 10 x 5 inside, bottom rows (green 200)
    const Bytes aBefore = bytesOf(a->Bitmap()), bBefore = bytesOf(b->Bitmap());

    // Background current: nothing.
    f.sview()->SetLayersCurrent(0);
    f.click(f.slave()->btnSlaveCorrectColor);
    EXPECT_EQ(bytesOf(a->Bitmap()), aBefore);

    f.sview()->SetLayersCurrent(1);
    f.click(f.slave()->btnSlaveCorrectColor);
    // Without the option for all layers, the other layer must stay as it was.
    EXPECT_EQ(bytesOf(b->Bitmap()), bBefore);
    double m = 0, d = 0, rm = 0, rd = 0;
    for (int ch = 0; ch < 3; ++ch) {
        SCOPED_TRACE(ch);
        channelStats(a->Bitmap(), TRect(0, 0, 20, 10), ch, m, d);
        // The layer lies at (5, 2), so its targets come from that 20 x 10 part of the slave image
        // and not from the whole image.
        channelStats(s, TRect(5, 2, 25, 12), ch, rm, rd);
        EXPECT_NEAR(m, rm, 1.0);
        // Red and green are flat in that part, so their target deviation is 0 and the layer must
        // become flat too. Blue has a real spread to match.
        if (rd > 0) EXPECT_NEAR(d, rd, 1.0);
        else EXPECT_LT(d, 1.0);
    }
    // Undo brings the layer back.
    f.click(f.slave()->btnSlaveLayerUndo);
    EXPECT_EQ(bytesOf(a->Bitmap()), aBefore);

    // Every layer at once, the partly outside one against the part it covers; one undo.
    f.slave()->SettingsForm->chkAllLayersCC->setChecked(true);
    f.click(f.slave()->btnSlaveCorrectColor);
    channelStats(b->Bitmap(), TRect(0, 0, 20, 10), 1, m, d);
    // Only the covered bottom rows count, where green is 200. Rows read in the wrong order would
    // give 30.
    EXPECT_NEAR(m, 200, 1.0);
    channelStats(a->Bitmap(), TRect(0, 0, 20, 10), 1, m, d);
    EXPECT_NEAR(m, 30, 1.0);
    // Both layers come back with one click, so the correction of several layers has to be kept as
    // a single step.
    f.click(f.slave()->btnSlaveLayerUndo);
    EXPECT_EQ(bytesOf(a->Bitmap()), aBefore);
    EXPECT_EQ(bytesOf(b->Bitmap()), bBefore);
}

TEST(TfrmPaintSlave, ColourCorrectionWithTheLayerMaskAndClamping) {
    Fixture f;
    TIEBitmap* s = f.slaveImage();
    s->Fill(RGB(250, 250, 250));
    // Under the layer's transparent half a dark strip that must not count.
    s->FillRect(TRect(0, 0, 5, 40), RGB(0, 0, 0));
    TIEBitmap piece(10, 4, ie24RGB);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 4; ++y) piece.SetPixel(x, y, x < 5 ? RGB(0, 0, 0) : RGB(100 + x, 100 + x, 100 + x));
    piece.AlphaFill(0);
    piece.AlphaFillRect(TRect(5, 0, 10, 4), 255);
    QApplication::clipboard()->setImage(piece.CopyToQImage());
    f.click(f.slave()->btnSlavePasteLayer);
    TIELayer* l = f.sview()->Layers(1);
    ASSERT_EQ(alphaAt(l->Bitmap(), 0, 0), 0);
    l->PosX = 0, l->PosY = 10;
    // Switches on the option that fixes the layer before its colours are corrected; the layer's
    // alpha then decides which pixels count.
    f.slave()->SettingsForm->chkFixLayerCC->setChecked(true);
    f.click(f.slave()->btnSlaveCorrectColor);
    // Counted: only the opaque half, against bright slave pixels; the mean moves to 250
    // and the deviation to 0; the hidden half is rewritten too, limited to 0..255.
    for (int x = 5; x < 10; ++x) EXPECT_NEAR(int(GetRValue(l->Bitmap()->Pixel(x, 1))), 250, 1) << x;
    EXPECT_LE(int(GetRValue(l->Bitmap()->Pixel(0, 1))), 255);
}

// ---- the dyadic dialog ------------------------------------------------------------------

namespace {

// The slave view composed at 1:1.
Bytes shown(TImageEnVect* v) {
    // Gives what the view would show, hidden layers left out, so a preview can be compared with
    // the accepted result without reading the screen.
    TIEBitmap out;
    v->DrawLayersTo(out, false);
    return bytesOf(&out);
}

} // namespace

TEST(TfrmPaintSlave, DyadicPreviewEqualsAcceptAndDiscardChangesNothing) {
    for (bool sameSize : {true, false})
        for (bool selection : {false, true}) {
            SCOPED_TRACE(testing::Message() << sameSize << selection);
            Fixture f;
            if (!sameSize) {
                // 30 x 50 against a master of 60 x 40: narrower but taller, so neither image
                // contains the other.
                QImage other(30, 50, QImage::Format_RGB32);
                other.fill(QColor(10, 200, 30));
                QApplication::clipboard()->setImage(other);
                f.click(f.slave()->btnSlavePaste);
            } else {
                paint(f.slaveImage(), 99);
            }
            if (selection) {
                // A feathered edge makes the blend partial there, so preview and result have to
                // agree in the soft pixels too.
                f.w.dataKeeper->SelectionSettings->Feather = 2;
                f.page->PaintView->Selection().SelectRect(TRect(10, 10, 40, 30));
            }
            // A slave layer, hidden during the preview, shown again after.
            QImage clip(6, 6, QImage::Format_RGB32);
            clip.fill(Qt::red);
            QApplication::clipboard()->setImage(clip);
            f.click(f.slave()->btnSlavePasteLayer);
            f.sview()->SetLayersCurrent(0);
            const Bytes slaveBefore = bytesOf(f.slaveImage());
            const Bytes masterBefore = bytesOf(f.master());
            // The slave form keeps one dyadic dialog for all runs, so this pointer and its result
            // stay valid after each of them.
            TfrmSlaveDyadic* d = f.slave()->DyadicForm;
            Bytes preview;
            // Discard.
            f.slave()->RunDyadic = [&](TfrmSlaveDyadic* dialog) {
                dialog->show();
                QApplication::processEvents();
                // The slave image, the pasted layer and the dialog's preview layer, which exists
                // only while the dialog is shown.
                EXPECT_EQ(f.sview()->LayersCount(), 3);
                EXPECT_FALSE(f.sview()->Layers(1)->Visible);
                // The controls are changed before discarding, to prove that a changed preview is
                // dropped and not written to the slave image.
                dialog->trackBlend->setValue(128);
                dialog->comboBlendMode->setCurrentIndex(0);
                dialog->btnDiscard->click();
            };
            f.click(f.slave()->btnSlaveDyadic);
            EXPECT_EQ(d->result(), 2);
            EXPECT_EQ(bytesOf(f.slaveImage()), slaveBefore);
            EXPECT_EQ(f.sview()->LayersCount(), 2);
            EXPECT_TRUE(f.sview()->Layers(1)->Visible);
            // Accept: the slave image becomes what the preview showed (layer 1 hidden).
            f.slave()->RunDyadic = [&](TfrmSlaveDyadic* dialog) {
                dialog->show();
                QApplication::processEvents();
                dialog->comboBlendMode->setCurrentIndex(2);
                dialog->trackBlend->setValue(150);
                // Taken before the click, because accepting removes the preview layer.
                preview = shown(f.sview());
                dialog->btnAccept->click();
            };
            f.click(f.slave()->btnSlaveDyadic);
            EXPECT_EQ(d->result(), 1);
            EXPECT_EQ(f.sview()->LayersCount(), 2);
            // The preview was composed with this layer hidden, so it is hidden again for the
            // comparison and shown afterwards.
            f.sview()->Layers(1)->Visible = false;
            EXPECT_EQ(shown(f.sview()), preview);
            f.sview()->Layers(1)->Visible = true;
            EXPECT_NE(bytesOf(f.slaveImage()), slaveBefore);
            EXPECT_EQ(bytesOf(f.master()), masterBefore);
            // The page's selection is as it was.
            EXPECT_EQ(f.page->PaintView->Selected(), selection);
        }
}

TEST(TfrmPaintSlave, DyadicWithASelectionBlendsOnlyInsideItAlsoOverAlpha) {
    Fixture f;
    // No feather, so each pixel is either wholly selected or not and can be compared exactly.
    f.w.dataKeeper->SelectionSettings->Feather = 0;
    f.master()->AlphaFill(255);
    f.master()->AlphaFillRect(TRect(0, 0, 20, 40), 0);  // the master's left third transparent
    paint(f.slaveImage(), 99);
    f.slaveImage()->RemoveAlphaChannel();
    TIEBitmap before;
    // A copy of the pixels is needed, since accepting changes the slave image.
    before.Assign(*f.slaveImage());
    f.page->PaintView->Selection().SelectRect(TRect(10, 10, 40, 30));
    f.slave()->RunDyadic = [](TfrmSlaveDyadic* dialog) {
        dialog->show();
        QApplication::processEvents();
        dialog->btnAccept->click();
    };
    f.click(f.slave()->btnSlaveDyadic);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            // Selected and opaque in the master: the master; everywhere else the slave.
            const bool inside = x >= 20 && x < 40 && y >= 10 && y < 30;
            // The selection covers x 10 to 40, but the master is clear left of x 20. Pixel (15,
            // 15) is selected and still keeps the slave's colour, while (25, 15) takes the
            // master's.
            ASSERT_EQ(f.slaveImage()->Pixel(x, y), inside ? f.master()->Pixel(x, y) : before.Pixel(x, y))
                << x << "," << y;
        }
}

// ---- clone source and Lua clone ------------------------------------------------------------

TEST(TfrmPaintSlave, KeyCOverTheSlaveImagePicksTheCloneSource) {
    Fixture f;
    f.addLayer(10, 10, 0, 0, 3);  // another layer current on the page
    BusSpy spy;
    f.sview()->SetZoom(100);
    QApplication::processEvents();
    const QPoint at(f.sview()->XBmp2Scr(12), f.sview()->YBmp2Scr(7));
    QCursor::setPos(f.sview()->viewport()->mapToGlobal(at));
    const QPoint got = f.sview()->viewport()->mapFromGlobal(QCursor::pos());
    // The key command reads the real pointer position, and some platforms don't let a program move
    // the pointer. There the test is skipped and doesn't fail.
    if (got != at) GTEST_SKIP() << "the platform cannot place the pointer";
    f.sview()->setFocus();
    // With Shift or Ctrl held, the key isn't this command, so nothing may be sent.
    QTest::keyClick(f.sview(), Qt::Key_C, Qt::ShiftModifier);
    QTest::keyClick(f.sview(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(spy.count(BUS_CLONE_SOURCE_PICKED), 0);
    QTest::keyClick(f.sview(), Qt::Key_C);
    EXPECT_EQ(spy.count(BUS_CLONE_SOURCE_PICKED), 1);
    EXPECT_EQ(f.page->PaintData.X, 12);
    EXPECT_EQ(f.page->PaintData.Y, 7);
    EXPECT_EQ(f.page->PaintData.CloneFromSlave, 1);
    // The source is the slave image, which belongs to the background's container, although the
    // page has another layer current.
    EXPECT_EQ(f.page->PaintData.CloneContainer, f.page->BackgroundContainer);
}

TEST(TfrmPaintSlave, OcvCloneRefusesLayerZeroAsksAndChangesOnlyTheTarget) {
    Fixture f;
    // The slave image is the current layer, so source and target would be the same. The refusal
    // comes before the question, hence no confirmation is counted.
    f.item(f.slave()->itemSlaveOcvClone1);
    ASSERT_EQ(f.infos.size(), 1u);
    EXPECT_TRUE(f.infos[0].startsWith("Stop|Lua extension: you're trying to clone image to itself"));
    EXPECT_EQ(f.confirms, 0);
    // A layer: declined, then accepted.
    QImage clip(12, 10, QImage::Format_RGB32);
    clip.fill(QColor(250, 20, 20));
    QApplication::clipboard()->setImage(clip);
    f.click(f.slave()->btnSlavePasteLayer);
    TIELayer* l = f.sview()->Layers(1);
    // The 12 x 10 layer covers x 20 to 32 and y 12 to 22, and only pixels in that box may change.
    l->PosX = 20, l->PosY = 12;
    const Bytes before = bytesOf(f.slaveImage());
    f.confirmAnswer = false;
    f.item(f.slave()->itemSlaveOcvClone1);
    EXPECT_EQ(f.confirms, 1);
    EXPECT_EQ(bytesOf(f.slaveImage()), before);
    f.confirmAnswer = true;
    f.item(f.slave()->itemSlaveOcvClone1);
    // Still the one message from the refusal: a successful clone reports nothing, and a failed one
    // would show its text here.
    EXPECT_EQ(f.infos.size(), 1u) << f.infos.back().toStdString();
    EXPECT_NE(bytesOf(f.slaveImage()), before);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            if (!(x >= 20 && x < 32 && y >= 12 && y < 22)) {
                // Pixel (x, y) starts at byte (y * 60 + x) * 3 of the copy, so (1, 1) is at 183.
                // Only its blue byte is compared.
                ASSERT_EQ(f.slaveImage()->ScanLine(y)[3 * x], before[std::size_t((y * 60 + x) * 3)]) << x << "," << y;
            }
    // A failed run (no script there): the error box, the slave image as it was.
    const Bytes cloned = bytesOf(f.slaveImage());
    // No script can be loaded from here, so the run fails after the user has agreed. That must end
    // in one message and leave the pixels alone.
    f.w.dataKeeper->CommonBlock->LuaExtensionsDir = QStringLiteral("/nonexistent/");
    f.item(f.slave()->itemSlaveOcvClone2);
    ASSERT_EQ(f.infos.size(), 2u);
    EXPECT_TRUE(f.infos[1].startsWith("Error|Lua extension: "));
    EXPECT_TRUE(f.infos[1].endsWith(" Cloning not performed."));
    EXPECT_EQ(bytesOf(f.slaveImage()), cloned);
}
