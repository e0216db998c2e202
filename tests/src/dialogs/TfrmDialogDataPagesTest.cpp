// The data dialog's pages that work on the open pages: the palette, another page's image
// and the common filters on a layer's assistant images, driven through a real main window.
#include "DialogDataRun.h"
#include "../app/QuillmoorTestSupport.h"
#include "bus/BusMessages.h"
#include "app/TfrmQuillmoor.h"
#include "controls/TShape.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlPalette.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmDialogData.h"
#include "document/TCommonFunctions.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TQlImage.h"
#include "document/TfrmPaint.h"
#include "files/TParseXMLPalette.h"
#include "imaging/TIEBitmap.h"
#include "imaging/widgets/TIEHsvBox.h"
#include "imaging/widgets/TIEThumbnailView.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QStackedWidget>
#include <QTest>
#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace {

using datadialog::click;
using datadialog::runModal;

// A main window with its own program folder; its pages answer the dialog's questions.
struct Window {
    // Declared before the window so that it is destroyed after it: the window is built on this
    // folder's path.
    ProgramFolder folder;
    std::unique_ptr<TfrmQuillmoor> w;
    Window() { w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path()); }
    TfrmPaint* add(int width, int height, TColor colour) { return w->paintBook->AddImage(width, height, colour, false); }
    void activate(int index) { w->paintBook->setCurrentIndex(index); }
};

// Counts the image-changed messages; passes the main window's answers on.
struct ImageChangedCounter {
    // Declare a counter after the Window it listens beside, so that it leaves the bus before the
    // window is destroyed.
    int count = 0;
    ImageChangedCounter() { sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(this, &ImageChangedCounter::slot)); }
    // The bus holds a pointer to this object, so the slot must be removed before the object's life
    // ends.
    ~ImageChangedCounter() { sigbus::DeleteSlot(sigbus::TSlotMethod(this, &ImageChangedCounter::slot)); }
    void* slot(int code, void*) {
        count += code == BUS_IMAGE_CHANGED;
        // Looks for the first other receiver on the global signal and returns the result stored
        // for it. A plain null from here could hide the main window's answer from a sender that
        // reads it. Null remains the answer when no other receiver is connected.
        for (auto& r : *sigbus::slotList)
            if (r->signal == BUS_SIGNAL_GLOBAL && r->handler.Object() != this) return r->lastResult;
        return nullptr;
    }
};

// TColor keeps red in its low byte, while the result runs blue, green, red: 0x2040C0 gives {0x20,
// 0x40, 0xC0}.
std::array<unsigned char, 3> bgr(TColor c) {
    return {(unsigned char)((c >> 16) & 0xFF), (unsigned char)((c >> 8) & 0xFF), (unsigned char)(c & 0xFF)};
}
// Palette entries are stored in the same blue, green, red order as bgr() returns, so the two can
// be compared directly.
std::array<unsigned char, 3> entry(const TfrmDialogData& d, int i) {
    return {d.PaletteEntries[i][0], d.PaletteEntries[i][1], d.PaletteEntries[i][2]};
}

// The straight ramp between two keys, rounded to nearest with ties to even.
std::array<unsigned char, 3> between(TColor a, int ia, TColor b, int ib, int e) {
    // The keys must lie at different indices, since ib - ia is the divisor. Multiplying before
    // dividing makes the result exact at both keys. For a byte going from 0 at index 0 to 255 at
    // index 127, entry 30 is 30 * 255 / 127 = 60.24, stored as 60.
    const auto ka = bgr(a), kb = bgr(b);
    std::array<unsigned char, 3> out{};
    for (int c = 0; c < 3; ++c)
        out[c] = (unsigned char)std::nearbyint(ka[c] + double(e - ia) * (kb[c] - ka[c]) / double(ib - ia));
    return out;
}

// Callers give each mode its height; no other page may hold the window taller.
TEST(DataDialogPages, TheCallersHeightHoldsForEveryMode) {
    const std::pair<int, int> heights[] = {{4, 500}, {7, 400}, {1000, 800}, {1001, 600},
                                           {1002, 380}, {1005, 160}, {1006, 160}};
    for (const auto& [mode, height] : heights) {
        // A new dialog for each mode, so that no size or page is left over from the previous one.
        // The mode is set before show().
        TfrmDialogData d(nullptr, 0, 0);
        d.Mode = mode;
        d.resize(381, height);
        d.show();
        // Lets pending layout events run first; a page that forces a larger minimum size would
        // otherwise not show in the height read next.
        QApplication::processEvents();
        EXPECT_EQ(d.height(), height) << mode;
        EXPECT_EQ(d.PageControl->currentIndex(), TfrmDialogData::PageOfMode(mode));
    }
}

// ---- Palette page ---------------------------------------------------------------------

