/*
 * Drives TFormActionBasic through listing, loading and saving user filters, using real files in a
 * temporary folder and the real dialog. A test writes .flt files, has the keeper scan the folder,
 * lists the filters of one kind behind three built-in names, and loads one by its list id into the
 * matching parameter block. Saving runs the dialog through a replaceable hook that types and
 * clicks for the user. A new file shows up only after the keeper has scanned again and the list
 * has been rebuilt, in that order. A last test checks the list box colours after styling.
 */
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "dialogs/TfrmDialogData.h"
#include "document/TDataKeeper.h"
#include "files/TParseXMLFilter.h"
#include "document/TFilterControl.h"
#include "forms/actions/TFormActionBasic.h"
#include "gui/TAdvSmoothListBox.h"

#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {

template <class Block>
bool sameBytes(const Block& a, const Block& b) { return std::memcmp(&a, &b, sizeof(Block)) == 0; }

// Answers signal 0 code 39 as the main window does: the keeper lists the user folder again.
struct ReloadListener {
    TDataKeeper* keeper;
    int reloads = 0;
    // Has the signature the signal bus calls. Other codes are ignored, and the form's own list is
    // not refreshed here, so a test must call loadExternalFilterList afterwards.
    void* slot(int code, void*) {
        if (code == 39) {
            keeper->LoadUserFilters();
            ++reloads;
        }
        return nullptr;
    }
};

class FormActionBasicTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Points the user folder at the temporary directory, closing slash included, so files
        // written by a test vanish with the fixture.
        keeper.CommonBlock->UserDefDir = dir.path() + "/";
        window.resize(800, 600);
        host = new QWidget(&window);
        // The form is expected to sit at the host's right edge, x = 0 + 42, and to take its top
        // and height. Of the size given to the form below, just the width of 300 survives.
        host->setGeometry(0, 30, 42, 500);
        form = new TFormActionBasic(&window, host, &keeper);
        form->resize(300, 100);
        // A known fill lets a test tell fields a load has written from fields it left alone, and
        // makes two loads comparable byte by byte.
        std::memset(static_cast<void*>(keeper.Filter33Params), 0x33, sizeof(TkreFilter33Params));
        std::memset(static_cast<void*>(keeper.ColorTwistIppParams), 0x33, sizeof(TkreColorTwistIppParams));
        std::memset(static_cast<void*>(keeper.FilterIppParams), 0x33, sizeof(TkreFilterIppParams));
    }

    // The code uses a bar where a line break belongs. It is passed by value because
    // TParseXMLFilter takes a pointer to the text and needs an object to point at.
    QString writeFilter(const QString& file, const QString& description, const QString& kind, QString code) {
        const QString path = dir.filePath(file);
        EXPECT_TRUE(TParseXMLFilter(nullptr, path, &code).Save(description, kind));
        return path;
    }

    // Three built-in rows take indexes 0 to 2, so the first user filter is row 3. The form is the
    // parent and deletes the list.
    TAdvSmoothListBox* listWithBuiltIns() {
        auto* list = new TAdvSmoothListBox(form);
        for (const char* name : {"Soften", "Blur", "Sharpen"}) list->AddItem(name);
        return list;
    }

    QTemporaryDir dir;
    TDataKeeper keeper;
    // Declared after the keeper and so destroyed before it. The window takes the host and the form
    // with it while the keeper they were given still exists.
    QWidget window;
    QWidget* host = nullptr;
    TFormActionBasic* form = nullptr;
};

TEST_F(FormActionBasicTest, IsAPlainChildPlacedBesideTheHost) {
    window.show();
    form->show();
    EXPECT_FALSE(form->isWindow());
    EXPECT_EQ(qobject_cast<QDockWidget*>(form), nullptr);
    EXPECT_EQ(form->parentWidget(), &window);
    EXPECT_EQ(form->geometry(), QRect(42, 30, 300, 500));
    // Anchored at the bottom: a taller main window makes a taller form.
    window.resize(800, 700);
    // The window grew by 100, from 600 to 700, and so does the form: 500 + 100 = 600, with the top
    // edge staying at 30.
    EXPECT_EQ(form->geometry(), QRect(42, 30, 300, 600));
    host->setGeometry(0, 40, 50, 400);
    // Reset takes the position from the host again: x = 0 + 50, y = 40, height 400. The width
    // stays 300.
    form->Reset();
    EXPECT_EQ(form->geometry(), QRect(50, 40, 300, 400));
    EXPECT_EQ(form->ActionName(), "No action");
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(0x50, 0x50, 0x50));
    EXPECT_EQ(form->Folders, keeper.CommonBlock);
}

