// The Lua script panel with the real scripting engine and painting engine: listing,
// frames built from a script's description, the parameter text read back from frames
// set by mouse and keys, and runs with every output mode, undo included.
#include "PluginTestSupport.h"
#include "../app/QuillmoorTestSupport.h"
#include "../document/StepHeldOnce.h"

#include "controls/TqlCheckLabel.h"
#include "controls/TqlSlider.h"
#include "controls/TqlSpinSlider.h"
#include "document/TCommonFunctions.h"
#include "document/TQlImage.h"
#include "gui/TAdvSmoothListBox.h"
#include "gui/TcxGroupBox.h"
#include "plugins/TFrameCheckBox.h"
#include "plugins/TFrameComboBox.h"
#include "plugins/TFrameImage.h"
#include "plugins/TFrameImageCombo.h"
#include "plugins/TFrameImageSlider.h"
#include "plugins/TFrameListBox.h"
#include "plugins/TFrameShellComboBox.h"
#include "plugins/TFrameSlider.h"
#include "plugins/TImagePicker.h"
#include "plugins/TImageSlider.h"
#include "plugins/TfrmVeskPlug.h"
#include "app/TfrmQuillmoor.h"
#include "document/TPaintBook.h"
#include "document/TScriptRunWatch.h"
#include "imaging/io/TImageEnIO.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QImage>
#include <QLineEdit>
#include <QToolButton>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace {

const QByteArray kFill = "vesk.parameters(\"Blue = int([0, 255] 200);\")\n"
                         "function main(p)\n"
                         "  vesk.target():fill({p.Blue, 10, 20})\n"
                         "  return true\n"
                         "end\n";

// The tests act through the panel as a user does: open() shows it, pick() loads a script and
// builds its frames, execute() runs it, and then the log and the layer are read. The list is
// filled by the time open() returns, so the scripts must be written to the folder before it. The
// parameter records behind frame() are static in TVeskHelper and do not belong to the panel.
class ScriptPanel : public testing::Test {
protected:
    PageStandIn page;
    QTemporaryDir scripts;
    std::unique_ptr<TfrmVeskPlug> panel;

    void SetUp() override {
        page.makeLayer(12, 9);
        page.keeper.CommonBlock->LuaScriptsDir = scripts.path() + u'/';
    }
    void TearDown() override {
        panel.reset();
        // The default locale belongs to the whole process; a test that switched it to German and
        // stopped at an ASSERT would otherwise leave it to the next one.
        QLocale::setDefault(QLocale::c());
    }
    void addScript(const QString& name, const QByteArray& text) { writeFile(scripts, name + ".lua", text); }
    void open() {
        panel = std::make_unique<TfrmVeskPlug>(nullptr, &page.keeper);
        panel->resize(321, 698);
        panel->show();
    }
    // Picks the script by its caption with a mouse click on the list.
    void pick(const QString& caption) {
        QListWidget* list = panel->listScripts->List();
        for (int i = 0; i < list->count(); ++i)
            if (panel->listScripts->Caption(i) == caption) {
                const QRect r = list->visualItemRect(list->item(i));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
                return;
            }
        ADD_FAILURE() << "no script " << caption.toStdString();
    }
    // An empty log still gives one empty line. The tests read lines with value(), which gives an
    // empty string past the end, so a log that is too short fails the comparison instead of
    // stopping the program.
    QStringList log() const { return panel->luaMemo->toPlainText().split(u'\n'); }
    void execute() { QTest::mouseClick(panel->btnExecute, Qt::LeftButton); }
    // The index is the parameter's place in the description. The result is null when no frame was
    // built, as after a rejected description, and the pointer holds only until the next pick or
    // reload.
    QWidget* frame(int i) const { return TVeskHelper::luaInputParams->at(i)->Frame.data(); }
    TColor at(int x, int y) const { return page.container.Bitmap->Pixel(x, y); }
};

TEST_F(ScriptPanel, ListsScriptsButNotHelpers) {
    addScript("blur", kFill);
    // The leading underscore keeps a script out of the list, and notes.txt stays out by its
    // extension, so two of the four files remain.
    addScript("_shared", "return {}");
    addScript("Edge finder", kFill);
    writeFile(scripts, "notes.txt", "x");
    open();
    ASSERT_EQ(panel->listScripts->Count(), 2);
    QStringList captions{panel->listScripts->Caption(0), panel->listScripts->Caption(1)};
    captions.sort();
    EXPECT_EQ(captions, (QStringList{"Edge finder", "blur"}));
    EXPECT_EQ(panel->listScripts->ItemIndex(), -1);
    EXPECT_TRUE(panel->luaMemo->toPlainText().isEmpty());
    for (const QString& p : panel->ScriptPaths) EXPECT_TRUE(p.startsWith(scripts.path() + "/")) << p.toStdString();
}

