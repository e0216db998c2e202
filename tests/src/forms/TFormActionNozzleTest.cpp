// The nozzle form over real folders of real PNG files: listing, loading a nozzle into the
// keeper's settings, the painting parameters, and writing a nozzle's data into its file.
#include "FormTestSupport.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmDialogData.h"
#include "document/structCommonBlock.h"
#include "forms/actions/TFormActionNozzle.h"
#include "gui/ImageListBox.h"
#include "gui/ShellFolderCombo.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TIEPngText.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using namespace formtest;

namespace {

// Encodes the picture in memory, then hands the bytes to TIEPngText::Replace, which pairs keys[i]
// with values[i]. Both lists therefore need the same length and order. With the default empty
// lists no text entry is asked for, which is how the tests get a PNG without nozzle data.
QByteArray pngBytes(const QImage& image, const QStringList& keys = {}, const QStringList& values = {}) {
    QByteArray bytes;
    {
        // The inner block ends the writer and the buffer before `bytes` is read, so nothing still
        // holds the array open for writing.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        EXPECT_TRUE(writer.write(image));
    }
    return TIEPngText::Replace(bytes, keys, values);
}

// Replaces a file's whole content, as WriteOnly truncates. The QFile destructor flushes and
// closes, so the bytes are on disk when the call returns. A failed ASSERT_TRUE leaves only this
// helper: the failure is recorded, but the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives an empty array for a file that cannot be opened, the same as for an empty one, so a caller
// that must tell them apart has to check for existence itself.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A picture of `w` x `h` with a half-transparent red left half and an opaque blue right half.
QImage rgba(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(QColor(0, 0, 255));
    QPainter p(&img);
    // Source mode stores the brush colour with its alpha as it is. The default SourceOver would
    // blend the red into the opaque blue, and the left half would end up opaque.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(0, 0, w / 2, h, QColor(255, 0, 0, 128));
    return img;
}

// Value lists are written in this order throughout: {"Leaves", "3", "2"} means the description
// Leaves, 3 columns and 2 rows.
const QStringList kKeys = {"Description", "Horizontal", "Vertical"};

// Every chunk but the text chunks, in order: what a data change must leave untouched.
QList<QByteArray> nonTextChunks(const QByteArray& png) {
    QList<QByteArray> out;
    // The first 8 bytes are the PNG signature; the chunks follow it without gaps.
    qsizetype i = 8;
    // A chunk takes at least 12 bytes: 4 of length, 4 of type and 4 of checksum. A shorter
    // remainder ends the walk before the header bytes are indexed.
    while (i + 12 <= png.size()) {
        // The length is stored big-endian. The casts to quint8 keep bytes above 127 from being
        // sign-extended and spoiling the higher bits.
        const quint32 n = (quint8(png[i]) << 24) | (quint8(png[i + 1]) << 16) | (quint8(png[i + 2]) << 8) | quint8(png[i + 3]);
        const QByteArray type = png.mid(i + 4, 4);
        if (type != "tEXt" && type != "zTXt" && type != "iTXt") out << png.mid(i, 12 + n);
        // The length counts the data alone, so 12 is added for the rest. The IHDR chunk holds 13
        // bytes of data: it starts at 8, takes 25 bytes, and the next chunk begins at 33.
        i += 12 + n;
    }
    return out;
}

// Each test writes its files into `folder`, then calls make(), then changes controls and reads the
// result through s(). The keeper and the window belong to the fixture and so outlive every form
// made in a test, which lets a second form meet the settings the first one left.
class NozzleForm : public testing::Test {
protected:
    void SetUp() override {
        resetEngineBlocks();
        window.resize(700, 1000);
        host = new QWidget(&window);
        host->setGeometry(0, 0, 40, 980);
        // A fatal failure in SetUp keeps the test body from running, so no test writes to a path
        // made from an invalid temporary folder.
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QStringLiteral("/nozzles");
        QDir().mkpath(folder);
        // The settings hold the folder with a closing slash, while `folder` itself has none. It
        // must be set before a form is made, because the form fills its list from it on
        // construction.
        keeper.CommonBlock->NozzlesDir = folder + QLatin1Char('/');
    }
    // The files a test wants listed from the start must be on disk before this call: the
    // constructor lists the folder and already loads a nozzle from it.
    std::unique_ptr<TFormActionNozzle> make() {
        auto f = std::make_unique<TFormActionNozzle>(&window, host, &keeper);
        f->resize(240, 960);
        return f;
    }
    QString file(const QString& name) const { return folder + QLatin1Char('/') + name; }
    // Finds the row by file name, so the tests need not rely on how the list sorts its entries. A
    // missing name gives -1, which callers check before they use it where the lookup itself is in
    // question.
    static int indexOf(TFormActionNozzle& f, const QString& name) {
        for (int i = 0; i < f.imageListBoxFolder->Count(); ++i)
            if (QFileInfo(f.imageListBoxFolder->Location(i)).fileName() == name) return i;
        return -1;
    }
    structNozzleSettings& s() { return *keeper.NozzleSettings; }

