/*
 * Drives the tabbed paint book, its pages and their paint forms from outside, calling their
 * methods and event handlers and checking what they leave behind. Each test starts with a Channel,
 * which opens the message bus and records what is sent over it, then fills a book with pages made
 * from blank images, bitmaps or files written to a temporary folder. Results are read back from
 * tab texts, containers, layers and view positions, and from the recorded bus codes. Many tests
 * clear the recorded messages just before the action of interest, because opening pages may send
 * messages of its own.
 */
#include "UnsavedAnswer.h"
#include "actions/TActionBasic.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TPaintPage.h"
#include "document/TQlImage.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIERulerBox.h"
#include <QKeyEvent>
#include <QFocusEvent>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <vector>

namespace {

// The bus as the main window opens it, with a recorder in the main window's place that
// answers the keeper request.
struct Channel {
    // Handed out by pointer from onGlobal, so a setting changed here by a test is the one the code
    // under test reads, and a hint written there can be checked here.
    TDataKeeper keeper;
    // One pair for each global message in order of arrival: the code, and the int it carried for
    // the two brush slot codes or 0 for the others.
    std::vector<std::pair<int, long long>> messages;
    std::vector<int> keys;
    bool readInt = false;
    // The order matters: the bus is opened, then the signals are registered, and only then are the
    // recorders connected. Only the global and keystroke signals get a recorder; the other three
    // are merely registered.
    Channel() {
        sigbus::Open();
        for (int s : {BUS_SIGNAL_GLOBAL, BUS_SIGNAL_KEYSTROKE, BUS_SIGNAL_ASSISTOR, BUS_SIGNAL_UPDATE_IMAGE, BUS_SIGNAL_LAYERS})
            sigbus::RegisterSignal(s);
        sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(this, &Channel::onGlobal));
        sigbus::Connect(BUS_SIGNAL_KEYSTROKE, sigbus::TSlotMethod(this, &Channel::onKey));
    }
    // The tests declare the Channel before the book, and locals are destroyed in reverse order, so
    // the bus is still open while the book and its forms are torn down.
    ~Channel() { sigbus::Close(); }
    void* onGlobal(int code, void* data) {
        long long value = 0;
        // The payload is read as an int for these two codes only. Other codes pass other types
        // (the colour codes pass a TColor, for example), so a new code must be added here before
        // its value can be checked.
        if (data && (code == BUS_SELECT_BRUSH_SLOT_UPDATE || code == BUS_SELECT_BRUSH_SLOT_LOAD))
            value = *static_cast<int*>(data);
        // Recording comes before the answer, so a request for the keeper shows up in the list too.
        // The rotated layer test counts on that when it compares the whole sequence of codes.
        messages.emplace_back(code, value);
        return code == BUS_GET_DATA_KEEPER ? &keeper : nullptr;
    }
    void* onKey(int, void* data) {
        // The key code arrives as a 16-bit value and is widened to int for comparison. There is no
        // null check, so a sender on this signal must pass a key.
        keys.push_back(*static_cast<std::uint16_t*>(data));
        return nullptr;
    }
    int count(int code) const {
        int n = 0;
        for (auto& m : messages) n += m.first == code;
        return n;
    }
    std::vector<int> codes() const {
        std::vector<int> c;
        for (auto& m : messages) c.push_back(m.first);
        return c;
    }
};

// Builds a file with a white 60x40 background, a red 20x10 layer at x 5 and a blue 30x25 layer at
// (10, 7). The sizes all differ so that a test can tell which layer landed in which container. The
// file lives only as long as the caller's temporary folder.
QString makeThreeLayerOra(const QTemporaryDir& dir) {
    TImageEnView view;
    TIEBitmap canvas(60, 40, ie24RGB);
    canvas.Fill(clWhite);
    view.Layers(0)->Bitmap()->Assign(canvas);
    TIEBitmap red(20, 10, ie24RGB);
    red.Fill(clRed);
    const int one = view.LayersAdd(ielkImage, &red);
    view.Layers(one)->PosX = 5;
    TIEBitmap blue(30, 25, ie24RGB);
    blue.Fill(clBlue);
    const int two = view.LayersAdd(ielkImage, &blue);
    view.Layers(two)->PosX = 10;
    view.Layers(two)->PosY = 7;
    const QString path = dir.path() + QStringLiteral("/three.ora");
    TImageEnIO io(&view);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a QString.
    EXPECT_TRUE(io.LayersSaveToFile(path)) << io.LastError().toStdString();
    return path;
}