TEST_F(ScriptPanel, PickBuildsOneFrameAPerParameterInDescriptionOrder) {
    QTemporaryDir images;
    for (const char* n : {"a.png", "b.png"}) {
        QImage img(8, 6, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        img.save(images.filePath(n));
    }
    writeFile(images, "c.txt", "t");
    // Holds each of the eight types that the parser test accepts, so a wrong choice of frame class
    // shows below. The folder paths go in as plain text between the brackets and the closing
    // parenthesis, and the same folder serves both masks: "*.png" must find two files and "*.txt"
    // one.
    const QByteArray desc = "vesk.parameters(\"r = int([1, 100] 10); g = float([0.1, 4.0] 1.5); on = bool(true); "
                            "mode = combo([Fast, Normal, Best] 1); pick = list([x, y] 0); tex = imagefile([*.png] " +
                            images.path().toUtf8() + "); map = imagemap([rgb24] #input); doc = file([*.txt] " +
                            images.path().toUtf8() + ");\")\nfunction main(p) return true end\n";
    addScript("all", desc);
    open();
    pick("all");
    ASSERT_TRUE(panel->ScriptReady) << panel->luaMemo->toPlainText().toStdString();
    EXPECT_EQ(log(), QStringList{"Script loaded."});
    struct Expect { const char* cls; const char* name; };
    const Expect expected[] = {{"TFrameSlider", "fs0"},    {"TFrameSlider", "fs1"},      {"TFrameCheckBox", "fc2"},
                               {"TFrameComboBox", "fcb3"}, {"TFrameListBox", "flb4"},    {"TFrameImageSlider", "fis5"},
                               {"TFrameImage", "fi6"},     {"TFrameListBox", "flb7"}};
    auto* column = qobject_cast<QVBoxLayout*>(panel->scrollBox->widget()->layout());
    ASSERT_TRUE(column);
    for (int i = 0; i < 8; ++i) {
        QWidget* f = frame(i);
        ASSERT_TRUE(f) << i;
        EXPECT_STREQ(f->metaObject()->className(), expected[i].cls);
        EXPECT_EQ(f->objectName(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(column->indexOf(f), i) << "frames stand in description order";
    }
    auto* r = qobject_cast<TFrameSlider*>(frame(0));
    EXPECT_EQ(r->box->title(), QStringLiteral("r"));
    EXPECT_EQ(r->slider->EditMode(), TqlSpinSlider::teInt);
    EXPECT_EQ(r->slider->IntValue(), 10);
    EXPECT_EQ(r->slider->MaxInt(), 100);
    auto* g = qobject_cast<TFrameSlider*>(frame(1));
    EXPECT_EQ(g->slider->EditMode(), TqlSpinSlider::teFloat);
    EXPECT_DOUBLE_EQ(g->slider->FloatValue(), 1.5);
    EXPECT_TRUE(qobject_cast<TFrameCheckBox*>(frame(2))->chbox->Checked());
    EXPECT_EQ(qobject_cast<TFrameCheckBox*>(frame(2))->chbox->Caption(), QStringLiteral("on"));
    EXPECT_EQ(qobject_cast<TFrameComboBox*>(frame(3))->combo->currentText(), QStringLiteral("Normal"));
    auto* tex = qobject_cast<TFrameImageSlider*>(frame(5));
    EXPECT_EQ(tex->Paths.size(), 2);
    EXPECT_EQ(tex->SelectedImage(), images.filePath("a.png"));
    auto* map = qobject_cast<TFrameImage*>(frame(6));
    EXPECT_EQ(map->SourceBitmap, page.container.Bitmap);
    EXPECT_EQ(map->ieView->IEBitmap()->Width(), 12);
    auto* doc = qobject_cast<TFrameListBox*>(frame(7));
    ASSERT_EQ(doc->list->count(), 1);
    EXPECT_EQ(doc->list->item(0)->text(), images.filePath("c.txt"));

    // Picking again rebuilds the frames with the initial values; the old ones are gone.
    QPointer<QWidget> old = frame(0);
    // Moved away from the initial 10, so that the 10 after the reload can only come from a new
    // frame. The reload deletes the widget that r points to, which is why the frame is fetched
    // again below.
    r->slider->setIntValue(55);
    QTest::mouseClick(panel->btnReload, Qt::LeftButton);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(qobject_cast<TFrameSlider*>(frame(0))->slider->IntValue(), 10);
}

TEST_F(ScriptPanel, OtherViewStylesAndImageFolders) {
    QTemporaryDir tiles;
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    img.save(tiles.filePath("t1.png"));
    writeFile(tiles, "broken.png", "no picture");
    page.keeper.CommonBlock->TilesDir = tiles.path() + u'/';
    // Style 1 turns the choices of the test above into combo boxes: imagefile gets
    // TFrameImageCombo instead of TFrameImageSlider, and file gets TFrameShellComboBox instead of
    // TFrameListBox. The options are set before the pick, because the frames are built then.
    page.keeper.GeneralOptions->LuaAuxViewStyle = 1;
    page.keeper.GeneralOptions->LuaFileViewStyle = 1;
    addScript("styles", "vesk.parameters(\"t = imagefile([*.png] #tiles); u = imagefile([*.png] #other); "
                        "f = file([*.txt] /tmp);\")\nfunction main(p) return true end\n");
    open();
    pick("styles");
    ASSERT_TRUE(panel->ScriptReady);
    auto* t = qobject_cast<TFrameImageCombo*>(frame(0));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->image->Count(), 1) << "a picture that does not load is dropped";
    EXPECT_EQ(t->SelectedPath, tiles.path() + "/t1.png");
    EXPECT_EQ(qobject_cast<TFrameImageCombo*>(frame(1))->Folder, tiles.path() + u'/') << "any other # is the tiles";
    auto* f = qobject_cast<TFrameShellComboBox*>(frame(2));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->DisplayedPath(), QStringLiteral("/tmp"));
    EXPECT_EQ(f->FileMask, QStringLiteral("*.txt"));
    QString text;
    ASSERT_TRUE(panel->setParamValues(text));
    EXPECT_EQ(text, "t=string(\"" + tiles.path() + "/t1.png\");u=string(\"" + tiles.path() + "/t1.png\");f=string(\"/tmp\");");
}

TEST_F(ScriptPanel, ParameterTextFromFramesSetByMouseAndKeys) {
    QTemporaryDir files;
    // The two names hold the characters that the description and the parameter text use as marks:
    // ")", ";" and the quote. Only a value that is quoted and escaped on its way to the script
    // comes back whole.
    writeFile(files, "a (1);x.txt", "1");
    writeFile(files, "b \"q\".txt", "2");
    addScript("params", "vesk.parameters(\"radius = int([1, 100] 5); w = float([0.0, 10.0] 1.0); soft = bool(false); "
                        "mode = combo([one, two, three] 0); far = combo([one, two] 7); pick = list([x, y, z] 2); "
                        "doc = file([*.txt] " + files.path().toUtf8() + ");\")\nfunction main(p) return true end\n");
    // The spin edits take numbers as the locale writes them, but the text for the script must not
    // change with it: "2,5" typed under the German locale still has to go out as float(2.5).
    for (bool comma : {false, true}) {
        SCOPED_TRACE(comma ? "comma locale" : "C locale");
        // Set before open(), as a widget takes the default locale when it is created.
        QLocale::setDefault(comma ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
        open();
        pick("params");
        ASSERT_TRUE(panel->ScriptReady);
        // Typed into the spin sliders' edits.
        QLineEdit* radius = qobject_cast<TFrameSlider*>(frame(0))->slider->Edit();
        radius->selectAll();
        QTest::keyClicks(radius, "7");
        QLineEdit* w = qobject_cast<TFrameSlider*>(frame(1))->slider->Edit();
        w->selectAll();
        QTest::keyClicks(w, comma ? "2,5" : "2.5");
        QTest::mouseClick(qobject_cast<TFrameCheckBox*>(frame(2))->chbox, Qt::LeftButton);
        QComboBox* mode = qobject_cast<TFrameComboBox*>(frame(3))->combo;
        mode->setFocus();
        QTest::keyClick(mode, Qt::Key_Down);
        QListWidget* list = qobject_cast<TFrameListBox*>(frame(5))->list;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QListWidget* doc = qobject_cast<TFrameListBox*>(frame(6))->list;
        ASSERT_EQ(doc->count(), 2);
        QTest::mouseClick(doc->viewport(), Qt::LeftButton, {}, doc->visualItemRect(doc->item(0)).center());
        QString text;
        ASSERT_TRUE(panel->setParamValues(text));
        // The key moved mode from 0 to 1, and the click moved pick from 2 to 0. far was declared
        // with the initial value 7 on two items: the parser lets that through, the box then has
        // nothing selected, and -1 goes to the script.
        EXPECT_EQ(text, "radius=int(7);w=float(2.5);soft=bool(true);mode=int(1);far=int(-1);pick=int(0);doc=string(\"" +
                            files.path() + "/a (1);x.txt\");");

        // The engine reads the same values, the path with its ")" and ";" included.
        addScript("echo", "vesk.parameters(\"doc = file([*.txt] " + files.path().toUtf8() +
                              ");\")\nfunction main(p) vesk.message(p.doc) return true end\n");
        panel.reset();
        open();
        pick("echo");
        QListWidget* docs = qobject_cast<TFrameListBox*>(frame(0))->list;
        QTest::mouseClick(docs->viewport(), Qt::LeftButton, {}, docs->visualItemRect(docs->item(1)).center());
        execute();
        EXPECT_TRUE(log().contains(files.path() + "/b \"q\".txt")) << panel->luaMemo->toPlainText().toStdString();
        panel.reset();
    }
}

TEST_F(ScriptPanel, AScriptWithoutParametersGetsTheEmptyTextNotASilentRun) {
    // The script checks its own surroundings: it fails when it runs silently or finds any
    // parameter. An empty parameter text must therefore reach the engine as "no parameters" and
    // not be taken as a sign to run silently.
    addScript("plain", "function main(p)\n"
                       "  if vesk.silent or next(p) ~= nil then error('silent or params', 0) end\n"
                       "  vesk.target():fill({1, 2, 3})\n"
                       "  return true\n"
                       "end\n");
    open();
    pick("plain");
    ASSERT_TRUE(panel->ScriptReady);
    EXPECT_EQ(panel->setParamValues(), QString());
    execute();
    EXPECT_EQ(log().value(2), QStringLiteral("Done!")) << panel->luaMemo->toPlainText().toStdString();
    EXPECT_TRUE(log().value(0).startsWith(QStringLiteral("Running...00:00:")));
    EXPECT_EQ(at(5, 5), TColor(RGB(3, 2, 1)));
}

TEST_F(ScriptPanel, OutputModesAndTheirUndoStep) {
    addScript("fill", kFill);
    addScript("whole", "function main(p)\n"
                       "  vesk.command('selection', 'disableroi')\n"
                       "  vesk.target():fill({200, 10, 20})\n"
                       "  return true\n"
                       "end\n");
    // The 9s painted directly must give way to the exported image, and the export replaces the
    // whole layer, past the selection.
    addScript("target", "function main(p)\n"
                        "  local t = vesk.target()\n"
                        "  t:fill({9, 9, 9})\n"
                        "  vesk.export_image('asTarget', cv.new(t:width(), t:height(), 3, {200, 10, 20}))\n"
                        "  return true\n"
                        "end\n");
    // Three exports but two pages: the name "asSource" does not make one. No line paints on the
    // target, so the layer and its undo list must stay as they are.
    addScript("pages", "function main(p)\n"
                       "  vesk.export_image('one', cv.new(3, 2, 3, {200, 10, 20}))\n"
                       "  vesk.export_image('two', cv.new(5, 4, 3, {1, 2, 3}))\n"
                       "  vesk.export_image('asSource', cv.new(5, 4, 3, {1, 2, 3}))\n"
                       "  return true\n"
                       "end\n");
    struct Case {
        const char* script;
        bool selection;
        bool allChanged;     // every pixel became the result, or only the selected ones
        bool noneChanged;
        int pages;
    };
    // "pages" stands last, because newPages is cleared at the start of each pass and the checks
    // after the loop read what the last pass left.
    const Case cases[] = {
        {"fill", false, true, false, 0},  {"fill", true, false, false, 0},  {"whole", true, true, false, 0},
        {"target", true, true, false, 0}, {"pages", false, false, true, 2},
    };
    const TColor result = RGB(20, 10, 200);
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + (c.selection ? " on a selection" : ""));
        page.makeLayer(12, 9);
        page.newPages.clear();
        page.view.Deselect();
        if (c.selection) page.view.Selection().SelectRect(TRect(2, 3, 7, 6));
        const auto before = page.pixels();
        const int undo = page.container.UndoCount();
        pick(QString::fromUtf8(c.script));
        execute();
        ASSERT_EQ(log().value(2), QStringLiteral("Done!")) << panel->luaMemo->toPlainText().toStdString();
        // One undo step; none when only pages were made and the layer stayed as it was.
        EXPECT_EQ(page.container.UndoCount(), undo + (c.noneChanged ? 0 : 1));
        if (!c.noneChanged) {
            EXPECT_TRUE(stepHeldOnce(&page.container));
        }
        EXPECT_EQ(page.newPages.size(), std::size_t(c.pages));
        if (c.noneChanged) {
            EXPECT_EQ(page.pixels(), before);
        } else {
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 12; ++x) {
                    const bool inside = x >= 2 && x < 7 && y >= 3 && y < 6;
                    if (c.allChanged || inside) ASSERT_EQ(at(x, y), result) << x << "," << y;
                    else ASSERT_EQ(page.container.Bitmap->Pixel(x, y), RGB(x * 7 % 256, y * 11 % 256, (x + y) * 5 % 256)) << x << "," << y;
                }
        }
        // Undo (what Ctrl+Z does on the page) gives back every byte.
        page.container.Undo();
        // After "pages" there is no step of this run to take back, and the layer must still be as
        // it was.
        EXPECT_EQ(page.pixels(), before);
    }
    ASSERT_EQ(page.newPages.size(), 2u);
    EXPECT_EQ(page.newPages[0]->Width(), 3);
    EXPECT_EQ(page.newPages[0]->Pixel(0, 0), result);
    EXPECT_EQ(page.newPages[1]->Height(), 4);
}