    BusScope bus;
    TDataKeeper keeper;
    QWidget window;
    QWidget* host = nullptr;
    QTemporaryDir dir;
    QString folder;
};

} // namespace

TEST_F(NozzleForm, LoadingTable) {
    QImage grey(60, 40, QImage::Format_Grayscale8);
    grey.fill(200);
    QImage pal(60, 40, QImage::Format_Indexed8);
    // Every pixel gets index 1, so the picture is evenly (200, 100, 50). Index 0 holds a different
    // colour, which would show up if the indices were lost in conversion.
    pal.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 50)});
    pal.fill(1);
    QImage deep = rgba(60, 40).convertToFormat(QImage::Format_RGBA64);
    QImage deepGrey(60, 40, QImage::Format_Grayscale16);
    deepGrey.fill(Qt::gray);
    // Cutting off the last third removes the closing IEND chunk and part of what precedes it,
    // while the signature and the beginning stay. The file thus looks like a PNG at its start but
    // cannot be read to its end.
    QByteArray damaged = pngBytes(rgba(300, 200), kKeys, {"Broken", "3", "2"});
    damaged.truncate(damaged.size() * 2 / 3);

    struct Case {
        const char* file;
        QByteArray bytes;
        bool valid;
        int columns, rows;
        const char* description;   // the description label's text
        TColor colour;
        // Whether the button for changing the nozzle's data is offered: a readable picture has it
        // even when its data is bad, an unreadable one does not.
        bool button;
    };
    // Three outcomes are covered. Good data loads in black; a readable picture with missing or bad
    // counts is refused in navy (0x800000, as TColor keeps blue in the high byte); a picture that
    // cannot be used is refused in red. A missing description alone does no harm, as
    // c-other-keys.png shows. In i-cells-too-small.png, 31 columns over 30 pixels would leave
    // cells narrower than one pixel.
    const std::vector<Case> cases = {
        {"a-good.png", pngBytes(rgba(300, 200), kKeys, {"Leaves", "3", "2"}), true, 3, 2, "Description: Leaves", clBlack, true},
        {"b-any-order.png", pngBytes(rgba(300, 200), {"Vertical", "Description", "Horizontal"}, {"2", "Leaves", "3"}), true,
         3, 2, "Description: Leaves", clBlack, true},
        {"c-other-keys.png", pngBytes(rgba(40, 40), {"Software", "Horizontal", "Comment", "Vertical"}, {"x", "4", "y", "4"}),
         true, 4, 4, "Description: ", clBlack, true},
        {"d-no-text.png", pngBytes(rgba(300, 200)), false, 0, 0, "Description: Invalid nozzle image data!", TColor(0x800000), true},
        {"e-description-only.png", pngBytes(rgba(300, 200), {"Description"}, {"Lonely"}), false, 0, 0,
         "Description: Invalid nozzle image data!", TColor(0x800000), true},
        {"f-count-0.png", pngBytes(rgba(300, 200), kKeys, {"Zero", "0", "2"}), false, 0, 0,
         "Description: Invalid nozzle image data!", TColor(0x800000), true},
        {"g-not-decimal.png", pngBytes(rgba(300, 200), kKeys, {"Leaves", "3x", "2"}), false, 0, 0,
         "Description: Invalid nozzle image data!", TColor(0x800000), true},
        {"h-half-number.png", pngBytes(rgba(300, 200), kKeys, {"Leaves", "2.5", "2"}), false, 0, 0,
         "Description: Invalid nozzle image data!", TColor(0x800000), true},
        {"i-cells-too-small.png", pngBytes(rgba(30, 20), kKeys, {"Dust", "31", "1"}), false, 0, 0,
         "Description: Invalid nozzle image data!", TColor(0x800000), true},
        {"j-grey.png", pngBytes(grey, kKeys, {"Grey", "2", "2"}), true, 2, 2, "Description: Grey", clBlack, true},
        {"k-palette.png", pngBytes(pal, kKeys, {"Palette", "3", "1"}), true, 3, 1, "Description: Palette", clBlack, true},
        {"l-16-bit.png", pngBytes(deep, kKeys, {"Deep", "2", "1"}), true, 2, 1, "Description: Deep", clBlack, true},
        {"m-16-bit-grey.png", pngBytes(deepGrey, kKeys, {"Deep grey", "2", "1"}), false, 0, 0, "Invalid nozzle image!",
         clRed, false},
        {"n-damaged.png", damaged, false, 0, 0, "Invalid nozzle image!", clRed, false},
        {"o-not-a-picture.png", QByteArray("just some text, no picture"), false, 0, 0, "Invalid nozzle image!", clRed, false},
        {"P-UPPER.PNG", pngBytes(rgba(50, 50), kKeys, {"Upper", "5", "5"}), true, 5, 5, "Description: Upper", clBlack, true},
    };
    for (const Case& c : cases) writeFile(file(QLatin1String(c.file)), c.bytes);
    // Neither this file nor the text file may be listed: 18 files are written and the list must
    // hold the 16 of the table. P-UPPER.PNG is among those, so the extension counts in capitals
    // too.
    writeFile(file(QStringLiteral("q-not-listed.jpg")), QByteArray("x"));
    writeFile(file(QStringLiteral("readme.txt")), QByteArray("x"));

    window.show();
    auto f = make();
    ASSERT_EQ(f->imageListBoxFolder->Count(), int(cases.size()));
    EXPECT_EQ(f->imageListBoxFolder->FooterCaption(), folder);
    // The first by name was loaded on making the form.
    EXPECT_TRUE(s().Valid);
    EXPECT_EQ(s().FileName, file("a-good.png"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int index = indexOf(*f, QLatin1String(c.file));
        ASSERT_GE(index, 0);
        // From another item, as a click would.
        f->imageListBoxFolder->List()->setCurrentRow(index == 0 ? 1 : 0);
        // Qt reports a row change only when the row differs from the current one. Without the step
        // to another row first, a-good.png, already current after construction, would not be
        // loaded again.
        f->imageListBoxFolder->List()->setCurrentRow(index);
        EXPECT_EQ(bool(s().Valid), c.valid);
        EXPECT_EQ(s().Columns, c.columns);
        EXPECT_EQ(s().Rows, c.rows);
        EXPECT_EQ(f->labDescription->text(), QLatin1String(c.description));
        EXPECT_EQ(f->DescriptionColor(), c.colour);
        // isHidden() tells whether the button itself was hidden. isVisible() would be false in
        // each case here, because the form is never shown in this test.
        EXPECT_EQ(!f->btnChangeNozzle->isHidden(), c.button);
        // A refused file clears the name instead of leaving that of the nozzle loaded just before
        // it, so the settings never pair a name with data that was not taken.
        EXPECT_EQ(s().FileName, c.valid ? file(QLatin1String(c.file)) : QString());
        if (c.valid) {
            EXPECT_EQ(f->labHorizontal->text(), QStringLiteral("Horizontal cells: %1").arg(c.columns));
            EXPECT_EQ(f->labVertical->text(), QStringLiteral("Vertical cells: %1").arg(c.rows));
            // Cells are counted over the whole grid, so 3 columns by 2 rows allow numbers up to 6.
            EXPECT_EQ(f->editCellNumber->MaxInt(), c.columns * c.rows);
            // Paintable as the action needs it: 24-bit colour with an 8-bit alpha channel.
            const TIEBitmap* b = s().SourceBitmap;
            EXPECT_EQ(b->PixelFormat(), ie24RGB);
            // Has to be fatal: the next line dereferences the alpha channel, which may be null.
            ASSERT_TRUE(b->HasAlphaChannel());
            EXPECT_EQ(b->AlphaChannelOrNull()->PixelFormat(), ie8g);
        }
    }
    // The converted pictures keep their colours; those without alpha become opaque.
    f->imageListBoxFolder->List()->setCurrentRow(indexOf(*f, "j-grey.png"));
    // Grey 200 is 0xC8 in all three channels.
    EXPECT_EQ(s().SourceBitmap->Pixel(5, 5), TColor(0xC8C8C8));
    EXPECT_EQ(s().SourceBitmap->AlphaChannelOrNull()->ScanLine(5)[5], 255);
    f->imageListBoxFolder->List()->setCurrentRow(indexOf(*f, "k-palette.png"));
    // The palette's (200, 100, 50) is C8, 64, 32 in hex; with red in the low byte that reads
    // 0x3264C8.
    EXPECT_EQ(s().SourceBitmap->Pixel(5, 5), TColor(0x3264C8));
    f->imageListBoxFolder->List()->setCurrentRow(indexOf(*f, "l-16-bit.png"));
    // The red half ends at x = 30 in a picture 60 wide, so x = 45 is blue and opaque, while x = 5
    // is red with alpha 128.
    EXPECT_EQ(s().SourceBitmap->Pixel(45, 5), TColor(0xFF0000));
    // The alpha went from 8 to 16 bits and back, so a rounding difference of one is allowed.
    EXPECT_NEAR(s().SourceBitmap->AlphaChannelOrNull()->ScanLine(5)[5], 128, 1);
    EXPECT_EQ(s().SourceBitmap->AlphaChannelOrNull()->ScanLine(5)[45], 255);
}

