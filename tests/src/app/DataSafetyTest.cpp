// The real window with real files on disk: what it writes survives failures, what it
// cannot read or write it says, and settings reach every layer.
#include "QuillmoorTestSupport.h"
#include "app/TDelegateOperMode.h"
#include "app/TDelegateRIB.h"
#include "app/TDelegateTool.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmLayersTool.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/view/TImageEnVect.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include <sys/stat.h>

namespace {

struct Window {
    // The program's own file dialogs come back when the case ends.
    const decltype(TDelegateTool::ChooseSaveFile) ownSave = TDelegateTool::ChooseSaveFile;
    const decltype(TDelegateTool::ChooseOpenFile) ownOpen = TDelegateTool::ChooseOpenFile;
    ProgramFolder folder;
    std::unique_ptr<TfrmQuillmoor> w;
    TfrmLayersTool* panel = nullptr;
    std::vector<QString> shown;   // texts of the message box, as they came up
    Window() {
        w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
        new TfrmDialog(w.get());
        w->show();
        panel = qobject_cast<TfrmLayersTool*>(w->delegateRIB->LayersPanel);
        panel->Confirm = [](const QString&) { return true; };
        panel->AskNewLayer = [](int& width, int& height, unsigned& colour, bool& transparent) {
            width = 10, height = 8, colour = 0x00FF00, transparent = false;
            return true;
        };
    }
    ~Window() {
        TDelegateTool::ChooseSaveFile = ownSave;
        TDelegateTool::ChooseOpenFile = ownOpen;
        delete qilDialog;
    }
    TfrmPaint* page() const { return w->paintBook->ActivePaintForm(); }
    void click(TqlButton* b) {
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
    }
    // Clicks and records the text of the one message box it brings up (empty when none).
    QString clickAndReadMessage(TqlButton* b) {
        auto text = std::make_shared<QString>();
        auto tries = std::make_shared<int>(200);
        auto* poll = new QTimer(qApp);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [text, tries, poll] {
            const bool up = qilDialog && qilDialog->isVisible();
            if (up || --*tries <= 0) {
                poll->stop();
                poll->deleteLater();
            }
            if (up) {
                for (QLabel* l : qilDialog->findChildren<QLabel*>()) *text += l->text() + QLatin1Char('\n');
                qilDialog->btnAcceptClick();
            }
        });
        poll->start();
        click(b);
        for (int i = 0; i < 20 && text->isEmpty() && *tries > 0; ++i) QTest::qWait(10);
        return *text;
    }
    TfrmPaint* open(const QString& file) {
        TDelegateTool::ChooseOpenFile = [file](QWidget*, int* frame) {
            *frame = 0;
            return file;
        };
        click(w->toolOpen);
        return page();
    }
};

QString writePng(const QString& path, int w, int h, QRgb colour) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    img.save(path, "png");
    return path;
}

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(DataSafety, SaveAsWithAnUpperLayerCurrentCaptionsThePage) {
    Window win;
    QTemporaryDir dir;
    win.open(writePng(dir.filePath("a.png"), 30, 20, qRgb(1, 2, 3)));
    ASSERT_NE(win.page(), nullptr);
    win.panel->btnLayerEmtyClick(win.panel->btnLayerEmty);
    ASSERT_NE(win.page()->CurrentContainer, win.page()->BackgroundContainer);
    const QString ora = dir.filePath("layered.ora");
    TDelegateTool::ChooseSaveFile = [&](QWidget*, const QString&, const QString&) { return ora; };
    win.click(win.w->toolSaveAs);
    ASSERT_TRUE(QFileInfo::exists(ora));
    EXPECT_EQ(win.page()->BackgroundContainer->FileName, ora);
    EXPECT_EQ(win.w->paintBook->tabText(win.w->paintBook->currentIndex()), QStringLiteral("layered.ora"));
    EXPECT_EQ(win.page()->windowTitle(), QStringLiteral("layered.ora"));
}

TEST(DataSafety, SaveKeepsTheModeAndTheLinkAndNamesTheFileAndReasonOnFailure) {
    Window win;
    QTemporaryDir dir;
    const QString real = writePng(dir.filePath("real.png"), 30, 20, qRgb(1, 2, 3));
    ::chmod(QFile::encodeName(real).constData(), 0640);
    const QString link = dir.filePath("link.png");
    ASSERT_EQ(::symlink("real.png", QFile::encodeName(link).constData()), 0);
    win.open(link);
    ASSERT_NE(win.page(), nullptr);
    win.page()->BackgroundContainer->Bitmap->Fill(TColor(0x0000FF));
    answerNextDialog(true);   // "All changes made on current image will be saved!"
    win.click(win.w->toolSave);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(modeOf(real), 0640u);
    EXPECT_EQ(QImage(real).pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), (QStringList{"link.png", "real.png"}));

    // A folder that is not there: one message with the file and the system's reason.
    const QString missing = dir.filePath("gone/b.png");
    TDelegateTool::ChooseSaveFile = [&](QWidget*, const QString&, const QString&) { return missing; };
    const QString message = win.clickAndReadMessage(win.w->toolSaveAs);
    EXPECT_TRUE(message.contains(missing)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("No such file or directory"))) << message.toStdString();
    EXPECT_EQ(win.page()->BackgroundContainer->FileName, link);
}