// Gives the address of the pixels of the surface now selected in the engine. Callers compare
// addresses to learn which surface is selected; the pixel contents play no part.
std::uint8_t* currentBackCopy() {
    std::uint8_t *pixels = nullptr, *alpha = nullptr;
    kreGetInternalImage(&pixels, &alpha);
    return pixels;
}

// Calls the form's handler directly, without a Qt event, so neither focus nor a visible window is
// needed. Called without a state, it stands for a key without modifiers.
void keyDown(TfrmPaint* f, int key, TShiftState s = {}) { f->PaintViewKeyDown(f->PaintView, key, s); }
void keyUp(TfrmPaint* f, int key, TShiftState s = {}) { f->PaintViewKeyUp(f->PaintView, key, s); }

}  // namespace

TEST(TPaintBook, UntitledPagesAreNumberedByTheUntitledPagesOpen) {
    Channel bus;
    // With this setting ClosePage asks nothing, so the close further down cannot stop at a
    // question.
    bus.keeper.GeneralOptions->CloseImageWW = 1;
    TPaintBook book;
    TIEBitmap bitmap(8, 8, ie24RGB);
    ASSERT_NE(book.AddImage(&bitmap), nullptr);
    ASSERT_NE(book.AddImage(8, 8, clWhite, false), nullptr);
    EXPECT_EQ(book.tabText(0), QStringLiteral("Untitled 1"));
    EXPECT_EQ(book.tabText(1), QStringLiteral("Untitled 2"));
    book.AddImage(8, 8, clWhite, false);
    EXPECT_EQ(book.tabText(2), QStringLiteral("Untitled 3"));
    // Closing the first page leaves \"Untitled 2\" and \"Untitled 3\". The next number is the
    // count of untitled pages plus one, 2 + 1 = 3, and not the first free number.
    ASSERT_TRUE(book.ClosePage(0));
    book.AddImage(8, 8, clWhite, false);
    EXPECT_EQ(book.tabText(2), QStringLiteral("Untitled 3"));   // two pages carry the same caption

    // A file whose name starts with "Untitled" counts too.
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/Untitled sketch.png");
    TIEBitmap small(4, 4, ie24RGB);
    ASSERT_TRUE(TImageEnIO(&small).SaveToFile(file));
    // Counting is done per book: the first book still has three untitled pages, yet the new page
    // here becomes number 2, after the one file that counts.
    TPaintBook other;
    ASSERT_NE(other.AddImage(file, 0), nullptr);
    EXPECT_EQ(other.tabText(0), QStringLiteral("Untitled sketch.png"));
    other.AddImage(&bitmap);
    EXPECT_EQ(other.tabText(1), QStringLiteral("Untitled 2"));
}

