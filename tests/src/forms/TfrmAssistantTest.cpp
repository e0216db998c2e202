// The assistant panel inside the real main window, on real pages bound to the engine:
// the four assistant images of the current layer, their hand-over to the engine, the
// stencil overlay on the page and the contour page.
#include "../app/QuillmoorTestSupport.h"
#include "../app/ShownMainWindow.h"
#include "../document/StepHeldOnce.h"
#include "../document/UndoTestBytes.h"
#include "actions/TAssistorStencil.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmDialogBlend.h"
#include "dialogs/TfrmDialogData.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TQlImage.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmAssistant.h"
#include "forms/tools/TfrmBrowse.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnVect.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The shown main window with the assistant panel at hand, plus short ways to drive it. Each test
// declares it first, so the drags, temporary folders and bitmaps made later in the test are gone
// before the window is.
struct Program : ShownMainWindow {
    TfrmAssistant* panel = nullptr;

    Program() {
        // The cast gives null when the delegate holds no panel of this class; the first test
        // asserts that it is there.
        panel = qobject_cast<TfrmAssistant*>(w->delegateRIB->AssistantPanel);
        // Tests answer the modal dialogs themselves.
        if (panel) panel->RunModal = [](QDialog*) { return 2; };
    }
    // A page with a left-to-right grey ramp (blue channel a little darker).
    TfrmPaint* page(int width = 120, int height = 80) {
        // The page alone: the panel needs no page action.
        TfrmPaint* p = w->paintBook->AddImage(width, height, clWhite, false);
        TIEBitmap* b = p->BackgroundContainer->Bitmap;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Integer ramp from 0 to 255. With a width of 120, x = 60 gives 60 * 255 / 119 =
                // 128 and x = 119 gives 255. The max keeps a page one pixel wide from dividing by
                // zero.
                const int v = x * 255 / std::max(1, width - 1);
                // TColor keeps red in the low byte and blue in the third. The right edge is
                // therefore 0xF5FFFF: red and green 255, blue 245. Blue is clamped at 0 for the
                // first ten grey steps, so the left edge is pure black.
                b->SetPixel(x, y, TColor(v | (v << 8) | (std::max(0, v - 10) << 16)));
            }
        // The pixels were written straight into the bitmap, so the engine has to be told. The sync
        // call takes no argument and works on the selected surface, which is why the selection
        // comes first. The bus message then tells the rest of the program that the picture
        // changed.
        kreSelectSurfaceById(p->BackgroundContainer->SurfaceId);
        kreSyncBackSurface();
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
        return p;
    }
    TImageContainer* current() {
        // The container comes back as the untyped result of Emit. The cast is unchecked, so the
        // type rests on agreement with the slot that answers.
        return static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    }
    // Selects one of the four assistant images: 0 mask, 1 contour, 2 stencil, 3 sidekick. The
    // index is set and the handler is then called by hand, so the tests do not depend on the list
    // reporting a change made from code.
    void kind(int k) {
        panel->listAssistant->SetItemIndex(k);
        panel->listAssistantItemSelected(k);
    }
    // Selects a contour mode in the same two steps. The handler also puts the mode's own threshold
    // into the edit field, so a test that wants another threshold has to set it after this call.
    void mode(int m) {
        panel->listContourModes->SetItemIndex(m);
        panel->listContourModesItemSelected(m);
    }
};

// A layer of its own on the page, black, w x h at (x, y).
TImageContainer* addLayer(TfrmPaint* page, int w, int h) {
    TImageEnVect* v = page->PaintView;
    // The view's layer is made first, because its index is needed below both to fill UserData and
    // to select the layer. The container gets its pixels before the page takes it over in
    // NewLayer.
    const int index = v->LayersAdd(ielkImage);
    auto* c = new TImageContainer();
    c->CreateQuillmoorImage(w, h, clBlack, false, v);
    // UserData is an integer field, so the pointer to this layer's heap int is stored there as an
    // intptr_t.
    v->Layers(index)->UserData = reinterpret_cast<std::intptr_t>(new int(0));
    page->NewLayer(c);
    page->SelectLayer(index, false);
    return c;
}

// Reads one grey value from either pixel format: one byte per pixel in an ie8g bitmap, otherwise
// the first of three bytes. For a 24-bit picture this is the grey value just where the three
// channels are equal, as they are after a grey map was written to it.
std::uint8_t grey(TIEBitmap* b, int x, int y) {
    return b->PixelFormat() == ie8g ? b->ScanLine(y)[x] : b->ScanLine(y)[3 * x];
}

// QImage::save picks the format from the suffix of the name. A test that needs exact pixels or an
// alpha channel has to ask for png; the jpg files here hold one flat white.
QString writePicture(const QString& folder, const QString& name, const QImage& image) {
    const QString path = folder + QLatin1Char('/') + name;
    EXPECT_TRUE(image.save(path));
    return path;
}

// Builds what a drag from the browser carries: style, file and folder as three lines of UTF-8
// under the browser's own MIME type. Style 4 is a stencil and 1 a texture. The caller owns the
// result, since the drag events made from it merely point to it.
QMimeData* browseDrag(int style, const QString& file, const QString& folder) {
    auto* m = new QMimeData;
    // File and folder go in with a single two-argument call, so a percent sign inside the file
    // path is not taken for another place marker.
    m->setData(QLatin1String(TfrmBrowse::DragMimeType), QStringLiteral("%1\n%2\n%3").arg(style).arg(file, folder).toUtf8());
    return m;
}

// Sets up a brush whose strokes can be checked pixel by pixel: the three variations are off, the
// capacity is 100 and the colour is black. The brush is selected before its parameters are
// fetched, and kreUpdateBrush comes last so that it sees the finished values.
void blackBrush(int size) {
    kreSelectBrush(0);
    kreSetAction(kreActionDraw);
    TkreBrushCommon* b = kreGetBrushCommon();
    b->Size = size;
    b->Capacity = 100;
    b->ColorVary = b->SizeVary = b->CapVary = 0;
    b->Step = 1;
    b->PrimaryColor = 0x000000;
    b->PolyColor = 0x000000;
    b->PolyColorIndex = 0;
    kreGetDrawParams()->DrawMode = 0;
    kreUpdateBrush();
}

}  // namespace

// The panel has two ways in, the button on the right bar and the tools action, and both act on the
// same visibility.
TEST(TfrmAssistant, ReachedFromTheRightBarAndTools) {
    Program p;
    ASSERT_NE(p.panel, nullptr);
    EXPECT_FALSE(p.panel->isVisible());
    QTest::mouseClick(p.w->ribAssistant, Qt::LeftButton, {}, QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_TRUE(p.panel->isVisible());
    // Looked up by object name, so renaming the action in the main window makes this test fail at
    // the assertion below.
    QAction* tools = p.w->findChild<QAction*>(QStringLiteral("ActionToolAssistant"));
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F6));
    // The button has already opened the panel, so the first trigger hides it and the second shows
    // it again.
    tools->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(p.panel->isVisible());
    tools->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(p.panel->isVisible());
    EXPECT_EQ(p.panel->listAssistant->Count(), 4);
    EXPECT_EQ(p.panel->listAssistant->Caption(3), QStringLiteral("Sidekick image"));
}

