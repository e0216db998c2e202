// Decomposition mode in the real main window, entered from the page tab's menu: levels as
// layers with their names, sizes and places, the failure balloon, reconstruction and its
// undo, the form following the active page, and level layers that were dragged or deleted.
#include "../app/QuillmoorTestSupport.h"
#include "../document/StepHeldOnce.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "controls/TqlButton.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TPyramid.h"
#include "forms/tools/TfrmDecomposition.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TPaintPage.h"
#include "document/TQlImage.h"
#include "document/TfrmPaint.h"
#include "forms/tools/TfrmLayersTool.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIELayerThumbnailView.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> bytesOf(const TIEBitmap* b) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    return out;
}

void paint(TImageContainer* c) {
    TIEBitmap* b = c->Bitmap;
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) b->SetPixel(x, y, RGB((x * 5) % 256, (y * 3) % 256, (x + y) % 200 + 20));
    kreSelectSurfaceById(c->SurfaceId);
    c->UpdateSurface();
}

struct Window {
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmDialog dialog{&w};
    TfrmPaint* page = nullptr;

    explicit Window(int width = 512, int height = 512) {
        w.show();
        page = w.paintBook->AddImage(width, height, clWhite, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
        paint(bg());
    }
    TImageContainer* bg() { return page->BackgroundContainer; }
    TImageEnVect* view() { return page->PaintView; }
    TPaintPage* tab(TfrmPaint* p) { return static_cast<TPaintPage*>(p->parentWidget()); }
    // The page tab's right-click "Decomposition mode", confirmed.
    TfrmDecomposition* enter(TfrmPaint* p = nullptr) {
        if (!p) p = page;
        TPaintPage* t = tab(p);
        answerNextDialog(true);
        t->itemDecomposition->setChecked(true);
        t->itemClick(t->itemDecomposition);
        QApplication::processEvents();
        return qobject_cast<TfrmDecomposition*>(p->DecompositionForm);
    }
    void click(TqlButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2)); }
    // The layers panel, answering its questions itself: a new layer of 40 x 30 in red, yes to each warning.
    TfrmLayersTool* layersPanel() {
        auto* panel = qobject_cast<TfrmLayersTool*>(w.delegateRIB->LayersPanel);
        panel->Confirm = [](const QString&) { return true; };
        panel->AskNewLayer = [](int& width, int& height, unsigned& colour, bool& transparent) {
            width = 40, height = 30, colour = clRed, transparent = false;
            return true;
        };
        return panel;
    }
    // Ctrl+Z or Ctrl+Y as the painter types them.
    void ctrl(Qt::Key key) {
        QApplication::setActiveWindow(&w);
        QTest::keyClick(&w, key, Qt::ControlModifier);
        QApplication::processEvents();
    }
    // Levels that give the background back unchanged: plain copies, averaged.
    void identityLevels(TfrmDecomposition* form) {
        form->pageDecompose->setCurrentIndex(1);
        form->comboEisType->setCurrentIndex(4);       // "Simple cloning"
        form->comboReconstruct->setCurrentIndex(2);   // "Simple average"
    }
};

} // namespace

