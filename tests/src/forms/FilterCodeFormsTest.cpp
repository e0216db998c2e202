/*
 * Checks the forms that pick a coded filter from a list (3x3, colour twist, convolve) and the IPP
 * form, which shares one parameter block with convolve. A test builds a form on the fixture's
 * keeper, drives its widgets and reads the outcome from the keeper's blocks; two tests go on to
 * run the engine and compare pixels. User filters travel by file: writeFilter saves one into the
 * temporary folder, LoadUserFilters takes it into the keeper, and a form built afterwards lists it
 * behind the built-ins. Writing and loading therefore come before the form is made, except where
 * saving from an open form is itself the subject.
 */
#include "FormTestSupport.h"
#include "controls/TqlCheckLabel.h"
#include "dialogs/TfrmDialogData.h"
#include "document/TQlImage.h"
#include "files/TParseXMLFilter.h"
#include "document/TFilterControl.h"
#include "forms/actions/TFormActionCT.h"
#include "forms/actions/TFormActionConvolve.h"
#include "forms/actions/TFormActionF33.h"
#include "forms/actions/TFormActionIPP.h"
#include "forms/actions/TFormLayout.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using namespace formtest;

namespace {

// Member order matters: destruction runs backwards, so the window and the keeper go while the bus
// and the folder still exist. Forms made inside a test body go before all of these.
class FilterCodeForms : public testing::Test {
protected:
    // The keeper is already constructed when this runs, so its user folder is redirected here,
    // before a test loads filters. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override {
        resetEngineBlocks();
        ASSERT_TRUE(dir.isValid());
        keeper.CommonBlock->UserDefDir = dir.path() + "/";
        window.resize(700, 800);
        // Owned by the window, which deletes it as its child.
        host = new QWidget(&window);
        host->setGeometry(0, 0, 40, 780);
    }

    // The code comes in by value because the parser is given its address. A failed save is
    // reported with EXPECT, since ASSERT cannot be used in a function that returns a value. The
    // path is returned for tests that touch the file later.
    QString writeFilter(const QString& file, const QString& description, const QString& kind, QString code) {
        const QString path = dir.filePath(file);
        EXPECT_TRUE(TParseXMLFilter(nullptr, path, &code).Save(description, kind));
        return path;
    }

    // Goes through the inner list, so the form reacts as it does to a user's pick. Choosing the
    // row that is already current is no change and triggers nothing.
    void select(TAdvSmoothListBox* list, int row) { list->List()->setCurrentRow(row); }

    QTemporaryDir dir;
    BusScope bus;
    TDataKeeper keeper;
    QWidget window;
    QWidget* host = nullptr;
};