// Without a page the panel has no container. The handlers are called directly for each of the four
// kinds, including those whose buttons belong to another kind's page, and each has to return
// without touching an image.
TEST(TfrmAssistant, WithoutAPageEveryCommandDoesNothing) {
    Program p;
    TfrmAssistant* a = p.panel;
    for (int k = 0; k < 4; ++k) {
        p.kind(k);
        for (TqlButton* b : {a->btnInvertAssistantImage, a->btnFilterAssistantImage, a->btnAutoMask, a->btnEmptyMask,
                             a->btnMaskDelete, a->btnStencilMask, a->btnStencilContour, a->btnAutoSidekick,
                             a->btnBlendSidekick, a->btnSidekickDelete, a->btnContourCreate, a->btnContourApply,
                             a->btnContourDelete})
            if (b->OnClick) b->OnClick(b);
        a->btnAssistantImageMenuClick(nullptr);
        a->amiExportClick(nullptr);
        a->amiImportClick(a->amiImportMerge);
        a->amiPasteClick(nullptr);
        // Ticking the box from code is undone by the panel, because there is no stencil that could
        // be activated.
        a->chkStencilActivate->SetFChecked(true);
        EXPECT_FALSE(a->chkStencilActivate->Checked());
    }
    // The same command over the bus takes the path through the main window and has to cope with
    // the missing page as well.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_CREATE_AUTO_MASK, nullptr);
    EXPECT_EQ(a->Container, nullptr);
}