TEST_F(FormActionBasicTest, ListsTheUserFiltersOfItsKindOnceAfterTheBuiltIns) {
    // Two files share the description "Mine", and both must be listed. The fourth has a small f in
    // its kind and must not be, as the kind is matched by case.
    writeFilter("a.flt", "Mine", "3x3 Filter", "div=1;|bias=0;");
    writeFilter("b.flt", "Twist", "Color Twist", "bias=0;");
    writeFilter("c.flt", "Mine", "3x3 Filter", "div=2;|bias=0;");
    writeFilter("d.flt", "Lower case", "3x3 filter", "div=3;|bias=0;");
    keeper.LoadUserFilters();
    TAdvSmoothListBox* list = listWithBuiltIns();

    // The second pass shows that listing replaces the earlier user rows instead of adding to them:
    // 3 built-ins and 2 filters make 5 both times.
    for (int pass = 0; pass < 2; ++pass) {
        form->loadExternalFilterList(list, 4);
        ASSERT_EQ(list->Count(), 5);
        EXPECT_EQ(list->CategoryID(2), -1);
        EXPECT_EQ(list->Caption(2), "Sharpen");
        EXPECT_EQ(list->Caption(3), "Mine");
        EXPECT_EQ(list->Caption(4), "Mine");
        ASSERT_EQ(form->FilterFiles->size(), 2);
        ASSERT_EQ(form->FilterDescriptions->size(), 2);
        for (int item = 3; item < 5; ++item) {
            // The row's id is an index into FilterFiles and FilterDescriptions, which run in
            // parallel. It is the only way to tell equal captions apart; built-in rows carry -1.
            const int id = list->CategoryID(item);
            ASSERT_GE(id, 0);
            EXPECT_EQ(form->FilterDescriptions->at(id), list->Caption(item));
            EXPECT_TRUE(list->CaptionFont(item).bold());
            EXPECT_TRUE(list->CaptionFont(item).italic());
        }
        EXPECT_FALSE(list->CaptionFont(0).italic());
    }
    // Kind 11 selects "Color Twist" and 4 selects "3x3 Filter". Kind 7 matches none of these
    // files, so the user rows go and the file list is emptied.
    form->loadExternalFilterList(list, 11);
    EXPECT_EQ(list->Count(), 4);
    EXPECT_EQ(list->Caption(3), "Twist");
    form->loadExternalFilterList(list, 7);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_TRUE(form->FilterFiles->isEmpty());
}