TEST(TPaintBook, SavingUnderANewNameRenamesThePage) {
    Channel bus;
    TPaintBook book;
    TfrmPaint* form = book.AddImage(8, 8, clWhite, false);
    // As a save leaves it.
    form->CurrentContainer->FileName = QStringLiteral("/some/folder/new name.png");
    form->CurrentContainer->NoFile = false;
    form->MarkSaved();
    // The caption is taken from the container's FileName, which therefore has to be set first.
    // Only the last part of the path is shown, and tab, window title and page caption must agree.
    book.SetImageName(form);
    EXPECT_EQ(book.tabText(0), QStringLiteral("new name.png"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("new name.png"));
    EXPECT_EQ(book.GetPage(0)->Caption(), QStringLiteral("new name.png"));
}

TEST(TPaintBook, AnImageThatCannotBeReadMakesNoPage) {
    Channel bus;
    TPaintBook book;
    EXPECT_EQ(book.AddImage(QStringLiteral("/nowhere/missing.png"), 0), nullptr);
    EXPECT_EQ(book.LastAddError, -1);
    TIEBitmap empty;
    EXPECT_EQ(book.AddImage(&empty), nullptr);
    EXPECT_EQ(book.LastAddError, -2);
    EXPECT_EQ(book.getPC(), 0);
    // For a width of zero only some non-zero error is required; the exact code is left open. The
    // successful call afterwards shows that LastAddError is set back to 0 and does not keep the
    // old failure.
    EXPECT_EQ(book.AddImage(0, 10, clWhite, false), nullptr);
    EXPECT_NE(book.LastAddError, 0);
    EXPECT_EQ(book.count(), 0);
    EXPECT_EQ(book.AddImage(10, 10, clWhite, false) != nullptr, true);
    EXPECT_EQ(book.LastAddError, 0);
}

TEST(TPaintBook, ThreeLayerFileOpensAsThreeContainersWithTheThirdCurrent) {
    Channel bus;
    QTemporaryDir dir;
    const QString path = makeThreeLayerOra(dir);
    TPaintBook book;
    TfrmPaint* form = book.AddImage(path, 0);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->Containers.size(), 3);
    EXPECT_EQ(form->PaintView->LayersCount(), 3);
    EXPECT_EQ(form->CurrentContainer, form->Containers[2]);
    EXPECT_EQ(form->BackgroundContainer, form->Containers[0]);
    EXPECT_EQ(form->PaintView->LayersCurrent(), 2);
    EXPECT_EQ(form->Containers[2]->Width, 30);
    EXPECT_EQ(form->Containers[1]->Height, 10);
    for (int i = 1; i < 3; ++i) {
        // UserData is read as a pointer to an int. Layers above the background must have one, and
        // it must start at 0.
        const int* word = reinterpret_cast<const int*>(form->PaintView->Layers(i)->UserData);
        ASSERT_NE(word, nullptr);
        EXPECT_EQ(*word, 0);
    }
    // The third layer's surface is the engine's current one.
    std::uint8_t* current = currentBackCopy();
    // Selecting the third container's surface must leave the address unchanged, which proves it
    // was selected already. Selecting the second must change it, which proves that the comparison
    // can tell surfaces apart.
    kreSelectSurfaceById(form->Containers[2]->SurfaceId);
    EXPECT_EQ(currentBackCopy(), current);
    kreSelectSurfaceById(form->Containers[1]->SurfaceId);
    EXPECT_NE(currentBackCopy(), current);
    EXPECT_EQ(book.tabText(0), QStringLiteral("three.ora"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("three.ora"));
}

// One undoable step on the page's current layer: a filled square.
void paintStep(TfrmPaint* form, TColor colour) {
    TImageContainer& c = *form->CurrentContainer;
    kreSelectSurfaceById(c.SurfaceId);
    kreSetUndoRect(nullptr, 1);
    // The undo group is opened and filled before FillRect changes any pixel, so that there is an
    // earlier state to go back to. Each call makes one step, which a single Undo takes back.
    c.UndoBufferNewGroup();
    c.UndoBufferAdd();
    c.Bitmap->FillRect(TRect(1, 1, 4, 4), colour);
    c.Commit();
}

TEST(TPaintBook, ClosingAPageWithUnsavedChangesOffersSaveDiscardAndCancel) {
    Channel bus;
    TPaintBook book;
    int saves = 0;
    bool saveWorks = false;
    TPaintBook::SavePage = [&](TfrmPaint* form) {
        ++saves;
        if (saveWorks) form->MarkSaved();
        return saveWorks;
    };
    TfrmPaint* first = book.AddImage(8, 8, clWhite, false);
    // A file's page that nothing changed closes without a question.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kept.png"));
    TIEBitmap small(8, 8, ie24RGB);
    ASSERT_TRUE(TImageEnIO(&small).SaveToFile(file));
    ASSERT_NE(book.AddImage(file, 0), nullptr);
    const QString name = book.PageName(first);
    {
        // Cancel is prepared on purpose: had the question come up, the page would have stayed
        // open. Asked must remain 0.
        UnsavedAnswer cancel(QMessageBox::Cancel);
        ASSERT_TRUE(book.ClosePage(1));
        EXPECT_EQ(cancel.Asked, 0);
    }
    EXPECT_EQ(book.getPC(), 1);

    paintStep(first, clRed);
    book.RefreshChangeMarks();
    EXPECT_EQ(book.tabText(0), name + " *");
    // Here saves is the number of SavePage calls expected, not of successful ones: a failing Save
    // still counts 1 but leaves the page open.
    struct Case {
        QMessageBox::StandardButton button;
        bool saveWorks, closes;
        int saves;
    } cases[] = {
        {QMessageBox::Cancel, true, false, 0},
        {QMessageBox::Save, false, false, 1},  // the save failed or was called off
        {QMessageBox::Discard, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.button));
        // A page is made anew only if the case before closed it. In the present order only the
        // last case closes, so all three work on the same page; the branch lets cases be reordered
        // or added.
        if (book.getPC() == 0) {
            first = book.AddImage(8, 8, clWhite, false);
            paintStep(first, clRed);
        }
        saves = 0;
        saveWorks = c.saveWorks;
        UnsavedAnswer answer(c.button);
        EXPECT_EQ(book.ClosePage(0), c.closes);
        EXPECT_EQ(answer.Asked, 1);
        const QString& text = answer.Text;
        EXPECT_TRUE(text.contains("<b>Closing image:</b> are your sure you want to close current image?")) << text.toStdString();
        EXPECT_TRUE(text.contains(book.PageName(first).isEmpty() ? name : book.PageName(first))) << text.toStdString();
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(book.getPC(), c.closes ? 0 : 1);
    }

    // A page saved, then changed and the change taken back, holds nothing unsaved.
    first = book.AddImage(file, 0);
    paintStep(first, clRed);
    first->MarkSaved();
    book.RefreshChangeMarks();
    EXPECT_FALSE(book.tabText(0).endsWith(" *"));
    paintStep(first, clBlue);
    EXPECT_EQ(book.UnsavedForms(), QList<TfrmPaint*>{first});
    first->CurrentContainer->Undo();
    EXPECT_TRUE(book.UnsavedForms().isEmpty());
    // A step after an undo is a change even where the count of steps is the same.
    first->CurrentContainer->Undo();
    // At the time of saving there was one step, the red one. The second undo goes back to none,
    // and green makes it one again, so comparing step counts alone would wrongly call the page
    // saved.
    paintStep(first, clGreen);
    EXPECT_EQ(book.UnsavedForms(), QList<TfrmPaint*>{first});

    // Save writes the page and closes it.
    saves = 0;
    saveWorks = true;
    {
        UnsavedAnswer save(QMessageBox::Save);
        EXPECT_TRUE(book.ClosePage(0));
        EXPECT_EQ(saves, 1);
    }

    // Without a way to save, Save keeps the page and says so.
    first = book.AddImage(8, 8, clWhite, false);
    TPaintBook::SavePage = nullptr;
    {
        auto* dialog = new TfrmDialog(nullptr);
        QString told;
        QTimer poll;
        // ClosePage does not return until the message is answered, so the answer has to come from
        // a timer that runs while the dialog is open. Ticks before it is visible are skipped; the
        // first one after that keeps the text and accepts.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!dialog->isVisible()) return;
            told = dialog->htmlDialog->text();
            dialog->btnAcceptClick();
        });
        poll.start(5);
        UnsavedAnswer save(QMessageBox::Save);
        EXPECT_FALSE(book.ClosePage(0));
        EXPECT_EQ(save.Asked, 1);
        EXPECT_TRUE(told.contains(QStringLiteral("cannot be saved"))) << told.toStdString();
        delete dialog;
    }
    EXPECT_EQ(book.getPC(), 1);

    // The settings may say never to ask.
    paintStep(first, clRed);
    bus.keeper.GeneralOptions->CloseImageWW = 1;
    emit book.tabCloseRequested(0);   // the tab's close button
    EXPECT_EQ(book.getPC(), 0);
    // One message for each page that really closed: the unchanged file, the discarded page, the
    // saved page and the one closed by its tab button. The refused closes send none.
    EXPECT_EQ(bus.count(BUS_PAGE_CLOSING), 4);
}