TEST_F(NozzleForm, AnEmptyFolderAndAnotherFolderChosen) {
    auto f = make();
    EXPECT_EQ(f->imageListBoxFolder->Count(), 0);
    EXPECT_FALSE(s().Valid);
    EXPECT_EQ(f->labDescription->text(), "Description: N/A");
    EXPECT_EQ(f->labHorizontal->text(), "Horizontal cells: 0");
    EXPECT_EQ(f->labVertical->text(), "Vertical cells: 0");

    const QString other = dir.path() + QStringLiteral("/more");
    QDir().mkpath(other);
    // Written before a.png on purpose of order: the form must still load a.png, the first by name
    // and not the first written.
    writeFile(other + "/b.png", pngBytes(rgba(80, 40), kKeys, {"Second", "2", "1"}));
    writeFile(other + "/a.png", pngBytes(rgba(90, 30), kKeys, {"First", "3", "1"}));
    // Choosing a folder runs the whole chain at once: the path goes into the common block with its
    // closing slash, the list is refilled, and the first entry is selected and loaded.
    ASSERT_TRUE(f->comboShell->SetPath(other));
    EXPECT_EQ(keeper.CommonBlock->NozzlesDir, other + "/");
    EXPECT_EQ(f->imageListBoxFolder->Count(), 2);
    EXPECT_TRUE(s().Valid);
    EXPECT_EQ(s().Description, "First");
    EXPECT_EQ(s().FileName, other + "/a.png");
    EXPECT_EQ(f->imageListBoxFolder->ItemIndex(), 0);

    // Back to the empty folder: nothing stays loaded.
    ASSERT_TRUE(f->comboShell->SetPath(folder));
    // With no entry to select, the settings themselves must be reset as well as the labels;
    // otherwise First would stay usable although its folder is no longer shown.
    EXPECT_FALSE(s().Valid);
    EXPECT_EQ(s().Rows, 0);
    EXPECT_EQ(f->labDescription->text(), "Description: N/A");
}