TEST_F(ScriptPanel, ASelectionOnALayerOffTheOriginIsMovedIntoTheLayer) {
    // An 8 x 6 layer at (4, 2) of a 12 x 9 page; the selection lies in the page's pixels.
    addScript("fill", kFill);
    page.addUpperLayer(8, 6, 4, 2);
    open();
    pick("fill");
    const TColor result = RGB(20, 10, 200);
    struct Case {
        TRect selection;   // on the page
        TRect changed;     // in the layer; empty: nothing may change
    };
    // Each rectangle is moved by the layer's origin and cut to its 8 x 6 pixels. The first, less
    // (4, 2), is (-2, 1, 3, 4) and is cut to (0, 1, 3, 4). The second is (6, 4, 16, 18) and is cut
    // to (6, 4, 8, 6). The third ends at (-1, 0), left of and above the layer, so nothing of it is
    // left.
    const Case cases[] = {
        {TRect(2, 3, 7, 6), TRect(0, 1, 3, 4)},     // over the layer's left edge
        {TRect(10, 6, 20, 20), TRect(6, 4, 8, 6)},  // beyond its right and bottom edges
        {TRect(0, 0, 3, 2), TRect()},               // beside the layer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selection.Left << "," << c.selection.Top);
        // The layer is made once for all cases, so each pass paints the pattern over the result of
        // the one before.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) page.upper.Bitmap->SetPixel(x, y, RGB(x * 7 % 256, y * 11 % 256, (x + y) * 5 % 256));
        page.view.Selection().SelectRect(c.selection);
        const auto background = page.pixels();
        execute();
        const QString last = log().value(log().size() - 1);
        EXPECT_EQ(last, c.changed.IsEmpty() ? QStringLiteral("Nothing changed: the selection does not reach this layer.")
                                            : QStringLiteral("Done!"))
            << panel->luaMemo->toPlainText().toStdString();
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= c.changed.Left && x < c.changed.Right && y >= c.changed.Top && y < c.changed.Bottom;
                ASSERT_EQ(page.upper.Bitmap->Pixel(x, y), inside ? result : TColor(RGB(x * 7 % 256, y * 11 % 256, (x + y) * 5 % 256)))
                    << x << "," << y;
            }
        EXPECT_EQ(page.pixels(), background) << "the page's background is not the current layer";
    }
}