TEST(TfrmDecomposition, EnteredFromTheTabMenuItIsDockedAndAnswersTheLayerList) {
    Window win;
    TfrmDecomposition* form = win.enter();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(win.page->ImageMode, 2);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->parentWidget(), win.page);
    // At the page's right edge.
    EXPECT_GE(form->geometry().left(), win.view()->geometry().right());
    EXPECT_EQ(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_LAYER_LIST, nullptr), form->PaintLayers);
    EXPECT_EQ(form->PaintLayers->AttachedView(), win.view());
    EXPECT_EQ(form->pageDecompose->currentIndex(), 0);
    EXPECT_EQ(form->comboDownsample->count(), 12);
    EXPECT_EQ(form->comboUpsample->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(form->editLevels->IntValue(), 4);
    EXPECT_EQ(form->pageReconstruct->currentWidget(), form->tabReconstructPyramid);
    EXPECT_TRUE(form->editLevelError->isHidden());

    // The visibility rules.
    form->comboPyramidType->setCurrentIndex(2);
    EXPECT_EQ(form->pageReconstruct->currentWidget(), form->tabReconstructNone);
    form->comboReconstruct->setCurrentIndex(1);
    EXPECT_FALSE(form->editLevelError->isHidden());
    form->pageDecompose->setCurrentIndex(2);
    EXPECT_FALSE(form->editLevels->isVisibleTo(form));
    form->comboSeparationType->setCurrentIndex(7);
    EXPECT_TRUE(form->editLevels->isVisibleTo(form));
    EXPECT_EQ(form->pageReconstruct->currentWidget(), form->tabReconstructLuminance);
    form->pageDecompose->setCurrentIndex(1);
    EXPECT_EQ(form->pageReconstruct->currentWidget(), form->tabReconstructPyramid);
    form->comboEisType->setCurrentIndex(0);
    EXPECT_TRUE(form->editEisKernel->isHidden());
    form->comboEisType->setCurrentIndex(3);
    EXPECT_FALSE(form->editEisKernel->isHidden());

    // Back to standard mode: the form and every level layer go; later layer messages reach nothing.
    form->pageDecompose->setCurrentIndex(0);
    form->comboPyramidType->setCurrentIndex(0);
    win.click(form->btnDecompose);
    EXPECT_EQ(win.view()->LayersCount(), 5);
    TPaintPage* t = win.tab(win.page);
    t->itemStandard->setChecked(true);
    t->itemClick(t->itemStandard);
    EXPECT_EQ(win.page->DecompositionForm, nullptr);
    EXPECT_EQ(win.view()->LayersCount(), 1);
    EXPECT_EQ(win.page->Containers.size(), 1);
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_PAGE_CHANGED, win.bg());
}

TEST(TfrmDecomposition, DecomposeNamesSizesAndPlacesTheLevels) {
    Window win;
    TfrmDecomposition* form = win.enter();
    ASSERT_NE(form, nullptr);
    win.click(form->btnDecompose);   // "Gaussian 3x3", 4 levels
    ASSERT_EQ(win.view()->LayersCount(), 5);
    ASSERT_EQ(win.page->Containers.size(), 5);
    const int sides[] = {256, 128, 64, 32}, places[] = {128, 192, 224, 240};
    for (int i = 1; i <= 4; ++i) {
        TIELayer* l = win.view()->Layers(i);
        EXPECT_EQ(l->Name, QStringLiteral("Level %1").arg(i));
        EXPECT_EQ(l->Width(), sides[i - 1]);
        EXPECT_EQ(l->Height(), sides[i - 1]);
        EXPECT_EQ(l->PosX, places[i - 1]);
        EXPECT_EQ(l->PosY, places[i - 1]);
        EXPECT_FALSE(l->Visible);
        EXPECT_EQ(win.page->Containers[i]->Width, sides[i - 1]);
        EXPECT_FALSE(win.page->Containers[i]->NoFile);
        EXPECT_NE(l->UserData, 0);
    }
    EXPECT_EQ(win.view()->LayersCurrent(), 0);
    EXPECT_TRUE(win.view()->Layers(0)->Visible);
    EXPECT_EQ(form->PaintLayers->ImageCount(), 5);

    // A Laplacian with two levels fails: the balloon, and only the background remains.
    form->comboPyramidType->setCurrentIndex(2);
    form->editLevels->setIntValue(2);
    win.click(form->btnDecompose);
    EXPECT_EQ(win.view()->LayersCount(), 1);
    EXPECT_EQ(win.w.dataKeeper->HintTitle, QStringLiteral("Error"));
    EXPECT_EQ(win.w.dataKeeper->HintText, QStringLiteral("Pyramid levels = 1"));
    ASSERT_NE(form->Pyramid, nullptr);
    EXPECT_EQ(form->Pyramid->LevelCount, 1);
    // Reconstruct on it: the same balloon, nothing changes.
    win.w.dataKeeper->HintText.clear();
    const auto before = bytesOf(win.bg()->Bitmap);
    const int undo = win.bg()->UndoCount();
    win.click(form->btnReconstruct);
    EXPECT_EQ(win.w.dataKeeper->HintText, QStringLiteral("Pyramid levels = 1"));
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
    EXPECT_EQ(win.bg()->UndoCount(), undo);

    // Colour channels and luminance bands.
    form->pageDecompose->setCurrentIndex(2);
    form->comboSeparationType->setCurrentIndex(6);   // "CIE Lab"
    win.click(form->btnDecompose);
    ASSERT_EQ(win.view()->LayersCount(), 4);
    EXPECT_EQ(win.view()->Layers(1)->Name, QStringLiteral("L"));
    EXPECT_EQ(win.view()->Layers(2)->Name, QStringLiteral("a"));
    EXPECT_EQ(win.view()->Layers(3)->Name, QStringLiteral("b"));
    EXPECT_EQ(win.view()->Layers(1)->PosX, 0);
    form->comboSeparationType->setCurrentIndex(7);
    form->editLevels->setIntValue(5);
    win.click(form->btnDecompose);
    ASSERT_EQ(win.view()->LayersCount(), 6);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(win.view()->Layers(i)->Name, QStringLiteral("Sep. %1").arg(i));
}