TEST_F(NozzleForm, ANewNozzleWithFewerCellsClampsTheCellNumberInTheSettings) {
    writeFile(file("a.png"), pngBytes(rgba(90, 60), kKeys, {"Six", "3", "2"}));
    writeFile(file("b.png"), pngBytes(rgba(80, 20), kKeys, {"Four", "4", "1"}));
    auto f = make();
    EXPECT_EQ(f->editCellNumber->MaxInt(), 6);
    // Ten steps of one are more than the six cells allow, so the value has to stop at the maximum.
    for (int i = 0; i < 10; ++i) f->editCellNumber->IncrementValue(+1, 0);
    EXPECT_EQ(s().CellNumber, 6);
    // Row 1 is b.png with 4 x 1 cells. The stored number 6 lies outside it and must come down to 4
    // in the settings too, not just in the control.
    f->imageListBoxFolder->List()->setCurrentRow(1);
    EXPECT_EQ(f->editCellNumber->MaxInt(), 4);
    EXPECT_EQ(f->editCellNumber->IntValue(), 4);
    EXPECT_EQ(s().CellNumber, 4);
}

// Leaving the action and coming back makes a new form: it takes up the nozzle chosen before,
// unless that file has gone from the folder.
TEST_F(NozzleForm, ANewFormKeepsTheChosenNozzleWhileItsFileIsThere) {
    writeFile(file("a.png"), pngBytes(rgba(90, 60), kKeys, {"Six", "3", "2"}));
    writeFile(file("b.png"), pngBytes(rgba(80, 20), kKeys, {"Four", "4", "1"}));
    // A third file puts b.png in the middle, so a restored choice cannot be mistaken for the first
    // or the last entry.
    writeFile(file("c.png"), pngBytes(rgba(60, 20), kKeys, {"Three", "3", "1"}));
    {
        // The block destroys this form before the next is made, so the choice can only pass on
        // through the keeper.
        auto f = make();
        EXPECT_EQ(s().FileName, file("a.png"));
        f->imageListBoxFolder->List()->setCurrentRow(indexOf(*f, "b.png"));
        EXPECT_EQ(s().FileName, file("b.png"));
    }
    {
        auto f = make();
        EXPECT_EQ(f->imageListBoxFolder->ItemIndex(), indexOf(*f, "b.png"));
        EXPECT_EQ(s().FileName, file("b.png"));
        EXPECT_EQ(s().Description, "Four");
        EXPECT_EQ(f->labDescription->text(), "Description: Four");
        EXPECT_EQ(f->editCellNumber->MaxInt(), 4);
    }
    // Removed while no form exists. The next one finds a stored name that matches no entry and
    // falls back to the first, taking its data along with its name.
    ASSERT_TRUE(QFile::remove(file("b.png")));
    auto f = make();
    EXPECT_EQ(f->imageListBoxFolder->ItemIndex(), 0);
    EXPECT_EQ(s().FileName, file("a.png"));
    EXPECT_EQ(s().Description, "Six");
}