TEST(DataSafety, AFileThatCannotBeReadIsNamedWithTheReadersReason) {
    Window win;
    QTemporaryDir dir;
    QFile f(dir.filePath("noise.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) & 0xFF);
    f.write(noise);
    f.close();
    TDelegateTool::ChooseOpenFile = [&](QWidget*, int* frame) {
        *frame = 0;
        return dir.filePath("noise.png");
    };
    const QString message = win.clickAndReadMessage(win.w->toolOpen);
    EXPECT_EQ(win.w->paintBook->getPC(), 0);
    EXPECT_TRUE(message.contains(dir.filePath("noise.png"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Cannot open"))) << message.toStdString();
}

// The undo budget of the settings counted in bytes instead of megabytes while it lives.
struct BudgetInBytes {
    std::size_t was = TImageContainer::UndoBudgetUnit;
    BudgetInBytes() { TImageContainer::UndoBudgetUnit = 1; }
    ~BudgetInBytes() { TImageContainer::UndoBudgetUnit = was; }
};

// One step on layer c: its 4 x 4 corner recorded, then filled with grey level `level`.
void cornerStep(TImageContainer* c, int level) {
    kreSelectSurfaceById(c->SurfaceId);
    const TkreRect r{0, 0, 4, 4};
    kreSetUndoRect(&r, 1);
    c->UndoBufferNewGroup();
    c->UndoBufferAdd();
    c->Bitmap->FillRect(TRect(0, 0, 4, 4), TColor(0x010101 * level));
    c->Commit();
}

// A new white 40 x 30 page, with a budget that keeps every step until a test lowers it.
TfrmPaint* pageWithRoomForUndo(Window& win) {
    win.w->dataKeeper->GeneralOptions->UndoBufferSize = 1 << 30;
    // Read from a file, so that marking it saved stands for a save.
    const QString file = writePng(win.folder.path() + QStringLiteral("white.png"), 40, 30, qRgb(255, 255, 255));
    TfrmPaint* page = win.w->paintBook->AddImage(file, 0);
    if (page) sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
    return page;
}

std::size_t undoBytes(const TfrmPaint* page) {
    std::size_t bytes = 0;
    for (const TImageContainer* c : page->Containers) bytes += c->UndoBytes();
    return bytes;
}

TEST(DataSafety, TheUndoBudgetOfTheSettingsReachesEveryLayerOfEveryPage) {
    Window win;
    BudgetInBytes unit;
    win.w->dataKeeper->GeneralOptions->UndoBufferSize = 1 << 30;
    QTemporaryDir dir;
    // A layered file: its layers are read into containers of their own.
    {
        TImageEnView view;
        view.IEBitmap()->Allocate(40, 30);
        TIEBitmap top(20, 10);
        top.Fill(TColor(0x00FF00));
        view.LayersAdd(ielkImage, &top);
        TImageEnIO io(&view);
        ASSERT_TRUE(io.LayersSaveToFile(dir.filePath("two.ora")));
    }
    TfrmPaint* page = win.open(dir.filePath("two.ora"));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Containers.size(), 2);
    win.panel->btnLayerEmtyClick(win.panel->btnLayerEmty);
    ASSERT_EQ(page->Containers.size(), 3);
    for (TImageContainer* c : page->Containers) c->DeleteUndoData(0);
    // Two rounds of one step on every layer fill the budget; four more rounds leave each
    // layer its last two steps.
    for (int round = 0; round < 2; ++round)
        for (TImageContainer* c : page->Containers) cornerStep(c, 10 * round + 1);
    const std::size_t budget = undoBytes(page);
    win.w->dataKeeper->GeneralOptions->UndoBufferSize = int(budget);
    for (int round = 2; round < 6; ++round) {
        for (TImageContainer* c : page->Containers) cornerStep(c, 10 * round + 1);
        EXPECT_LE(undoBytes(page), budget) << "round " << round;
    }
    for (TImageContainer* c : page->Containers) {
        EXPECT_EQ(c->UndoCount(), 2);
        c->UndoRevert();
        EXPECT_EQ(c->Bitmap->Pixel(1, 1), TColor(0x010101 * 31));
    }
}

// Steps of equal size on two new layers A and B and one on the background, oldest first:
// A1 A2 A3, background, B1 B2; then B3 with no room for it.
TEST(DataSafety, TheUndoBudgetDropsThePagesOldestStepsFirstKeepingEachLayersNewest) {
    Window win;
    BudgetInBytes unit;
    TfrmPaint* page = pageWithRoomForUndo(win);
    ASSERT_NE(page, nullptr);
    win.panel->btnLayerEmtyClick(win.panel->btnLayerEmty);
    win.panel->btnLayerEmtyClick(win.panel->btnLayerEmty);
    ASSERT_EQ(page->Containers.size(), 3);
    TImageContainer* back = page->Containers[0];
    TImageContainer* a = page->Containers[1];
    TImageContainer* b = page->Containers[2];
    for (TImageContainer* c : page->Containers) c->DeleteUndoData(0);
    for (int level : {1, 2, 3}) cornerStep(a, level);
    cornerStep(back, 50);
    for (int level : {11, 12}) cornerStep(b, level);
    win.w->dataKeeper->GeneralOptions->UndoBufferSize = int(undoBytes(page));
    cornerStep(b, 13);
    // A1 went, though B recorded the step.
    EXPECT_EQ(a->UndoCount(), 2);
    EXPECT_EQ(back->UndoCount(), 1);
    EXPECT_EQ(b->UndoCount(), 3);
    // What stays undoes exactly.
    b->Undo();
    EXPECT_EQ(b->Bitmap->Pixel(1, 1), TColor(0x010101 * 12));
    b->Redo();
    EXPECT_EQ(b->Bitmap->Pixel(1, 1), TColor(0x010101 * 13));
    a->UndoRevert();
    EXPECT_EQ(a->Bitmap->Pixel(1, 1), TColor(0x010101 * 1));
    a->Redo();
    a->Redo();
    EXPECT_EQ(a->Bitmap->Pixel(1, 1), TColor(0x010101 * 3));

    // No room at all: each layer keeps its newest step, and B2 and B3, taken back, stay for
    // redo (B1 goes: B stays as it is, with nothing left to undo).
    b->Undo();
    b->Undo();
    win.w->dataKeeper->GeneralOptions->UndoBufferSize = 1;
    cornerStep(a, 4);
    EXPECT_EQ(a->UndoCount(), 1);
    EXPECT_EQ(back->UndoCount(), 1);
    ASSERT_EQ(b->UndoCount(), 2);
    EXPECT_EQ(b->UndoIndex, -1);
    EXPECT_EQ(b->Bitmap->Pixel(1, 1), TColor(0x010101 * 11));
    b->Redo();
    EXPECT_EQ(b->Bitmap->Pixel(1, 1), TColor(0x010101 * 12));
    b->Redo();
    EXPECT_EQ(b->Bitmap->Pixel(1, 1), TColor(0x010101 * 13));
    b->Undo();
    EXPECT_EQ(b->Bitmap->Pixel(1, 1), TColor(0x010101 * 12));
    a->Undo();
    EXPECT_EQ(a->Bitmap->Pixel(1, 1), TColor(0x010101 * 3));
    back->Undo();
    EXPECT_EQ(back->Bitmap->Pixel(1, 1), TColor(0xFFFFFF));
}

// Painting on one layer does not empty another's history: past the budget, the steps of a
// layer beyond its newest few go before an older step of a layer that has only a few (with
// no layer beyond its few, the page's oldest step goes, as above). Two steps on B, then
// seven on A, the last with no room for it.
TEST(DataSafety, TheUndoBudgetTakesALayersStepsBeyondItsNewestFewBeforeAnotherLayersFew) {
    Window win;
    BudgetInBytes unit;
    TfrmPaint* page = pageWithRoomForUndo(win);
    ASSERT_NE(page, nullptr);
    win.panel->btnLayerEmtyClick(win.panel->btnLayerEmty);
    win.panel->btnLayerEmtyClick(win.panel->btnLayerEmty);
    ASSERT_EQ(page->Containers.size(), 3);
    TImageContainer* a = page->Containers[1];
    TImageContainer* b = page->Containers[2];
    for (TImageContainer* c : page->Containers) c->DeleteUndoData(0);
    const int few = TfrmPaint::UndoStepsEachLayerKeepsFirst;
    const TColor bBefore = b->Bitmap->Pixel(1, 1);
    for (int level : {11, 12}) cornerStep(b, level);
    for (int level = 1; level <= few + 1; ++level) cornerStep(a, level);
    win.w->dataKeeper->GeneralOptions->UndoBufferSize = int(undoBytes(page));
    cornerStep(a, few + 2);
    EXPECT_EQ(b->UndoCount(), 2) << "B's older step went for A's";
    EXPECT_EQ(a->UndoCount(), few + 1);
    a->UndoRevert();
    EXPECT_EQ(a->Bitmap->Pixel(1, 1), TColor(0x010101));
    b->UndoRevert();
    EXPECT_EQ(b->Bitmap->Pixel(1, 1), bBefore);
}

// A step dropped for the budget while the layer stood on it: the layer keeps that change
// with nothing left to undo, so the page still has unsaved changes once the step that made
// room is taken back.
TEST(DataSafety, ADroppedStepTheLayerStoodOnStaysAnUnsavedChange) {
    Window win;
    BudgetInBytes unit;
    TfrmPaint* page = pageWithRoomForUndo(win);
    ASSERT_NE(page, nullptr);
    win.panel->btnLayerEmtyClick(win.panel->btnLayerEmty);
    ASSERT_EQ(page->Containers.size(), 2);
    TImageContainer* back = page->Containers[0];
    TImageContainer* layer = page->Containers[1];
    page->MarkSaved();
    ASSERT_FALSE(page->HasUnsavedChanges());
    cornerStep(layer, 1);
    cornerStep(layer, 2);
    layer->Undo();
    win.w->dataKeeper->GeneralOptions->UndoBufferSize = 1;
    cornerStep(back, 50);
    ASSERT_EQ(layer->UndoIndex, -1);   // the first step went
    back->Undo();
    EXPECT_EQ(layer->Bitmap->Pixel(1, 1), TColor(0x010101));
    EXPECT_TRUE(page->HasUnsavedChanges());
}

// A step dropped for the budget below the one the layer stands on (a large step after a
// stroke): taking the large step back leaves the stroke with nothing to undo it, so the
// page still has unsaved changes. Saved after the stroke, the page is back at its saved
// state there.
TEST(DataSafety, ADroppedStepBelowTheCurrentOneStaysAnUnsavedChange) {
    for (const bool savedAfterTheFirst : {false, true}) {
        SCOPED_TRACE(savedAfterTheFirst ? "saved after the first step" : "saved before any step");
        Window win;
        BudgetInBytes unit;
        TfrmPaint* page = pageWithRoomForUndo(win);
        ASSERT_NE(page, nullptr);
        TImageContainer* back = page->Containers[0];
        page->MarkSaved();
        cornerStep(back, 1);
        if (savedAfterTheFirst) page->MarkSaved();
        win.w->dataKeeper->GeneralOptions->UndoBufferSize = 1;
        cornerStep(back, 50);
        ASSERT_EQ(back->UndoCount(), 1);   // the first step went
        ASSERT_EQ(back->UndoIndex, 0);
        back->Undo();
        EXPECT_EQ(back->Bitmap->Pixel(1, 1), TColor(0x010101));
        EXPECT_EQ(page->HasUnsavedChanges(), !savedAfterTheFirst);
    }
}

TEST(DataSafety, SelectionsAreSavedIntoTheUsersDataFolderMadeOnFirstUse) {
    Window win;
    QTemporaryDir dir;
    win.open(writePng(dir.filePath("a.png"), 30, 20, qRgb(1, 2, 3)));
    TfrmPaint* page = win.page();
    ASSERT_NE(page, nullptr);
    page->PaintView->Selection().SelectRect(TRect(2, 2, 12, 10));
    const QString folder = win.w->dataKeeper->CommonBlock->UserDataDir;
    EXPECT_TRUE(folder.startsWith(win.folder.path() + QStringLiteral("home/data/")));
    EXPECT_FALSE(QFileInfo::exists(folder));
    auto* oper = win.w->delegateOperMode;
    oper->AskSelectionFile = [&](bool) { return folder + QStringLiteral("mine.sel"); };
    std::vector<QString> infos;
    oper->ShowInfo = [&](const QString& title, const QString& text) { infos.push_back(title + ": " + text); };
    oper->selSaveLoad(true);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("mine.sel")).isFile());
    EXPECT_TRUE(infos.empty());
    // Loaded back.
    page->PaintView->Deselect();
    oper->selSaveLoad(false);
    EXPECT_TRUE(page->PaintView->Selected());

    // A folder that cannot be made: one message naming it.
    QFile blocker(dir.filePath("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    oper->AskSelectionFile = [&](bool) { return dir.filePath("plain/x.sel"); };
    oper->selSaveLoad(true);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_TRUE(infos[0].contains(dir.filePath("plain"))) << infos[0].toStdString();
}