TEST_F(FormActionBasicTest, LoadsAUserFilterIntoItsBlock) {
    writeFilter("m.flt", "Minmax", "3x3 Filter", "mode=minmax;|kernel=1,1,1,|1,1,1,|1,1,1;|div=0;|bias=255;");
    writeFilter("t.flt", "Twist", "Color Twist", "scale=2;|matrix=1,0,0,0,0,1,0,0,0,0,1,0;|bias=0;");
    writeFilter("k.flt", "Kernel", "Convolve", "rows=1;|columns=2;|kernel=3,4;|div=7;|bias=0;");
    writeFilter("bad.flt", "Bad", "3x3 Filter", "div=1;");
    keeper.LoadUserFilters();
    TAdvSmoothListBox* list = listWithBuiltIns();

    form->loadExternalFilterList(list, 4);
    // The broken filter is counted too: listing goes by the kind in the file and does not parse
    // the code. The failure comes when it is loaded.
    ASSERT_EQ(form->FilterFiles->size(), 2);
    // Looked up by description, so the test does not depend on the order in which the folder was
    // read.
    const int minmax = form->FilterDescriptions->indexOf("Minmax");
    EXPECT_TRUE(form->loadExternalFilter(minmax, 4));
    EXPECT_EQ(keeper.Filter33Params->Mode, 3);
    EXPECT_EQ(keeper.Filter33Params->Div, 0);
    EXPECT_EQ(keeper.Filter33Params->Bias, 255);
    // Five bars separate six lines: mode, three kernel rows, div and bias.
    EXPECT_EQ(form->FilterControl->CodeLines->size(), 6);
    EXPECT_FALSE(form->loadExternalFilter(form->FilterDescriptions->indexOf("Bad"), 4));
    // Two filters are listed, so 2 is one past the end and -1 is the id of a built-in row. Both
    // are refused, as is a good id under kind 7.
    EXPECT_FALSE(form->loadExternalFilter(2, 4));
    EXPECT_FALSE(form->loadExternalFilter(-1, 4));
    EXPECT_FALSE(form->loadExternalFilter(minmax, 7));

    form->loadExternalFilterList(list, 11);
    EXPECT_TRUE(form->loadExternalFilter(0, 11));
    EXPECT_EQ(keeper.ColorTwistIppParams->Scale, 2);
    form->loadExternalFilterList(list, 12);
    EXPECT_TRUE(form->loadExternalFilter(0, 12));
    EXPECT_EQ(keeper.FilterIppParams->ConvKernel[1], 4);
    EXPECT_EQ(keeper.FilterIppParams->ConvDiv, 7);

    // A file that went away since it was listed counts as code that does not parse.
    QFile::remove(form->FilterFiles->at(0));
    EXPECT_FALSE(form->loadExternalFilter(0, 12));
    // Puts a file back under the listed name, cut off inside a closing tag. The load must fail on
    // bad XML just as it did on the absent file.
    QFile broken(dir.filePath("k.flt"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<Body><Description>Kernel</Descr");
    broken.close();
    EXPECT_FALSE(form->loadExternalFilter(0, 12));
}

// Drives the real dialog while it runs modally.
struct DialogScript {
    DialogScript(QString n, QString d, QString c) : name(std::move(n)), description(std::move(d)), code(std::move(c)) {}
    QString name, description, code;   // code null: keep what the form put in
    bool accept = true;
    // Stays -1 if the dialog was not run. Accept gives 1 and Discard gives 2.
    int result = -1;
    QString error;                      // labFilterError after the first Accept
    bool asked = false;
};

// Installs a hook that plays the user. It holds the script by reference, so the script must live
// until the save has returned.
void runScripted(TFormActionBasic* form, DialogScript& script) {
    form->RunDialog = [&script](QDialog* d) {
        auto* dialog = static_cast<TfrmDialogData*>(d);
        // Queued before exec, so it fires once the dialog's own event loop is running. Code placed
        // after exec would run too late, because exec blocks until the dialog closes.
        QTimer::singleShot(0, dialog, [dialog, &script] {
            if (!script.code.isNull()) dialog->memoCode->setPlainText(script.code);
            dialog->comboFilterName->setEditText(script.name);
            if (!script.description.isNull()) dialog->editFilterDescription->setText(script.description);
            if (script.accept) {
                QTest::mouseClick(dialog->btnAccept, Qt::LeftButton, {}, QPoint(5, 5));
                // Read before the dialog is dismissed. If Accept was refused, the dialog is still
                // visible and must be discarded here, or exec would not return.
                script.error = dialog->labFilterError->text();
                if (dialog->isVisible()) QTest::mouseClick(dialog->btnDiscard, Qt::LeftButton, {}, QPoint(5, 5));
            } else {
                QTest::mouseClick(dialog->btnDiscard, Qt::LeftButton, {}, QPoint(5, 5));
            }
        });
        script.result = dialog->exec();
        return script.result;
    };
}

TEST_F(FormActionBasicTest, SavedFilterIsListedAfterReloadAndLoadsBackByteEqual) {
    sigbus::Open();
    sigbus::RegisterSignal(0);
    ReloadListener listener{&keeper};
    sigbus::Connect(0, sigbus::TSlotMethod(&listener, &ReloadListener::slot));
    keeper.LoadUserFilters();
    TAdvSmoothListBox* list = listWithBuiltIns();
    form->loadExternalFilterList(list, 4);

    const QString code = TFilterControl::Filter33Codes().at(5);
    const TkreFilter33Params before = *keeper.Filter33Params;
    // The null code leaves the text the form has put into the editor, so the built-in code itself
    // is what gets saved.
    DialogScript script{"emboss v", "My emboss", QString()};
    runScripted(form, script);
    EXPECT_EQ(form->saveExternalFilter(list, code, 4), "My emboss");
    EXPECT_EQ(script.result, 1);
    // The dialog checked the code on copies: the block is as it was.
    EXPECT_TRUE(sameBytes(*keeper.Filter33Params, before));

    QString stored;
    TParseXMLFilter reader(nullptr, dir.filePath("emboss v.flt"), &stored);
    EXPECT_EQ(reader.Load(), "My emboss");
    EXPECT_EQ(reader.ReadHeader().ClassName, "3x3 Filter");
    // The built-in code ends its last line too, so the stored text ends with a bar.
    EXPECT_EQ(stored.toStdString(), "mode=linear;|kernel=|-1, 0, 1,|-1, 0, 1,|-1, 0, 1;|div=1;|bias=128;|");

    sigbus::Emit(0, 39, nullptr);
    EXPECT_EQ(listener.reloads, 1);
    // Emitting the signal makes the keeper scan again, and this call then builds the rows from it.
    // Done twice, it must still give one user row: 3 + 1 = 4.
    form->loadExternalFilterList(list, 4);
    form->loadExternalFilterList(list, 4);
    ASSERT_EQ(list->Count(), 4);
    EXPECT_EQ(list->Caption(3), "My emboss");
    ASSERT_TRUE(form->loadExternalFilter(list->CategoryID(3), 4));
    const TkreFilter33Params loaded = *keeper.Filter33Params;
    // Goes back to the same fill before the built-in code is parsed. Without it, a field the
    // second parse fails to write would keep the value from the first load and go unnoticed.
    std::memset(static_cast<void*>(keeper.Filter33Params), 0x33, sizeof(TkreFilter33Params));
    ASSERT_TRUE(form->FilterControl->GetFilter33Code(5));
    EXPECT_TRUE(sameBytes(loaded, *keeper.Filter33Params));
    // The listener is a local object connected by address, so the bus is closed before it goes out
    // of scope.
    sigbus::Close();
}

// The program's folder may be read-only: a filter is saved into the user's own folder, made on
// first use, and listed after the shipped ones; a user file named like a shipped one wins.
TEST_F(FormActionBasicTest, SavedFilterGoesToTheUserFolderAndShippedOnesStayListed) {
    writeFilter("shipped.flt", "Shipped", "3x3 Filter", "div=1;|bias=0;");
    writeFilter("same.flt", "Shipped same", "3x3 Filter", "div=1;|bias=0;");
    const QString user = dir.filePath("home/data/userdef_xml") + "/";
    // With a separate folder for saving, the first folder is just read. The new one does not exist
    // yet and must be made by the first save.
    keeper.CommonBlock->UserDefSaveDir = user;
    ASSERT_FALSE(QFileInfo::exists(user));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser |
                                                       QFile::ExeUser));
    // Taken before saving and compared afterwards, which also catches a stray write when the tests
    // run as root, whom the permissions do not stop.
    const QStringList shippedBefore = QDir(dir.path()).entryList(QDir::Files);

    sigbus::Open();
    sigbus::RegisterSignal(0);
    ReloadListener listener{&keeper};
    sigbus::Connect(0, sigbus::TSlotMethod(&listener, &ReloadListener::slot));
    keeper.LoadUserFilters();
    TAdvSmoothListBox* list = listWithBuiltIns();
    form->loadExternalFilterList(list, 4);
    const QString code = TFilterControl::Filter33Codes().at(5);
    // The name "mine" is new, while "same" matches a shipped file and must hide it in the list.
    for (const char* name : {"mine", "same"}) {
        DialogScript script{name, QString("User ") + name, QString()};
        runScripted(form, script);
        EXPECT_EQ(form->saveExternalFilter(list, code, 4), QString("User ") + name);
        EXPECT_TRUE(QFileInfo(user + name + ".flt").isFile()) << name;
    }
    sigbus::Emit(0, 39, nullptr);
    sigbus::Close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), shippedBefore);
    // Gives back the write permission so that the temporary directory can be removed at the end.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    form->loadExternalFilterList(list, 4);
    QStringList captions;
    for (int i = 3; i < list->Count(); ++i) captions << list->Caption(i);
    // Sorted because the order of the user rows is not part of what is checked. "Shipped same"
    // must be gone, replaced by the user's file of that name.
    captions.sort();
    EXPECT_EQ(captions, QStringList({"Shipped", "User mine", "User same"}));
    for (int i = 3; i < list->Count(); ++i) {
        // Clears what the previous row loaded before the next one is tried.
        std::memset(static_cast<void*>(keeper.Filter33Params), 0x33, sizeof(TkreFilter33Params));
        EXPECT_TRUE(form->loadExternalFilter(list->CategoryID(i), 4)) << list->Caption(i).toStdString();
    }
}