TEST_F(NozzleForm, ControlsWriteTheirSettingsAndScaleAndSizeActAsOneChoice) {
    // All values are set before the form is made, and the numbers differ from each other, so a
    // control wired to the wrong field shows at once.
    s().Capacity = 70;
    s().Step = 33;
    s().Scale = 150;
    s().Size = 90;
    s().UseScale = 0;
    s().PaintingStyle = 2;
    s().ResampleFilter = 4;
    s().Blend = 11;
    window.show();
    auto f = make();
    f->show();
    // Lets the pending show and layout events run, so the check labels have their final sizes
    // before the clicks below are aimed by their height.
    QApplication::processEvents();
    EXPECT_EQ(f->ActionName(), "Image nozzle");
    EXPECT_EQ(keeper.ActionType, 7);
    EXPECT_EQ(f->editCapacity->IntValue(), 70);
    EXPECT_EQ(f->editStep->IntValue(), 33);
    EXPECT_EQ(f->editScale->IntValue(), 150);
    EXPECT_EQ(f->editSize->IntValue(), 90);
    // One field, UseScale, drives both check marks: 0 checks Size, 1 checks Scale.
    EXPECT_FALSE(f->editScale->CheckLabel()->Checked());
    EXPECT_TRUE(f->editSize->CheckLabel()->Checked());
    EXPECT_EQ(f->comboPaintingStyle->currentText(), "Single cell");
    EXPECT_EQ(f->comboResample->currentText(), "BSpline");
    EXPECT_EQ(f->comboResample->count(), 12);
    EXPECT_EQ(f->comboBlend->currentText(), "Screen");
    EXPECT_EQ(f->comboBlend->count(), 44);

    struct Row {
        const char* name;
        std::function<void()> change;
        std::function<int()> field;
        int expected;
    };
    // The second argument of IncrementValue picks the step: with 0, Capacity goes from 70 to 71;
    // with 1, Step goes down by ten from 33 to 23. The combo boxes store their index, so 11 of 12
    // filters and 43 of 44 blending modes are the last entries.
    const Row rows[] = {
        {"Capacity", [&] { f->editCapacity->IncrementValue(+1, 0); }, [&] { return s().Capacity; }, 71},
        {"Step", [&] { f->editStep->IncrementValue(-1, 1); }, [&] { return s().Step; }, 23},
        {"Scale", [&] { f->editScale->IncrementValue(+1, 0); }, [&] { return s().Scale; }, 151},
        {"Size", [&] { f->editSize->IncrementValue(-1, 0); }, [&] { return s().Size; }, 89},
        {"Painting style", [&] { f->comboPaintingStyle->setCurrentIndex(1); }, [&] { return s().PaintingStyle; }, 1},
        {"Resample filter", [&] { f->comboResample->setCurrentIndex(11); }, [&] { return s().ResampleFilter; }, 11},
        {"Blending mode", [&] { f->comboBlend->setCurrentIndex(43); }, [&] { return s().Blend; }, 43},
    };
    for (const Row& r : rows) {
        r.change();
        EXPECT_EQ(r.field(), r.expected) << r.name;
    }

    TqlCheckLabel* scale = f->editScale->CheckLabel();
    TqlCheckLabel* size = f->editSize->CheckLabel();
    // Clicking the label that is already checked must not clear it, as one of the two always has
    // to be in effect. The same is tried below with Scale.
    QTest::mouseClick(size, Qt::LeftButton, {}, QPoint(5, size->height() / 2));   // the checked one
    EXPECT_TRUE(size->Checked());
    EXPECT_FALSE(scale->Checked());
    EXPECT_EQ(s().UseScale, 0);
    QTest::mouseClick(scale, Qt::LeftButton, {}, QPoint(5, scale->height() / 2));
    EXPECT_TRUE(scale->Checked());
    EXPECT_FALSE(size->Checked());
    EXPECT_EQ(s().UseScale, 1);
    QTest::mouseClick(scale, Qt::LeftButton, {}, QPoint(5, scale->height() / 2));
    EXPECT_TRUE(scale->Checked());
    EXPECT_EQ(s().UseScale, 1);
}