// Each level layer holds the bytes of the level a pyramid of the same kind makes of the
// background, for every kind of split, and its engine surface is bound to those bytes: paint
// on it rolled back gives the level again.
TEST(TfrmDecomposition, LevelLayersHoldThePyramidsLevelsAndTheirSurfacesTakeThem) {
    struct Case {
        int tab, item, levels;
        TPyramidType type;
    };
    const Case cases[] = {
        {0, 1, 4, ptGaussian5x5},     {0, 3, 4, ptLaplacian5x5}, {1, 4, 3, ptEisCopy},
        {1, 3, 3, ptEisMedian},       {2, 6, 3, ptChannelsLab},  {2, 7, 4, ptLuminanceBands},
    };
    Window win(200, 150);
    TfrmDecomposition* form = win.enter();
    ASSERT_NE(form, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type));
        form->pageDecompose->setCurrentIndex(c.tab);
        if (c.tab == 0) form->comboPyramidType->setCurrentIndex(c.item);
        else if (c.tab == 1) form->comboEisType->setCurrentIndex(c.item);
        else form->comboSeparationType->setCurrentIndex(c.item);
        form->editLevels->setIntValue(c.levels);
        ASSERT_EQ(form->PyramidType(), int(c.type));
        win.click(form->btnDecompose);
        TPyramid reference(win.bg(), c.type, c.levels, form->comboDownsample->currentIndex(),
                           form->comboUpsample->currentIndex(), form->editEisKernel->IntValue());
        ASSERT_GE(reference.LevelCount, 2);
        ASSERT_EQ(win.view()->LayersCount(), reference.LevelCount + 1);
        for (int i = 0; i < reference.LevelCount; ++i) {
            TImageContainer* level = win.page->Containers[std::size_t(i) + 1];
            const auto expected = bytesOf(reference.Levels[std::size_t(i)]->Bitmap);
            EXPECT_EQ(bytesOf(level->Bitmap), expected) << "level " << i;
            level->Bitmap->Fill(RGB(255, 0, 0));
            kreSelectSurfaceById(level->SurfaceId);
            kreRollback();
            EXPECT_EQ(bytesOf(level->Bitmap), expected) << "level " << i << " rolled back";
        }
    }
}

TEST(TfrmDecomposition, ReconstructAndUndoBackgroundAreByteExact) {
    Window win(200, 150);
    TfrmDecomposition* form = win.enter();
    ASSERT_NE(form, nullptr);
    const auto original = bytesOf(win.bg()->Bitmap);

    // Plain copies averaged back: nothing changes.
    form->pageDecompose->setCurrentIndex(1);
    form->comboEisType->setCurrentIndex(4);   // "Simple cloning"
    form->comboReconstruct->setCurrentIndex(2);   // "Simple average"
    win.click(form->btnDecompose);
    ASSERT_EQ(win.view()->LayersCount(), 5);
    win.click(form->btnReconstruct);
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), original);

    // Paint a level, rebuild twice, undo twice.
    const int undo = win.bg()->UndoCount();
    TImageContainer* level = win.page->Containers[2];
    level->Bitmap->Fill(RGB(255, 0, 0));
    win.click(form->btnReconstruct);
    const auto once = bytesOf(win.bg()->Bitmap);
    EXPECT_NE(once, original);
    // The step alone holds the background from before: the engine keeps no record of it.
    EXPECT_TRUE(stepHeldOnce(win.bg()));
    EXPECT_EQ(kreGetUndo()->Pixels, nullptr);
    // A quarter of red: red up, green and blue down.
    const TColor c = win.bg()->Bitmap->Pixel(10, 10);
    EXPECT_EQ(GetRValue(c), 101);
    level->Bitmap->Fill(RGB(0, 0, 255));
    win.click(form->btnReconstruct);
    EXPECT_NE(bytesOf(win.bg()->Bitmap), once);
    EXPECT_EQ(win.bg()->UndoCount(), undo + 2);
    win.click(form->btnUndo);
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), once);
    win.click(form->btnUndo);
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), original);
    kreSelectSurfaceById(win.bg()->SurfaceId);
    win.bg()->Redo();
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), once);
}

