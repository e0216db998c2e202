// The 8bf panel over our own test library: the reasons it gives when the library is
// missing or broken, the lists, and filters written back as one undo step, shaped by
// the selection or by the layer's contour or mask image.
#include "PluginTestSupport.h"
#include "../document/StepHeldOnce.h"
#include <QTimer>
#include "bus/TfrmDialog.h"

#include "controls/TqlButton.h"
#include "document/TQlImage.h"
#include "gui/TAdvSmoothListBox.h"
#include "gui/TcxGroupBox.h"
#include "plugins/Tfrm8bfPlug.h"
#include "plugins/TfrmPlugIns.h"
#include "plugins/TfrmVeskPlug.h"

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <dlfcn.h>

namespace {

// The folder comes from the build as a string macro, and the compiler joins it with the literal
// beside it. Both folders are searched for the same file name, so the tests switch between the
// working library and the one without an entry by changing LibraryFolders alone.
const QString kFull = QStringLiteral(QUILLMOOR_TEST8BF_DIR "/full");
const QString kNoEntry = QStringLiteral(QUILLMOOR_TEST8BF_DIR "/noentry");

// The test library's own switches, reached the way the panel reaches the entry.
struct TestLibrary {
    // dlopen gives back the library already loaded when the same file is opened again, so a mode
    // set through this handle is the mode the panel meets. RTLD_LOCAL keeps its symbols out of the
    // global scope, which is why each one is fetched by name. The handle is not closed, so the
    // library stays loaded from test to test, and its mode with it.
    void* handle = dlopen((kFull + "/libvsrPp_sdk.so").toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    // Neither the name nor the type is checked: the name must be one the library exports, and F
    // must be the exact signature of that function.
    template <class F>
    F fn(const char* name) const { return reinterpret_cast<F>(dlsym(handle, name)); }
    void setMode(int m) const { fn<void (*)(int)>("test8bfSetMode")(m); }
    int rows() const { return fn<int (*)()>("test8bfSourceRows")(); }
    int columns() const { return fn<int (*)()>("test8bfSourceColumns")(); }
    const std::uint8_t* source() const { return fn<const std::uint8_t* (*)()>("test8bfSource")(); }
    void* window() const { return fn<void* (*)()>("test8bfWindow")(); }
    bool headerOk() const { return fn<int (*)()>("test8bfHeaderOk")() != 0; }
};

// The library's name, its folders and its mode outlive a test, so SetUp writes all three anew. The
// panel is built by open() and not by SetUp, because a test first prepares the library, the layer
// or the selection that the panel is to find.
class FilterPanel : public testing::Test {
protected:
    PageStandIn page;
    TestLibrary lib;
    std::unique_ptr<Tfrm8bfPlug> panel;