TEST_F(NozzleForm, DataWrittenIntoAPngWithoutTextChangesOnlyItsText) {
    const QString path = file("plain.png");
    writeFile(path, pngBytes(rgba(300, 200)));
    const QByteArray before = readFile(path);
    window.show();
    auto f = make();
    f->show();
    // The file is refused for its missing data, yet its button has to be there, since the click
    // below depends on it.
    ASSERT_FALSE(s().Valid);
    ASSERT_FALSE(f->btnChangeNozzle->isHidden());
    int shown = 0;
    // RunDialog stands in for showing the dialog: it gets the prepared dialog, fills it in as a
    // user would and returns the result. Here 1 accepts the data and 2 discards it.
    f->RunDialog = [&](QDialog* d) {
        // The cast is unchecked and holds because this button opens a TfrmDialogData.
        auto* dd = static_cast<TfrmDialogData*>(d);
        ++shown;
        EXPECT_EQ(dd->Mode, 7);
        EXPECT_EQ(dd->height(), 400);
        // The dialog starts with the description in the settings, which for a refused nozzle is
        // the message itself.
        EXPECT_EQ(dd->editNozzleDescription->text(), "Invalid nozzle image data!");
        dd->editNozzleDescription->setText("Three by two");
        dd->editNozzleHorizontal->setIntValue(3);
        dd->editNozzleVertical->setIntValue(2);
        return 1;
    };
    QTest::mouseClick(f->btnChangeNozzle, Qt::LeftButton, {}, f->btnChangeNozzle->rect().center());
    ASSERT_EQ(shown, 1);
    EXPECT_TRUE(s().Valid);
    EXPECT_EQ(f->labDescription->text(), "Description: Three by two");
    EXPECT_EQ(f->labHorizontal->text(), "Horizontal cells: 3");
    EXPECT_EQ(f->labVertical->text(), "Vertical cells: 2");
    EXPECT_EQ(f->editCellNumber->MinInt(), 1);
    EXPECT_EQ(f->editCellNumber->MaxInt(), 6);
    const QByteArray after = readFile(path);
    QStringList keys, values;
    ASSERT_TRUE(TIEPngText::Read(after, keys, values));
    EXPECT_EQ(keys, kKeys);
    EXPECT_EQ(values, (QStringList{"Three by two", "3", "2"}));
    // Compares each remaining chunk with its length and checksum, byte for byte and in order.
    // Encoding the picture anew could change them even if the pixels stayed equal.
    EXPECT_EQ(nonTextChunks(after), nonTextChunks(before));

    // Discarded: the file stays as it is.
    f->RunDialog = [](QDialog*) { return 2; };
    f->btnChangeNozzleClick();
    EXPECT_EQ(readFile(path), after);
}