TEST(TPaintBook, PageMenuShowsOnlyOnTheActiveTab) {
    Channel bus;
    TPaintBook book;
    book.show();
    book.AddImage(8, 8, clWhite, false);
    book.AddImage(8, 8, clWhite, false);
    // Makes the first tab the active one, so that the click on tab 1 below hits an inactive tab.
    book.setCurrentIndex(0);
    auto* second = static_cast<TPaintPage*>(book.widget(1));
    book.tabRightClick(1);
    EXPECT_FALSE(second->PopupMenu->isVisible());
    auto* first = static_cast<TPaintPage*>(book.widget(0));
    book.tabRightClick(0);
    EXPECT_TRUE(first->PopupMenu->isVisible());
    first->PopupMenu->hide();
}

TEST(TPaintBook, UndockedPageFloatsAtSeventyPercentAndDocksAgainWhenClosed) {
    Channel bus;
    TPaintBook book;
    book.resize(1000, 600);
    book.show();
    book.AddImage(8, 8, clWhite, false);
    TfrmPaint* second = book.AddImage(9, 9, clWhite, false);
    book.UndockPage(1);
    EXPECT_EQ(book.count(), 1);
    // count() covers only the docked tabs, while getPC() includes floating pages, and GetFormW and
    // GetPage go on using index 1 for the floating one.
    EXPECT_EQ(book.getPC(), 2);
    EXPECT_EQ(book.GetFormW(1), second);
    TPaintPage* page = book.GetPage(1);
    ASSERT_TRUE(book.IsFloating(page));
    QWidget* window = page->window();
    EXPECT_NE(window, book.window());
    // Seventy percent of the book's 1000x600 is 700x420.
    EXPECT_EQ(window->size(), QSize(700, 420));
    EXPECT_EQ(book.ActivePaintForm(), second);
    window->close();
    EXPECT_FALSE(book.IsFloating(page));
    EXPECT_EQ(book.count(), 2);
    EXPECT_EQ(book.indexOf(page), 1);
}