TEST_F(ScriptPanel, FeatheredSelectionBlendsItsEdge) {
    addScript("fill", kFill);
    page.makeLayer(30, 30);
    page.keeper.SelectionSettings->Feather = 4;
    page.keeper.SelectionSettings->RestoreSelection = 1;
    page.view.Selection().SelectRect(TRect(5, 5, 25, 25));
    // QByteArray copies the bytes at this point. A mere pointer would not do: if the run changed
    // the mask in place, the comparison at the end would hold the mask against itself.
    const QByteArray maskBefore(reinterpret_cast<const char*>(page.view.SelectionMask()->Bits()),
                                int(page.view.SelectionMask()->ByteSize()));
    open();
    pick("fill");
    execute();
    EXPECT_EQ(at(15, 15), TColor(RGB(20, 10, 200)));
    EXPECT_EQ(at(2, 2), TColor(RGB(14, 22, 20))) << "outside stays";
    // (5, 15) is in the first selected column at half height, so the feather of the left edge acts
    // on it. The exact blend is left open; the test asks only that the full colour does not arrive
    // here, while (15, 15), ten pixels from the edges, must have it.
    const TColor edge = at(5, 15);
    EXPECT_NE(edge, TColor(RGB(20, 10, 200))) << "the feathered edge blends";
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(page.view.SelectionMask()->Bits()),
                         int(page.view.SelectionMask()->ByteSize())),
              maskBefore) << "the selection is given back as it was";
}