TEST(TfrmDecomposition, DraggedAndDeletedLevelLayers) {
    Window win(120, 90);
    TfrmDecomposition* form = win.enter();
    ASSERT_NE(form, nullptr);
    const auto original = bytesOf(win.bg()->Bitmap);
    form->pageDecompose->setCurrentIndex(2);   // "RGB"
    win.click(form->btnDecompose);
    ASSERT_EQ(win.view()->LayersCount(), 4);
    // "Red" dragged to the top: each channel still comes from its own layer.
    ASSERT_TRUE(form->PaintLayers->MoveLayer(1, 3));
    win.page->SetContainer(0);
    EXPECT_EQ(win.view()->Layers(3)->Name, QStringLiteral("Red"));
    win.bg()->Bitmap->Fill(clBlack);
    kreSelectSurfaceById(win.bg()->SurfaceId);
    win.bg()->UpdateSurface();
    win.click(form->btnReconstruct);
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), original);

    // A resized, then a deleted level layer: the balloon, nothing changes.
    const auto rebuilt = bytesOf(win.bg()->Bitmap);
    const int undo = win.bg()->UndoCount();
    for (int step = 0; step < 2; ++step) {
        win.w.dataKeeper->HintTitle.clear();
        if (step == 0) {
            kreSelectSurfaceById(win.page->Containers[2]->SurfaceId);
            ASSERT_EQ(win.page->Containers[2]->ReCreateQuillmoorImage(30, 20), 0);
        } else {
            win.page->LayerDelete(2);
        }
        win.click(form->btnReconstruct);
        EXPECT_EQ(win.w.dataKeeper->HintTitle, QStringLiteral("Error")) << step;
        EXPECT_EQ(bytesOf(win.bg()->Bitmap), rebuilt) << step;
        EXPECT_EQ(win.bg()->UndoCount(), undo) << step;
    }
}

TEST(TfrmDecomposition, FollowsTheActivePageButRebuildsItsOwn) {
    Window win(100, 80);
    TfrmDecomposition* form = win.enter();
    ASSERT_NE(form, nullptr);
    form->pageDecompose->setCurrentIndex(1);
    win.click(form->btnDecompose);
    win.page->Containers[1]->Bitmap->Fill(clWhite);
    const auto own = bytesOf(win.bg()->Bitmap);

    TfrmPaint* other = win.w.paintBook->AddImage(64, 48, clBlue, false);
    ASSERT_NE(other, nullptr);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(form->Container, other->BackgroundContainer);
    EXPECT_EQ(form->PaintLayers->AttachedView(), other->PaintView);
    const auto otherBytes = bytesOf(other->BackgroundContainer->Bitmap);
    win.click(form->btnReconstruct);
    EXPECT_EQ(bytesOf(other->BackgroundContainer->Bitmap), otherBytes);
    EXPECT_NE(bytesOf(win.bg()->Bitmap), own);
    win.click(form->btnUndo);
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), own);

    // Closing the page in decomposition mode leaves no slot behind.
    ASSERT_TRUE(win.w.paintBook->ClosePage(0));
    QApplication::processEvents();
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_CHANGED, nullptr);
    sigbus::Emit(BUS_SIGNAL_LAYERS, BUS_LAYERS_PAGE_CHANGED, nullptr);
}