TEST(TPaintBook, DraggingATabAwayUndocksIt) {
    Channel bus;
    TPaintBook book;
    book.resize(800, 500);
    book.show();
    book.AddImage(8, 8, clWhite, false);
    book.AddImage(8, 8, clWhite, false);
    QTabBar* bar = book.tabBar();
    const QPoint start = bar->tabRect(1).center();
    QTest::mousePress(bar, Qt::LeftButton, {}, start);
    // The move is built by hand so that it reports the left button as still held: a move has no
    // causing button, hence NoButton, and the held one goes in the next argument. The point lies
    // 200 pixels below the tab's centre.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, 200)), bar->mapToGlobal(QPointF(start + QPoint(0, 200))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    EXPECT_EQ(book.count(), 1);
    EXPECT_EQ(book.getPC(), 2);
    EXPECT_TRUE(book.IsFloating(book.GetPage(1)));
}

// The book keeps room before its own tabs; tab widgets on its pages lay theirs out as usual.
TEST(TPaintBook, OnlyTheBooksOwnTabBarIsMovedRight) {
    Channel bus;
    TPaintBook book;
    book.resize(800, 500);
    book.show();
    TfrmPaint* form = book.AddImage(8, 8, clWhite, false);
    ASSERT_NE(form, nullptr);
    auto* inPage = new QTabWidget(form);
    // A tab widget outside the book serves as the yardstick, since the usual position depends on
    // the style. It has no parent and must be deleted by hand, whereas inPage belongs to the form.
    auto* alone = new QTabWidget;
    for (QTabWidget* tabs : {inPage, alone}) {
        tabs->addTab(new QWidget, QStringLiteral("One"));
        tabs->addTab(new QWidget, QStringLiteral("Two"));
        tabs->setGeometry(0, 0, 300, 200);
        tabs->show();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&book));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alone));
    EXPECT_EQ(book.tabBar()->x(), 120);
    EXPECT_EQ(inPage->tabBar()->x(), alone->tabBar()->x());
    EXPECT_LT(inPage->tabBar()->x(), 120);
    delete alone;
}

TEST(TPaintPage, ImageModeMenuAsksBeforeDecompositionAndDoesNothingForTheModeInUse) {
    Channel bus;
    QTemporaryDir dir;
    TPaintBook book;
    TfrmPaint* form = book.AddImage(makeThreeLayerOra(dir), 0);
    ASSERT_NE(form, nullptr);
    auto* page = static_cast<TPaintPage*>(book.widget(0));
    bus.messages.clear();
    page->itemClick(page->itemStandard);
    EXPECT_EQ(bus.count(BUS_IMAGE_MODE_CHANGED), 0);
    EXPECT_TRUE(page->itemStandard->isChecked());

    auto* dialog = new TfrmDialog(nullptr);
    // itemClick waits for the dialog, so the answer is scheduled beforehand and arrives while the
    // dialog is open. After the refusal the mode must still be 0 and the check mark must be back
    // on the standard item.
    QTimer::singleShot(20, [dialog] { dialog->btnDiscardClick(); });
    page->itemDecomposition->setChecked(true);   // what the radio group does on a click
    page->itemClick(page->itemDecomposition);
    EXPECT_EQ(form->ImageMode, 0);
    EXPECT_TRUE(page->itemStandard->isChecked());
    EXPECT_EQ(form->Containers.size(), 3);

    QTimer::singleShot(20, [dialog] { dialog->btnAcceptClick(); });
    page->itemClick(page->itemDecomposition);
    EXPECT_EQ(form->ImageMode, 2);
    EXPECT_TRUE(page->itemDecomposition->isChecked());
    EXPECT_EQ(form->Containers.size(), 1);
    EXPECT_EQ(form->PaintView->LayersCount(), 1);
    EXPECT_EQ(form->CurrentContainer, form->BackgroundContainer);
    EXPECT_EQ(bus.count(BUS_IMAGE_MODE_CHANGED), 1);
    delete dialog;

    // itemClick is called directly, so nothing toggles the item as a real click would; the test
    // sets the check itself.
    page->itemRulers->setChecked(true);
    page->itemClick(page->itemRulers);
    // The book is never shown in this test, so isVisible() would be false in any case.
    // isVisibleTo(form) tells whether the ruler would appear together with its form.
    EXPECT_TRUE(form->RulerH->isVisibleTo(form));
    EXPECT_TRUE(form->RulerV->isVisibleTo(form));
    EXPECT_EQ(form->RulerH->FontColor(), clBlack);
}