TEST_F(ScriptPanel, AFailedRunChangesNothingEvenAfterAnAsTargetExport) {
    // The script does all it can to the layer before it fails: it exports a new target and fills
    // the old one. Level 0 in error() keeps Lua from putting the script's position before the
    // text, so the log holds exactly "No luck.".
    addScript("fails", "function main(p)\n"
                       "  local t = vesk.target()\n"
                       "  vesk.export_image('asTarget', cv.new(t:width(), t:height(), 3, {200, 10, 20}))\n"
                       "  t:fill({1, 1, 1})\n"
                       "  error('No luck.', 0)\n"
                       "end\n");
    open();
    pick("fails");
    const auto before = page.pixels();
    const int undo = page.container.UndoCount();
    execute();
    EXPECT_EQ(panel->luaMemo->toPlainText(), QStringLiteral("No luck."));
    EXPECT_EQ(page.pixels(), before);
    EXPECT_EQ(page.container.UndoCount(), undo);
    EXPECT_FALSE(panel->TargetCopy);
}

// Presses Stop on the script's box once it shows, and keeps when that was.
class StopPresser {
public:
    // A running script keeps the caller inside pick() or execute(), so the press has to come from
    // a timer, and the presser must exist before that call. The timer can fire because the run
    // handles events while its box is shown. The short interval keeps the press close to the
    // moment the box appears.
    StopPresser() {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QStringLiteral("scriptRunStop")) return;
            // Stopped first, since handling the click may let further timer events through, and
            // those would press a second time. The label is copied before the click as well,
            // because the box may be gone after it.
            m_poll.stop();
            Label = box->labelText();
            // Started before the click, so elapsed() covers the whole way from Stop to the return
            // of the run. A timer that is still invalid afterwards means that the box never came.
            Pressed.start();
            QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
        });
        m_poll.start();
    }
    QString Label;
    QElapsedTimer Pressed;

private:
    QTimer m_poll;
};

TEST_F(ScriptPanel, AScriptThatNeverEndsIsStoppedAndChangesNothing) {
    addScript("endless", "function main(p)\n"
                         "  local t = vesk.target()\n"
                         "  vesk.export_image('asTarget', cv.new(t:width(), t:height(), 3, {200, 10, 20}))\n"
                         "  t:fill({1, 1, 1})\n"
                         "  while true do end\n"
                         "end\n");
    // Loops outside any function, so it holds on while it is being loaded, in pick(), and not in
    // Execute.
    addScript("endless load", "while true do end\n");
    addScript("fill", kFill);
    open();
    {
        StopPresser stop;
        pick("endless load");
        ASSERT_TRUE(stop.Pressed.isValid());
        EXPECT_LT(stop.Pressed.elapsed(), 1000);
        EXPECT_EQ(stop.Label, QStringLiteral("Loading the script \"endless load\"..."));
    }
    EXPECT_FALSE(panel->ScriptReady);
    EXPECT_EQ(panel->luaMemo->toPlainText(), QStringLiteral("The script was stopped."));

    pick("endless");
    ASSERT_TRUE(panel->ScriptReady);
    const auto before = page.pixels();
    const int undo = page.container.UndoCount();
    {
        StopPresser stop;
        execute();
        ASSERT_TRUE(stop.Pressed.isValid());
        EXPECT_LT(stop.Pressed.elapsed(), 1000);
        EXPECT_EQ(stop.Label, QStringLiteral("Running the script \"endless\"..."));
    }
    EXPECT_EQ(panel->luaMemo->toPlainText(), QStringLiteral("The script was stopped."));
    EXPECT_EQ(page.pixels(), before);
    EXPECT_EQ(page.container.UndoCount(), undo);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The next run goes as usual: one step.
    pick("fill");
    execute();
    // undo was read before the stopped run, so exactly one step more also shows that the stopped
    // run left none.
    EXPECT_EQ(page.container.UndoCount(), undo + 1);
    EXPECT_EQ(at(3, 3), RGB(20, 10, 200));
}

TEST_F(ScriptPanel, RejectedAndBrokenScriptsNeverRun) {
    // The first parameter is fine and the second lacks its range. Both records are in the list,
    // yet neither may have a frame: frames are built only once the description as a whole is
    // accepted.
    addScript("rejected", "vesk.parameters(\"a = int([1, 10] 5); b = int(5);\")\nfunction main(p) vesk.target():fill({1,1,1}) end\n");
    addScript("broken", "function main(p\n");
    open();
    pick("rejected");
    EXPECT_FALSE(panel->ScriptReady);
    EXPECT_EQ(log().value(0), QStringLiteral("Lua2Host parameter 2 error: invalid integer value(s)."));
    for (auto* r : *TVeskHelper::luaInputParams) EXPECT_TRUE(r->Frame.isNull());
    const auto before = page.pixels();
    execute();
    EXPECT_EQ(page.pixels(), before);
    pick("broken");
    EXPECT_FALSE(panel->ScriptReady);
    EXPECT_FALSE(panel->luaMemo->toPlainText().isEmpty());
    EXPECT_NE(panel->luaMemo->toPlainText(), QStringLiteral("Script loaded."));
}

TEST_F(ScriptPanel, ExecuteWithoutAScriptOrAPageDoesNothing) {
    addScript("fill", kFill);
    open();
    const auto before = page.pixels();
    execute();
    EXPECT_TRUE(panel->luaMemo->toPlainText().isEmpty());
    pick("fill");
    page.answerContainer = false;
    execute();
    EXPECT_EQ(log(), QStringList{"Script loaded."});
    EXPECT_EQ(page.pixels(), before);
}