TEST_F(FilterCodeForms, ListsBuiltInsThenUserFiltersOfTheirKindWithTheirCaptions) {
    // The kind string decides which list takes the file. With both files loaded, the 3x3 list has
    // 23 + 1 = 24 rows and the twists 17 + 1 = 18, while convolve stays at its 11.
    writeFilter("mine.flt", "My soft", "3x3 Filter", TFilterControl::Filter33Codes().at(1));
    writeFilter("twist.flt", "My twist", "Color Twist", TFilterControl::ColorTwistCodes().at(2));
    keeper.LoadUserFilters();
    struct Case {
        // A factory and not a ready form: building a form sets the keeper's ActionType, so three
        // forms made up front would leave just the last one's type to check.
        std::function<TFormActionCodeList*()> make;
        int type, builtIns;
        QString name, firstBuiltIn, user;
        QStringList groups;
    } cases[] = {
        {[&] { return new TFormActionF33(&window, host, &keeper); }, 4, 23, "3x3 Filters", "Soften", "My soft",
         {"Filters", "Options", "Filter code"}},
        {[&] { return new TFormActionCT(&window, host, &keeper); }, 11, 17, "Color Twisting", "Average blue channel",
         "My twist", {"Twists", "Twister code"}},
        {[&] { return new TFormActionConvolve(&window, host, &keeper); }, 12, 11, "Convolve", "Blur 7x7", QString(),
         {"Filters", "Options", "Filter code"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TFormActionCodeList> form(c.make());
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(keeper.ActionType, c.type);
        EXPECT_EQ(form->ActionName(), c.name);
        EXPECT_EQ(form->dxLayoutControl1->AttachedCaptions(), c.groups);
        EXPECT_EQ(form->listBoxModes->Caption(0), c.firstBuiltIn);
        EXPECT_EQ(form->listBoxModes->Count(), c.builtIns + (c.user.isEmpty() ? 0 : 1));
        if (!c.user.isEmpty()) {
            // Rows count from 0, so the first user filter sits at the index equal to the number of
            // built-ins, for example row 23 behind rows 0 to 22.
            EXPECT_EQ(form->listBoxModes->Caption(c.builtIns), c.user);
            EXPECT_EQ(form->listBoxModes->CategoryID(c.builtIns), 0);
        }
        EXPECT_EQ(form->listBoxModes->ItemIndex(), 0);
        EXPECT_TRUE(form->memoCode->isReadOnly());
        EXPECT_FALSE(form->memoCode->toPlainText().isEmpty());
        form->PrepareToClose();
    }
}

TEST_F(FilterCodeForms, PickingAnEntryParsesItIntoTheBlockAndShowsItsCode) {
    TFormActionF33 form(&window, host, &keeper);
    const int sharpen = TFilterControl::Filter33Names().indexOf("Sharpen");
    // indexOf gives -1 for an unknown name, and row 0 is selected from the start, so picking it
    // would prove nothing.
    ASSERT_GT(sharpen, 0);
    select(form.listBoxModes, sharpen);
    const TkreFilter33Params* b = keeper.Filter33Params;
    EXPECT_EQ(b->FilterIndex, sharpen);
    EXPECT_EQ(b->CodeValid, 1);
    TFilterControl reference(&keeper);
    // The built-in codes separate lines with a carriage return, while the text box gives back line
    // feeds. Empty parts are dropped, so "a\r\rb\r" is expected as "a", a line feed and "b".
    EXPECT_EQ(form.memoCode->toPlainText(), TFilterControl::Filter33Codes().at(sharpen).split('\r', Qt::SkipEmptyParts).join('\n'));

    TFormActionCT twist(&window, host, &keeper);
    select(twist.listBoxModes, 3);
    EXPECT_EQ(keeper.ColorTwistIppParams->TwistIndex, 3);
    EXPECT_EQ(keeper.ColorTwistIppParams->CodeValid, 1);
}

// The blocks are compared byte by byte before and after a click, so a control that also writes a
// neighbouring field fails, even when its own field is right.
TEST_F(FilterCodeForms, OptionsWriteTheirOwnByteOnly) {
    TFormActionF33 f33(&window, host, &keeper);
    struct Case { TqlCheckLabel* check; int offset; } cases[] = {
        {f33.chkWrap, 0x04}, {f33.chkBlue, 0x06}, {f33.chkGreen, 0x07}, {f33.chkRed, 0x08}};
    for (const Case& c : cases) {
        const auto before = bytesOf(keeper.Filter33Params);
        // The starting state is read and not assumed: a box that was on must leave 0 in its byte,
        // one that was off must leave 1.
        const bool was = c.check->Checked();
        QTest::mouseClick(c.check, Qt::LeftButton);
        const auto after = bytesOf(keeper.Filter33Params);
        EXPECT_TRUE(onlyInside(changedOffsets(before, after), c.offset, 1)) << c.offset;
        EXPECT_EQ(after[std::size_t(c.offset)], was ? 0 : 1) << c.offset;
    }
    f33.PrepareToClose();

    keeper.FilterIppParams->FilterId = 4;
    TFormActionConvolve conv(&window, host, &keeper);
    // Each convolve switch is kept in two places, a byte of the shared engine block and a field of
    // the form's own settings. The member pointer lets one loop check both. Expecting 0 after a
    // single click relies on the three channels starting switched on.
    struct ConvCase { TqlCheckLabel* check; int offset; unsigned char structConvolveSettings::*field; } convCases[] = {
        {conv.chkBlue, 0x08, &structConvolveSettings::Blue},
        {conv.chkGreen, 0x09, &structConvolveSettings::Green},
        {conv.chkRed, 0x0A, &structConvolveSettings::Red}};
    for (const ConvCase& c : convCases) {
        const auto before = bytesOf(keeper.FilterIppParams);
        QTest::mouseClick(c.check, Qt::LeftButton);
        EXPECT_TRUE(onlyInside(changedOffsets(before, bytesOf(keeper.FilterIppParams)), c.offset, 1));
        EXPECT_EQ(fieldAt<std::uint8_t>(keeper.FilterIppParams, c.offset), 0);
        EXPECT_EQ(keeper.ConvolveSettings->*c.field, 0);
    }
    const auto before = bytesOf(keeper.FilterIppParams);
    conv.comboBorder->setCurrentIndex(2);
    // The border is a four-byte integer at 0x04, so a change in any of its bytes is allowed and
    // none outside them.
    EXPECT_TRUE(onlyInside(changedOffsets(before, bytesOf(keeper.FilterIppParams)), 0x04, 4));
    EXPECT_EQ(keeper.FilterIppParams->Border, 2);
    EXPECT_EQ(keeper.ConvolveSettings->Border, 2);
    EXPECT_FALSE(conv.comboBorder->isEditable());
}

// Both forms work on the same engine block, so convolve must load its own values when it opens and
// put the IPP form's back when it closes. The two sets planted here differ in the border and in
// all three channels, so a value taken from the wrong set shows up at once.
TEST_F(FilterCodeForms, ConvolveAndIppFormsEachFindTheirOwnValues) {
    TkreFilterIppParams* ipp = keeper.FilterIppParams;
    ipp->FilterId = 5;
    ipp->Border = 1;
    ipp->ChannelBlue = 1;
    ipp->ChannelGreen = 0;
    ipp->ChannelRed = 1;
    keeper.ConvolveSettings->Border = 2;
    keeper.ConvolveSettings->Blue = 0;
    keeper.ConvolveSettings->Green = 1;
    keeper.ConvolveSettings->Red = 0;

    auto* conv = new TFormActionConvolve(&window, host, &keeper);
    EXPECT_EQ(ipp->FilterId, 23);
    EXPECT_EQ(ipp->Border, 2);
    EXPECT_EQ(ipp->ChannelBlue, 0);
    EXPECT_EQ(ipp->ChannelGreen, 1);
    EXPECT_EQ(conv->comboBorder->currentIndex(), 2);
    EXPECT_FALSE(conv->chkBlue->Checked());

    // The left bar closes the old form, makes the new one, then frees the old one.
    conv->PrepareToClose();
    auto* filters = new TFormActionIPP(&window, host, &keeper);
    // The old form is freed while the new one is already using the block. The restoring must
    // therefore happen in PrepareToClose; a destructor that wrote to the block would spoil the
    // values checked next.
    delete conv;
    EXPECT_EQ(ipp->FilterId, 5);
    EXPECT_EQ(ipp->Border, 1);
    EXPECT_EQ(filters->listBoxModes->ItemIndex(), 5);
    EXPECT_EQ(filters->comboBorder->currentIndex(), 1);
    EXPECT_FALSE(filters->chkGreen->Checked());
    // Changed through the IPP form, to be told apart from the planted 1 at the end: convolve still
    // finds its own 2, and closing it brings back this 0.
    filters->comboBorder->setCurrentIndex(0);

    filters->PrepareToClose();
    auto* again = new TFormActionConvolve(&window, host, &keeper);
    delete filters;
    EXPECT_EQ(ipp->FilterId, 23);
    EXPECT_EQ(again->comboBorder->currentIndex(), 2);
    again->PrepareToClose();
    delete again;
    EXPECT_EQ(ipp->FilterId, 5);
    EXPECT_EQ(ipp->Border, 0);
}

TEST_F(FilterCodeForms, StoredIndexPastTheListSelectsTheFirstEntry) {
    keeper.Filter33Params->FilterIndex = 999;
    keeper.ColorTwistIppParams->TwistIndex = -4;
    // The smallest index that is too large: no user filter is loaded, so the 11 built-ins fill
    // rows 0 to 10. The other two stored values cover one far past the end and one below zero.
    keeper.ConvolveSettings->Mode = 11;
    TFormActionF33 f33(&window, host, &keeper);
    TFormActionCT ct(&window, host, &keeper);
    TFormActionConvolve conv(&window, host, &keeper);
    // The three pointers have different types, so the list names their common base; otherwise no
    // element type could be deduced.
    for (TFormActionCodeList* f : std::initializer_list<TFormActionCodeList*>{&f33, &ct, &conv}) {
        EXPECT_EQ(f->listBoxModes->ItemIndex(), 0);
        EXPECT_FALSE(f->memoCode->toPlainText().isEmpty());
    }
    // A valid mark shows that the fallback entry was also parsed into the block, not merely
    // highlighted.
    EXPECT_EQ(keeper.Filter33Params->CodeValid, 1);
    EXPECT_EQ(keeper.ColorTwistIppParams->CodeValid, 1);
    EXPECT_EQ(keeper.ConvolveSettings->CodeValid, 1);
    conv.PrepareToClose();
}

TEST_F(FilterCodeForms, BrokenUserCodeIsShownButMarkedUnusable) {
    writeFilter("bad33.flt", "Bad soft", "3x3 Filter", QString(TFilterControl::Filter33Codes().at(0)).replace("linear", "wobble"));
    // Wrong in two ways: three rows by three columns need nine numbers, but the kernel has three
    // entries, and one of them is not a number.
    writeFilter("badconv.flt", "Bad kernel", "Convolve", "rows=3;columns=3;kernel=1 x 2;div=1;bias=0;");
    keeper.LoadUserFilters();
    TFormActionF33 f33(&window, host, &keeper);
    select(f33.listBoxModes, 23);
    EXPECT_EQ(keeper.Filter33Params->FilterIndex, 23);
    EXPECT_EQ(keeper.Filter33Params->CodeValid, 0);
    // Also proves that the replacement above found its word; otherwise the file would hold the
    // intact built-in code.
    EXPECT_TRUE(f33.memoCode->toPlainText().contains("wobble"));

    TFormActionConvolve conv(&window, host, &keeper);
    select(conv.listBoxModes, 11);
    EXPECT_EQ(keeper.ConvolveSettings->Mode, 11);
    EXPECT_EQ(keeper.ConvolveSettings->CodeValid, 0);
    EXPECT_EQ(keeper.FilterIppParams->ConvRows, 0);   // the engine applies no kernel of zero rows
    // Going back to a built-in entry must make the block usable again, so a failed parse leaves no
    // lasting mark.
    select(conv.listBoxModes, 0);
    EXPECT_EQ(keeper.ConvolveSettings->CodeValid, 1);
    EXPECT_GT(keeper.FilterIppParams->ConvRows, 0);
    conv.PrepareToClose();
}

TEST_F(FilterCodeForms, UnreadableUserFileNeverStopsTheFormAndIsReported) {
    const QString path = writeFilter("gone.flt", "Gone", "3x3 Filter", TFilterControl::Filter33Codes().at(0));
    keeper.LoadUserFilters();
    // Removed after loading, so the keeper still lists the filter and the failure comes only when
    // a form reads its code.
    QFile::remove(path);
    // Makes the constructor itself select the unreadable entry, at a time when no ShowError of the
    // test can be set yet. That failure has to go out over the bus, as message 72 with the hint
    // texts in the keeper.
    keeper.Filter33Params->FilterIndex = 23;
    QStringList errors;
    // A new form comes up all the same, marked unusable; the main window's balloon tells.
    TFormActionF33 form(&window, host, &keeper);
    EXPECT_EQ(form.listBoxModes->ItemIndex(), 23);
    EXPECT_EQ(keeper.Filter33Params->CodeValid, 0);
    EXPECT_EQ(bus.main.count(72), 1);
    EXPECT_EQ(keeper.HintTitle, "Error");
    EXPECT_TRUE(keeper.HintText.contains("Gone"));
    form.ShowError = [&](QWidget*, const QString& text) { errors << text; };
    // Row 23 is already current, so another row is picked first to make the next pick a real
    // change. The single error expected below also shows that row 1 raised none.
    select(form.listBoxModes, 1);
    select(form.listBoxModes, 23);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("Gone"));
    EXPECT_EQ(keeper.Filter33Params->FilterIndex, 23);
    EXPECT_EQ(keeper.Filter33Params->CodeValid, 0);
}

TEST_F(FilterCodeForms, DoubleClickSavesAndSelectsTheNewFilter) {
    TFormActionF33 form(&window, host, &keeper);
    form.ShowError = [](QWidget*, const QString& text) { ADD_FAILURE() << text.toStdString(); };
    // Does the main window's part in a save: on message 39 the keeper reads the user folder again,
    // so that the form can find the new file's entry. The counter shows whether a save was
    // announced.
    struct Reload {
        TDataKeeper* keeper;
        int n = 0;
        void* slot(int code, void*) {
            if (code == 39) { keeper->LoadUserFilters(); ++n; }
            return nullptr;
        }
    } reload{&keeper};
    sigbus::Connect(0, sigbus::TSlotMethod(&reload, &Reload::slot));
    auto saveAs = [&](const QString& name, const QString& description, bool accept) {
        // Captured by value, because the function stays stored in the form after saveAs has
        // returned and its arguments are gone. It fills in the dialog without showing it; 1 is
        // taken as accepted and 2 as cancelled.
        form.RunDialog = [=](QDialog* d) {
            auto* dialog = static_cast<TfrmDialogData*>(d);
            dialog->comboFilterName->setEditText(name);
            dialog->editFilterDescription->setText(description);
            // The changed divisor tells the saved filter from the built-in it was copied from: the
            // block must end up with 8, not 17.
            dialog->memoCode->setPlainText(QString(TFilterControl::Filter33Codes().at(0)).replace("div=17", "div=8"));
            return accept ? 1 : 2;
        };
        // Sent to the viewport, since that is the widget of a Qt text box that receives the mouse.
        QTest::mouseDClick(form.memoCode->viewport(), Qt::LeftButton);
    };
    saveAs("plus", "Plus soft", false);
    EXPECT_EQ(reload.n, 0);
    EXPECT_EQ(form.listBoxModes->Count(), 23);

    saveAs("plus", "Plus soft", true);
    EXPECT_EQ(reload.n, 1);
    ASSERT_EQ(form.listBoxModes->Count(), 24);
    EXPECT_EQ(form.listBoxModes->ItemIndex(), 23);
    EXPECT_EQ(keeper.Filter33Params->FilterIndex, 23);
    EXPECT_EQ(keeper.Filter33Params->Div, 8);
    EXPECT_EQ(keeper.Filter33Params->CodeValid, 1);

    // A description equal to a built-in name selects the built-in entry.
    saveAs("blurry", "Blur", true);
    // The file is added all the same, so 24 rows become 25, though the selection lands on the
    // built-in row of that caption.
    EXPECT_EQ(form.listBoxModes->Count(), 25);
    EXPECT_EQ(form.listBoxModes->ItemIndex(), TFilterControl::Filter33Names().indexOf("Blur"));
    // The slot's object is a local of this test and the bus outlives it, so it is disconnected
    // before it goes.
    sigbus::DeleteSlot(sigbus::TSlotMethod(&reload, &Reload::slot));
}

TEST_F(FilterCodeForms, SoftenAppliedEqualsTheEngineThreeByThreeResult) {
    TIEBitmap bitmap(9, 7);
    // Multiplying by 0x010101 puts one value into all three channels, so the checks can read a
    // single byte. At (1, 1) the value is 29 + 13 = 42, giving 0x2A2A2A.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) bitmap.SetPixel(x, y, TColor((x * 29 + y * 13) & 0xFF) * 0x010101);
    TIEBitmap original;
    // Copied before the layer takes the bitmap, because the engine's result is read back from that
    // same bitmap.
    original.Assign(bitmap);
    TImageContainer layer;
    ASSERT_EQ(layer.CreateQuillmoorImage(&bitmap), 0);
    TFormActionF33 form(&window, host, &keeper);
    select(form.listBoxModes, 0);   // "Soften": 1 1 1 / 1 9 1 / 1 1 1, div 17
    kreSetAction(3);
    ASSERT_TRUE(kreApplyOnImage(nullptr, katWholeImage));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // Neighbours outside the picture repeat the nearest edge pixel. At the corner
                    // (0, 0) the pixel itself counts 9 + 1 + 1 + 1 = 12 times, the one to the
                    // right and the one below twice each, and the diagonal one once, which again
                    // makes 17.
                    const int sx = std::clamp(x + dx, 0, 8), sy = std::clamp(y + dy, 0, 6);
                    sum += (dx == 0 && dy == 0 ? 9 : 1) * int(original.Pixel(sx, sy) & 0xFF);
                }
            // Adding 8, half of 17 rounded down, turns the integer division into rounding to the
            // nearest. The weights sum to the divisor, so a flat area keeps its value.
            EXPECT_EQ(int(bitmap.Pixel(x, y) & 0xFF), std::clamp((sum + 8) / 17, 0, 255)) << x << "," << y;   // rounded
        }
}