// Follows one mask through its life: made from the layer, inverted, emptied, deleted, made again
// over the bus and finally used to weigh an apply. After each step the container, the view or the
// engine is checked, because they share one buffer and must change over to a new one together.
TEST(TfrmAssistant, MaskCommands) {
    Program p;
    TfrmPaint* page = p.page(120, 80);
    TImageContainer* c = page->BackgroundContainer;
    TfrmAssistant* a = p.panel;
    p.kind(0);
    // Automask: the layer's grey copy; the engine works on it in place.
    QTest::mouseClick(a->btnAutoMask, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(c->MaskImage, nullptr);
    // Valid until the next command that replaces or deletes the mask; the pointer is fetched anew
    // after the empty mask below.
    TIEBitmap* m = c->MaskImage->Bitmap;
    EXPECT_EQ(m->PixelFormat(), ie8g);
    EXPECT_EQ(m->Width(), 120);
    EXPECT_EQ(m->Height(), 80);
    EXPECT_EQ(grey(m, 0, 5), 0);
    // The ramp's right edge is 255, 255, 245. With the usual small weight of about 0.11 for blue
    // its grey is 255 - 10 * 0.11, close to 254; the tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(grey(m, 119, 5), 254, 2);
    EXPECT_EQ(a->ievAssistantImage->Layers(0)->Bitmap(), m) << "the view shows the new mask";
    // Invert goes through the engine into the container's buffer.
    QTest::mouseClick(a->btnInvertAssistantImage, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(grey(m, 0, 5), 255);
    // An empty mask replaces it with zeros.
    QTest::mouseClick(a->btnEmptyMask, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(c->MaskImage, nullptr);
    m = c->MaskImage->Bitmap;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) ASSERT_EQ(grey(m, x, y), 0);
    kreInvertMask();   // the engine holds the new buffer, not the freed one
    EXPECT_EQ(grey(m, 3, 3), 255);
    // The marker's code 74 makes an automask through the main window.
    QTest::mouseClick(a->btnMaskDelete, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(c->MaskImage, nullptr);
    kreInvertMask();   // dropped: nothing to touch
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_CREATE_AUTO_MASK, nullptr);
    ASSERT_NE(c->MaskImage, nullptr);
    EXPECT_NEAR(grey(c->MaskImage->Bitmap, 119, 5), 254, 2);
    // Through the mask: an apply weighs each pixel by the mask.
    TIEBitmap* mm = c->MaskImage->Bitmap;
    // Written straight into the buffer the engine already holds, so no new hand-over is needed.
    // Columns 0 to 59 get full weight and columns 60 to 119 none.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) mm->ScanLine(y)[x] = x < 60 ? 255 : 0;
    c->Bitmap->Fill(clWhite);
    // The fill went past the engine, so the surface is selected and synced before the apply reads
    // it.
    kreSelectSurfaceById(c->SurfaceId);
    kreSyncBackSurface();
    kreSetAction(kreActionColors);
    TkreColorParams* cp = kreGetColorParams();
    ASSERT_NE(cp, nullptr);
    cp->ColorMode = 0;   // brightness -100 % on every channel: black
    for (int k = 0; k < 3; ++k) {
        cp->ChannelOn[k] = true;
        cp->ChannelAmount[k] = -100;
    }
    cp->PercentOfPixel = false;
    // At x = 10 the mask is 255 and the pixel turns black. At x = 100 it is 0 and the white stays.
    ASSERT_TRUE(kreApplyOnImage(nullptr, katMask));
    EXPECT_EQ(c->Bitmap->Pixel(10, 10), TColor(0x000000));
    EXPECT_EQ(c->Bitmap->Pixel(100, 10), TColor(0xFFFFFF));
    // The action is state of the engine, not of this test, so it is set back to drawing.
    kreSetAction(kreActionDraw);
}

// The last-shape box depends on auto-update: it shows while auto-update is on, and turning that
// off hides it, unticks it and clears its render parameter too.
TEST(TfrmAssistant, MaskCheckBoxes) {
    Program p;
    TfrmAssistant* a = p.panel;
    TkreRenderParams* rp = p.w->dataKeeper->RenderParams;
    p.kind(0);
    QTest::mouseClick(a->chkMaskAutoUpdate, Qt::LeftButton);
    // The box may have been ticked at the start, in which case the first click turned it off. A
    // second click then brings it to the state the rest of the test expects.
    if (!a->chkMaskAutoUpdate->Checked()) QTest::mouseClick(a->chkMaskAutoUpdate, Qt::LeftButton);
    EXPECT_TRUE(rp->MaskAutoUpdate);
    EXPECT_FALSE(a->chkMaskLastShape->isHidden());
    QTest::mouseClick(a->chkMaskLastShape, Qt::LeftButton);
    EXPECT_TRUE(rp->MaskLastShape);
    QTest::mouseClick(a->chkMaskAutoUpdate, Qt::LeftButton);
    EXPECT_FALSE(rp->MaskAutoUpdate);
    EXPECT_FALSE(rp->MaskLastShape);
    EXPECT_TRUE(a->chkMaskLastShape->isHidden());
    EXPECT_FALSE(a->chkMaskLastShape->Checked());
    QTest::mouseClick(a->chkMaskBlendOnly, Qt::LeftButton);
    // Compared with the box and not with a fixed value, because the starting state of this setting
    // is not known here.
    EXPECT_EQ(p.w->dataKeeper->AssistantSettings->MaskBlendOnly != 0, a->chkMaskBlendOnly->Checked());
}

// Dragging over the image view asks the panel at every move; a drop it refuses changes nothing.
TEST(TfrmAssistant, StencilDraggedOntoTheImageViewIsTakenThere) {
    Program p;
    TfrmPaint* page = p.page(200, 150);
    TImageContainer* c = page->BackgroundContainer;
    // The events go to the viewport, since that is the child of a scroll area that receives drags
    // and drops from Qt.
    QWidget* target = p.panel->ievAssistantImage->viewport();
    QTemporaryDir pics;
    QImage st(40, 30, QImage::Format_RGB32);
    st.fill(Qt::white);
    const QString file = writePicture(pics.path(), QStringLiteral("square.jpg"), st);
    const QString folder = pics.path() + QLatin1Char('/');
    p.kind(2);
    std::unique_ptr<QMimeData> texture(browseDrag(1, file, folder));
    // Qt creates drop events as ignored, so isAccepted turns true just when a handler takes the
    // drag. Style 1 is offered first and must leave both the event and the container as they were.
    QDragEnterEvent refusedEnter(QPoint(5, 5), Qt::CopyAction, texture.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &refusedEnter);
    EXPECT_FALSE(refusedEnter.isAccepted()) << "a texture is no stencil";
    QDropEvent refusedDrop(QPointF(5, 5), Qt::CopyAction, texture.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &refusedDrop);
    EXPECT_FALSE(refusedDrop.isAccepted());
    EXPECT_EQ(c->StencilImage, nullptr);
    std::unique_ptr<QMimeData> drag(browseDrag(4, file, folder));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(QPoint(9, 9), Qt::CopyAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    EXPECT_TRUE(move.isAccepted());
    // The complete sequence of enter, move and drop is sent as Qt would deliver it. Acceptance of
    // the drop alone is not enough; the stencil must also have arrived in the container with the
    // picture's own width.
    QDropEvent drop(QPointF(9, 9), Qt::CopyAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_NE(c->StencilImage, nullptr);
    EXPECT_EQ(c->StencilImage->Bitmap->Width(), 40);
}

// Takes a stencil from drop to overlay, paints across it, drags it in pan mode and paints again.
// The overlay's place on the page and the area where the engine holds paint back have to agree
// after each step.
TEST(TfrmAssistant, StencilFromTheBrowserOverlayPaintAndPanDrag) {
    Program p;
    TfrmPaint* page = p.page(200, 150);
    // Zoom and scroll are fixed so that the page points used for the mouse further down lie within
    // the viewport.
    page->PaintView->SetZoom(100);
    page->PaintView->SetViewXY(0, 0);
    TImageContainer* c = page->BackgroundContainer;
    TfrmAssistant* a = p.panel;
    QTemporaryDir pics;
    QImage st(40, 30, QImage::Format_RGB32);
    st.fill(Qt::white);   // fully opaque stencil: holds paint back everywhere inside it
    const QString file = writePicture(pics.path(), QStringLiteral("square.jpg"), st);
    const QString folder = pics.path() + QLatin1Char('/');
    p.kind(0);
    std::unique_ptr<QMimeData> drag(browseDrag(4, file, folder));
    EXPECT_FALSE(a->ievAssistantImageDragOver(drag.get())) << "only the stencil page takes stencils";
    p.kind(2);
    EXPECT_FALSE(a->btnFilterAssistantImage->isVisibleTo(a));
    std::unique_ptr<QMimeData> texture(browseDrag(1, file, folder));
    EXPECT_FALSE(a->ievAssistantImageDragOver(texture.get()));
    ASSERT_TRUE(a->ievAssistantImageDragOver(drag.get()));
    // A file that cannot be read changes nothing.
    std::unique_ptr<QMimeData> broken(browseDrag(4, folder + QStringLiteral("missing.jpg"), QStringLiteral("/nowhere/")));
    // The file is missing, so the drop fails. Neither the container nor the remembered stencil
    // folder may take anything from it.
    EXPECT_FALSE(a->ievAssistantImageDragDrop(broken.get()));
    EXPECT_EQ(c->StencilImage, nullptr);
    EXPECT_NE(p.w->dataKeeper->CommonBlock->StencilsDir, QStringLiteral("/nowhere/"));
    ASSERT_TRUE(a->ievAssistantImageDragDrop(drag.get()));
    ASSERT_NE(c->StencilImage, nullptr);
    EXPECT_EQ(c->StencilImage->Bitmap->PixelFormat(), ie8g);
    EXPECT_EQ(c->StencilImage->Bitmap->Width(), 40) << "a stencil keeps its own size";
    EXPECT_EQ(p.w->dataKeeper->CommonBlock->StencilsDir, folder);
    EXPECT_EQ(c->StencilAssistor, nullptr) << "not active yet";
    // Activate: the overlay stands on the page at the stencil's place.
    QTest::mouseClick(a->chkStencilActivate, Qt::LeftButton);
    ASSERT_TRUE(c->StencilActive);
    ASSERT_NE(c->StencilAssistor, nullptr);
    const int h = c->StencilAssistor->StencilHandle;
    // A new stencil starts at (20, 20). With 40 x 30 pixels its right and bottom bounds are 20 +
    // 40 = 60 and 20 + 30 = 50, both exclusive.
    EXPECT_EQ(page->PaintView->ObjRect(h), TRect(20, 20, 60, 50));
    // Visible is the single flag expected here; another style bit on the overlay would make the
    // comparison fail.
    EXPECT_EQ(page->PaintView->ObjStyle(h), TIEVStyle(ievsVisible));
    // Painting across it: held back inside the stencil, painted outside.
    blackBrush(5);
    kreSelectSurfaceById(c->SurfaceId);
    c->Bitmap->Fill(clWhite);
    kreSyncBackSurface();
    // The stroke runs along row 35, inside the stencil's rows 20 to 49. It crosses columns 20 to
    // 59, so x = 40 must stay white while x = 80 is painted.
    kreDrawLine(5, 35, 100, 35, 0);
    EXPECT_EQ(c->Bitmap->Pixel(40, 35), TColor(0xFFFFFF)) << "inside the stencil";
    EXPECT_EQ(c->Bitmap->Pixel(80, 35), TColor(0x000000)) << "outside it";
    // Pan mode drags the overlay and the engine's stencil with it.
    page->SetPanEvents();
    QApplication::processEvents();
    TImageEnVect* v = page->PaintView;
    QWidget* vp = v->viewport();
    // Turns page pixels into viewport points at the moment of the call, so it follows the view's
    // current zoom and scroll.
    auto at = [v](int x, int y) { return QPoint(v->XBmp2Scr(x), v->YBmp2Scr(y)); };
    // A move with the left button held. The event's own button is NoButton, because no button
    // changes at a move, and the held one is given in the buttons argument.
    auto move = [vp](QPoint q) {
        QMouseEvent e(QEvent::MouseMove, QPointF(q), vp->mapToGlobal(QPointF(q)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(vp, &e);
    };
    // Grabbed at (30, 30) and released at (55, 42), a shift of 25 and 12. The stencil goes from
    // (20, 20) to (45, 32), and both the container and the overlay must say so.
    QTest::mousePress(vp, Qt::LeftButton, {}, at(30, 30));
    move(at(40, 35));
    move(at(55, 42));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(55, 42));
    EXPECT_EQ(c->StencilX, 45);
    EXPECT_EQ(c->StencilY, 32);
    EXPECT_EQ(v->ObjLeft(h), 45);
    EXPECT_EQ(v->ObjTop(h), 32);
    page->SetStandardEvents();
    c->Bitmap->Fill(clWhite);
    kreSyncBackSurface();
    // The same row again, now with the stencil over columns 45 to 84 and rows 32 to 61. The pixel
    // at x = 30 has become free and the one at x = 60 is covered.
    kreDrawLine(5, 35, 150, 35, 0);
    EXPECT_NE(c->Bitmap->Pixel(30, 35), TColor(0xFFFFFF)) << "the old place paints now";
    EXPECT_EQ(c->Bitmap->Pixel(60, 35), TColor(0xFFFFFF)) << "the new place holds back";
    // Deactivate: the overlay goes; the check box cannot be set without a stencil.
    QTest::mouseClick(a->chkStencilActivate, Qt::LeftButton);
    EXPECT_FALSE(c->StencilActive);
    EXPECT_EQ(c->StencilAssistor, nullptr);
    // The handle was noted while the stencil was active; the view must no longer know it.
    EXPECT_FALSE(v->ObjectExists(h));
}

// The panel has to follow the current layer while overlays belong to their own layers. The test
// changes layers, deletes the one that carries an overlay, and closes a page while its stencil is
// active.
TEST(TfrmAssistant, StencilOnALayerThroughLayerChangesDeleteAndClose) {
    Program p;
    TfrmPaint* page = p.page(160, 120);
    TImageContainer* bg = page->BackgroundContainer;
    TImageContainer* upper = addLayer(page, 100, 80);
    // Announces the new current layer, so that the panel's commands below work on the upper layer
    // and not on the background.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
    ASSERT_EQ(p.current(), upper);
    TfrmAssistant* a = p.panel;
    p.kind(0);
    // The mask comes first because the stencil is made from it a few lines down. Its width of 100
    // shows that it follows the layer and not the page, which is 160 wide.
    QTest::mouseClick(a->btnAutoMask, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(upper->MaskImage, nullptr);
    EXPECT_EQ(upper->MaskImage->Bitmap->Width(), 100);
    p.kind(2);
    QTest::mouseClick(a->btnStencilMask, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(upper->StencilImage, nullptr);
    QTest::mouseClick(a->chkStencilActivate, Qt::LeftButton);
    ASSERT_NE(upper->StencilAssistor, nullptr);
    const int h = upper->StencilAssistor->StencilHandle;
    // Invert renews the overlay; the stencil is still shared with it.
    QTest::mouseClick(a->btnInvertAssistantImage, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(upper->StencilAssistor, nullptr);
    // Compares addresses and not pixels: the overlay uses the container's stencil bitmap itself,
    // without a copy. Replacing the stencil therefore has to renew the overlay as well.
    EXPECT_EQ(page->PaintView->ObjBitmapAlpha(upper->StencilAssistor->StencilHandle), upper->StencilImage->Bitmap);
    (void)h;
    // To the background: its own (empty) stencil page; the upper overlay stays on the page.
    page->SelectLayer(0, false);
    EXPECT_EQ(a->Container, bg);
    EXPECT_FALSE(a->chkStencilActivate->Checked());
    // Back on the upper layer the box is ticked again, so its state is taken from the container
    // each time and not kept in the panel.
    page->SelectLayer(1, false);
    EXPECT_TRUE(a->chkStencilActivate->Checked());
    // Counted after the layer changes, so the difference of one comes from deleting the layer.
    const int before = page->PaintView->ObjectsCount();
    page->LayerDelete(1);
    EXPECT_EQ(page->PaintView->ObjectsCount(), before - 1) << "the overlay went with its layer";
    EXPECT_EQ(a->Container, bg);
    // A second stencil on the background, then the page closes.
    QImage st(30, 20, QImage::Format_RGB32);
    st.fill(Qt::gray);
    QTemporaryDir pics;
    const QString file = writePicture(pics.path(), QStringLiteral("g.png"), st);
    std::unique_ptr<QMimeData> drag(browseDrag(4, file, pics.path() + QLatin1Char('/')));
    ASSERT_TRUE(a->ievAssistantImageDragDrop(drag.get()));
    QTest::mouseClick(a->chkStencilActivate, Qt::LeftButton);
    ASSERT_NE(bg->StencilAssistor, nullptr);
    // The page closes with its overlay still active. The refresh sent afterwards must leave the
    // panel without a container and not with the one that went with the page.
    p.w->paintBook->ClosePage(0);
    sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_REFRESH, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(a->Container, nullptr);
}

// Each contour mode has its own starting threshold, and modes with a kernel choice have one per
// kernel. Selecting a mode or changing the kernel overwrites the field, even a value typed by
// hand.
TEST(TfrmAssistant, ContourThresholdsPerModeAndKernel) {
    Program p;
    TfrmAssistant* a = p.panel;
    p.kind(1);
    // One expectation: the mode, the radio group that chooses its kernel, the item in that group,
    // the threshold that must appear and the tab that must show. The group is null for modes
    // without a kernel choice.
    struct Case {
        int mode;
        TcxRadioGroup* group;
        int item;
        int threshold;
        QWidget* tab;
    };
    const Case cases[] = {
        {0, nullptr, 0, 3, a->tabShenCastan},   {1, a->rgp3355, 0, 16, a->tab3355},   {1, a->rgp3355, 1, 32, a->tab3355},
        {2, a->rgp3355, 0, 16, a->tab3355},     {2, a->rgp3355, 1, 32, a->tab3355},   {3, a->rgp3355, 0, 32, a->tab3355},
        {3, a->rgp3355, 1, 64, a->tab3355},     {4, nullptr, 0, 32, a->tabNone},      {5, nullptr, 0, 32, a->tabMaxMin},
        {6, a->rgpLaplace, 0, 8, a->tabLaplace}, {6, a->rgpLaplace, 1, 48, a->tabLaplace},
        {7, a->rgpHiPass, 0, 8, a->tabHiPass},  {7, a->rgpHiPass, 1, 32, a->tabHiPass},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " item " << k.item);
        // The kernel is set before the mode, because the mode's handler picks the threshold from
        // the item chosen at that time.
        if (k.group) k.group->SetItemIndex(k.item);
        // 200 is not a threshold in the table, so the value found after the mode change must have
        // been written by the handler.
        a->editThreshold->setIntValue(200);
        p.mode(k.mode);
        EXPECT_EQ(p.w->dataKeeper->AssistantSettings->ContourMode, k.mode);
        EXPECT_EQ(a->pageContour->currentWidget(), k.tab);
        EXPECT_EQ(a->editThreshold->IntValue(), k.threshold);
        // A hand-typed threshold lasts until the next selection or kernel change.
        a->editThreshold->setIntValue(99);
        // Switches to the other item and back. For mode 1 with item 0 the field goes from 99 to 32
        // and then to 16; the detour shows that the kernel change alone rewrites it.
        if (k.group) {
            k.group->SetItemIndex(1 - k.item);
            a->rgp3355PropertiesEditValueChanged(k.group);
            EXPECT_NE(a->editThreshold->IntValue(), 99);
            k.group->SetItemIndex(k.item);
            a->rgp3355PropertiesEditValueChanged(k.group);
            EXPECT_EQ(a->editThreshold->IntValue(), k.threshold);
        }
    }
    // "Gauss + Laplace" with 5x5 then 3x3 without a mode change.
    a->rgp3355->SetItemIndex(1);
    p.mode(3);
    EXPECT_EQ(a->editThreshold->IntValue(), 64);
    a->rgp3355->SetItemIndex(0);
    a->rgp3355PropertiesEditValueChanged(a->rgp3355);
    EXPECT_EQ(a->editThreshold->IntValue(), 32);
    // The clipping controls write the render block.
    TkreRenderParams* rp = p.w->dataKeeper->RenderParams;
    // Setting the value from code is followed by calling the change handler by hand, as that
    // handler is what carries the value into the render parameters. The tick on the slider's label
    // is the on and off switch.
    a->editContourClipping->setIntValue(77);
    a->editContourClipping->OnValueChange(a->editContourClipping);
    a->editContourClippingRadius->setIntValue(9);
    a->editContourClippingRadius->OnValueChange(a->editContourClippingRadius);
    a->editContourClipping->CheckLabel()->SetFChecked(true);
    EXPECT_EQ(rp->ContourClipping, 77);
    EXPECT_EQ(rp->ContourClippingRadius, 9);
    EXPECT_TRUE(rp->ContourClippingOn);
    a->editContourClipping->CheckLabel()->SetFChecked(false);
    EXPECT_FALSE(rp->ContourClippingOn);
}

// Runs Create in each of the eight modes with the threshold on and off, then checks the max and
// min filter against computed values, a filter that fails, and deletion. Throughout, container,
// view and engine must refer to the same contour.
TEST(TfrmAssistant, ContourCreateEveryModeMaxMinAndFailures) {
    Program p;
    TfrmPaint* page = p.page(64, 48);
    TImageContainer* c = page->BackgroundContainer;
    TfrmAssistant* a = p.panel;
    // A bright square on a dark ground.
    c->Bitmap->Fill(0x303030);
    // The rectangle's right and bottom are exclusive: the square fills columns 16 to 47 and rows
    // 12 to 35.
    c->Bitmap->FillRect(TRect(16, 12, 48, 36), 0xD0D0D0);
    kreSelectSurfaceById(c->SurfaceId);
    kreSyncBackSurface();
    p.kind(1);
    for (int mode = 0; mode < 8; ++mode) {
        for (bool thresholdOn : {true, false}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " threshold " << thresholdOn);
            p.mode(mode);
            // Set after the mode, since selecting a mode runs the handler that sets up the
            // controls.
            a->editThreshold->CheckLabel()->SetFChecked(thresholdOn);
            // Kept for comparing addresses. Create replaces the contour, so this pointer must not
            // be read through after the click.
            TQlImage* before = c->ContourImage;
            QTest::mouseClick(a->btnContourCreate, Qt::LeftButton, {}, QPoint(5, 5));
            ASSERT_NE(c->ContourImage, nullptr);
            EXPECT_NE(c->ContourImage, before);
            TIEBitmap* e = c->ContourImage->Bitmap;
            ASSERT_EQ(e->PixelFormat(), ie8g);
            ASSERT_EQ(e->Width(), 64);
            bool onlyBW = true;
            bool edgeDiffers = false;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    const int v = e->ScanLine(y)[x];
                    onlyBW = onlyBW && (v == 0 || v == 255);
                }
            const int centre = e->ScanLine(24)[32];
            // Looks on both sides of the left border, columns 15 and 16 in rows 20 to 27, and of
            // the top border, rows 11 and 12 in columns 28 to 35. One pixel unlike the centre is
            // enough, as modes mark an edge on different sides.
            for (int d : {-1, 0})
                for (int t = 20; t < 28; ++t)
                    edgeDiffers = edgeDiffers || e->ScanLine(t)[16 + d] != centre || e->ScanLine(12 + d)[t + 8] != centre;
            // Mode 0 gives pure black and white even with the threshold off; for the other modes
            // this is required just when it is on.
            if (mode == 0 || thresholdOn) {
                EXPECT_TRUE(onlyBW);
            }
            // Blur + high pass at its own threshold of 8 leaves every pixel on one side.
            if (!(mode == 7 && thresholdOn)) {
                EXPECT_TRUE(edgeDiffers) << "the square's edge shows";
            }
            EXPECT_EQ(a->ievAssistantImage->Layers(0)->Bitmap(), e);
            // Inverting through the engine must change the container's own pixel, for example 255
            // to 0. The second inversion restores the contour.
            const int v0 = e->ScanLine(0)[0];
            kreInvertContour();   // the engine holds the new contour
            EXPECT_EQ(e->ScanLine(0)[0], 255 - v0);
            kreInvertContour();
        }
    }
    // Shen-Castan: black edges on white along the square's border, white inside and out.
    p.mode(0);
    QTest::mouseClick(a->btnContourCreate, Qt::LeftButton, {}, QPoint(5, 5));
    TIEBitmap* sc = c->ContourImage->Bitmap;
    EXPECT_EQ(sc->ScanLine(24)[32], 255);
    EXPECT_EQ(sc->ScanLine(3)[3], 255);
    bool leftEdge = false;
    // The square begins at column 16. A black pixel from 14 to 17 counts, because the detector may
    // place the edge slightly to either side of the border.
    for (int x = 14; x <= 17; ++x) leftEdge = leftEdge || sc->ScanLine(24)[x] == 0;
    EXPECT_TRUE(leftEdge);

    // "Max - Min" with two radii on a hand-computed fixture, before any threshold.
    c->Bitmap->Fill(0x323232);            // 50
    c->Bitmap->SetPixel(40, 20, 0xC8C8C8); // 200
    c->Bitmap->SetPixel(10, 20, 0x0A0A0A); // 10
    kreSyncBackSurface();
    p.mode(5);
    a->editThreshold->CheckLabel()->SetFChecked(false);
    // The result is the maximum within rMax minus the minimum within rMin. Around the bright dot
    // that is 200 - 50 = 150, around the dark one 50 - 10 = 40, and elsewhere 50 - 50 = 0. With
    // radii 1 and 2 the bright patch is 3 x 3 and the dark one 5 x 5. Running the pair both ways
    // round would reveal swapped radii, and the dots are 30 columns apart so the patches do not
    // meet.
    for (auto [rMax, rMin] : {std::pair{1, 2}, std::pair{2, 1}}) {
        SCOPED_TRACE(testing::Message() << "max " << rMax << " min " << rMin);
        a->editMax->setIntValue(rMax);
        a->editMin->setIntValue(rMin);
        QTest::mouseClick(a->btnContourCreate, Qt::LeftButton, {}, QPoint(5, 5));
        TIEBitmap* e = c->ContourImage->Bitmap;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                int want = 0;
                if (std::abs(x - 40) <= rMax && std::abs(y - 20) <= rMax) want = 150;
                else if (std::abs(x - 10) <= rMin && std::abs(y - 20) <= rMin) want = 40;
                ASSERT_EQ(e->ScanLine(y)[x], want) << x << "," << y;
            }
    }
    // A failed filter pass leaves the old contour in container, engine and view.
    TQlImage* kept = c->ContourImage;
    // Stands in for the filter pass and reports failure. It stays in place to the end of the test,
    // so nothing after this point can create a contour with it.
    a->ApplyFilterAux = [](std::uint8_t*, int, int, void*) { return false; };
    p.mode(1);
    QTest::mouseClick(a->btnContourCreate, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(c->ContourImage, kept);
    EXPECT_EQ(a->ievAssistantImage->Layers(0)->Bitmap(), kept->Bitmap);
    // The pixel is read before the inversion. That it changes proves that the engine still holds
    // the kept contour after the failed attempt.
    const std::uint8_t v = kept->Bitmap->ScanLine(20)[40];
    kreInvertContour();
    EXPECT_EQ(kept->Bitmap->ScanLine(20)[40], 255 - v);
    // Delete: gone from container and engine.
    QTest::mouseClick(a->btnContourDelete, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(c->ContourImage, nullptr);
    // With the contour deleted the engine must have dropped its pointer too, so this call has
    // nothing to invert.
    kreInvertContour();
    QTest::mouseClick(a->btnContourApply, Qt::LeftButton, {}, QPoint(5, 5));   // nothing to apply
}

// Shen-Castan Create again and again, as a picture changes and on a page of another size
// (rows with padding): each contour is the detector's map of the layer as it is then, and
// the engine holds that contour, not one it was given before.
TEST(TfrmAssistant, ShenCastanCreateAgainFollowsThePicture) {
    Program p;
    TfrmAssistant* a = p.panel;
    p.kind(1);
    p.mode(0);
    // Page size, a square with exclusive right and bottom, and the two colours. Squares brighter
    // and darker than the ground alternate in size and place, so a contour left over from the
    // previous picture would not match.
    struct Picture {
        int w, h;
        int x0, y0, x1, y1;
        TColor ground, square;
    };
    const Picture pictures[] = {
        {61, 37, 10, 8, 40, 30, 0x303030, 0xD0D0D0}, {61, 37, 20, 5, 55, 20, 0xE0E0E0, 0x202020},
        {61, 37, 5, 15, 30, 35, 0x404040, 0xA0A0A0}, {61, 37, 12, 6, 48, 28, 0x101010, 0xF0F0F0},
        {45, 30, 8, 6, 30, 22, 0x303030, 0xC0C0C0}, {45, 30, 15, 10, 40, 25, 0xC0C0C0, 0x303030},
    };
    TfrmPaint* page = nullptr;
    for (const Picture& pic : pictures) {
        SCOPED_TRACE(testing::Message() << pic.w << "x" << pic.h << " square " << pic.x0 << "," << pic.y0);
        // A page is made just when the width changes: the first four pictures are drawn one after
        // another on the same page, the last two on a second one.
        if (!page || page->BackgroundContainer->Bitmap->Width() != pic.w) page = p.page(pic.w, pic.h);
        TImageContainer* c = page->BackgroundContainer;
        ASSERT_EQ(p.current(), c);
        c->Bitmap->Fill(pic.ground);
        c->Bitmap->FillRect(TRect(pic.x0, pic.y0, pic.x1, pic.y1), pic.square);
        kreSelectSurfaceById(c->SurfaceId);
        kreSyncBackSurface();
        QTest::mouseClick(a->btnContourCreate, Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_NE(c->ContourImage, nullptr);
        TIEBitmap* e = c->ContourImage->Bitmap;
        ASSERT_EQ(e->PixelFormat(), ie8g);
        ASSERT_EQ(e->Width(), pic.w);
        ASSERT_EQ(e->Height(), pic.h);
        // The expected map comes from running the detector directly on a copy of the layer, with
        // the values the panel's controls show. The threshold is turned round and scaled: mode 0
        // starts at 3, which gives (255 - 3) / 255, about 0.988. The smoothing field is in
        // hundredths.
        TIEBitmap want;
        want.Assign(*c->Bitmap);
        ASSERT_TRUE(TImageEnProc(&want).EdgeDetect_ShenCastan(
            (255 - a->editThreshold->IntValue()) / 255.0, a->editSCSmooth->IntValue() / 100.0,
            a->editSCWindow->IntValue(), a->editSCThinning->IntValue(), a->chkSCHystera->Checked(), true));
        int edges = 0;
        for (int y = 0; y < pic.h; ++y) {
            for (int x = 0; x < pic.w; ++x) {
                // The reference keeps the layer's three bytes per pixel and the contour has one,
                // hence 3 * x against x.
                ASSERT_EQ(e->ScanLine(y)[x], want.ScanLine(y)[3 * x]) << x << "," << y;
                edges += e->ScanLine(y)[x] == 0;
            }
            // The bytes between the last pixel and the end of the row must be zero, so no
            // leftovers of the filter's buffer remain there.
            for (int x = pic.w; x < e->RowLen(); ++x) ASSERT_EQ(e->ScanLine(y)[x], 0) << "padding " << x << "," << y;
        }
        // Two blank maps would also be equal; a count above zero shows that an edge was really
        // found.
        EXPECT_GT(edges, 0);
        const int v = e->ScanLine(pic.y0)[pic.x0];
        kreInvertContour();
        EXPECT_EQ(e->ScanLine(pic.y0)[pic.x0], 255 - v);
        kreInvertContour();
    }
}

// First the contour replaces the layer's picture as a single undo step, then it serves as a wall
// that strokes may not cross.
TEST(TfrmAssistant, ContourApplyIsOneUndoStepAndClipsStrokes) {
    Program p;
    TfrmPaint* page = p.page(80, 60);
    TImageContainer* c = page->BackgroundContainer;
    TfrmAssistant* a = p.panel;
    // A copy of the pixels taken before the apply, against which the undone layer is compared.
    TIEBitmap before;
    before.Assign(*c->Bitmap);
    p.kind(1);
    p.mode(1);
    a->editThreshold->CheckLabel()->SetFChecked(true);
    QTest::mouseClick(a->btnContourCreate, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(c->ContourImage, nullptr);
    const int undo = c->UndoCount();
    QTest::mouseClick(a->btnContourApply, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(c->UndoCount(), undo + 1);
    EXPECT_TRUE(stepHeldOnce(c));
    // After the apply the 24-bit layer shows the contour's grey values; a sample at each seventh
    // column of one row is compared.
    for (int x = 0; x < 80; x += 7) EXPECT_EQ(grey(c->Bitmap, x, 30), grey(c->ContourImage->Bitmap, x, 30));
    c->Undo();
    for (int y = 0; y < 60; y += 5)
        for (int x = 0; x < 80; x += 5) ASSERT_EQ(c->Bitmap->Pixel(x, y), before.Pixel(x, y));
    // Contour clipping while painting: a wall at x = 40 stops a dab centred left of it.
    c->Bitmap->Fill(clWhite);
    kreSelectSurfaceById(c->SurfaceId);
    kreSyncBackSurface();
    // The contour is overwritten in place. The engine shares this buffer, so it sees the wall
    // without another hand-over.
    TIEBitmap* wall = c->ContourImage->Bitmap;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) wall->ScanLine(y)[x] = (x == 40) ? 255 : 0;
    TkreRenderParams* rp = p.w->dataKeeper->RenderParams;
    // The render parameters are set directly, without the panel's controls, so this part tests the
    // engine's clipping by itself.
    rp->ContourClippingOn = true;
    rp->ContourClipping = 100;
    rp->ContourClippingRadius = 2;
    blackBrush(15);
    kreSelectSurfaceById(c->SurfaceId);
    // The stroke ends at x = 36, four pixels before the wall. The pixel at 35 must be painted,
    // while 43, three pixels past the wall, must stay white.
    kreDrawLine(34, 30, 36, 30, 0);
    rp->ContourClippingOn = false;

    EXPECT_EQ(c->Bitmap->Pixel(35, 30), TColor(0x000000));
    EXPECT_EQ(c->Bitmap->Pixel(43, 30), TColor(0xFFFFFF)) << "beyond the wall";
    // Made twice while clipping: the engine follows the new contour.
    rp->ContourClippingOn = true;
    QTest::mouseClick(a->btnContourCreate, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(a->btnContourCreate, Qt::LeftButton, {}, QPoint(5, 5));
    // No pixel is checked here. The stroke makes the engine read the contour while clipping is on,
    // which goes wrong if it still points to one of the contours that Create has replaced.
    kreDrawLine(10, 10, 70, 50, 0);
    rp->ContourClippingOn = false;
}

// Covers the ways an assistant image comes in from outside the layer, from another page or from a
// file, and the way out to a new page. The second page is the current one; the first merely
// supplies the picture to import.
TEST(TfrmAssistant, ImportMergeLoadPasteAndExport) {
    Program p;
    TfrmPaint* first = p.page(60, 40);
    TIEBitmap* fb = first->BackgroundContainer->Bitmap;
    fb->Fill(0x000000);
    fb->FillRect(TRect(0, 0, 30, 40), 0xFFFFFF);   // left half white
    TfrmPaint* second = p.page(90, 50);
    TImageContainer* c = second->BackgroundContainer;
    ASSERT_EQ(p.current(), c);
    TfrmAssistant* a = p.panel;
    p.kind(0);
    // An empty mask, then import the other page merged: its map, resampled to this layer.
    QTest::mouseClick(a->btnEmptyMask, Qt::LeftButton, {}, QPoint(5, 5));
    // A marker in the right half. Column 80 of 90 corresponds to about column 53 of the 60-wide
    // page, where the imported picture is black, so the marker can survive only through merging.
    c->MaskImage->Bitmap->ScanLine(45)[80] = 222;
    int asked = -1;
    // Answers the page dialog in the user's place: it notes the mode asked for, picks the first
    // page and returns 1 to go ahead. Another dialog gets 2, the answer the tests give to refuse.
    a->RunModal = [&](QDialog* d) {
        auto* data = qobject_cast<TfrmDialogData*>(d);
        if (!data) return 2;
        asked = data->Mode;
        data->SelectedPage = 0;
        return 1;
    };
    // The menu item passed as sender decides between merging and replacing; the handler is the
    // same for both.
    a->amiImportClick(a->amiImportMerge);
    EXPECT_EQ(asked, 1001);
    ASSERT_NE(c->MaskImage, nullptr);
    TIEBitmap* m = c->MaskImage->Bitmap;
    EXPECT_EQ(m->Width(), 90);
    EXPECT_EQ(m->Height(), 50);
    // Column 5 of 90 falls in the white half of the source and column 85 in the black one. The
    // limits leave some room for the resampling.
    EXPECT_GT(grey(m, 5, 10), 240);
    EXPECT_LT(grey(m, 85, 10), 15);
    EXPECT_EQ(grey(m, 80, 45), 222) << "merge keeps the brighter present value";
    // The same import without merging: the marker of 222 gives way to the black of the source.
    a->amiImportClick(a->amiImport);
    EXPECT_LT(grey(c->MaskImage->Bitmap, 80, 45), 15) << "a plain import replaces";

    // Load from file: another size and an alpha channel.
    QTemporaryDir pics;
    QImage alpha(20, 10, QImage::Format_ARGB32);
    // The colour is red all over and just the alpha differs, 255 in the left ten columns and 0 in
    // the right ten. A stencil made from the colour would be uniform, so the values checked below
    // can come from the alpha channel alone.
    alpha.fill(QColor(255, 0, 0, 0));
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) alpha.setPixelColor(x, y, QColor(255, 0, 0, 255));
    const QString file = writePicture(pics.path(), QStringLiteral("a.png"), alpha);
    a->AskImageFile = [&](QWidget*, const QString& caption) {
        EXPECT_EQ(caption, QStringLiteral("Import assistant image"));
        return file;
    };
    for (int k : {0, 1, 2, 3}) {
        SCOPED_TRACE(k);
        p.kind(k);
        a->amiLoadFromFileClick(a->amiLoadFromFile);
        TQlImage* img = k == 0 ? c->MaskImage : k == 1 ? c->ContourImage : k == 2 ? c->StencilImage : c->SidekickImage;
        ASSERT_NE(img, nullptr);
        // The stencil keeps the file's 20 x 10 pixels. The other three are brought to the layer's
        // 90 x 50, and of those the sidekick stays in colour while mask and contour become 8-bit
        // grey.
        if (k == 2) {
            EXPECT_EQ(img->Bitmap->Width(), 20);
            EXPECT_EQ(img->Bitmap->Height(), 10);
            EXPECT_EQ(grey(img->Bitmap, 2, 2), 255) << "made of the alpha channel";
            EXPECT_EQ(grey(img->Bitmap, 15, 2), 0);
        } else {
            EXPECT_EQ(img->Bitmap->Width(), 90);
            EXPECT_EQ(img->Bitmap->Height(), 50);
            EXPECT_EQ(img->Bitmap->PixelFormat(), k == 3 ? ie24RGB : ie8g);
        }
    }
    // A file that cannot be read leaves the image as it was.
    TQlImage* kept = c->SidekickImage;
    // Returns a path that does not exist, so loading fails after the file was chosen. The sidekick
    // must remain the same object.
    a->AskImageFile = [&](QWidget*, const QString&) { return pics.path() + QStringLiteral("/none.png"); };
    a->amiLoadFromFileClick(a->amiLoadFromFile);
    EXPECT_EQ(c->SidekickImage, kept);
    // Export of the mask: a new page with a 24-bit grey picture; nothing for the stencil.
    p.kind(0);
    const int pages = p.w->paintBook->getPC();
    a->amiExportClick(a->amiExport);
    EXPECT_EQ(p.w->paintBook->getPC(), pages + 1);
    // The export makes its new page current, so the container now found must differ from the one
    // whose mask was exported.
    TImageContainer* made = p.current();
    ASSERT_NE(made, c);
    EXPECT_EQ(made->Bitmap->PixelFormat(), ie24RGB);
    EXPECT_EQ(made->Bitmap->Width(), 90);
    // The new page has no stencil, so exporting that kind must leave the page count alone.
    p.kind(2);
    a->amiExportClick(a->amiExport);
    EXPECT_EQ(p.w->paintBook->getPC(), pages + 1);
}

// The sidekick is a colour copy of the layer that can later be blended back into it. The test
// checks a full blend with and without a selection, its undo step, and the zoom and scroll the
// view remembers.
TEST(TfrmAssistant, SidekickBlendAndViewStatePerKind) {
    Program p;
    TfrmPaint* page = p.page(70, 50);
    TImageContainer* c = page->BackgroundContainer;
    TfrmAssistant* a = p.panel;
    p.kind(3);
    QTest::mouseClick(a->btnAutoSidekick, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(c->SidekickImage, nullptr);
    EXPECT_EQ(c->SidekickImage->Bitmap->Pixel(60, 10), c->Bitmap->Pixel(60, 10));
    // The layer changes; the sidekick blends back fully.
    c->Bitmap->Fill(0x0000FF);
    kreSelectSurfaceById(c->SurfaceId);
    kreSyncBackSurface();
    // Accepts the blend dialog with the full value of 255, so the result must equal the sidekick's
    // pixel and not a mixture. Other dialogs are refused with 2.
    a->RunModal = [](QDialog* d) {
        auto* blend = qobject_cast<TfrmDialogBlend*>(d);
        if (!blend) return 2;
        blend->BlendMode = 0;
        blend->BlendValue = 255;
        return 1;
    };
    const int undo = c->UndoCount();
    QTest::mouseClick(a->btnBlendSidekick, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(c->Bitmap->Pixel(60, 10), c->SidekickImage->Bitmap->Pixel(60, 10));
    EXPECT_EQ(c->UndoCount(), undo + 1);
    EXPECT_TRUE(stepHeldOnce(c));
    // The value chosen in the dialog is also kept in the settings.
    EXPECT_EQ(p.w->dataKeeper->AssistantSettings->SidekickBlendValue, 255);
    c->Undo();
    EXPECT_EQ(c->Bitmap->Pixel(60, 10), TColor(0x0000FF));
    // Through a selection: the part outside it stays, the engine keeps no record of the
    // layer, and undo and redo give both pictures byte for byte.
    {
        // The selection covers columns and rows from 10 to below 30. The point (20, 20) must take
        // the sidekick's colour and (60, 10) must keep the red.
        page->PaintView->Selection().SelectRect(TRect(10, 10, 30, 30));
        const auto before = snapshot(*c->Bitmap);
        QTest::mouseClick(a->btnBlendSidekick, Qt::LeftButton, {}, QPoint(5, 5));
        const auto after = snapshot(*c->Bitmap);
        EXPECT_EQ(c->Bitmap->Pixel(20, 20), c->SidekickImage->Bitmap->Pixel(20, 20));
        EXPECT_EQ(c->Bitmap->Pixel(60, 10), TColor(0x0000FF));
        EXPECT_TRUE(stepHeldOnce(c));
        EXPECT_EQ(kreGetUndo()->Pixels, nullptr);
        // Undo, redo and undo again: the full pictures are compared, and the last undo leaves the
        // layer as it was before the blend.
        c->Undo();
        EXPECT_TRUE(snapshot(*c->Bitmap) == before);
        c->Redo();
        EXPECT_TRUE(snapshot(*c->Bitmap) == after);
        c->Undo();
        page->PaintView->Deselect();
    }
    QTest::mouseClick(a->btnSidekickDelete, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(c->SidekickImage, nullptr);
    // Called after the deletion to show that the engine has let go of the sidekick as well.
    kreInvertSidekick();

    // Zoom and scroll of the mask view are kept per layer and kind.
    p.kind(0);
    QTest::mouseClick(a->btnAutoMask, Qt::LeftButton, {}, QPoint(5, 5));
    a->ievAssistantImage->SetZoom(400);
    a->ievAssistantImage->SetViewXY(30, 20);
    // Read back from the view and not repeated from the calls above, because the view may limit
    // the position it was asked for.
    const double zoom = a->ievAssistantImage->Zoom();
    const int vx = a->ievAssistantImage->ViewX();
    // Goes to another kind and back. The sidekick was deleted above, so the view passes through a
    // kind without an image before it has to restore the mask's zoom and scroll.
    p.kind(3);
    p.kind(0);
    EXPECT_DOUBLE_EQ(a->ievAssistantImage->Zoom(), zoom);
    EXPECT_EQ(a->ievAssistantImage->ViewX(), vx);
}

// The browser belongs to the stencil kind: its button opens it, a bus message or the change to
// another kind closes it. Having it open must not widen the panel for good.
TEST(TfrmAssistant, BrowserOpensAndClosesWithTheStencilPage) {
    Program p;
    p.page(40, 30);
    TfrmAssistant* a = p.panel;
    QTest::mouseClick(p.w->ribAssistant, Qt::LeftButton, {}, QPoint(5, 5));
    p.kind(2);
    QTest::mouseClick(a->btnStencilBrowse, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(a->Browser, nullptr);
    EXPECT_TRUE(a->Browser->isVisible());
    // The same style number that a stencil drag carries, which is how the panel tells stencils
    // from textures.
    EXPECT_EQ(a->Browser->Style, 4);
    EXPECT_EQ(a->Browser->imageListBoxFolder->HeaderCaption(), QStringLiteral("Stencils"));
    // The browser's own close button asks the main window through code 51.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_TOGGLE_BROWSE, a);
    EXPECT_FALSE(a->Browser->isVisible());
    QTest::mouseClick(a->btnStencilBrowse, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(a->Browser->isVisible());
    p.kind(0);
    EXPECT_FALSE(a->Browser->isVisible()) << "another kind closes the browser";
    // Every page fits the panel's own width, so closing the browser gives it back.
    for (int k = 0; k < 4; ++k) {
        p.kind(k);
        QApplication::processEvents();
        // The panel's own content (inside the dock's scroller, when there is one).
        QWidget* content = a->widget();
        // A scroll area can be small whatever it holds, so its own minimum says nothing about the
        // content. The widget inside is measured instead.
        if (auto* scroller = qobject_cast<QScrollArea*>(content); scroller && scroller->widget()) content = scroller->widget();
        EXPECT_LE(content->minimumSizeHint().width(), TfrmAssistant::PanelWidth) << k;
    }
}

namespace {

// What a child needs to show itself whole; 0 for a child without such a need.
int needOf(QWidget* c) {
    // The caption starts at CaptionX, to the right of the tick, so that offset counts towards the
    // width needed.
    if (auto* l = qobject_cast<TqlCheckLabel*>(c))
        return l->Caption().isEmpty() ? 0 : l->CaptionX() + l->fontMetrics().horizontalAdvance(l->Caption());
    // Eight pixels are added to the text for the button's edges.
    if (auto* b = qobject_cast<TqlButton*>(c))
        return b->Caption().isEmpty() ? 0 : b->fontMetrics().horizontalAdvance(b->Caption()) + 8;
    if (auto* t = qobject_cast<QToolButton*>(c)) return t->sizeHint().width();
    return 0;
}

// The visible children of `root` that are cut: narrower than they need, a spin slider
// whose value field is too narrow for three digits, or a child reaching out of its parent.
QStringList clippedIn(QWidget* root) {
    // The search goes through all levels below the root, and each child is compared with its own
    // parent, so a cut deep inside a nested page is found as well.
    QStringList cut;
    for (QWidget* c : root->findChildren<QWidget*>()) {
        // Hidden children belong to pages that are not showing, and their geometry may be out of
        // date. Children that are windows of their own are not bounded by a parent.
        if (!c->isVisible() || c->isWindow() || !c->parentWidget()) continue;
        const QString name = c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName();
        const QString what = name + QStringLiteral(" ") + (qobject_cast<TqlCheckLabel*>(c) ? static_cast<TqlCheckLabel*>(c)->Caption()
                                                         : qobject_cast<TqlButton*>(c) ? static_cast<TqlButton*>(c)->Caption()
                                                                                      : QString());
        if (const int need = needOf(c); need > c->width())
            cut << QStringLiteral("%1: %2 of %3 px").arg(what).arg(c->width()).arg(need);
        // Measured with the field's own font, so the check holds for whatever font is in use.
        if (auto* s = qobject_cast<TqlSpinSlider*>(c); s && s->Edit()->width() < s->Edit()->fontMetrics().horizontalAdvance(QStringLiteral("000")))
            cut << QStringLiteral("%1: value field %2 px").arg(s->CheckLabel()->Caption()).arg(s->Edit()->width());
        // Inside a scroll area's viewport the content may reach out: it scrolls.
        const QWidget* parent = c->parentWidget();
        // A child is scrolled content when its parent is the viewport of the scroll area above it.
        // Comparing with viewport() keeps other direct children of a scroll area under the check.
        const bool scrolls = parent->parentWidget() && qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) &&
                             static_cast<QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent;
        // geometry() is in the parent's coordinates, so the parent's area starts at (0, 0) here,
        // wherever the parent itself lies.
        if (!scrolls && !QRect(QPoint(0, 0), parent->size()).contains(c->geometry()))
            cut << QStringLiteral("%1: out of its parent %2").arg(what, parent->objectName().isEmpty() ? QString::fromLatin1(parent->metaObject()->className()) : parent->objectName());
    }
    return cut;
}

} // namespace

// Opens the panel, makes its dock narrow and goes through the kinds and contour tabs, looking for
// controls that are cut off at that width.
TEST(TfrmAssistant, NothingIsCutAtTheWidthItsDockGivesAndTheActiveKindAndModeShow) {
    Program p;
    p.page(40, 30);
    TfrmAssistant* a = p.panel;
    ASSERT_NE(a, nullptr);
    QTest::mouseClick(p.w->ribAssistant, Qt::LeftButton, {}, QPoint(5, 5));
    QApplication::processEvents();
    ASSERT_TRUE(a->isVisible());
    // The dock as narrow as a painter's screen gave it.
    p.w->resizeDocks({a}, {318}, Qt::Horizontal);
    QApplication::processEvents();
    // At start the active kind and contour mode are highlighted.
    EXPECT_EQ(a->listAssistant->ItemIndex(), a->Settings->AssistantKind);
    EXPECT_EQ(a->listContourModes->ItemIndex(), a->Settings->ContourMode);
    for (int k = 0; k < 4; ++k) {
        p.kind(k);
        // These modes bring up each tab that has controls of its own: 0, 5, 6 and 7 have one each,
        // 1 and 3 share the kernel tab. Mode 4 shows the tab for modes without settings and is
        // left out.
        for (int m : {0, 1, 3, 5, 6, 7}) {
            if (k == 1) p.mode(m);
            // The layout has to settle after the change before widths are measured.
            QApplication::processEvents();
            const QStringList cut = clippedIn(a->Body());
            EXPECT_TRUE(cut.isEmpty()) << "kind " << k << " mode " << m << " at " << a->width() << " px:\n"
                                       << cut.join(QLatin1Char('\n')).toStdString();
            // The modes matter just for the contour kind, so the other kinds are checked once.
            if (k != 1) break;
        }
    }
}