TEST_F(ScriptPanel, AfterASilentRunExecuteStillLogsProgressAndTakesExports) {
    // 3 of 8 is 37.5 and shows as 37, with the fraction cut off. The point (50, -3) is outside the
    // 12 x 9 layer, and the run must still end with "Done!".
    addScript("talks", "function main(p)\n"
                       "  vesk.progress(3, 8)\n"
                       "  vesk.message('hello')\n"
                       "  local t = vesk.target()\n"
                       "  vesk.export_image('asTarget', cv.new(t:width(), t:height(), 3, {200, 10, 20}))\n"
                       "  vesk.export_points({{x = 0, y = 0}, {x = 50, y = -3}})\n"
                       "  return true\n"
                       "end\n");
    const QString silent = writeFile(scripts, "_silent.lua", "function main(p) vesk.target():fill({0, 0, 0}) end\n");
    open();
    pick("talks");
    TIEBitmap scratch(4, 4);
    QString error;
    // The silent run comes between the pick and Execute, on a bitmap of its own. It must not take
    // away the script that was picked, nor leave the engine silent, where the log lines and the
    // exported target checked below would be missing.
    ASSERT_TRUE(TCommonFunctions::LuaExecuteSilent(silent, nullptr, &scratch, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, QString(), error, true))
        << error.toStdString();
    execute();
    EXPECT_EQ(log(), (QStringList{log().value(0), "Processing...37%", "hello", "Done!"}));
    EXPECT_EQ(at(4, 4), TColor(RGB(20, 10, 200)));
}

TEST_F(ScriptPanel, PointsArePaintedWhiteAndClipped) {
    // Two points lie inside, (11, 8) being the last pixel of the 12 x 9 layer. The others miss it
    // on the right, on the left and far below; (12, 0) is just one step past the end of its row,
    // the case that a bound of <= instead of < would let through.
    addScript("points", "function main(p)\n"
                        "  vesk.export_points({{x = 1, y = 2}, {x = 11, y = 8}, {x = 12, y = 0}, {x = -1, y = 3}, {x = 3, y = 900}})\n"
                        "  return true\n"
                        "end\n");
    open();
    pick("points");
    const auto before = page.pixels();
    execute();
    ASSERT_EQ(log().value(2), QStringLiteral("Done!")) << panel->luaMemo->toPlainText().toStdString();
    EXPECT_EQ(at(1, 2), TColor(0xFFFFFF));
    EXPECT_EQ(at(11, 8), TColor(0xFFFFFF));
    EXPECT_EQ(at(0, 0), TColor(RGB(0, 0, 0)));
    int changed = 0;
    const auto after = page.pixels();
    // The loop steps by pixel, and the first two of its three bytes are enough to see a white
    // point, since neither pixel had 255 there: (1, 2) was 7, 22, 15 and (11, 8) was 77, 88, 95.
    for (std::size_t i = 0; i < after.size(); i += 3) changed += after[i] != before[i] || after[i + 1] != before[i + 1];
    EXPECT_EQ(changed, 2);
}

TEST_F(ScriptPanel, ImageParametersGoOverWithTheirType) {
    // The script reports what it was given: the grayscale image arrives with 1 channel and the
    // rgb24 one with 3, and the width is the layer's 12, hence "1 12 3".
    addScript("maps", "vesk.parameters(\"g = imagemap([grayscale] #input); e = imagemap([rgb24] #sobel);\")\n"
                      "function main(p)\n"
                      "  local g, e = vesk.table_image('g'), vesk.table_image('e')\n"
                      "  vesk.message(g:channels() .. ' ' .. g:width() .. ' ' .. e:channels())\n"
                      "  return true\n"
                      "end\n");
    open();
    pick("maps");
    execute();
    EXPECT_TRUE(log().contains(QStringLiteral("1 12 3"))) << panel->luaMemo->toPlainText().toStdString();

    // Frames built without a page have no image: the run is refused with a line.
    page.answerContainer = false;
    // The reload builds the frames while the page gives no container, so they hold no image. The
    // page is back before Execute, so the refusal comes from the frame's image and not from a
    // missing page.
    QTest::mouseClick(panel->btnReload, Qt::LeftButton);
    page.answerContainer = true;
    const auto before = page.pixels();
    const int undo = page.container.UndoCount();
    execute();
    EXPECT_TRUE(log().contains(QStringLiteral("Image parameter \"g\" has no image."))) << panel->luaMemo->toPlainText().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("Done!")));
    EXPECT_EQ(page.pixels(), before);
    EXPECT_EQ(page.container.UndoCount(), undo);
}

TEST_F(ScriptPanel, MasterSlavePagesWriteTheSlaveWithoutUndo) {
    addScript("fill", kFill);
    TImageEnVect slaveView;
    auto* slaveBitmap = new TIEBitmap(12, 9);
    slaveBitmap->Fill(TColor(0x336699));
    TQlImage slave(slaveBitmap, mhOwn);
    // With a slave view and a slave image set, the result goes to the slave's bitmap, and the
    // layer and its undo list stay as they are. Both objects live on the stack, so the container's
    // pointers are cleared right after the run, before the checks.
    page.container.SlaveView = &slaveView;
    page.container.SlaveImage = &slave;
    open();
    pick("fill");
    const auto before = page.pixels();
    const int undo = page.container.UndoCount();
    execute();
    page.container.SlaveView = nullptr;
    page.container.SlaveImage = nullptr;
    EXPECT_EQ(slaveBitmap->Pixel(3, 3), TColor(RGB(20, 10, 200)));
    EXPECT_EQ(page.pixels(), before);
    EXPECT_EQ(page.container.UndoCount(), undo);
}