TEST(TfrmPaint, ActionsNeverOutliveTheLayerTheyWorkOn) {
    Channel bus;
    QTemporaryDir dir;
    TPaintBook book;
    TfrmPaint* form = book.AddImage(makeThreeLayerOra(dir), 0);
    ASSERT_NE(form, nullptr);
    // An action on layer 1 survives deleting layer 2.
    form->CurrentAction = new TActionBasic(form->Containers[1], &bus.keeper);
    // Layer 2 goes while the action works on container 1, so both the action and its container
    // pointer must be left as they were.
    form->LayerDelete(2);
    ASSERT_NE(form->CurrentAction, nullptr);
    EXPECT_EQ(form->CurrentAction->Container, form->Containers[1]);
    EXPECT_EQ(form->Containers.size(), 2);
    // Deleting its own layer frees it first.
    form->LayerDelete(1);
    EXPECT_EQ(form->CurrentAction, nullptr);
    EXPECT_EQ(form->Containers.size(), 1);
    EXPECT_EQ(form->CurrentContainer, form->BackgroundContainer);
    // Layer 0 holds the image and is never deleted.
    form->LayerDelete(0);
    EXPECT_EQ(form->Containers.size(), 1);

    // Switching to decomposition deletes the layers: an action on one of them goes too,
    // one on the background stays.
    TfrmPaint* other = book.AddImage(makeThreeLayerOra(dir), 0);
    other->CurrentAction = new TActionBasic(other->Containers[2], &bus.keeper);
    // Called on the form, the switch asks nothing; the confirmation belongs to the page's menu.
    other->SetImageMode(2);
    EXPECT_EQ(other->CurrentAction, nullptr);
    other->SetImageMode(0);
    other->CurrentAction = new TActionBasic(other->BackgroundContainer, &bus.keeper);
    other->SetImageMode(2);
    EXPECT_NE(other->CurrentAction, nullptr);
}

TEST(TfrmPaint, HeldKeysSendOneStartAndOneStop) {
    Channel bus;
    TPaintBook book;
    TfrmPaint* f = book.AddImage(20, 20, clWhite, false);
    bus.messages.clear();
    // Five presses without a release stand for auto-repeat. The form remembers that the key is
    // held, so only the first press sends the start.
    for (int i = 0; i < 5; ++i) keyDown(f, Qt::Key_A);   // auto-repeat
    keyUp(f, Qt::Key_A);
    EXPECT_EQ(bus.count(BUS_START_BRUSH_THREAD), 1);
    EXPECT_EQ(bus.count(BUS_STOP_BRUSH_THREAD), 1);
    for (int i = 0; i < 3; ++i) keyDown(f, Qt::Key_P);
    keyUp(f, Qt::Key_P);
    EXPECT_EQ(bus.count(BUS_PREVIEW_ON), 1);
    EXPECT_EQ(bus.count(BUS_PREVIEW_OFF), 1);
    // With a modifier the keys belong to the shortcuts.
    bus.messages.clear();
    keyDown(f, Qt::Key_A, {TShiftFlag::ssCtrl});
    keyUp(f, Qt::Key_3, {TShiftFlag::ssShift});
    EXPECT_TRUE(bus.messages.empty());
}

TEST(TfrmPaint, HeldKeysEndWhenThePageLosesTheFocus) {
    // The releases of keys held while the focus leaves never reach the page: what the keys
    // started (the brush size thread, the preview) ends with the focus.
    Channel bus;
    TPaintBook book;
    TfrmPaint* f = book.AddImage(20, 20, clWhite, false);
    bus.messages.clear();
    for (int key : {int(Qt::Key_Q), int(Qt::Key_P)}) {
        // Real Qt events go to the view here, so the way from the widget to the form's handlers is
        // tested too, and both keys are held at the same time.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(f->PaintView, &press);
    }
    EXPECT_EQ(f->BrushKeyHeld, 1);
    EXPECT_EQ(f->PreviewKeyHeld, 1);
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(f->PaintView, &out);
    EXPECT_EQ(f->BrushKeyHeld, 0);
    EXPECT_EQ(f->PreviewKeyHeld, 0);
    EXPECT_EQ(bus.count(BUS_STOP_BRUSH_THREAD), 1);
    EXPECT_EQ(bus.count(BUS_PREVIEW_OFF), 1);
    // A later focus loss with nothing held sends nothing.
    QCoreApplication::sendEvent(f->PaintView, &out);
    EXPECT_EQ(bus.count(BUS_STOP_BRUSH_THREAD), 1);
}