TEST_F(NozzleForm, FailedLoadsAndSavesWriteNothingAndSaySo) {
    const QString path = file("plain.png");
    writeFile(path, pngBytes(rgba(60, 40), kKeys, {"Old", "2", "1"}));
    window.show();
    auto f = make();
    f->show();
    ASSERT_TRUE(s().Valid);

    // The file turns into something else while the dialog is open: the old bytes stay.
    f->RunDialog = [&](QDialog* d) {
        // Runs after the dialog was opened for a good picture and before its result is saved, so
        // saving must look at the file as it is now, not as it was loaded.
        writeFile(path, QByteArray("no longer a picture"));
        static_cast<TfrmDialogData*>(d)->editNozzleDescription->setText("New");
        return 1;
    };
    f->btnChangeNozzleClick();
    EXPECT_EQ(readFile(path), QByteArray("no longer a picture"));
    EXPECT_EQ(f->labDescription->text(), "Error saving nozzle image!");
    EXPECT_EQ(f->DescriptionColor(), clRed);

    // A picture gone before the dialog could read it: no dialog, no file.
    writeFile(file("gone.png"), pngBytes(rgba(60, 40), kKeys, {"Gone", "2", "1"}));
    // Going to the parent folder and back makes the form read the folder again, which brings
    // gone.png into the list.
    ASSERT_TRUE(f->comboShell->SetPath(dir.path()));
    ASSERT_TRUE(f->comboShell->SetPath(folder));
    // It sorts before plain.png and is loaded as the first entry. The valid state checked next
    // comes from it, since plain.png no longer holds a picture.
    ASSERT_EQ(indexOf(*f, "gone.png"), 0);
    ASSERT_TRUE(s().Valid);
    QFile::remove(file("gone.png"));
    int shown = 0;
    // Would return 1, an acceptance, on a first call. A dialog opened by mistake would thus be
    // counted and also lead on to the save that could create the file again.
    f->RunDialog = [&](QDialog*) { return ++shown; };
    f->btnChangeNozzleClick();
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(QFileInfo::exists(file("gone.png")));
    EXPECT_EQ(f->labDescription->text(), "Error loading nozzle image!");
    EXPECT_EQ(f->DescriptionColor(), clRed);
}