    void SetUp() override {
        ASSERT_TRUE(lib.handle) << dlerror();
        lib.setMode(0);
        Tfrm8bfPlug::LibraryName = QStringLiteral("libvsrPp_sdk.so");
        Tfrm8bfPlug::LibraryFolders = QStringList{kFull};
        page.makeLayer(16, 12);
    }
    void TearDown() override {
        panel.reset();
        lib.setMode(0);
        // These may point at images on a test's stack, and the container frees its assistant
        // images when it is rebuilt. They are cleared here too, in case an ASSERT left the test
        // before its own clean-up.
        page.container.ContourImage = nullptr;
        page.container.MaskImage = nullptr;
    }
    void open() {
        panel = std::make_unique<Tfrm8bfPlug>(nullptr, &page.keeper);
        panel->show();
        panel->FormShow();
    }
    // Chooses a filter of the selected category by clicking it.
    void chooseFilter(const QString& name) {
        QListWidget* list = panel->listBoxName->List();
        for (int i = 0; i < list->count(); ++i)
            if (panel->listBoxName->Caption(i) == name) {
                // Mouse events of a list view arrive at its viewport, and visualItemRect is in the
                // viewport's coordinates, so the click lands in the middle of the item. The item
                // must lie in the visible part of the list.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
                return;
            }
        ADD_FAILURE() << "no filter " << name.toStdString();
    }
    void execute() { QTest::mouseClick(panel->btnPlugExecute, Qt::LeftButton); }
    // The pattern of a fresh layer, each channel a ramp of its own: (3, 2) is 21, 22, 25. As the
    // channels differ, a swap of red and blue shows up.
    TColor original(int x, int y) const { return RGB(x * 7 % 256, y * 11 % 256, (x + y) * 5 % 256); }
    // Flips the three colour bytes, so each value v becomes 255 - v: (3, 2) gives 234, 233, 230.
    TColor inverted(int x, int y) const { return original(x, y) ^ 0xFFFFFF; }
    TColor at(int x, int y) const { return page.container.Bitmap->Pixel(x, y); }
};

TEST_F(FilterPanel, ListsCategoriesAndFilters) {
    open();
    EXPECT_TRUE(panel->Available);
    EXPECT_FALSE(panel->labStatus->isVisible());
    ASSERT_EQ(panel->listBoxCategory->Count(), 2);
    EXPECT_EQ(panel->listBoxCategory->Caption(1), QString::fromUtf8("Colour \xc3\xa9tude"));
    EXPECT_EQ(panel->listBoxCategory->ItemIndex(), 0);
    EXPECT_EQ(panel->listBoxName->Count(), 9);
    EXPECT_EQ(panel->listBoxName->ItemIndex(), 0);
    EXPECT_EQ(panel->ItemIndex(), 0);
    QListWidget* cats = panel->listBoxCategory->List();
    QTest::mouseClick(cats->viewport(), Qt::LeftButton, {}, cats->visualItemRect(cats->item(1)).center());
    ASSERT_EQ(panel->listBoxName->Count(), 1);
    EXPECT_EQ(panel->listBoxName->Caption(0), QStringLiteral("Invert"));
    QTest::mouseClick(panel->btnPlugReload, Qt::LeftButton);
    EXPECT_EQ(panel->listBoxCategory->ItemIndex(), 0);
    EXPECT_EQ(panel->listBoxName->Count(), 9);
}

TEST_F(FilterPanel, AMissingOrBrokenLibrarySaysWhyInOneLine) {
    struct Case { QString folder; int mode; const char* says; };
    // The first two cases fail before the library is asked for anything: no file, and a file
    // without the entry. Modes 1 to 3 make the library itself answer badly. Each must give its own
    // reason.
    const Case cases[] = {
        {QString(), 0, "was not found"},
        {kNoEntry, 0, "has no entry vsrPpInitSDK"},
        {kFull, 1, "gave no function table"},
        {kFull, 2, "function table is incomplete"},
        {kFull, 3, "lists no filter categories"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // Our test library is loaded in this process already, so a missing library
        // goes by another name (a bare name finds a loaded library by its own name).
        Tfrm8bfPlug::LibraryName = c.folder.isEmpty() ? QStringLiteral("libvsrPp_sdk_absent.so")
                                                      : QStringLiteral("libvsrPp_sdk.so");
        Tfrm8bfPlug::LibraryFolders = QStringList{c.folder.isEmpty() ? QStringLiteral("/nonexistent") : c.folder};
        lib.setMode(c.mode);
        const auto before = page.pixels();
        open();
        EXPECT_FALSE(panel->Available);
        EXPECT_TRUE(panel->labStatus->isVisible());
        EXPECT_TRUE(panel->labStatus->text().contains(QString::fromUtf8(c.says))) << panel->labStatus->text().toStdString();
        EXPECT_FALSE(panel->labStatus->text().contains(u'\n'));
        EXPECT_EQ(panel->listBoxCategory->Count(), 0);
        EXPECT_EQ(panel->listBoxName->Count(), 0);
        EXPECT_FALSE(panel->btnPlugExecute->isEnabled());
        EXPECT_FALSE(panel->btnPlugReload->isEnabled());
        // Nothing brings it back during the run, and nothing runs.
        lib.setMode(0);
        Tfrm8bfPlug::LibraryName = QStringLiteral("libvsrPp_sdk.so");
        Tfrm8bfPlug::LibraryFolders = QStringList{kFull};
        // The slots are called directly because both buttons are disabled and a click would not
        // reach them: the methods must refuse by themselves too.
        panel->btnPlugReloadClick();
        panel->FormShow();
        panel->btnPlugExecuteClick();
        EXPECT_FALSE(panel->Available);
        EXPECT_EQ(panel->listBoxCategory->Count(), 0);
        EXPECT_EQ(page.pixels(), before);
        // The refusal comes before the page is asked for its container, unlike NoPageNoRun below,
        // where the panel asks once.
        EXPECT_EQ(page.containerQuestions, 0);
        panel.reset();
    }
}

TEST_F(FilterPanel, TheWholeLayerGoesOutAsRgbAndComesBackAsBgrInOneUndoStep) {
    open();
    chooseFilter("Paint red");
    const auto before = page.pixels();
    const int undo = page.container.UndoCount();
    execute();
    EXPECT_EQ(lib.rows(), 12);
    EXPECT_EQ(lib.columns(), 16);
    EXPECT_TRUE(lib.headerOk());
    // Pixel (3, 2) of the source, as R, G, B.
    const std::uint8_t* s = lib.source() + (2 * 16 + 3) * 3;
    // The pixel starts at byte (2 * 16 + 3) * 3 = 105, as the rows follow one another with no
    // padding, and it holds 21, 22, 25.
    EXPECT_EQ(RGB(s[0], s[1], s[2]), original(3, 2));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(at(x, y), TColor(RGB(255, 0, 0)));
    EXPECT_EQ(page.container.UndoCount(), undo + 1);
    EXPECT_EQ(panel->progressPlug->value(), 0);
    EXPECT_TRUE(stepHeldOnce(&page.container));
    EXPECT_EQ(lib.window(), reinterpret_cast<void*>(panel->effectiveWinId()));
    page.container.Undo();
    EXPECT_EQ(page.pixels(), before);
}

TEST_F(FilterPanel, ASelectionLimitsAndShapesTheFilter) {
    page.makeLayer(40, 30);
    page.view.Selection().SelectEllipse(TRect(8, 6, 32, 24));
    open();
    chooseFilter("Invert");
    execute();
    // Right and bottom of the box are exclusive: 32 - 8 = 24 columns and 24 - 6 = 18 rows. The
    // library is given the whole box; the ellipse shapes only what comes back into the layer.
    EXPECT_EQ(lib.columns(), 24);
    EXPECT_EQ(lib.rows(), 18);
    EXPECT_EQ(at(20, 15), TColor(inverted(20, 15)));
    EXPECT_EQ(at(8, 6), TColor(original(8, 6))) << "a corner of the box outside the ellipse keeps its value";
    EXPECT_EQ(at(2, 2), TColor(original(2, 2)));
    EXPECT_EQ(at(35, 28), TColor(original(35, 28)));
    page.container.Undo();
    EXPECT_EQ(at(20, 15), TColor(original(20, 15)));
}

TEST_F(FilterPanel, ASelectionOnALayerOffTheOriginIsMovedIntoTheLayer) {
    // A 10 x 8 layer at (6, 3) of the 16 x 12 page; the selection lies in the page's pixels.
    page.addUpperLayer(10, 8, 6, 3);
    // Less the layer's origin (6, 3) this is (-2, 2) to (3, 6), and the cut at the layer's left
    // edge moves the -2 to 0, which leaves 3 columns and 4 rows.
    page.view.Selection().SelectRect(TRect(4, 5, 9, 9));
    open();
    chooseFilter("Invert");
    const auto background = page.pixels();
    execute();
    // The part of the selection on the layer: (0, 2) to (3, 6) of the layer's pixels.
    EXPECT_EQ(lib.columns(), 3);
    EXPECT_EQ(lib.rows(), 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x < 3 && y >= 2 && y < 6;
            ASSERT_EQ(page.upper.Bitmap->Pixel(x, y), inside ? inverted(x, y) : original(x, y)) << x << "," << y;
        }
    EXPECT_EQ(page.pixels(), background);

    // A selection beside the layer filters nothing, and says so.
    page.view.Selection().SelectRect(TRect(0, 0, 4, 2));
    const int undo = page.upper.UndoCount();
    bool told = false;
    // The timer is set before the click, since execute() may not return until the dialog is
    // answered. It fires in whichever event loop runs then, the dialog's own or the qWait below.
    QTimer::singleShot(50, [&] {
        if (qilDialog && qilDialog->isVisible()) {
            told = true;
            qilDialog->btnAcceptClick();
        }
    });
    new TfrmDialog(nullptr);
    execute();
    QTest::qWait(100);
    EXPECT_TRUE(told);
    EXPECT_EQ(page.upper.UndoCount(), undo);
    delete qilDialog;
}

TEST_F(FilterPanel, AShapedFilterKeepsTheLayersTransparency) {
    page.makeLayer(20, 20);
    page.container.Bitmap->AlphaFill(90);
    page.container.ReCreateQuillmoorImage();
    page.view.Selection().SelectRect(TRect(5, 5, 15, 15));
    open();
    chooseFilter("Invert");
    execute();
    EXPECT_EQ(at(10, 10), TColor(inverted(10, 10)));
    // The filter gets three bytes a pixel and no alpha, so the 90 must come from the layer itself,
    // inside the selection and outside it.
    EXPECT_EQ(page.container.Bitmap->AlphaChannelOrNull()->ScanLine(10)[10], 90);
    EXPECT_EQ(page.container.Bitmap->AlphaChannelOrNull()->ScanLine(2)[2], 90);
}

TEST_F(FilterPanel, ContourAndMaskShapeByTheirOwnImages) {
    // The contour image selects the left half, the mask image the top half.
    auto* contour = new TIEBitmap(16, 12, ie8g);
    auto* mask = new TIEBitmap(16, 12, ie8g);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            contour->ScanLine(y)[x] = x < 8 ? 255 : 0;
            mask->ScanLine(y)[x] = y < 6 ? 255 : 0;
        }
    // With mhOwn the images take over the bitmaps, which is why these are not deleted here. The
    // images themselves live on the stack, so the container must let go of them before the test
    // ends.
    TQlImage contourImage(contour, mhOwn), maskImage(mask, mhOwn);
    struct Case { int option; bool withContour, withMask; bool (*changed)(int x, int y); };
    // Option 0 uses no image, 1 the contour and 2 the mask. The first two cases supply both
    // images, so that the option decides and not the mere presence of an image.
    const Case cases[] = {
        {1, true, true, [](int x, int) { return x < 8; }},
        {2, true, true, [](int, int y) { return y < 6; }},
        {2, true, false, [](int, int) { return true; }},   // no mask image: the whole layer
        {1, false, true, [](int, int) { return true; }},   // no contour image: the whole layer
        {0, true, true, [](int, int) { return true; }},    // no selection: the whole layer
    };
    open();
    chooseFilter("Invert");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // The container frees its assistant images when it is rebuilt: these are ours.
        page.container.ContourImage = nullptr;
        page.container.MaskImage = nullptr;
        page.makeLayer(16, 12);
        page.container.ContourImage = c.withContour ? &contourImage : nullptr;
        page.container.MaskImage = c.withMask ? &maskImage : nullptr;
        panel->SetItemIndex(c.option);
        QTest::mouseClick(panel->rgpPlugItems[c.option], Qt::LeftButton);
        ASSERT_EQ(panel->ItemIndex(), c.option);
        execute();
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(at(x, y), TColor(c.changed(x, y) ? inverted(x, y) : original(x, y))) << x << "," << y;
    }
    page.container.ContourImage = nullptr;
    page.container.MaskImage = nullptr;
}

TEST_F(FilterPanel, FiltersThatDoNotDeliverLeaveTheLayerAndUndoAlone) {
    // reached: the highest the bar showed while the filter ran; it is empty again after.
    struct Case { const char* filter; bool written; int reached; };
    // Reaching 100 is not enough to be written: "Wrong size" and "Null result" get there and leave
    // the layer alone. "Zero total" is the reverse, written although the bar never left 0. The 34
    // is what ProgressPosition gives for 1 of 3.
    const Case cases[] = {
        {"Silent", false, 0},      {"Failing", false, 50},   {"Wrong size", false, 100},
        {"Null result", false, 100}, {"One third", false, 34}, {"Zero total", true, 0},
        {"Slow", true, 100},
    };
    open();
    int reached = 0;
    QObject::connect(panel->progressPlug, &QProgressBar::valueChanged, [&](int v) { reached = std::max(reached, v); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        page.makeLayer(16, 12);
        // Set before reached is cleared, because a change of the bar's value runs the lambda
        // above.
        panel->progressPlug->setValue(0);
        reached = 0;
        const auto before = page.pixels();
        const int undo = page.container.UndoCount();
        chooseFilter(QString::fromUtf8(c.filter));
        execute();
        EXPECT_EQ(page.container.UndoCount(), undo + (c.written ? 1 : 0));
        if (c.written) EXPECT_EQ(at(5, 5), TColor(inverted(5, 5)));
        else EXPECT_EQ(page.pixels(), before);
        EXPECT_EQ(reached, c.reached);
        EXPECT_EQ(panel->progressPlug->value(), 0);
    }
}

TEST_F(FilterPanel, ProgressPositions) {
    struct Case { int done, total, position; };
    // Positions are percentages rounded up, so that begun work shows at once: 1 of 3 is 33.3 and
    // gives 34, 1 of 200 is 0.5 and gives 1. A total of zero or less, or more done than the total,
    // gives 0.
    const Case cases[] = {{1, 3, 34}, {0, 0, 0}, {5, 3, 0}, {3, 3, 100}, {1, 200, 1}, {2, -1, 0}, {0, 7, 0}};
    for (const Case& c : cases) EXPECT_EQ(Tfrm8bfPlug::ProgressPosition(c.done, c.total), c.position) << c.done << "/" << c.total;
    Tfrm8bfPlug::filterApplied = false;
    Tfrm8bfPlug::onProgressPlug(0, 0);
    EXPECT_TRUE(Tfrm8bfPlug::filterApplied) << "a report of 0 still counts as progress";
}

TEST_F(FilterPanel, NoPageNoRun) {
    open();
    page.answerContainer = false;
    const auto before = page.pixels();
    execute();
    EXPECT_EQ(page.containerQuestions, 1);
    EXPECT_EQ(page.pixels(), before);
}

// ---- the plug-ins panel around both

TEST(PlugInsPanel, TwoTabsAndTheLibraryLookedUpWhenShown) {
    // Not a FilterPanel test, as that SetUp would put the library in place, and here the first
    // lookup must fail.
    PageStandIn page;
    QTemporaryDir scripts;
    writeFile(scripts, "one.lua", "function main(p) return true end\n");
    page.keeper.CommonBlock->LuaScriptsDir = scripts.path() + u'/';
    Tfrm8bfPlug::LibraryName = QStringLiteral("libvsrPp_sdk_absent.so");
    Tfrm8bfPlug::LibraryFolders = QStringList{QStringLiteral("/nonexistent")};
    QMainWindow window;
    auto* bar = new QWidget(&window);
    window.setCentralWidget(bar);
    auto* panel = new TfrmPlugIns(&window, bar, &page.keeper);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Plug-ins tool"));
    EXPECT_EQ(panel->panPlugins->title(), QStringLiteral("Plug-ins"));
    ASSERT_EQ(panel->cxPageControl1->count(), 2);
    EXPECT_EQ(panel->cxPageControl1->tabText(0), QStringLiteral("Lua scripts (VESK)"));
    EXPECT_EQ(panel->cxPageControl1->tabText(1), QStringLiteral("3rd party plug-ins (8bf)"));
    EXPECT_EQ(panel->cxPageControl1->currentWidget(), panel->tabVesk);
    EXPECT_EQ(panel->VeskForm->listScripts->Count(), 1);
    window.show();
    panel->show();
    // Nothing calls FormShow here: showing the outer panel must be enough to start the lookup.
    EXPECT_FALSE(panel->Form8bf->Available);
    EXPECT_TRUE(panel->Form8bf->labStatus->text().contains("was not found"));
    // Shown again with the library in place: a disabled panel stays disabled for the run.
    Tfrm8bfPlug::LibraryName = QStringLiteral("libvsrPp_sdk.so");
    Tfrm8bfPlug::LibraryFolders = QStringList{kFull};
    panel->hide();
    panel->show();
    EXPECT_FALSE(panel->Form8bf->Available);
    delete panel;

    // The verdict belongs to one panel, not to the process: a new one looks again and finds the
    // library that the first had given up on.
    auto* second = new TfrmPlugIns(&window, bar, &page.keeper);
    second->show();
    EXPECT_TRUE(second->Form8bf->Available);
    EXPECT_EQ(second->Form8bf->listBoxCategory->Count(), 2);
    delete second;
}

} // namespace