TEST(TfrmPaint, DigitsSelectBrushSlots) {
    Channel bus;
    TPaintBook book;
    TfrmPaint* f = book.AddImage(20, 20, clWhite, false);
    bus.messages.clear();
    // The slot index counts from 0, so key 3 gives 2. With no mouse button down the slot is loaded
    // and nothing goes out on the keystroke signal.
    keyUp(f, Qt::Key_3);
    EXPECT_EQ(bus.codes(), (std::vector<int>{BUS_SELECT_BRUSH_SLOT_LOAD, BUS_PAGE_CLICKED}));
    EXPECT_EQ(bus.messages[0].second, 2);
    EXPECT_TRUE(bus.keys.empty());
    bus.messages.clear();
    // With the button down the same key updates the slot instead of loading it, and the key is
    // passed on as a keystroke. ButtonDown stays 1 for X and Y below, and bus.keys is not cleared,
    // so it gathers all three.
    f->ButtonDown = 1;
    keyUp(f, Qt::Key_3);
    EXPECT_EQ(bus.codes(), (std::vector<int>{BUS_SELECT_BRUSH_SLOT_UPDATE}));
    EXPECT_EQ(bus.messages[0].second, 2);
    EXPECT_EQ(bus.keys, (std::vector<int>{'3'}));
    bus.messages.clear();
    keyUp(f, Qt::Key_X);
    keyUp(f, Qt::Key_Y);
    EXPECT_EQ(bus.count(BUS_NEXT_PALETTE_ENTRY), 1);
    EXPECT_EQ(bus.count(BUS_PREV_PALETTE_ENTRY), 1);
    EXPECT_EQ(bus.keys, (std::vector<int>{'3', 'X', 'Y'}));
}

TEST(TfrmPaint, RotatedLayerRefusesStrokesUntilItIsGone) {
    Channel bus;
    QTemporaryDir dir;
    TPaintBook book;
    book.resize(400, 300);
    book.show();
    TfrmPaint* f = book.AddImage(makeThreeLayerOra(dir), 0);
    ASSERT_NE(f, nullptr);
    f->PaintViewLayerNotify(f->PaintView, 2, ielResized);
    bus.messages.clear();
    f->StandardMouseDown(f->PaintView, mbLeft, {}, 5, 5);
    EXPECT_EQ(bus.count(BUS_PAGE_CLICKED), 1);   // a resized layer does not block
    // Ends the first press; otherwise ButtonDown would not be 0 when the refused press is checked
    // below.
    f->StandardMouseUp(f->PaintView, mbLeft, {}, 5, 5);

    f->PaintViewLayerNotify(f->PaintView, 1, ielRotated);
    bus.messages.clear();
    f->StandardMouseDown(f->PaintView, mbLeft, {}, 5, 5);
    // The refusal first fetches the keeper, where the hint text is put, and then asks for the
    // balloon. The exact list also shows that no stroke message slipped out.
    EXPECT_EQ(bus.codes(), (std::vector<int>{BUS_GET_DATA_KEEPER, BUS_SHOW_BALLOON}));
    EXPECT_EQ(bus.keeper.HintTitle, QStringLiteral("Warning"));
    EXPECT_EQ(f->ButtonDown, 0);
    // Deleting the rotated layer lifts the block; the resize flag stays.
    f->LayerDelete(1);
    EXPECT_EQ(f->LayerFlags, 1);
    bus.messages.clear();
    f->StandardMouseDown(f->PaintView, mbLeft, {}, 5, 5);
    EXPECT_EQ(bus.count(BUS_PAGE_CLICKED), 1);
    EXPECT_EQ(bus.count(BUS_MOUSE_DOWN_DATA), 1);
    EXPECT_EQ(f->ButtonDown, 1);
    // A right button does nothing in the standard set.
    bus.messages.clear();
    f->StandardMouseDown(f->PaintView, mbRight, {}, 5, 5);
    EXPECT_TRUE(bus.messages.empty());
}