TEST_F(ScriptPanel, TheShippedGaussianBlurSoftensOnlyTheSelection) {
    page.keeper.CommonBlock->LuaScriptsDir = QStringLiteral(QUILLMOOR_DATA_DIR "/lua/scripts/");
    page.makeLayer(40, 30);
    // A noisy layer: ramps would come through a blur unchanged.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) page.container.Bitmap->SetPixel(x, y, TColor((x * 73856093u ^ y * 19349663u) & 0xFFFFFF));
    page.container.Commit();
    page.view.Selection().SelectRect(TRect(10, 10, 30, 20));
    open();
    pick("Gaussian blur");
    ASSERT_TRUE(panel->ScriptReady) << panel->luaMemo->toPlainText().toStdString();
    auto* radius = qobject_cast<TFrameSlider*>(frame(0));
    ASSERT_TRUE(radius);
    // Drag the radius slider to its right end.
    TqlSlider* s = radius->slider->Slider();
    // Press, move and release as by hand, from 2 pixels inside the left end to 3 pixels short of
    // the right one. Where the knob ends depends on the slider's width, so the radius is read back
    // and only asked to be at least 40.
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(2, s->height() / 2));
    QTest::mouseMove(s, QPoint(s->width() - 3, s->height() / 2));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() - 3, s->height() / 2));
    const int r = radius->slider->IntValue();
    EXPECT_GE(r, 40);
    EXPECT_EQ(panel->setParamValues(), QStringLiteral("Radius=int(%1);Sigma=float(2);").arg(r));
    const auto before = page.pixels();
    execute();
    EXPECT_EQ(log().value(3), QStringLiteral("Done!")) << panel->luaMemo->toPlainText().toStdString();
    EXPECT_EQ(log().value(2), QStringLiteral("Blurred with radius %1.").arg(r));
    int inside = 0, outside = 0;
    const auto after = page.pixels();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const std::size_t i = (std::size_t(y) * 40 + x) * 3;
            const bool changed = after[i] != before[i] || after[i + 1] != before[i + 1] || after[i + 2] != before[i + 2];
            (x >= 10 && x < 30 && y >= 10 && y < 20 ? inside : outside) += changed;
        }
    // The selection holds 20 x 10 = 200 pixels. Not all of them have to change, as a blurred value
    // may happen to equal the noise it replaces, and the limit of 150 leaves room for that.
    // Outside there is no such room: a single changed pixel is a failure.
    EXPECT_GT(inside, 150);
    EXPECT_EQ(outside, 0);
}

// --- Stop ends every script ------------------------------------------------------------

// Scripts that hold on where the instruction hook does not reach: inside a pattern match
// that backtracks, in finalizers that loop, and in one whose table is still alive when
// Stop comes, so that the collection after the run finalizes it.
struct StopCase {
    // The name serves twice: as the value of the environment variable that tells the child its
    // case, and as the name of the test in gtest. It must therefore be unique and hold only
    // letters, digits and underscores.
    const char* name;
    const char* code;
    int closeAfterMs;   // > 0: close the main window that long after Execute instead of pressing Stop
};

// The moments of a close: before the Stop box shows, and while it shows.
constexpr int kBeforeTheBox = 100;
// The two times must lie on either side of TScriptRunWatch::ShowAfterMs, this one by more than 200
// ms; closeTheWindowDuringTheRun asserts both, so a change of that delay shows up there.
constexpr int kWithTheBox = 700;

// In the pattern cases the text holds no "b", so the thirty lazy "a-" try one split of the 100000
// letters after another, all inside a single call of find. In finalizers_that_loop the dropped
// tables have finalizers that do not return, and an error that breaks out of one lands in the
// handler of xpcall, which collects and loops again.
const StopCase kStopCases[] = {
    {"backtracking_pattern",
     "function main(p) local s = string.rep(\"a\", 100000) s:find(string.rep(\"a-\", 30) .. \"b\") end", 0},
    {"finalizers_that_loop",
     "function main(p)\n  xpcall(function() for i = 1, 1e9 do setmetatable({}, {__gc = function() while true do end "
     "end}) end end, function(e) collectgarbage() while true do end end)\nend",
     0},
    {"finalizer_alive_at_the_stop",
     "function main(p) local keep = setmetatable({}, {__gc = function() while true do end end}) while true do end end",
     0},
    {"window_closed_with_a_finalizer_alive",
     "function main(p) local keep = setmetatable({}, {__gc = function() while true do end end}) while true do end end",
     kWithTheBox},
    {"window_closed_before_the_stop_box",
     "function main(p) local keep = setmetatable({}, {__gc = function() while true do end end}) while true do end end",
     kBeforeTheBox},
    {"window_closed_in_a_pattern_match",
     "function main(p) local s = string.rep(\"a\", 100000) s:find(string.rep(\"a-\", 30) .. \"b\") end",
     kWithTheBox},
};

const char* const kStopCaseVariable = "QUILLMOOR_SCRIPT_STOP_CASE";

// The pointer goes into the static table, so it stays valid. An unset variable gives an empty
// name, which no case has, and the result is null: this is how the child test is skipped in an
// ordinary run.
const StopCase* stopCaseNamed(const QByteArray& name) {
    for (const StopCase& c : kStopCases)
        if (name == c.name) return &c;
    return nullptr;
}

