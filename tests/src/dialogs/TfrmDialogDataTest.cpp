/*
 * Runs the data dialog in its different modes, acting on its widgets from a callback inside the
 * modal run, then checks what the dialog shows, which result it returns and which files it leaves.
 * Result 1 means the dialog was accepted, 2 that it was not. Widget state such as messages, focus
 * and visibility is therefore captured in the callback, before the run ends. Questions to the user
 * are answered through the dialog's hooks, AskReplace and AskPbrFileName. For the pump-brush page,
 * a small TIFF reader inspects the saved file separately from the imaging library.
 */
#include "DialogDataRun.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmDialogData.h"
#include "document/TDataKeeper.h"
#include "document/TFilterControl.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMultiBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/widgets/TIEFolderThumbnailView.h"
#include "imaging/widgets/TIEThumbnailView.h"
#include "gui/ShellFolderCombo.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

using datadialog::click;
using datadialog::runModal;

// ---- Filter pages --------------------------------------------------------------------

struct FilterAcceptCase {
    const char* name;
    // Decides which code syntax applies: "bias=0;" alone is accepted in mode 11 but refused in
    // mode 4.
    int mode;
    const char* code;
    const char* fileName;
    const char* description;
    const char* message;   // nullptr: accepted
    // The widget that must hold the focus after a refusal. Accepted rows use None, and their focus
    // is not checked.
    enum Focus { None, Code, Name, Description } focus;
};

// Rows with several faults fix the order of the checks: SyntaxComesBeforeName also has a blank
// name and description, yet must report the syntax. BlankDescription has no kernel entry and still
// has to get past the syntax check to reach its own message.
const FilterAcceptCase FilterAcceptCases[] = {
    {"Good3x3", 4, "div=1;bias=0;", "a", "d", nullptr, FilterAcceptCase::None},
    {"GoodTwist", 11, "bias=0;", "a", "d", nullptr, FilterAcceptCase::None},
    {"GoodKernel", 12, "rows=1;columns=1;kernel=2;div=1;bias=0;", "a", "d", nullptr, FilterAcceptCase::None},
    {"SyntaxComesBeforeName", 4, "div=300;bias=0;", "", "", "Wrong syntax!", FilterAcceptCase::Code},
    {"TwistCodeIsNo3x3Code", 4, "bias=0;", "a", "d", "Wrong syntax!", FilterAcceptCase::Code},
    {"BlankName", 11, "bias=0;", "   ", "d", "Filename empty!", FilterAcceptCase::Name},
    {"BlankDescription", 12, "rows=1;columns=1;div=1;bias=0;", "a", "  ", "Description empty!",
     FilterAcceptCase::Description},
    {"FolderInName", 11, "bias=0;", "x/y", "d", "Invalid file name!", FilterAcceptCase::Name},
    {"HiddenName", 11, "bias=0;", ".x", "d", "Invalid file name!", FilterAcceptCase::Name},
};

// GoogleTest finds this overload by argument lookup and prints the row's name when a test fails,
// instead of the raw bytes of the struct.
void PrintTo(const FilterAcceptCase& c, std::ostream* os) { *os << c.name; }

class FilterAccept : public testing::TestWithParam<FilterAcceptCase> {};