TEST_F(FormActionBasicTest, DiscardWritesNothingAndLeavesTheBlocks) {
    const TkreColorTwistIppParams before = *keeper.ColorTwistIppParams;
    DialogScript script{"twist", "A twist", "bias=1;"};
    script.accept = false;
    runScripted(form, script);
    // A save that was not carried out returns an empty text, otherwise the description. A null
    // list is accepted here.
    EXPECT_EQ(form->saveExternalFilter(nullptr, "bias=0;", 11), "");
    EXPECT_EQ(script.result, 2);
    EXPECT_FALSE(QFile::exists(dir.filePath("twist.flt")));
    EXPECT_TRUE(sameBytes(*keeper.ColorTwistIppParams, before));
}

TEST_F(FormActionBasicTest, CodeFromTheEditorIsStoredWithBarsForEveryLineBreak) {
    // Mixes \n, \r\n and \r. Each becomes one bar, and as the text ends without a break, no bar
    // follows the last entry, unlike with the built-in code.
    DialogScript script{"k", "Kernel", "rows=1;\ncolumns=1;\r\nkernel=5;\rdiv=1;\nbias=0;"};
    runScripted(form, script);
    EXPECT_EQ(form->saveExternalFilter(nullptr, QString(), 12), "Kernel");
    QString stored;
    TParseXMLFilter(nullptr, dir.filePath("k.flt"), &stored).Load();
    EXPECT_EQ(stored, "rows=1;|columns=1;|kernel=5;|div=1;|bias=0;");
}