// A start palette that is no ramp, so that every rebuilt entry shows.
std::vector<TColor> unevenPalette() {
    std::vector<TColor> p(256);
    // The low and middle bytes wrap around at 256 and so break any straight line, while the high
    // byte falls from 255 to 0 and keeps all entries different. Entry 127 has 889 & 0xFF = 0x79,
    // 1691 & 0xFF = 0x9B and 128 = 0x80, which makes 0x809B79.
    for (int i = 0; i < 256; ++i) p[i] = TColor(((i * 7) & 0xFF) | (((i * 13 + 40) & 0xFF) << 8) | ((255 - i) << 16));
    return p;
}

TEST(DataDialogPalette, OpensWithTheGivenPaletteAndMarkersFromItsEntries) {
    const std::vector<TColor> start = unevenPalette();
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1000;
    // The dialog gets a bare pointer to 256 colours. The vector is declared before the dialog and
    // so outlives it.
    d.Palette = start.data();
    std::array<TColor, 5> markers{};
    TColor current = 0, box = 0;
    // The callback works on the open dialog and copies what it shows into locals; the checks
    // follow after the dialog has closed.
    const int result = runModal(d, [&] {
        const TShape* m[5] = {d.shapePalStart, d.shapePalLow, d.shapePalMiddle, d.shapePalHigh, d.shapePalEnd};
        for (int i = 0; i < 5; ++i) markers[i] = m[i]->ShapeBrush().Color;
        current = d.shapePalCurrent->ShapeBrush().Color;
        box = d.hsvPalBox->Color();
        // Accept refuses a blank name or description, so both are filled in before the click.
        d.comboPaletteName->setEditText("mine");
        d.editPaletteDescription->setText("My palette");
        click(d.btnAccept);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(d.windowTitle(), "Save Palette...");
    EXPECT_EQ(d.PageControl->currentIndex(), TfrmDialogData::pagePalette);
    // Palette index of each marker, in the order of the array m above: start, low, middle, high,
    // end.
    const int at[5] = {0, 63, 127, 191, 255};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(markers[i], start[at[i]]) << at[i];
    // The sliders and the current colour follow the box, which shows the middle marker.
    EXPECT_EQ(current, box);
    // Compared with the box's own colour and not with start[127], because the box may return a
    // slightly different value than it was given. BoxAndSlidersFollowEachOther allows it a
    // difference of 2.
    EXPECT_EQ(d.editPalRed->IntValue(), int(box & 0xFF));
    EXPECT_EQ(d.editPalBlue->IntValue(), int((box >> 16) & 0xFF));
    // Accepted without an edit: the palette it was opened with.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(entry(d, i), bgr(start[i])) << i;
    for (int i : {0, 100, 255}) EXPECT_EQ(d.qlPalette->EntryColor(i), start[i]);
}

TEST(DataDialogPalette, RampFromTheMarkersInUse) {
    const std::vector<TColor> start = unevenPalette();
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1000;
    d.Palette = start.data();
    d.show();
    // These are 0xFF2800 and 0x001BF9. On the straight ramp between them entry 128 has blue 255 -
    // 128 = 127, green 40 - 6.53 rounded to 33 and red 124.99 rounded to 125.
    const TColor first = start[0], last = start[255];

    // The three middle markers off: one straight ramp from entry 0 to entry 255.
    for (TqlButton* b : {d.btnPalClearHigh, d.btnPalClearMiddle, d.btnPalClearLow}) click(b);
    // The brush style carries the marker's state: a cross pattern means switched off, a solid one
    // means in use.
    EXPECT_EQ(d.shapePalMiddle->ShapeBrush().Style, Qt::CrossPattern);
    for (int e = 0; e < 256; ++e) ASSERT_EQ(entry(d, e), between(first, 0, last, 255, e)) << e;
    // The palette view must be updated together with PaletteEntries, whose bytes are converted to
    // a TColor for the comparison.
    EXPECT_EQ(d.qlPalette->EntryColor(128), TCommonFunctions::BGR2Color(d.PaletteEntries[128]));

    // A colour dropped on a switched-off marker switches it on: two ramps meet at 127.
    const TColor red = 0x0000FF;
    // The three sliders are set first and the change handler is called once afterwards, so the
    // current colour is built from a full set of values. Red 255 with green and blue 0 gives
    // 0x0000FF.
    d.editPalRed->setIntValue(255);
    d.editPalGreen->setIntValue(0);
    d.editPalBlue->setIntValue(0);
    d.editPalValueChange();
    ASSERT_EQ(d.shapePalCurrent->ShapeBrush().Color, red);
    EXPECT_TRUE(d.shapePalMiddle->DragDrop(d.shapePalCurrent));
    EXPECT_EQ(d.shapePalMiddle->ShapeBrush().Style, Qt::SolidPattern);
    for (int e = 0; e <= 127; ++e) ASSERT_EQ(entry(d, e), between(first, 0, red, 127, e)) << e;
    // Entry 127 is checked in both loops: it ends one ramp and starts the next, and both must give
    // the marker's own colour there.
    for (int e = 127; e < 256; ++e) ASSERT_EQ(entry(d, e), between(red, 127, last, 255, e)) << e;

    // Switching the low marker on again uses its colour at 63.
    click(d.btnPalClearLow);
    const TColor low = d.shapePalLow->ShapeBrush().Color;
    EXPECT_EQ(entry(d, 63), bgr(low));
    EXPECT_EQ(entry(d, 30), between(first, 0, low, 63, 30));
    // The high marker is still off, so the ramps now run 0 to 63, 63 to 127 and 127 to 255. Entry
    // 100 belongs to the second one.
    EXPECT_EQ(entry(d, 100), between(low, 63, red, 127, 100));
}

TEST(DataDialogPalette, BoxAndSlidersFollowEachOther) {
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1000;
    d.show();
    // A click in the box's square picks a colour: the sliders and the current colour follow.
    QTest::mouseClick(d.hsvPalBox, Qt::LeftButton, {}, QPoint(d.hsvPalBox->width() / 3, 10));
    const TColor picked = d.hsvPalBox->Color();
    EXPECT_EQ(d.editPalRed->IntValue(), int(picked & 0xFF));
    EXPECT_EQ(d.editPalGreen->IntValue(), int((picked >> 8) & 0xFF));
    EXPECT_EQ(d.editPalBlue->IntValue(), int((picked >> 16) & 0xFF));
    EXPECT_EQ(d.shapePalCurrent->ShapeBrush().Color, picked);
    // The flag must be true again after the update, because the change handler does nothing while
    // it is false, as the end of this test shows.
    EXPECT_TRUE(d.Loaded);

    // Values typed into the sliders: the box moves to them and the current colour is exact.
    d.editPalRed->setIntValue(10);
    d.editPalGreen->setIntValue(20);
    d.editPalBlue->setIntValue(31);
    d.editPalValueChange();
    EXPECT_EQ(d.shapePalCurrent->ShapeBrush().Color, TColor(10 | (20 << 8) | (31 << 16)));
    const TColor box = d.hsvPalBox->Color();
    // The box may be off by 2 for a typed colour, so the exact value is taken from the
    // current-colour shape and not from the box.
    EXPECT_NEAR(int(box & 0xFF), 10, 2);
    EXPECT_NEAR(int((box >> 16) & 0xFF), 31, 2);

    // While the dialog is filling itself nothing follows.
    d.Loaded = false;
    d.editPalRed->setIntValue(200);
    d.editPalValueChange();
    // The new red value of 200 must not arrive here; the colour typed before stays.
    EXPECT_EQ(d.shapePalCurrent->ShapeBrush().Color, TColor(10 | (20 << 8) | (31 << 16)));
}

TEST(DataDialogPalette, MarkersTakeOnlyShapes) {
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1000;
    d.show();
    const TColor before = d.shapePalEnd->ShapeBrush().Color;
    // A plain QObject is a drag source of the wrong type. Both it and a null source must be
    // refused without touching the marker's brush.
    QObject notAShape;
    EXPECT_FALSE(d.shapePalEnd->DragOver(&notAShape));
    EXPECT_FALSE(d.shapePalEnd->DragDrop(&notAShape));
    EXPECT_FALSE(d.shapePalEnd->DragDrop(nullptr));
    EXPECT_EQ(d.shapePalEnd->ShapeBrush().Color, before);
    EXPECT_TRUE(d.shapePalEnd->DragOver(d.shapePalLow));

    // The drag data names its source while it lives, and nothing after.
    std::unique_ptr<QMimeData> data(d.shapePalCurrent->makeDragData());
    EXPECT_EQ(TShape::SourceOf(data.get()), d.shapePalCurrent);
    // The drag data is made first and its source deleted afterwards, so SourceOf() has to notice
    // that the object is gone and not return the old pointer.
    auto* gone = new TShape();
    std::unique_ptr<QMimeData> stale(gone->makeDragData());
    delete gone;
    EXPECT_EQ(TShape::SourceOf(stale.get()), nullptr);
    QMimeData foreign;
    // Text that merely spells the class name does not make foreign data a shape.
    foreign.setText("TShape");
    EXPECT_EQ(TShape::SourceOf(&foreign), nullptr);
}

// One press of Accept: the texts entered, the message expected and the field that must then have
// the focus. focusOnName is not looked at when message is null.
struct PaletteAcceptCase {
    const char* name;
    const char* fileName;
    const char* description;
    const char* message;   // nullptr: accepted
    bool focusOnName;
};

// The name is checked before the description: with both blank the message is about the file name.
// " warm " passes with its outer spaces, while a folder part or a leading dot is refused.
const PaletteAcceptCase PaletteAcceptCases[] = {
    {"Accepted", " warm ", "Warm colours", nullptr, false},
    {"BlankName", "  ", "d", "Filename empty!", true},
    {"NameBeforeDescription", "", "", "Filename empty!", true},
    {"BlankDescription", "warm", "  ", "Description empty!", false},
    {"FolderInName", "../warm", "d", "Invalid file name!", true},
    {"HiddenName", ".warm", "d", "Invalid file name!", true},
};

// GoogleTest finds this overload by argument type and prints the case name in failure reports in
// place of the struct's raw bytes.
void PrintTo(const PaletteAcceptCase& c, std::ostream* os) { *os << c.name; }
class PaletteAccept : public testing::TestWithParam<PaletteAcceptCase> {};

TEST_P(PaletteAccept, MessageAndFocus) {
    const PaletteAcceptCase& c = GetParam();
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1000;
    QString message;
    QWidget* focus = nullptr;
    bool open = false;
    // A refused entry leaves the dialog open when the callback ends, and runModal() then returns 2
    // as for a discard. Message, focus and visibility are therefore read inside the callback.
    const int result = runModal(d, [&] {
        d.comboPaletteName->setEditText(c.fileName);
        d.editPaletteDescription->setText(c.description);
        click(d.btnAccept);
        message = d.labPaletteError->text();
        focus = d.focusWidget();
        open = d.isVisible();
    });
    if (!c.message) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(message, "");
        return;
    }
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(open);
    EXPECT_EQ(message, c.message);
    // The cast gives both branches of the conditional a common type, as the two widgets are of
    // different classes.
    QWidget* expected = c.focusOnName ? static_cast<QWidget*>(d.comboPaletteName) : d.editPaletteDescription;
    // An editable combo box may pass the focus on to its inner line edit, so a focused child of
    // the expected widget counts too.
    EXPECT_TRUE(focus == expected || (focus && focus->parentWidget() == expected));
}

INSTANTIATE_TEST_SUITE_P(Table, PaletteAccept, testing::ValuesIn(PaletteAcceptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataDialogPalette, ChosenNameShowsItsDescription) {
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1000;
    // Descriptions match the combo items by index. The capital letters differ from the item texts,
    // so a description copied from the combo itself would fail the test.
    QStringList descriptions{"Autumn", "Sea"};
    d.Descriptions = &descriptions;
    d.comboPaletteName->addItems({"autumn", "sea"});
    // Starts with no choice made, so that choosing item 1 below is a real change of index.
    d.comboPaletteName->setCurrentIndex(-1);
    d.show();
    d.comboPaletteName->setCurrentIndex(1);
    EXPECT_EQ(d.editPaletteDescription->text(), "Sea");
    // Typing turns the name into "sea2", which is not in the list, so the description of "Sea"
    // must go.
    QTest::keyClicks(d.comboPaletteName->lineEdit(), "2");
    EXPECT_EQ(d.editPaletteDescription->text(), "");
}

TEST(DataDialogPalette, SavedFileReadsBackAsTheBuiltPalette) {
    ProgramFolder folder;
    const std::vector<TColor> start = unevenPalette();
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1000;
    d.Palette = start.data();
    d.show();
    click(d.btnPalClearMiddle);
    d.editPaletteDescription->setText("Ramp");
    const QString path = folder.path() + "userdef_xml/ramp.qlp";
    // The returned string is the error message; an empty one means that the file was written.
    EXPECT_EQ(d.SavePaletteFile(path), "");

    // The fill value exposes any entry the reader leaves unwritten, which a buffer of zeros might
    // pass off as black.
    std::vector<unsigned> read(256, 0xDEADBEEF);
    TParseXMLPalette file(nullptr, path, read.data());
    EXPECT_EQ(file.Load(), "Ramp");
    EXPECT_EQ(file.ReadHeader().ClassName, "Palette");
    for (int i = 0; i < 256; ++i) ASSERT_EQ(read[i], TCommonFunctions::BGR2Uint(d.PaletteEntries[i])) << i;
    EXPECT_EQ(TColor(read[255]), start[255]);
    // Entry 127 lies on the ramp from marker 63 to marker 191 (the middle one is off).
    const auto mid = between(d.shapePalLow->ShapeBrush().Color, 63, d.shapePalHigh->ShapeBrush().Color, 191, 127);
    EXPECT_EQ(read[127], TCommonFunctions::BGR2Uint(mid.data()));

    // A folder that is not there: a message, no file.
    const QString missing = folder.path() + "nowhere/ramp.qlp";
    EXPECT_FALSE(d.SavePaletteFile(missing).isEmpty());
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(DataDialogPalette, ImagePaletteTakesTheActivePagesColoursAndBlackBeyond) {
    Window win;
    // Three colours on the active page; another page is not looked at.
    TIEBitmap three(30, 10, ie24RGB);
    const TColor colours[3] = {TColor(0x2040C0), TColor(0x10F010), TColor(0xFFFFFF)};
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x) {
            // x / 10 gives three upright stripes, 10 pixels wide each. All rows are alike, so the
            // order in which rows are stored does not matter.
            const auto c = bgr(colours[x / 10]);
            std::memcpy(three.ScanLine(y) + 3 * x, c.data(), 3);
        }
    // This page gets index 0 and the striped one index 1. Its green, 0x00FF00, is not among the
    // three colours and would show up in the set if the wrong page were read.
    win.add(20, 20, TColor(0x00FF00));
    ASSERT_TRUE(win.w->paintBook->AddImage(&three));
    win.activate(1);

    const std::vector<TColor> start = unevenPalette();
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1000;
    d.Palette = start.data();
    d.show();
    const TColor middle = d.shapePalMiddle->ShapeBrush().Color;
    click(d.btnPalImage);
    // Compared as sets, since the test does not depend on the order in which the image's colours
    // fill the first three entries.
    std::set<std::array<unsigned char, 3>> found, expected;
    for (int i = 0; i < 3; ++i) {
        found.insert(entry(d, i));
        expected.insert(bgr(colours[i]));
    }
    EXPECT_EQ(found, expected);
    for (int i = 3; i < 256; ++i) ASSERT_EQ(entry(d, i), (std::array<unsigned char, 3>{0, 0, 0})) << i;
    EXPECT_EQ(d.qlPalette->EntryColor(200), TColor(0));
    EXPECT_EQ(d.shapePalMiddle->ShapeBrush().Color, middle);   // the markers keep their colours
}

TEST(DataDialogPalette, ImagePaletteWithoutAPageSaysSoAndKeepsTheEntries) {
    Window win;
    const std::vector<TColor> start = unevenPalette();
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1000;
    d.Palette = start.data();
    d.show();
    click(d.btnPalImage);
    // With no page open the button reports an error and must not blacken the entries, which still
    // equal the start palette.
    EXPECT_FALSE(d.labPaletteError->text().isEmpty());
    for (int i = 0; i < 256; ++i) ASSERT_EQ(entry(d, i), bgr(start[i]));
}

// ---- Image page -----------------------------------------------------------------------

TEST(DataDialogImages, OtherPagesAreListedAndTheChosenPagesIndexReturned) {
    Window win;
    // The array index is the page index that SelectedPage must return.
    TfrmPaint* pages[3] = {win.add(40, 30, clRed), win.add(50, 30, clBlue), win.add(60, 30, TColor(0x00FF00))};
    for (TfrmPaint* p : pages) ASSERT_TRUE(p);
    struct Case { int active; std::vector<int> listed; int choose; int selected; };
    // The active page is left out of the list, so list positions and page indices differ. With
    // page 1 active the list holds pages 0 and 2, and choosing position 1 must return page 2.
    const Case cases[] = {{1, {0, 2}, 1, 2}, {0, {1, 2}, 0, 1}, {2, {0, 1}, 1, 1}};
    for (const Case& c : cases) {
        win.activate(c.active);
        TfrmDialogData d(nullptr, 0, 0);
        d.Mode = 1001;
        std::vector<void*> pointers;
        int firstSelected = -1;
        const int result = runModal(d, [&] {
            for (int i = 0; i < d.iemvImages->ImageCount(); ++i) pointers.push_back(d.iemvImages->ImageUserPointer(i));
            // Read before a choice is made: the dialog starts with the first listed page selected.
            firstSelected = d.SelectedPage;
            d.iemvImages->SetSelectedImage(c.choose);
            click(d.btnAccept);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(d.windowTitle(), "Select image...");
        // PageCount includes the active page, although the list does not show it.
        EXPECT_EQ(d.PageCount, 3);
        ASSERT_EQ(pointers.size(), c.listed.size()) << c.active;
        for (size_t i = 0; i < pointers.size(); ++i)
            EXPECT_EQ(pointers[i], pages[c.listed[i]]->BackgroundContainer->Image) << c.active;
        EXPECT_EQ(firstSelected, c.listed[0]);
        EXPECT_EQ(d.SelectedPage, c.selected) << c.active;
    }
}

TEST(DataDialogImages, ASinglePageListsNothingAndNamesNoPage) {
    Window win;
    ASSERT_TRUE(win.add(20, 20, clWhite));
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1001;
    d.show();
    EXPECT_EQ(d.iemvImages->ImageCount(), 0);
    // The one page is the active page, so nothing is left to choose and -1 stands for no page.
    EXPECT_EQ(d.SelectedPage, -1);
}

// ---- Common filters -------------------------------------------------------------------

TEST(DataDialogCommonFilters, RecordByItem) {
    struct Case { int item, id, radius, kernel; bool mask3x3; };
    // Called with radius 7 and kernel 9, items 3 to 6 take the radius, items 7 to 10 take the
    // kernel size, and items 0 to 2 take neither. Item 3 thus expects id 0 with radius 7 and
    // kernel 0.
    const Case cases[] = {{0, 22, 0, 0, true},  {1, 22, 0, 0, false}, {2, 10, 0, 0, true},  {3, 0, 7, 0, false},
                          {4, 1, 7, 0, false},  {5, 4, 7, 0, false},  {6, 5, 7, 0, false},  {7, 12, 0, 9, false},
                          {8, 13, 0, 9, false}, {9, 14, 0, 9, false}, {10, 15, 0, 9, false}};
    for (bool wrap : {true, false})
        for (const Case& c : cases) {
            TkreFilterIppParams got;
            // Filled with a nonzero pattern so that a field or padding byte the function fails to
            // clear is seen by the memcmp below.
            std::memset(static_cast<void*>(&got), 0x5A, sizeof got);
            ASSERT_TRUE(TfrmDialogData::FillCommonFilterRecord(c.item, 7, 9, wrap, got));
            TkreFilterIppParams want;
            // memcmp compares padding as well, so the expected record is zeroed as raw bytes
            // before its fields are set.
            std::memset(static_cast<void*>(&want), 0, sizeof want);
            want.FilterId = c.id;
            want.Border = wrap ? 1 : 0;
            want.RadiusX = want.RadiusY = c.radius;
            want.KernelX = want.KernelY = c.kernel;
            want.FixedMask3x3 = c.mask3x3;
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << c.item;
        }
    TkreFilterIppParams r;
    // Valid items run from 0 to 10; the numbers just outside on both sides are refused.
    EXPECT_FALSE(TfrmDialogData::FillCommonFilterRecord(11, 1, 3, true, r));
    EXPECT_FALSE(TfrmDialogData::FillCommonFilterRecord(-1, 1, 3, true, r));
}

// A page whose current layer has a mask with a few bright points.
struct MaskedPage {
    // The window holds the page and its layer, so page and mask can be used as long as this member
    // lives.
    Window win;
    TfrmPaint* page = nullptr;
    TIEBitmap* mask = nullptr;
    MaskedPage() {
        page = win.add(24, 16, clWhite);
        mask = new TIEBitmap(24, 16, ie8g);
        // Sets five points on a slant, from row 3, column 4 to row 11, column 20, leaving room
        // around each for a filter to spread.
        for (int i = 0; i < 5; ++i) mask->ScanLine(3 + 2 * i)[4 + 4 * i] = 255;
        // The last pixel of the last row makes the border setting matter: a filter that wraps
        // treats it differently from one that does not.
        mask->ScanLine(15)[23] = 200;
        // The bitmap is handed over with mhOwn and not deleted here; mask is kept just to look at
        // the pixels later.
        page->CurrentContainer->MaskImage = new TQlImage(mask, mhOwn);
    }
    std::vector<std::uint8_t> pixels() const { return {mask->Bits(), mask->Bits() + mask->ByteSize()}; }
    // The engine's own result of item on a copy of the mask as it is now.
    std::vector<std::uint8_t> filtered(int item, int radius, int kernel, bool wrap) const {
        // The filter runs on a copy, so calculating the expected pixels leaves the page's mask as
        // it was.
        TIEBitmap copy;
        copy.Assign(*mask);
        TkreFilterIppParams r;
        TfrmDialogData::FillCommonFilterRecord(item, radius, kernel, wrap, r);
        EXPECT_TRUE(ippApplyFilterAux(copy.Bits(), nullptr, copy.Width(), copy.Height(), 4, 1, &r, 0));
        return {copy.Bits(), copy.Bits() + copy.ByteSize()};
    }
};

TEST(DataDialogCommonFilters, ApplyUndoLastAndDiscardOnAMask) {
    MaskedPage m;
    ImageChangedCounter changed;
    const auto original = m.pixels();
    const auto dilated = m.filtered(5, 2, 3, true);   // Maximum, radius 2
    // If the filter changed nothing, the comparisons after undo and discard would prove nothing.
    ASSERT_NE(dilated, original);
    std::vector<std::uint8_t> afterFirst, afterSecond, afterUndo, afterUndoAgain;
    int subPage = -1, shownItem = -1;
    const std::uint8_t* buffer = m.mask->Bits();
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1002;
    const int result = runModal(d, [&] {
        // Read before a filter is chosen, to catch what the dialog opens with: item 3 and the
        // radius page.
        shownItem = d.listCommonFilters->currentRow();
        subPage = d.CommonFiltersPages->currentIndex();
        d.listCommonFilters->setCurrentRow(5);
        d.editCommonFiltersRadius->setIntValue(2);
        click(d.btnCommonFiltersApply);
        afterFirst = m.pixels();
        d.listCommonFilters->setCurrentRow(3);   // Blur
        click(d.btnCommonFiltersApply);
        afterSecond = m.pixels();
        click(d.btnCommonFiltersUndo);
        afterUndo = m.pixels();
        // The second undo finds nothing more to take back. Undo goes back one filter, to the state
        // after the first, while discard goes back to the pixels at opening.
        click(d.btnCommonFiltersUndo);
        afterUndoAgain = m.pixels();
        click(d.btnDiscard);
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(d.windowTitle(), "Apply filter on current mask...");
    EXPECT_EQ(shownItem, 3);
    EXPECT_EQ(subPage, 1);
    EXPECT_EQ(afterFirst, dilated);
    EXPECT_NE(afterSecond, afterFirst);
    EXPECT_EQ(afterUndo, afterFirst);
    EXPECT_EQ(afterUndoAgain, afterFirst);
    EXPECT_EQ(m.pixels(), original);
    EXPECT_EQ(m.mask->Bits(), buffer);   // restored in place: the engine keeps the address
    // Two filters, two undos and the discard each redraw.
    EXPECT_EQ(changed.count, 5);
}

TEST(DataDialogCommonFilters, TheCloseBoxDiscardsAndAcceptKeeps) {
    MaskedPage m;
    const auto original = m.pixels();
    // Item 7 uses the kernel size and ignores the radius. The test does not set the kernel in the
    // dialog, so this value must match the size it opens with.
    const auto eroded = m.filtered(7, 1, 3, false);   // Dilate, kernel 3, no wrap
    // The discarded run comes first: it must put the original pixels back, because the expected
    // result of the second run was calculated from them.
    for (bool accept : {false, true}) {
        TfrmDialogData d(nullptr, 0, 0);
        d.Mode = 1002;
        std::vector<std::uint8_t> filtered;
        const int result = runModal(d, [&] {
            d.listCommonFilters->setCurrentRow(7);
            d.chkCommonFiltersWrap->SetFChecked(false);
            click(d.btnCommonFiltersApply);
            filtered = m.pixels();
            // Without this click the dialog is still open when the callback ends; it is then
            // closed with result 2, and the filter must be undone.
            if (accept) click(d.btnAccept);
        });
        EXPECT_EQ(filtered, eroded);
        EXPECT_EQ(result, accept ? 1 : 2);
        EXPECT_EQ(m.pixels(), accept ? eroded : original) << accept;
    }
}

TEST(DataDialogCommonFilters, AFailedEngineCallRestoresTheImageAndSaysSo) {
    MaskedPage m;
    ImageChangedCounter changed;
    const auto original = m.pixels();
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1002;
    // An engine that writes part of the buffer and then fails.
    d.ApplyFilterAux = [](std::uint8_t* lastRow, int w, int h, int, TkreFilterIppParams*) {
        // For the 24 x 16 mask this overwrites 24 * 16 / 2 = 192 bytes, half the buffer, so an
        // image left unrestored would differ clearly from the original.
        std::memset(lastRow, 77, std::size_t(w) * std::size_t(h) / 2);
        return false;
    };
    QString message;
    runModal(d, [&] {
        click(d.btnCommonFiltersApply);
        message = d.labCommonFiltersMessage->text();
    });
    EXPECT_EQ(m.pixels(), original);
    EXPECT_FALSE(message.isEmpty());
    // The restored image must be announced too, or the screen could keep showing the damaged one.
    EXPECT_GE(changed.count, 1);
}

TEST(DataDialogCommonFilters, EachModeFiltersItsOwnImageWithItsGreyFlag) {
    struct Case { int mode; bool colour; const char* caption; };
    const Case cases[] = {{1002, false, "Apply filter on current mask..."},
                          {1003, false, "Apply filter on current contour..."},
                          {1004, true, "Apply filter on current sidekick image..."}};
    for (const Case& c : cases) {
        Window win;
        TfrmPaint* page = win.add(10, 8, clWhite);
        TImageContainer* layer = page->CurrentContainer;
        // Every assistant image present, so a wrong choice shows.
        auto make = [](TIEPixelFormat f) {
            auto* b = new TIEBitmap(10, 8, f);
            // Row 4 is cleared and gets one bright byte at offset 3, so Maximum has something to
            // spread in each of the three images.
            std::memset(b->ScanLine(4), 0, std::size_t(b->RowLen()));
            b->ScanLine(4)[3] = 255;
            return b;
        };
        TIEBitmap* images[3] = {make(ie8g), make(ie8g), make(ie24RGB)};
        layer->MaskImage = new TQlImage(images[0], mhOwn);
        layer->ContourImage = new TQlImage(images[1], mhOwn);
        layer->SidekickImage = new TQlImage(images[2], mhOwn);
        // Turns the mode into an index of images: 1002 is the mask, 1003 the contour and 1004 the
        // sidekick image.
        const int target = c.mode - 1002;
        std::vector<std::vector<std::uint8_t>> before;
        for (TIEBitmap* b : images) before.emplace_back(b->Bits(), b->Bits() + b->ByteSize());

        TfrmDialogData d(nullptr, 0, 0);
        d.Mode = c.mode;
        int grey = -1;
        std::uint8_t* filteredBuffer = nullptr;
        std::vector<unsigned char> recordBytes;
        // Notes what the dialog passes and then calls the real engine, so that the image changes
        // as well. The record is copied here because its pointer is used just for the length of
        // the call.
        d.ApplyFilterAux = [&](std::uint8_t* p, int w, int h, int g, TkreFilterIppParams* r) {
            grey = g;
            filteredBuffer = p;
            recordBytes.assign(reinterpret_cast<unsigned char*>(r), reinterpret_cast<unsigned char*>(r) + sizeof *r);
            return ippApplyFilterAux(p, nullptr, w, h, 4, g, r, 0);
        };
        runModal(d, [&] {
            d.listCommonFilters->setCurrentRow(5);   // Maximum spreads the bright point
            click(d.btnCommonFiltersApply);
            click(d.btnAccept);
        });
        EXPECT_EQ(d.windowTitle(), c.caption);
        EXPECT_EQ(grey, c.colour ? 0 : 1) << c.mode;
        // The buffer must be the target's own: the dialog filters the image in place and not a
        // copy of it.
        EXPECT_EQ(filteredBuffer, images[target]->Bits()) << c.mode;
        // Nothing but the id, border and radii is set: the rest of the record is zero.
        ASSERT_EQ(recordBytes.size(), sizeof(TkreFilterIppParams));
        for (size_t i = 0x14; i < recordBytes.size(); ++i) ASSERT_EQ(recordBytes[i], 0) << i;
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> now(images[i]->Bits(), images[i]->Bits() + images[i]->ByteSize());
            // One comparison covers both demands: the target image must have changed, and the
            // other two must not.
            EXPECT_EQ(now != before[i], i == target) << c.mode << " image " << i;
        }
    }
}

TEST(DataDialogCommonFilters, WithoutTheImageOrAPageNothingHappens) {
    {
        // The inner block destroys this window before the second one is built, so the two never
        // receive the same messages.
        Window win;   // no page at all
        TfrmDialogData d(nullptr, 0, 0);
        d.Mode = 1003;
        ImageChangedCounter changed;
        runModal(d, [&] {
            click(d.btnCommonFiltersApply);
            click(d.btnCommonFiltersUndo);
            click(d.btnDiscard);
        });
        // With no page there are no pixels to keep for a discard, and the three clicks must cope
        // with that.
        EXPECT_EQ(d.InitialImage, nullptr);
        EXPECT_EQ(changed.count, 0);
    }
    Window win;
    ASSERT_TRUE(win.add(10, 10, clWhite));   // a layer without a contour image
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1003;
    ImageChangedCounter changed;
    QString message;
    runModal(d, [&] {
        click(d.btnCommonFiltersApply);
        message = d.labCommonFiltersMessage->text();
    });
    EXPECT_EQ(d.TargetImage, nullptr);
    // A missing image is not treated as an error: unlike a failed engine call it gives no message
    // and announces no change.
    EXPECT_EQ(message, "");
    EXPECT_EQ(changed.count, 0);
}

TEST(DataDialogCommonFilters, SubPagesFollowTheChosenFilter) {
    TfrmDialogData d(nullptr, 0, 0);
    d.Mode = 1004;
    d.show();
    EXPECT_EQ(d.editCommonFiltersRadius->MinInt(), 1);
    EXPECT_EQ(d.editCommonFiltersRadius->MaxInt(), 30);
    EXPECT_EQ(d.editCommonFiltersKernel->MinInt(), 3);
    EXPECT_EQ(d.editCommonFiltersKernel->MaxInt(), 30);
    EXPECT_TRUE(d.chkCommonFiltersWrap->Checked());
    for (int item = 0; item < 11; ++item) {
        // The click goes to the viewport, the child widget in which an item view receives its
        // mouse events, and visualItemRect() uses its coordinates.
        QTest::mouseClick(d.listCommonFilters->viewport(), Qt::LeftButton, {},
                          d.listCommonFilters->visualItemRect(d.listCommonFilters->item(item)).center());
        EXPECT_EQ(d.listCommonFilters->currentRow(), item);
        // Items 0 to 2 show page 0, items 3 to 6 page 1 with the radius and items 7 to 10 page 2
        // with the kernel. These are the same groups that FillCommonFilterRecord() uses to choose
        // between radius and kernel.
        EXPECT_EQ(d.CommonFiltersPages->currentIndex(), item <= 2 ? 0 : item <= 6 ? 1 : 2) << item;
    }
}

}  // namespace