// Layer steps made before the mode (a layer added and deleted through the layers panel, with
// only the background left) end where the mode puts in its levels: Ctrl+Z and Ctrl+Y in the
// mode leave the level layers where they are, bring back no layer from before, and Reconstruct
// still finds every level.
TEST(TfrmDecomposition, UndoAndRedoInTheModeLeaveTheLevelsAndBringBackNoLayerFromBefore) {
    Window win(120, 90);
    TfrmLayersTool* panel = win.layersPanel();
    panel->btnLayerEmtyClick(panel->btnLayerEmty);
    ASSERT_EQ(win.view()->LayersCount(), 2);
    panel->btnLayerDeleteClick(nullptr);
    ASSERT_EQ(win.view()->LayersCount(), 1);
    ASSERT_GT(win.page->LayerStepCount(), 0);
    TfrmDecomposition* form = win.enter();
    ASSERT_NE(form, nullptr);
    const auto original = bytesOf(win.bg()->Bitmap);
    win.identityLevels(form);
    win.click(form->btnDecompose);
    ASSERT_EQ(win.view()->LayersCount(), 5);
    const QList<TImageContainer*> levels = win.page->Containers;
    for (Qt::Key key : {Qt::Key_Z, Qt::Key_Y, Qt::Key_Z}) {
        SCOPED_TRACE(key == Qt::Key_Z ? "Ctrl+Z" : "Ctrl+Y");
        win.ctrl(key);
        EXPECT_EQ(win.view()->LayersCount(), 5);
        EXPECT_EQ(win.page->Containers, levels) << "the level layers were taken out";
        EXPECT_EQ(bytesOf(win.bg()->Bitmap), original);
    }
    win.w.dataKeeper->HintTitle.clear();
    win.click(form->btnReconstruct);
    EXPECT_NE(win.w.dataKeeper->HintTitle, QStringLiteral("Error")) << win.w.dataKeeper->HintText.toStdString();
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), original);
}

// A level layer painted, then deleted through the layers panel: Reconstruct refuses. Ctrl+Z
// brings the level back with its paint, Ctrl+Y takes it away again (Reconstruct refuses), Ctrl+Z
// brings it back once more and Reconstruct rebuilds from it; that rebuild is undone and redone
// on the background like any step.
TEST(TfrmDecomposition, ALevelLayerDeletedAndBroughtBackByUndoIsUsedAgain) {
    Window win(120, 90);
    TfrmLayersTool* panel = win.layersPanel();
    TfrmDecomposition* form = win.enter();
    ASSERT_NE(form, nullptr);
    const auto original = bytesOf(win.bg()->Bitmap);
    win.identityLevels(form);
    win.click(form->btnDecompose);
    ASSERT_EQ(win.view()->LayersCount(), 5);
    TImageContainer* level = win.page->Containers[2];
    win.page->SelectLayer(2, true);
    // A band of the level turned to its opposite colours, as one step of the level.
    kreSelectSurfaceById(level->SurfaceId);
    const TkreRect band{0, 10, level->Width, 20};
    kreSetUndoRect(&band, 1);
    level->UndoBufferNewGroup();
    level->UndoBufferAdd();
    ASSERT_TRUE(kreProcArithBool(&band, 6, 255));
    level->Commit();
    const auto painted = bytesOf(level->Bitmap);
    panel->btnLayerDeleteClick(nullptr);
    ASSERT_EQ(win.view()->LayersCount(), 4);
    auto reconstruct = [&](bool refused) {
        win.w.dataKeeper->HintTitle.clear();
        win.click(form->btnReconstruct);
        EXPECT_EQ(win.w.dataKeeper->HintTitle == QStringLiteral("Error"), refused);
    };
    reconstruct(true);
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), original);
    for (Qt::Key key : {Qt::Key_Z, Qt::Key_Y, Qt::Key_Z}) {
        const bool back = key == Qt::Key_Z;
        SCOPED_TRACE(back ? "Ctrl+Z" : "Ctrl+Y");
        win.ctrl(key);
        ASSERT_EQ(win.view()->LayersCount(), back ? 5 : 4);
        EXPECT_EQ(win.page->Containers.contains(level), back);
        if (back) {
            EXPECT_EQ(bytesOf(level->Bitmap), painted);
        } else {
            reconstruct(true);
        }
    }
    reconstruct(false);
    const auto rebuilt = bytesOf(win.bg()->Bitmap);
    EXPECT_NE(rebuilt, original);
    win.page->SelectLayer(0, true);
    win.ctrl(Qt::Key_Z);
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), original);
    win.ctrl(Qt::Key_Y);
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), rebuilt);
    EXPECT_EQ(win.view()->LayersCount(), 5);
}

// The page control's three tabs fit its width: none hides behind the tab bar's scroll arrows.
TEST(TfrmDecomposition, EveryTabOfThePageControlShows) {
    Window win;
    TfrmDecomposition* form = win.enter();
    ASSERT_NE(form, nullptr);
    QTabBar* bar = form->pageDecompose->tabBar();
    ASSERT_EQ(bar->count(), 3);
    const QRect shown = bar->rect().intersected(form->pageDecompose->rect().translated(-bar->pos()));
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_TRUE(shown.contains(bar->tabRect(i))) << bar->tabText(i).toStdString();
    for (QToolButton* arrow : bar->findChildren<QToolButton*>()) EXPECT_FALSE(arrow->isVisible());
}