TEST_F(FormActionBasicTest, ReplacingAFileAsksFirst) {
    writeFilter("old.flt", "Old one", "Color Twist", "bias=0;");
    keeper.LoadUserFilters();
    TAdvSmoothListBox* list = listWithBuiltIns();
    form->loadExternalFilterList(list, 12);   // kind of the save: the twist is not listed
    DialogScript no{"old", "New one", "rows=1;columns=1;kernel=1;div=1;bias=0;"};
    runScripted(form, no);
    int questions = 0;
    bool answer = false;
    auto askHook = [&](TfrmDialogData* d) {
        d->AskReplace = [&](QWidget*, const QString&) { ++questions; return answer; };
    };
    // Keeps a copy of the scripted hook for the wrapper to call. The wrapper sets AskReplace
    // first, because the question comes up while the dialog is running.
    const auto run = form->RunDialog;
    form->RunDialog = [&](QDialog* d) { askHook(static_cast<TfrmDialogData*>(d)); return run(d); };
    // Answering no gives an empty result and leaves the old header. The question is asked although
    // the file is of another kind and not in the form's list.
    EXPECT_EQ(form->saveExternalFilter(nullptr, QString(), 12), "");
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(TParseXMLFilter(nullptr, dir.filePath("old.flt"), nullptr).ReadHeader().Description, "Old one");

    // The hook reads this variable by reference, so the same script now answers yes. The file then
    // changes its kind from Color Twist to Convolve.
    answer = true;
    EXPECT_EQ(form->saveExternalFilter(nullptr, QString(), 12), "New one");
    EXPECT_EQ(questions, 2);
    const xmlUserDefData header = TParseXMLFilter(nullptr, dir.filePath("old.flt"), nullptr).ReadHeader();
    EXPECT_EQ(header.Description, "New one");
    EXPECT_EQ(header.ClassName, "Convolve");
}