TEST_P(FilterAccept, MessageFocusAndResult) {
    const FilterAcceptCase& c = GetParam();
    TDataKeeper keeper;
    TFilterControl parser(&keeper);
    // A non-zero pattern makes a stray write visible, even one that only clears a block or stores
    // defaults. The copies taken below are compared with the blocks after the dialog has run.
    std::memset(static_cast<void*>(keeper.Filter33Params), 0x44, sizeof(TkreFilter33Params));
    std::memset(static_cast<void*>(keeper.FilterIppParams), 0x44, sizeof(TkreFilterIppParams));
    std::memset(static_cast<void*>(keeper.ColorTwistIppParams), 0x44, sizeof(TkreColorTwistIppParams));
    const TkreFilter33Params f33 = *keeper.Filter33Params;
    const TkreFilterIppParams ipp = *keeper.FilterIppParams;
    const TkreColorTwistIppParams twist = *keeper.ColorTwistIppParams;

    TfrmDialogData d(nullptr, 30, 40);
    d.Mode = c.mode;
    d.FilterControl = &parser;
    QStringList descriptions;
    d.Descriptions = &descriptions;
    QString message;
    QWidget* focus = nullptr;
    bool stayedOpen = false;
    // The callback clicks Accept once and never closes the dialog itself, so a refused row ends
    // with 2 although the dialog was still open after the click. That is why visibility is
    // recorded inside the callback.
    const int result = runModal(d, [&] {
        d.memoCode->setPlainText(c.code);
        d.comboFilterName->setEditText(c.fileName);
        d.editFilterDescription->setText(c.description);
        click(d.btnAccept);
        message = d.labFilterError->text();
        focus = d.focusWidget();
        stayedOpen = d.isVisible();
    });
    if (c.message) {
        EXPECT_EQ(result, 2);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(message, c.message);
        // The casts give the branches of the conditional a common type, since the three widgets
        // are of unrelated classes below QWidget.
        QWidget* expected = c.focus == FilterAcceptCase::Code ? static_cast<QWidget*>(d.memoCode)
                            : c.focus == FilterAcceptCase::Name ? static_cast<QWidget*>(d.comboFilterName)
                                                                : d.editFilterDescription;
        // An editable combo box hands its focus to the line edit inside it, so a focused child of
        // the expected widget counts as well.
        EXPECT_TRUE(focus == expected || (focus && focus->parentWidget() == expected));
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(message, "");
    }
    // The check never writes the engine's blocks.
    EXPECT_EQ(std::memcmp(&f33, keeper.Filter33Params, sizeof f33), 0);
    EXPECT_EQ(std::memcmp(&ipp, keeper.FilterIppParams, sizeof ipp), 0);
    EXPECT_EQ(std::memcmp(&twist, keeper.ColorTwistIppParams, sizeof twist), 0);
}

// The row's name becomes the last part of the test name, so each name must be unique and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Table, FilterAccept, testing::ValuesIn(FilterAcceptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataDialog, ChosenNameFillsItsDescriptionAndATypedOneEmptiesIt) {
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 4;
    QStringList descriptions{"First", "Second"};
    d.Descriptions = &descriptions;
    d.comboFilterName->addItems({"one", "two"});
    // Filling an empty combo box selects its first item. Going back to -1 makes both selections
    // below real index changes that have to update the description.
    d.comboFilterName->setCurrentIndex(-1);
    d.show();
    d.comboFilterName->setCurrentIndex(1);
    EXPECT_EQ(d.editFilterDescription->text(), "Second");
    d.comboFilterName->setCurrentIndex(0);
    EXPECT_EQ(d.editFilterDescription->text(), "First");
    // The key lands behind the chosen "one" and gives "onex", which is no item of the list, so the
    // description of "one" must not stay behind.
    QTest::keyClicks(d.comboFilterName->lineEdit(), "x");
    EXPECT_EQ(d.comboFilterName->currentText(), "onex");
    EXPECT_EQ(d.editFilterDescription->text(), "");
}

TEST(DataDialog, CaptionsPagesAndPlacementByMode) {
    struct Case { int mode; const char* caption; TfrmDialogData::Page page; };
    const Case cases[] = {
        {4, "Save 3x3 filter...", TfrmDialogData::pageFilter},
        {11, "Save Color Twist matrix...", TfrmDialogData::pageFilter},
        {12, "Save Convolution kernel...", TfrmDialogData::pageFilter},
        {7, "Save Nozzle data...", TfrmDialogData::pageNozzle},
        {1005, "Save selection to file", TfrmDialogData::pageFile},
        {1006, "Load selection from file", TfrmDialogData::pageFile},
        {1009, "Create PBR from PNGs...", TfrmDialogData::pagePump},
        {1007, "Ad Hoc 3x3 Adaptive Convolution...", TfrmDialogData::pageEmpty},
        {55, "", TfrmDialogData::pageEmpty},
    };
    // Mode and DataName are set before show(), and the results are read after it. DataName becomes
    // part of the caption in modes 1005 and 1006. Mode 1007 has a caption but still the empty
    // page, and the unknown mode 55 has neither.
    for (const Case& c : cases) {
        TfrmDialogData d(nullptr, 120, 90);
        d.Mode = c.mode;
        d.DataName = "selection";
        d.show();
        EXPECT_EQ(d.windowTitle(), c.caption) << c.mode;
        EXPECT_EQ(d.PageControl->currentIndex(), c.page) << c.mode;
        EXPECT_TRUE(d.windowFlags() & Qt::Tool);
        EXPECT_TRUE(d.Loaded);
        // The two numbers given to the constructor are the window's position, here (120, 90).
        EXPECT_EQ(d.pos(), QPoint(120, 90));
    }
}