namespace {

// A 256 x 256 picture: hard edges of black, white and strong colours on the left, flat grey 128
// from x = 96 on, where the level tests paint (far from the edges' blur at every level).
void edgesAndFlatGrey(TImageContainer* c) {
    TIEBitmap* b = c->Bitmap;
    const TColor colours[4] = {clBlack, clWhite, RGB(255, 0, 40), RGB(0, 220, 255)};
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x)
            b->SetPixel(x, y, x < 96 ? colours[(x / 6 + y / 5 + (x / 18) * (y / 15)) % 4] : RGB(128, 128, 128));
    kreSelectSurfaceById(c->SurfaceId);
    c->UpdateSurface();
}

constexpr int kPaintX = 200, kPaintY = 128;

// Fills level i's layer around the picture's paint point (5 x 5 level pixels) and returns the
// picture's pixel that the middle one of them lands on when the level is scaled up to the picture.
TPoint paintLevel(Window& win, TfrmDecomposition* form, int i, TColor colour) {
    TImageContainer* level = win.page->Containers[i + 1];
    const int s = win.bg()->Width / level->Width;
    const int cx = kPaintX / s, cy = kPaintY / s;
    level->Bitmap->FillRect(TRect(cx - 2, cy - 2, cx + 3, cy + 3), colour);
    kreSelectSurfaceById(level->SurfaceId);
    level->UpdateSurface();
    EXPECT_EQ(form->Pyramid->Levels[std::size_t(i)]->Bitmap->Width() * s, win.bg()->Width);
    return TPoint(cx * s + s / 2, cy * s + s / 2);
}

int worstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// The worst difference per byte of the picture's columns left of x from the bytes of before.
int worstLeftOf(int x, const TIEBitmap* b, const std::vector<std::uint8_t>& before) {
    int worst = 0;
    const std::size_t rowBytes = std::size_t(3 * b->Width());
    for (int y = 0; y < b->Height(); ++y)
        for (int i = 0; i < 3 * x; ++i)
            worst = std::max(worst, std::abs(int(b->ScanLine(y)[i]) - int(before[std::size_t(y) * rowBytes + std::size_t(i)])));
    return worst;
}

}  // namespace

// Laplacian levels, whatever the reconstruction type: unedited they give the picture back, hard
// edges and all; paint on any of them, the smallest Gaussian level too, shows in the picture.
TEST(TfrmDecomposition, LaplacianLevelsGiveThePictureBackAndCarryPaintOnEveryLevel) {
    Window win(256, 256);
    edgesAndFlatGrey(win.bg());
    TfrmDecomposition* form = win.enter();
    ASSERT_NE(form, nullptr);
    const auto original = bytesOf(win.bg()->Bitmap);
    struct Case {
        int item;       // of "Pyramid type"
        int upscale;    // item of the upscale resample filter
        int method;     // reconstruction type (Laplacian levels take none)
    };
    const Case cases[] = {{2, 0, 0}, {3, 0, 0}, {2, 11, 4}, {3, 5, 7}, {3, 10, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type item " << c.item << " upscale " << c.upscale);
        form->comboPyramidType->setCurrentIndex(c.item);
        form->comboUpsample->setCurrentIndex(c.upscale);
        form->comboReconstruct->setCurrentIndex(c.method);
        win.click(form->btnDecompose);
        ASSERT_EQ(win.view()->LayersCount(), 5);
        win.click(form->btnReconstruct);
        EXPECT_LE(worstDifference(bytesOf(win.bg()->Bitmap), original), 1);
        win.click(form->btnUndo);
        ASSERT_EQ(bytesOf(win.bg()->Bitmap), original);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "level " << i);
            win.click(form->btnDecompose);
            const TPoint at = paintLevel(win, form, i, clRed);
            win.click(form->btnReconstruct);
            const TColor got = win.bg()->Bitmap->Pixel(at.X, at.Y);
            EXPECT_GE(GetRValue(got), 250);
            EXPECT_LE(GetGValue(got), 5);
            EXPECT_LE(GetBValue(got), 5);
            // Away from the paint the picture is as it was.
            EXPECT_LE(worstLeftOf(150, win.bg()->Bitmap, original), 1);
            win.click(form->btnUndo);
            ASSERT_EQ(bytesOf(win.bg()->Bitmap), original);
        }
    }
}