TEST_F(FormActionBasicTest, NamesWithFoldersAreRefused) {
    // Covers both slashes and the bare parent folder. The dialog refuses the name itself, so the
    // error text is set and no file appears, neither in the folder nor beside it.
    for (const char* name : {"../escape", "sub/name", "a\\b", ".."}) {
        DialogScript script{name, "Desc", "bias=0;"};
        runScripted(form, script);
        EXPECT_EQ(form->saveExternalFilter(nullptr, QString(), 11), "") << name;
        EXPECT_EQ(script.error, "Invalid file name!") << name;
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("../escape.flt")));
}

TEST_F(FormActionBasicTest, OnlyTheTrailingExtensionIsStrippedFromListedNames) {
    writeFilter("my.flt.copy.flt", "Copy", "Color Twist", "bias=0;");
    keeper.LoadUserFilters();
    TAdvSmoothListBox* list = listWithBuiltIns();
    form->loadExternalFilterList(list, 11);
    QStringList names;
    // This hook inspects the dialog without running it, so it sees just what the form has filled
    // in. Returning 2 counts as Discard and ends the save.
    form->RunDialog = [&](QDialog* d) {
        auto* dialog = static_cast<TfrmDialogData*>(d);
        for (int i = 0; i < dialog->comboFilterName->count(); ++i) names << dialog->comboFilterName->itemText(i);
        EXPECT_EQ(dialog->comboFilterName->currentIndex(), -1);
        EXPECT_EQ(dialog->windowTitle(), "");   // set when shown
        return 2;
    };
    form->saveExternalFilter(nullptr, "bias=0;", 11);
    // From my.flt.copy.flt just the last .flt goes; removing each occurrence would give my.copy
    // and point at another file.
    EXPECT_EQ(names, QStringList({"my.flt.copy"}));
}

TEST_F(FormActionBasicTest, UnwritableFilterIsReportedAndGivesNothing) {
    // A plain file where the folder should be: the user's folder cannot be made, even by root.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    keeper.CommonBlock->UserDefSaveDir = dir.filePath("blocker/folder") + "/";
    QStringList errors;
    // Replaces the message box, which would otherwise wait for a click. The text must name the
    // file.
    form->ShowError = [&](QWidget*, const QString& text) { errors << text; };
    DialogScript script{"x", "Desc", "bias=0;"};
    runScripted(form, script);
    EXPECT_EQ(form->saveExternalFilter(nullptr, QString(), 11), "");
    // The dialog was accepted, so the failure arises afterwards, when the file is written. It is
    // reported once, and the empty result tells the caller that nothing was saved.
    EXPECT_EQ(script.result, 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains("x.flt"));
}

}  // namespace

#include "document/TQilHelper.h"

namespace {

TEST(SmoothListStyling, DarkFillsAndTheChosenItemKept) {
    QWidget form;
    auto* list = new TAdvSmoothListBox(&form);
    list->AddItem("a");
    list->AddItem("b");
    // Chosen before styling, as the point is that setting the colours does not reset the
    // selection.
    list->SetItemIndex(1);
    TQilHelper::Styler(&form);
    EXPECT_EQ(list->ItemIndex(), 1);
    EXPECT_EQ(list->Colors().Fill, QColor(0x33, 0x33, 0x33));
    EXPECT_EQ(list->Colors().FillTo, QColor(0, 0, 0));
    EXPECT_EQ(list->Colors().Border, QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(list->Colors().SelectedFill, QColor(0xFF, 0xD0, 0x6C));   // 0x6CD0FF as blue, green, red
    EXPECT_EQ(list->Colors().SelectedBorder, QColor(0xAD, 0xD1, 0xFF));
    EXPECT_EQ(list->Colors().Caption, QColor(0xC0, 0xC0, 0xC0));
}

}  // namespace
