// The assistant panel inside the real main window, on real pages bound to the engine:
// the four assistant images of the current layer, their hand-over to the engine, the
// stencil overlay on the page and the contour page.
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
#include "imaging/view/TImageEnVect.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct Program {
    QTemporaryDir dir;
    std::unique_ptr<TfrmQuillmoor> w;
    TfrmAssistant* panel = nullptr;

    Program() {
        QDir(dir.path()).mkpath(QStringLiteral("userdef_xml"));
        QFile cfg(dir.path() + QStringLiteral("/Quillmoor.cfg"));
        cfg.open(QIODevice::WriteOnly);
        cfg.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Body><Description>Config-Settings</Description>"
                  "<CenterImage>0</CenterImage><CloseImageWW>-1</CloseImageWW></Body>");
        cfg.close();
        w = std::make_unique<TfrmQuillmoor>(nullptr, dir.path() + QLatin1Char('/'));
        new TfrmDialog(w.get());
        w->resize(1300, 900);
        w->show();
        panel = qobject_cast<TfrmAssistant*>(w->delegateRIB->AssistantPanel);
        // Tests answer the modal dialogs themselves.
        if (panel) panel->RunModal = [](QDialog*) { return 2; };
    }
    // A page with a left-to-right grey ramp (blue channel a little darker).
    TfrmPaint* page(int width = 120, int height = 80) {
        TfrmPaint* p = w->paintBook->AddImage(width, height, clWhite, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, p);
        TIEBitmap* b = p->BackgroundContainer->Bitmap;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int v = x * 255 / std::max(1, width - 1);
                b->SetPixel(x, y, TColor(v | (v << 8) | (std::max(0, v - 10) << 16)));
            }
        kreSelectSurfaceById(p->BackgroundContainer->SurfaceId);
        kreSyncBackSurface();
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
        return p;
    }
    TImageContainer* current() {
        return static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    }
    void kind(int k) {
        panel->listAssistant->SetItemIndex(k);
        panel->listAssistantItemSelected(k);
    }
    void mode(int m) {
        panel->listContourModes->SetItemIndex(m);
        panel->listContourModesItemSelected(m);
    }
};

// A layer of its own on the page, black, w x h at (x, y).
TImageContainer* addLayer(TfrmPaint* page, int w, int h) {
    TImageEnVect* v = page->PaintView;
    const int index = v->LayersAdd(ielkImage);
    auto* c = new TImageContainer();
    c->CreateQuillmoorImage(w, h, clBlack, false, v);
    v->Layers(index)->UserData = reinterpret_cast<std::intptr_t>(new int(0));
    page->NewLayer(c);
    page->SelectLayer(index, false);
    return c;
}

std::uint8_t grey(TIEBitmap* b, int x, int y) {
    return b->PixelFormat() == ie8g ? b->ScanLine(y)[x] : b->ScanLine(y)[3 * x];
}

QString writePicture(const QString& folder, const QString& name, const QImage& image) {
    const QString path = folder + QLatin1Char('/') + name;
    EXPECT_TRUE(image.save(path));
    return path;
}

QMimeData* browseDrag(int style, const QString& file, const QString& folder) {
    auto* m = new QMimeData;
    m->setData(QLatin1String(TfrmBrowse::DragMimeType), QStringLiteral("%1\n%2\n%3").arg(style).arg(file, folder).toUtf8());
    return m;
}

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

TEST(TfrmAssistant, ReachedFromTheRightBarAndTools) {
    Program p;
    ASSERT_NE(p.panel, nullptr);
    EXPECT_FALSE(p.panel->isVisible());
    QTest::mouseClick(p.w->ribAssistant, Qt::LeftButton, {}, QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_TRUE(p.panel->isVisible());
    QAction* tools = p.w->findChild<QAction*>(QStringLiteral("ActionToolAssistant"));
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F6));
    tools->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(p.panel->isVisible());
    tools->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(p.panel->isVisible());
    EXPECT_EQ(p.panel->listAssistant->Count(), 4);
    EXPECT_EQ(p.panel->listAssistant->Caption(3), QStringLiteral("Sidekick image"));
}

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
        a->chkStencilActivate->SetFChecked(true);
        EXPECT_FALSE(a->chkStencilActivate->Checked());
    }
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_CREATE_AUTO_MASK, nullptr);
    EXPECT_EQ(a->Container, nullptr);
}

TEST(TfrmAssistant, MaskCommands) {
    Program p;
    TfrmPaint* page = p.page(120, 80);
    TImageContainer* c = page->BackgroundContainer;
    TfrmAssistant* a = p.panel;
    p.kind(0);
    // Automask: the layer's grey copy; the engine works on it in place.
    QTest::mouseClick(a->btnAutoMask, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(c->MaskImage, nullptr);
    TIEBitmap* m = c->MaskImage->Bitmap;
    EXPECT_EQ(m->PixelFormat(), ie8g);
    EXPECT_EQ(m->Width(), 120);
    EXPECT_EQ(m->Height(), 80);
    EXPECT_EQ(grey(m, 0, 5), 0);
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
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) mm->ScanLine(y)[x] = x < 60 ? 255 : 0;
    c->Bitmap->Fill(clWhite);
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
    ASSERT_TRUE(kreApplyOnImage(nullptr, katMask));
    EXPECT_EQ(c->Bitmap->Pixel(10, 10), TColor(0x000000));
    EXPECT_EQ(c->Bitmap->Pixel(100, 10), TColor(0xFFFFFF));
    kreSetAction(kreActionDraw);
}

TEST(TfrmAssistant, MaskCheckBoxes) {
    Program p;
    TfrmAssistant* a = p.panel;
    TkreRenderParams* rp = p.w->dataKeeper->RenderParams;
    p.kind(0);
    QTest::mouseClick(a->chkMaskAutoUpdate, Qt::LeftButton);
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
    EXPECT_EQ(p.w->dataKeeper->AssistantSettings->MaskBlendOnly != 0, a->chkMaskBlendOnly->Checked());
}