// Gaussian and equal-size levels over flat grey 128: grey paint on the first or the last of four
// levels, within the level error (148: squared distance 1200 against 40 x 40) or beyond it (188),
// reaches the picture as far as each reconstruction type's weights let it, for every type.
TEST(TfrmDecomposition, GaussianAndEqualSizeLevelsCarryPaintWhereTheirWeightsLetItThrough) {
    Window win(256, 256);
    edgesAndFlatGrey(win.bg());
    TfrmDecomposition* form = win.enter();
    ASSERT_NE(form, nullptr);
    const auto original = bytesOf(win.bg()->Bitmap);
    struct Case {
        int method;
        bool last;   // the last (coarsest) level painted, else the first
        int paint;
        int expect;
    };
    const Case cases[] = {
        {0, false, 148, 128},   // weighed down to nothing by its distance
        {1, false, 148, 128},
        {1, false, 188, 128},
        {2, false, 148, 133},   // a quarter of the paint
        {2, false, 188, 143},
        {2, true, 188, 143},
        {3, false, 148, 133},
        {3, false, 188, 128},   // beyond the level error
        {4, true, 148, 148},    // the coarsest level within the error
        {4, false, 148, 128},
        {4, true, 188, 128},
        {5, true, 148, 148},    // replaces every finer level
        {5, false, 148, 128},   // replaced by the level above it
        {6, false, 148, 147},
        {6, true, 148, 128},
        {7, false, 148, 138},
        {7, true, 148, 130},    // halved three times
    };
    // (page, item) of every Gaussian and equal-size type.
    const int types[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}};
    for (const auto& type : types) {
        form->pageDecompose->setCurrentIndex(type[0]);
        (type[0] == 0 ? form->comboPyramidType : form->comboEisType)->setCurrentIndex(type[1]);
        ASSERT_EQ(form->pageReconstruct->currentWidget(), form->tabReconstructPyramid);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << form->PyramidType() << " method " << c.method << " paint "
                                            << c.paint << (c.last ? " on the last level" : " on the first level"));
            form->comboReconstruct->setCurrentIndex(c.method);
            win.click(form->btnDecompose);
            ASSERT_EQ(win.view()->LayersCount(), 5);
            const TPoint at = paintLevel(win, form, c.last ? 3 : 0, RGB(c.paint, c.paint, c.paint));
            win.click(form->btnReconstruct);
            EXPECT_EQ(win.bg()->Bitmap->Pixel(at.X, at.Y), RGB(c.expect, c.expect, c.expect));
            win.click(form->btnUndo);
            ASSERT_EQ(bytesOf(win.bg()->Bitmap), original);
        }
    }
}

// Under the reconstruction options the form says what the chosen type and reconstruction do with
// paint on the levels, and follows each change of them.
TEST(TfrmDecomposition, TheFormSaysWhereThePaintOnTheLevelsGoes) {
    Window win;
    TfrmDecomposition* form = win.enter();
    ASSERT_NE(form, nullptr);
    QLabel* note = form->labPaintThrough;
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    struct Case {
        int page, item, method;
        const char* says;
    };
    const Case cases[] = {
        {0, 0, 0, "\"Simple average\" carries paint on any level through"},
        {0, 1, 0, "\"B.I.  weight\""},
        {0, 2, 0, "paint on any level shows, and unedited levels give the picture back"},
        {1, 4, 2, "paint on any level shows, at one part in the number of levels"},
        {1, 0, 5, "paint on the last level shows"},
        {2, 0, 0, "paint on it shows in that channel"},
        {2, 7, 0, "paint brighter than the picture shows"},
    };
    for (const Case& c : cases) {
        form->pageDecompose->setCurrentIndex(c.page);
        QComboBox* list = c.page == 0 ? form->comboPyramidType : c.page == 1 ? form->comboEisType : form->comboSeparationType;
        list->setCurrentIndex(c.item);
        form->comboReconstruct->setCurrentIndex(c.method);
        EXPECT_TRUE(note->text().contains(QLatin1String(c.says))) << c.page << " " << c.item << ": " << note->text().toStdString();
        EXPECT_TRUE(note->isVisible());
    }
    // The EIS types' note does not speak of Gaussian blur.
    form->pageDecompose->setCurrentIndex(1);
    EXPECT_FALSE(note->text().contains(QLatin1String("B.I.")));
}