TEST(TfrmPaint, PanningScrollsByTheDragAtTheZoom) {
    Channel bus;
    TPaintBook book;
    book.resize(300, 200);
    book.show();
    TfrmPaint* f = book.AddImage(2000, 1500, clWhite, false);
    ASSERT_NE(f, nullptr);
    f->PaintView->SetZoom(200);
    // At 200 % the image is 4000 pixels wide, so from 400 there is room to scroll either way and
    // the edge cannot cut the drag short.
    f->PaintView->SetViewXY(400, 400);
    f->SetPanEvents();
    const int x0 = f->PaintView->ViewX();
    // The press goes through the standard handler even in pan mode. It must come before the move,
    // which is measured from it.
    f->StandardMouseDown(f->PaintView, mbLeft, {}, 100, 100);
    // 20 client pixels at 200 % are 10 bitmap pixels: the view follows by 20.
    f->PanMouseMove(f->PaintView, {}, 80, 100);
    EXPECT_EQ(f->PaintView->ViewX(), x0 + 20);
}

TEST(TfrmPaint, PickerSendsTheColourUnderThePointer) {
    Channel bus;
    TPaintBook book;
    book.resize(300, 200);
    book.show();
    TfrmPaint* f = book.AddImage(100, 80, clRed, false);
    f->PaintView->Update();
    f->SetPickerEvents();
    struct Picked {
        TColor colour = clNone;
        int code = 0;
        void* on(int c, void* d) {
            // The range test relies on the colour codes lying next to each other. Only these carry
            // a TColor, so other messages must not be read as one.
            if (c >= BUS_SET_PRIMARY_COLOR && c <= BUS_SET_PALETTE_ENTRY_COLOR) {
                code = c;
                colour = *static_cast<TColor*>(d);
            }
            return nullptr;
        }
    } picked;
    // A second receiver on the same signal is needed because the Channel stores only 0 for colour
    // messages.
    sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(&picked, &Picked::on));
    // Handlers take client coordinates, so the middle of the 100x80 image is converted from bitmap
    // pixels first.
    const int x = f->PaintView->XBmp2Scr(50), y = f->PaintView->YBmp2Scr(40);
    f->PickerMouseUp(f->PaintView, mbLeft, {}, x, y);
    EXPECT_EQ(picked.code, BUS_SET_PALETTE_ENTRY_COLOR);
    EXPECT_EQ(picked.colour, clRed);
    f->PickerMouseUp(f->PaintView, mbRight, {TShiftFlag::ssCtrl}, x, y);
    EXPECT_EQ(picked.code, BUS_SET_SECONDARY_COLOR);
    QMenu menu;
    f->PopupMenu = &menu;
    // A plain right click with a menu set opens the menu and leaves the picked colour in its Tag
    // property instead of sending it.
    f->PickerMouseUp(f->PaintView, mbRight, {}, x, y);
    EXPECT_EQ(menu.property("Tag").toInt(), clRed);
    menu.hide();
}

TEST(TfrmPaint, PanningWithAnActiveStencilMovesTheStencilInstead) {
    Channel bus;
    TPaintBook book;
    book.resize(300, 200);
    book.show();
    TfrmPaint* f = book.AddImage(400, 300, clWhite, false);
    ASSERT_NE(f, nullptr);
    TIEBitmap stencil(40, 40, ie8g);
    f->BackgroundContainer->StencilImage = new TQlImage(&stencil, mhCopy);
    f->BackgroundContainer->StencilActive = true;
    f->BackgroundContainer->StencilX = 20;
    f->BackgroundContainer->StencilY = 30;
    f->PaintView->SetZoom(100);
    f->SetPanEvents();
    const int viewX = f->PaintView->ViewX(), viewY = f->PaintView->ViewY();
    f->StandardMouseDown(f->PaintView, mbLeft, {}, 50, 50);
    // Two moves show that the drag does not add up twice. From x 50 to 57 to 60 is 10 in all, so
    // 20 becomes 30; adding 7 and then 10 would give 37. In y, 50 to 45 turns 30 into 25. At 100 %
    // client and bitmap pixels are the same size.
    f->PanMouseMove(f->PaintView, {}, 57, 45);
    f->PanMouseMove(f->PaintView, {}, 60, 45);
    EXPECT_EQ(f->BackgroundContainer->StencilX, 30);
    EXPECT_EQ(f->BackgroundContainer->StencilY, 25);
    EXPECT_EQ(f->PaintView->ViewX(), viewX);
    EXPECT_EQ(f->PaintView->ViewY(), viewY);
}