// Through the panel: Stop ends the run within a second, the log says so, the page is as it
// was, and the engine takes the next script.
void stopThroughThePanel(const StopCase& c) {
    PageStandIn page;
    page.makeLayer(12, 9);
    QTemporaryDir scripts;
    writeFile(scripts, "holding.lua", c.code);
    writeFile(scripts, "fill.lua", kFill);
    page.keeper.CommonBlock->LuaScriptsDir = scripts.path() + u'/';
    TfrmVeskPlug panel(nullptr, &page.keeper);
    panel.resize(321, 698);
    panel.show();
    // An ASSERT in a lambda leaves only the lambda. When "holding" does not load, the function
    // goes on and ends at the check of Pressed below.
    const auto runScript = [&](const QString& caption) {
        for (int i = 0; i < panel.listScripts->Count(); ++i)
            if (panel.listScripts->Caption(i) == caption) panel.listScripts->SetItemIndex(i);
        panel.listScriptsItemSelected(panel.listScripts->ItemIndex());
        ASSERT_TRUE(panel.ScriptReady) << panel.luaMemo->toPlainText().toStdString();
        QTest::mouseClick(panel.btnExecute, Qt::LeftButton);
    };
    const auto before = page.pixels();
    const int undo = page.container.UndoCount();
    {
        StopPresser stop;
        runScript(QStringLiteral("holding"));
        ASSERT_TRUE(stop.Pressed.isValid()) << "the Stop box never showed";
        EXPECT_LT(stop.Pressed.elapsed(), 1000) << "the script ran on after Stop";
    }
    EXPECT_EQ(panel.luaMemo->toPlainText(), QStringLiteral("The script was stopped."));
    EXPECT_EQ(page.pixels(), before);
    EXPECT_EQ(page.container.UndoCount(), undo);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    runScript(QStringLiteral("fill"));
    EXPECT_EQ(panel.luaMemo->toPlainText().split(u'\n').value(2), QStringLiteral("Done!"))
        << panel.luaMemo->toPlainText().toStdString();
    EXPECT_EQ(page.container.UndoCount(), undo + 1);
}

// The program's window with a page, closed while the panel runs the script: the run ends,
// the window closes, and the event loop returns, as the program's main does before it ends.
void closeTheWindowDuringTheRun(const StopCase& c) {
    ASSERT_TRUE(kBeforeTheBox < TScriptRunWatch::ShowAfterMs && kWithTheBox > TScriptRunWatch::ShowAfterMs + 200);
    ProgramFolder folder;
    TIEBitmap small(40, 30, ie24RGB);
    small.Fill(clBlue);
    const QString picture = folder.path() + QStringLiteral("small.png");
    ASSERT_TRUE(TImageEnIO(&small).SaveToFile(picture));
    QTemporaryDir scripts;
    writeFile(scripts, "holding.lua", c.code);
    auto window = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
    // The picture is handed over like a file named on the command line. It is not open yet when
    // show() returns, hence the loop below, which handles events for up to 20 seconds until the
    // page is there.
    window->CommandLineFiles = {picture};
    window->resize(1300, 800);
    window->show();
    QElapsedTimer t;
    t.start();
    while (window->paintBook->getPC() < 1 && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(window->paintBook->getPC(), 1);
    auto* panel = window->findChild<TfrmVeskPlug*>();
    ASSERT_TRUE(panel);
    panel->loadScriptList(scripts.path());
    panel->listScripts->SetItemIndex(0);
    panel->listScriptsItemSelected(0);
    ASSERT_TRUE(panel->ScriptReady) << panel->luaMemo->toPlainText().toStdString();
    bool ran = false;
    // A delay of 0 fires once exec() below handles events, so the script runs inside the program's
    // event loop, as it does after a real click.
    QTimer::singleShot(0, panel, [&] {
        ran = true;
        panel->btnExecuteClick();
    });
    // The close comes while the script holds on.
    QElapsedTimer closed;
    // The delay counts from here, and the script starts as soon as exec() runs, so it is nearly
    // the time since Execute. The timer then fires in the middle of btnExecuteClick, out of the
    // events that the run handles.
    QTimer::singleShot(c.closeAfterMs, window.get(), [&] {
        closed.start();
        window->close();
    });
    // Returns when the last window has closed. If the close were lost, this call would not come
    // back, and the parent's time limit would end the child.
    QApplication::exec();
    EXPECT_TRUE(ran);
    ASSERT_TRUE(closed.isValid());
    EXPECT_LT(closed.elapsed(), 1000) << "the window took that long to close";
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(panel->luaMemo->toPlainText(), QStringLiteral("The script was stopped."));
}

// The case this program was started for (by StopEndsEveryScript below); skipped otherwise.
TEST(ScriptStopChild, Run) {
    const StopCase* c = stopCaseNamed(qgetenv(kStopCaseVariable));
    if (!c) GTEST_SKIP() << "runs only as a child of StopEndsEveryScript";
    if (c->closeAfterMs > 0)
        closeTheWindowDuringTheRun(*c);
    else
        stopThroughThePanel(*c);
}

class StopEndsEveryScript : public testing::TestWithParam<StopCase> {};

// Each case runs in a child process of its own with a time limit: a script that nothing ends
// fails its case instead of holding up the run, and a child that does not end after its
// window closed is the fault itself.
TEST_P(StopEndsEveryScript, InAChildProcess) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kStopCaseVariable), QString::fromLatin1(GetParam().name));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ScriptStopChild.Run")});
    ASSERT_TRUE(child.waitForStarted());
    const bool ended = child.waitForFinished(60000);
    if (!ended) {
        child.kill();
        // Waits for the killed process to be gone, so that its output can be read to the end and
        // the QProcess is not destroyed while the child still runs.
        child.waitForFinished();
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_TRUE(ended) << "the child did not end: the script held on\n" << output.toStdString();
    // Checked apart from the exit code: a crash while the child shuts down counts as a failure
    // even when its test has passed.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A skipped test also ends with exit code 0, and so does a filter that matches nothing; this
    // line shows that the case really ran.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scripts, StopEndsEveryScript, testing::ValuesIn(kStopCases),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

} // namespace