TEST_F(FilterCodeForms, BrokenCodeChangesNoPixel) {
    TIEBitmap bitmap(6, 5);
    // With y * 7 at most 28, below the step of 40, all 30 pixels differ, so smoothing or shifting
    // them would be noticed.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) bitmap.SetPixel(x, y, TColor(x * 40 + y * 7));
    TIEBitmap original;
    original.Assign(bitmap);
    TImageContainer layer;
    ASSERT_EQ(layer.CreateQuillmoorImage(&bitmap), 0);
    // Each filter has its own stop: the 3x3 one goes by the valid mark, the convolution by a
    // kernel of zero rows.
    keeper.Filter33Params->CodeValid = 0;
    kreSetAction(3);
    kreApplyOnImage(nullptr, katWholeImage);
    keeper.FilterIppParams->FilterId = 23;
    keeper.FilterIppParams->ConvRows = 0;
    kreSetAction(5);
    kreApplyOnImage(nullptr, katWholeImage);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(bitmap.Pixel(x, y), original.Pixel(x, y));
}

}  // namespace

// The channel switches keep their channel's colour and stay readable on the forms' dark
// grey (0x4E4E4E): each caption is clearly lighter than the background.
TEST_F(FilterCodeForms, ChannelCaptionsAreReadableOnTheDarkForm) {
    // Weighted brightness from 0 to 255, with red in the lowest byte. The limit used below is 78 +
    // 60 = 138: pure blue reaches only 114 * 255 / 1000 = 29 and pure red 76, so both captions
    // need a lighter tint, while pure green passes with 149.
    auto lightness = [](TColor c) {
        const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
        return (299 * r + 587 * g + 114 * b) / 1000;
    };
    auto check = [&](TqlCheckLabel* red, TqlCheckLabel* green, TqlCheckLabel* blue, const char* form) {
        for (TqlCheckLabel* c : {red, green, blue}) EXPECT_GE(lightness(c->FontColor()), 0x4E + 60) << form;
        // Each still reads as its own channel.
        const TColor r = red->FontColor(), g = green->FontColor(), b = blue->FontColor();
        // Since the captions are tinted, the other channels are not zero; it is enough that a
        // caption's own channel is stronger than the one it is compared with.
        EXPECT_GT(r & 0xFF, (r >> 8) & 0xFF) << form;
        EXPECT_GT((g >> 8) & 0xFF, g & 0xFF) << form;
        EXPECT_GT((b >> 16) & 0xFF, b & 0xFF) << form;
    };
    {
        TFormActionF33 form(&window, host, &keeper);
        check(form.chkRed, form.chkGreen, form.chkBlue, "3x3");
        form.PrepareToClose();
    }
    {
        TFormActionConvolve form(&window, host, &keeper);
        check(form.chkRed, form.chkGreen, form.chkBlue, "convolve");
        form.PrepareToClose();
    }
}