TEST(DataDialog, ModesWithoutATaskOnlyDiscard) {
    // 1007 has a caption of its own, while 0 and 99999 stand for unknown modes. Accept must not
    // yield 1 for any of them.
    for (int mode : {1007, 1008, 0, 99999}) {
        TfrmDialogData d(nullptr, 0, 0);
        d.Mode = mode;
        EXPECT_EQ(runModal(d, [&] { click(d.btnAccept); }), 2) << mode;
    }
}

// ---- Nozzle page ---------------------------------------------------------------------

TEST(DataDialog, NozzleNeedsADescriptionAndCellsStayWithin1To100) {
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 7;
    EXPECT_EQ(d.editNozzleHorizontal->MinInt(), 1);
    EXPECT_EQ(d.editNozzleVertical->MaxInt(), 100);
    // The cell counts are plain numbers: their captions show no check box.
    for (TqlSpinSlider* cells : {d.editNozzleHorizontal, d.editNozzleVertical}) {
        EXPECT_FALSE(cells->CheckLabel()->CheckBoxVisible()) << cells->CheckLabel()->Caption().toStdString();
    }
    EXPECT_EQ(d.editNozzleHorizontal->CheckLabel()->Caption(), QStringLiteral("Horizontal cells (columns)"));
    // Values out of range are clamped, not refused: 0 becomes 1 and 500 becomes 100.
    d.editNozzleHorizontal->setIntValue(0);
    d.editNozzleVertical->setIntValue(500);
    EXPECT_EQ(d.editNozzleHorizontal->IntValue(), 1);
    EXPECT_EQ(d.editNozzleVertical->IntValue(), 100);
    bool open = false;
    QWidget* focus = nullptr;
    const int result = runModal(d, [&] {
        // A description of spaces counts as empty: the first click leaves the dialog open with the
        // focus in that field. State and focus are read before the second click, which closes the
        // dialog with 1.
        d.editNozzleDescription->setText("  ");
        click(d.btnAccept);
        open = d.isVisible();
        focus = d.focusWidget();
        d.editNozzleDescription->setText("Leaves");
        click(d.btnAccept);
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(focus, d.editNozzleDescription);
    EXPECT_EQ(result, 1);
}

// ---- File page -----------------------------------------------------------------------

TEST(DataDialog, SelectionFileNames) {
    QTemporaryDir dir;
    TDataKeeper keeper;
    // The trailing slash matters because the expected names are the folder and the file name
    // simply joined.
    const QString folder = dir.path() + "/";

    TfrmDialogData save(nullptr, &keeper);
    save.Mode = 1005;
    save.DataName = "selection";
    save.Extension = ".sel";
    save.Folder = folder;
    // The typed name is trimmed and gets the extension, so "  outline " becomes "outline.sel" in
    // the folder. Accepting only settles the name and creates no file, which is why the next
    // dialog still finds the folder empty.
    EXPECT_EQ(runModal(save, [&] {
                  save.comboFileName->setEditText("  outline ");
                  click(save.btnAccept);
              }),
              1);
    EXPECT_EQ(save.FileName, folder + "outline.sel");

    // An empty folder: nothing to load.
    TfrmDialogData empty(nullptr, &keeper);
    empty.Mode = 1006;
    empty.Extension = ".sel";
    empty.Folder = folder;
    QString message;
    EXPECT_EQ(runModal(empty, [&] {
                  EXPECT_EQ(empty.comboFileName->count(), 0);
                  click(empty.btnAccept);
                  message = empty.labFileError->text();
              }),
              2);
    EXPECT_EQ(message, "File name is empty!");

    // Empty files are enough, as only their names are listed. c.txt must be left out because of
    // its extension.
    for (const char* f : {"b.sel", "a.sel", "c.txt"}) {
        QFile file(dir.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    TfrmDialogData load(nullptr, &keeper);
    load.Mode = 1006;
    load.Extension = ".sel";
    load.Folder = folder;
    QStringList names;
    EXPECT_EQ(runModal(load, [&] {
                  EXPECT_FALSE(load.comboFileName->isEditable());
                  // Items carry no extension. Their order is not part of the check, so the names
                  // are sorted before the comparison, and index 1 may be either "a" or "b".
                  for (int i = 0; i < load.comboFileName->count(); ++i) names << load.comboFileName->itemText(i);
                  EXPECT_EQ(load.comboFileName->currentIndex(), 0);
                  load.comboFileName->setCurrentIndex(1);
                  click(load.btnAccept);
              }),
              1);
    names.sort();
    EXPECT_EQ(names, QStringList({"a", "b"}));
    EXPECT_TRUE(load.FileName == folder + "a.sel" || load.FileName == folder + "b.sel");
    EXPECT_EQ(load.FileName, folder + load.comboFileName->currentText() + ".sel");

    // Saving over an existing file asks; a typed folder is refused.
    TfrmDialogData again(nullptr, &keeper);
    again.Mode = 1005;
    again.Extension = ".sel";
    again.Folder = folder;
    int asked = 0;
    // Answers the overwrite question with no and counts only the calls that name a.sel. After that
    // answer the dialog is not accepted and FileName stays empty.
    again.AskReplace = [&](QWidget*, const QString& path) { asked += path == folder + "a.sel"; return false; };
    QString refused;
    EXPECT_EQ(runModal(again, [&] {
                  // The separator would lead out of the folder, so the name is refused with a
                  // message. The callback then goes on with a plain name in the same open dialog.
                  again.comboFileName->setEditText("../a");
                  click(again.btnAccept);
                  refused = again.labFileError->text();
                  again.comboFileName->setEditText("a");
                  click(again.btnAccept);
              }),
              2);
    EXPECT_EQ(refused, "Invalid file name!");
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(again.FileName.isEmpty());
}

// ---- Pump-brush page -----------------------------------------------------------------

// The pages of a TIFF file as its directory entries say them.
struct TiffPage { int width = 0, height = 0, bits = 0, samples = 0, compression = 0; };

// Follows the chain of directories from the offset at byte 4 of the header. A file that cannot be
// opened or is shorter than the 8-byte header gives an empty list, which the callers' page count
// checks then report.
std::vector<TiffPage> readTiffPages(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    if (b.size() < 8) return {};
    const bool little = b.startsWith("II");
    // Reads in the byte order named by the header: the bytes 08 00 are 8 in an "II" file and 2048
    // otherwise.
    auto u16 = [&](qsizetype o) -> unsigned {
        const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + o);
        return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
    };
    auto u32 = [&](qsizetype o) -> quint32 {
        return little ? u16(o) | (quint32(u16(o + 2)) << 16) : (quint32(u16(o)) << 16) | u16(o + 2);
    };
    std::vector<TiffPage> pages;
    quint32 ifd = u32(4);
    // An offset of 0 ends the chain. The limit of 1000 pages also ends a chain that points back to
    // itself.
    while (ifd != 0 && ifd + 2 <= quint32(b.size()) && pages.size() < 1000) {
        TiffPage page;
        // TIFF takes one sample per pixel when the entry is absent.
        page.samples = 1;
        const unsigned n = u16(ifd);
        for (unsigned i = 0; i < n; ++i) {
            // A directory is a 2-byte count followed by 12-byte entries, so the second entry of a
            // directory at offset 8 starts at 8 + 2 + 12 = 22.
            const qsizetype e = qsizetype(ifd) + 2 + 12 * qsizetype(i);
            const unsigned tag = u16(e), type = u16(e + 2);
            // Type 3 is a 16-bit value, stored in the first two bytes of the 4-byte field. Read as
            // 32 bits in a big-endian file, 8 would come out as 524288.
            const quint32 value = type == 3 ? u16(e + 8) : u32(e + 8);
            if (tag == 256) page.width = int(value);
            if (tag == 257) page.height = int(value);
            if (tag == 258) page.bits = int(value);
            if (tag == 259) page.compression = int(value);
            if (tag == 277) page.samples = int(value);
        }
        pages.push_back(page);
        // The offset of the next directory follows the last entry: with 10 entries at offset 8 it
        // lies at 8 + 2 + 120 = 130.
        ifd = u32(qsizetype(ifd) + 2 + 12 * qsizetype(n));
    }
    return pages;
}

class PumpBrush : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Pictures are read from one temporary folder and brushes are saved to another, so a test
        // can check that nothing was written.
        keeper.CommonBlock->PbrDir = dir.path() + "/";
        keeper.CommonBlock->PumpsDir = out.path() + "/";
    }
    // A 40 x 20 picture whose alpha rises from left to right.
    void writeAlphaPng(const QString& name) {
        QImage img(40, 20, QImage::Format_ARGB32);
        // Alpha runs from 0 to 39 * 6 = 234 while the colour stays constant, so a frame made from
        // the colour instead of the alpha would show no gradient.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) img.setPixel(x, y, qRgba(200, 10, 10, x * 6));
        ASSERT_TRUE(img.save(dir.filePath(name), "PNG"));
    }
    // A 20 x 40 opaque picture of one colour.
    void writeColourPng(const QString& name, QRgb colour) {
        // RGB32 has no alpha, which forces the grey path. The width of 20, against 40 for the
        // alpha picture, lets a test tell the pages apart.
        QImage img(20, 40, QImage::Format_RGB32);
        img.fill(colour);
        ASSERT_TRUE(img.save(dir.filePath(name), "PNG"));
    }
    // Opens the dialog, converts with `option` and accepts, saving to `target` (empty: cancel).
    int convertAndAccept(int option, const QString& target, QString* message = nullptr,
                         int* frames = nullptr, int* thumbs = nullptr) {
        TfrmDialogData d(nullptr, &keeper);
        d.Mode = 1009;
        QString start;
        // Stands in for the file prompt: it records the proposed name and returns the target.
        d.AskPbrFileName = [&](QWidget*, const QString& s) { start = s; return target; };
        const int result = runModal(d, [&] {
            d.comboPbrResize->setCurrentIndex(option);
            click(d.btnPbrConvert);
            if (frames) *frames = d.PumpFrames ? d.PumpFrames->Count() : 0;
            if (thumbs) *thumbs = d.viewPbrOutput->ImageCount();
            if (message) *message = d.labPbrMessage->text();
            click(d.btnAccept);
            // A successful Accept hides the dialog, and the conversion's message is kept. If the
            // dialog is still open, the message left by the failed save replaces it.
            if (message && d.isVisible()) *message = d.labPbrMessage->text();
        });
        // This also proves that the prompt was reached, since the string stays empty otherwise. It
        // holds for runs without frames too, so the name is asked for before the frames are
        // checked.
        EXPECT_EQ(start, out.path() + "/Untitled");
        return result;
    }

    QTemporaryDir dir, out;
    TDataKeeper keeper;
};

TEST_F(PumpBrush, FramesAreAlphaOrGreyInNameOrderAndReadBackAsGreyDeflatePages) {
    // Written first and with capitals on purpose: by character code "B" would sort before "a", but
    // a.png is expected as page 0. The extension must match in capitals as well.
    writeColourPng("B.PNG", qRgb(255, 255, 255));
    writeAlphaPng("a.png");
    QFile(dir.filePath("notes.txt")).open(QIODevice::WriteOnly);
    const QString target = out.filePath("brush.pbr");
    QString message;
    int frames = 0, thumbs = 0;
    EXPECT_EQ(convertAndAccept(3, target, &message, &frames, &thumbs), 1);
    EXPECT_EQ(message, "Done.");
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(thumbs, 2);

    const std::vector<TiffPage> pages = readTiffPages(target);
    ASSERT_EQ(pages.size(), 2u);
    for (const TiffPage& p : pages) {
        EXPECT_EQ(p.bits, 8);
        EXPECT_EQ(p.samples, 1);
        // Both numbers are TIFF codes for Deflate.
        EXPECT_TRUE(p.compression == 8 || p.compression == 32946) << p.compression;
    }
    EXPECT_EQ(pages[0].width, 40);   // a.png first
    EXPECT_EQ(pages[1].width, 20);

    TIEMultiBitmap read;
    ASSERT_TRUE(TImageEnIO().LoadAllFrames(target, read));
    ASSERT_EQ(read.Count(), 2);
    TIEBitmap* alpha = read.GetTIEBitmap(0);
    ASSERT_EQ(alpha->PixelFormat(), ie8g);
    EXPECT_EQ(alpha->ScanLine(5)[0], 0);
    // The last column's alpha, 39 * 6 = 234, comes back unchanged, so the page holds the alpha
    // values and lossless compression kept them.
    EXPECT_EQ(alpha->ScanLine(5)[39], 234);
    EXPECT_EQ(read.GetTIEBitmap(1)->ScanLine(0)[0], 255);   // white, no alpha: grey 255
    EXPECT_EQ(keeper.CommonBlock->PbrDir, dir.path() + "/");
}

TEST_F(PumpBrush, EachResizeOptionGivesItsFrameSize) {
    writeAlphaPng("a.png");   // 40 x 20
    struct Case { int option; int width, height; };
    // Each row keeps the 2:1 shape of the source: option 0 gives 300 x 150, and option 3 leaves
    // the 40 x 20 picture as it is.
    const Case cases[] = {{0, 300, 150}, {1, 500, 250}, {2, 1000, 500}, {3, 40, 20},  {4, 300, 150},
                          {5, 500, 250}, {6, 1000, 500}, {7, 600, 300},  {8, 1000, 500}, {9, 2000, 1000}};
    for (const Case& c : cases) {
        const QString target = out.filePath(QString("r%1.pbr").arg(c.option));
        EXPECT_EQ(convertAndAccept(c.option, target), 1);
        const std::vector<TiffPage> pages = readTiffPages(target);
        ASSERT_EQ(pages.size(), 1u) << c.option;
        EXPECT_EQ(pages[0].width, c.width) << c.option;
        EXPECT_EQ(pages[0].height, c.height) << c.option;
        EXPECT_EQ(pages[0].bits, 8);
        EXPECT_EQ(pages[0].samples, 1);
        EXPECT_TRUE(pages[0].compression == 8 || pages[0].compression == 32946);
    }
}

TEST_F(PumpBrush, UnreadablePictureIsNamedAndLeavesNoFrames) {
    writeAlphaPng("a.png");
    QFile broken(dir.filePath("b.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    // Closing flushes the text to disk before the dialog reads the file.
    broken.close();
    const QString target = out.filePath("broken.pbr");
    QString message;
    int frames = -1;
    // The file name was given, but there is nothing to write: reported, the dialog stays open.
    EXPECT_EQ(convertAndAccept(3, target, &message, &frames), 2);
    // a.png comes first and is readable, yet its frame must not survive the failure of b.png.
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(message, "Nothing converted: no file written.");
    EXPECT_FALSE(QFile::exists(target));

    // A second dialog is needed to see the conversion's own message, because in the run above
    // Accept replaced it with the one about the missing file.
    TfrmDialogData d(nullptr, &keeper);
    d.Mode = 1009;
    runModal(d, [&] {
        click(d.btnPbrConvert);
        message = d.labPbrMessage->text();
    });
    EXPECT_EQ(message, "Error: cannot read b.png.");
}

TEST_F(PumpBrush, NoPngIsReportedAndCancelledSaveWritesNothing) {
    // The picture's content does not matter: it is a valid image, but its type keeps it out of the
    // conversion.
    QImage(8, 8, QImage::Format_RGB32).save(dir.filePath("only.jpg"), "JPG");
    TfrmDialogData d(nullptr, &keeper);
    d.Mode = 1009;
    QString message;
    runModal(d, [&] {
        // Waiting first ensures that the error comes from the file's type and not from a folder
        // view that is still loading.
        d.viewPbrFolder->WaitForThumbnails();
        click(d.btnPbrConvert);
        message = d.labPbrMessage->text();
    });
    EXPECT_EQ(message, "Error: no images loaded.");

    writeAlphaPng("a.png");
    // An empty name means the prompt was cancelled. The dialog still closes with 1, but no file
    // may appear in the output folder.
    EXPECT_EQ(convertAndAccept(3, QString()), 1);
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(PumpBrush, AFailedWriteIsReportedAndKeepsTheDialogOpen) {
    writeAlphaPng("a.png");
    QString message;
    // The parent folders do not exist, so the write itself fails after a successful conversion.
    // Only the start of the message is compared, leaving the wording of the cause open.
    EXPECT_EQ(convertAndAccept(3, out.filePath("missing/folder/x.pbr"), &message), 2);
    EXPECT_TRUE(message.startsWith("Error: ")) << message.toStdString();
}

}  // namespace
