// The engine's callbacks: the log lines they write, the records they take and refuse,
// the exported-image copy, and images loaded for a script through the real engine.
#include "BoundedChild.h"
#include "IconPngBomb.h"
#include "plugins/TVeskHelper.h"

#include "imaging/TIEBitmap.h"

#include <QAbstractButton>
#include <QApplication>
#include <QRegularExpression>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Gives each test a clean log widget and detaches the static hooks of TVeskHelper afterwards.
// Those hooks are shared by the whole process, so whatever one test leaves set would be seen by
// the next.
class Callbacks : public testing::Test {
protected:
    QPlainTextEdit console;
    void SetUp() override {
        console.clear();
        // The static pointer refers to a member of the fixture, so it is valid only until the
        // fixture is destroyed. TearDown has to clear it before that.
        TVeskHelper::luaConsole = &console;
    }
    void TearDown() override {
        TVeskHelper::luaConsole = nullptr;
        // Tests assign lambdas that capture their own locals by reference. Left in place, these
        // closures would refer to dead stack variables once the test body has returned.
        TVeskHelper::luaImportImage = nullptr;
        TVeskHelper::luaHostCommand = nullptr;
        TVeskHelper::luaImportRawData = nullptr;
    }
    // An empty log gives a list holding one empty string, not an empty list, because split keeps
    // empty parts.
    QStringList lines() const { return console.toPlainText().split(u'\n'); }
};

TEST_F(Callbacks, ProgressRewritesTheSecondLine) {
    struct Case { int done, total; const char* line; };
    // The percentage is cut down, not rounded: 3 of 8 is 37.5 and shows 37, 1 of 3 shows 33. A
    // total of zero or below shows 0%, which also keeps the division by zero out.
    const Case cases[] = {{3, 8, "Processing...37%"}, {8, 8, "Processing...100%"}, {0, 5, "Processing...0%"},
                          {1, 0, "Processing...0%"},  {2, -4, "Processing...0%"}, {1, 3, "Processing...33%"}};
    for (const Case& c : cases) {
        // The log is written afresh for each case, with a third line that must survive, so that a
        // callback which appended or cleared would be noticed.
        console.setPlainText(QStringLiteral("Running...\nProcessing...\nkeep"));
        TVeskHelper::LuaProgress(c.done, c.total);
        EXPECT_EQ(lines(), (QStringList{"Running...", QString::fromUtf8(c.line), "keep"})) << c.done << "/" << c.total;
    }
    // An empty log gets its lines.
    console.clear();
    TVeskHelper::LuaProgress(1, 2);
    // value(1) gives an empty string when there is no second line, so a missing line fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(lines().value(1), QStringLiteral("Processing...50%"));
}

TEST_F(Callbacks, MessagesAppendUtf8Lines) {
    console.setPlainText(QStringLiteral("a"));
    // The escapes are one two-byte and one three-byte UTF-8 sequence. Read as Latin-1 they would
    // come out as five characters instead of two.
    TVeskHelper::LuaMessage("caf\xc3\xa9 \xe2\x9c\x93");
    EXPECT_EQ(lines(), (QStringList{"a", QString::fromUtf8("caf\xc3\xa9 \xe2\x9c\x93")}));
}

TEST_F(Callbacks, ExportRecordsAreCheckedBeforeTheyReachTheClosure) {
    // Exactly the 24 bytes that the valid record describes: 2 rows of 4 pixels with 3 bytes each.
    std::vector<unsigned char> pixels(4 * 3 * 2, 7);
    int taken = 0;
    TVeskHelper::luaImportImage = [&](TExportImage*, bool) { ++taken; };
    // Builds a record that is accepted as it stands. The braces zero the remaining fields, so
    // there is no alpha unless a case adds it.
    auto make = [&] {
        TExportImage e{};
        e.Name = "asSource";
        e.Width = 4;
        e.Height = 2;
        e.Channels = 3;
        e.Pixels = pixels.data();
        e.Stride = 12;
        return e;
    };
    // Each edit starts from a fresh valid record. The edits are plain function pointers, so their
    // lambdas can't capture anything; the alpha cases therefore borrow the record's own pixel
    // pointer.
    struct Case { const char* what; void (*edit)(TExportImage&); bool taken; };
    // A row needs 4 x 3 = 12 bytes, so a stride of 11 is refused. An alpha row needs 4 bytes, so
    // an alpha stride of 3 is refused too, while an alpha pointer with a stride of 0 does not
    // spoil the record.
    const Case cases[] = {
        {"3 channels", [](TExportImage&) {}, true},
        {"4 channels", [](TExportImage& e) { e.Channels = 4; }, false},
        {"1 channel", [](TExportImage& e) { e.Channels = 1; }, false},
        {"no width", [](TExportImage& e) { e.Width = 0; }, false},
        {"negative height", [](TExportImage& e) { e.Height = -2; }, false},
        {"short stride", [](TExportImage& e) { e.Stride = 11; }, false},
        {"no pixels", [](TExportImage& e) { e.Pixels = nullptr; }, false},
        {"alpha stride below a row", [](TExportImage& e) { e.Alpha = e.Pixels; e.AlphaStride = 3; }, false},
        {"alpha pointer without stride", [](TExportImage& e) { e.Alpha = e.Pixels; }, true},
    };
    for (const Case& c : cases) {
        TExportImage e = make();
        c.edit(e);
        taken = 0;
        EXPECT_EQ(TVeskHelper::LuaExportImage(&e, false), c.taken) << c.what;
        // The count is checked beside the return value: a refused record must not reach the
        // closure, and an accepted one reaches it exactly once.
        EXPECT_EQ(taken, c.taken ? 1 : 0) << c.what;
    }
    EXPECT_FALSE(TVeskHelper::LuaExportImage(nullptr, false));
    TVeskHelper::luaImportImage = nullptr;
    TExportImage e = make();
    EXPECT_FALSE(TVeskHelper::LuaExportImage(&e, false)) << "nobody to take it";
}

TEST_F(Callbacks, CopyKeepsRowOrderFlipsAndTakesAlphaOnlyWhenComplete) {
    // 3 x 2 image, top row 10.., bottom row 100..; stride with 3 bytes of padding.
    const int stride = 12;
    std::vector<unsigned char> px(stride * 2, 0), alpha(8, 0);
    // The rows hold 10 to 18 and 100 to 108. The padding stays 0, so a copy that ignored the
    // stride would show a 0 where the second row should begin with 100.
    for (int i = 0; i < 9; ++i) {
        px[i] = std::uint8_t(10 + i);
        px[stride + i] = std::uint8_t(100 + i);
    }
    // Alpha rows are 4 bytes apart for 3 pixels. Indexes 3 and 7 are padding and stay 0.
    alpha[0] = 1, alpha[1] = 2, alpha[2] = 3, alpha[4] = 4, alpha[5] = 5, alpha[6] = 6;
    TExportImage e{};
    e.Name = "x";
    e.Width = 3;
    e.Height = 2;
    e.Channels = 3;
    e.Pixels = px.data();
    e.Stride = stride;
    for (bool flip : {false, true}) {
        TIEBitmap b(3, 2);
        ASSERT_TRUE(TVeskHelper::CopyExpImage2Bitmap(&e, &b, flip));
        const int top = flip ? 1 : 0, bottom = 1 - top;
        EXPECT_EQ(b.ScanLine(top)[0], 10);
        EXPECT_EQ(b.ScanLine(top)[8], 18);
        EXPECT_EQ(b.ScanLine(bottom)[0], 100);
        // RGB() takes red first, so the stored bytes 10, 11, 12 read back as red 12, green 11,
        // blue 10.
        EXPECT_EQ(b.Pixel(0, top), TColor(RGB(12, 11, 10))) << "bytes arrive as B, G, R without reordering";
        EXPECT_FALSE(b.HasAlphaChannel());
    }
    e.Alpha = alpha.data();
    e.AlphaStride = 4;
    TIEBitmap b(3, 2);
    ASSERT_TRUE(TVeskHelper::CopyExpImage2Bitmap(&e, &b, false));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannelOrNull()->ScanLine(0)[2], 3);
    // The second alpha row starts at index 4, which holds 4. Stepping by the width of 3 would read
    // the padding 0 instead.
    EXPECT_EQ(b.AlphaChannelOrNull()->ScanLine(1)[0], 4);

    // The target must already fit the record: one bitmap is a column too narrow, the other has the
    // right size but 8-bit grey pixels.
    TIEBitmap small(2, 2), grey(3, 2, ie8g);
    EXPECT_FALSE(TVeskHelper::CopyExpImage2Bitmap(&e, &small, false));
    EXPECT_FALSE(TVeskHelper::CopyExpImage2Bitmap(&e, &grey, false));
    EXPECT_FALSE(TVeskHelper::CopyExpImage2Bitmap(&e, nullptr, false));
}

TEST_F(Callbacks, CommandsAndRawDataNeedTheirClosures) {
    EXPECT_FALSE(TVeskHelper::LuaCommand("selection", "disableroi"));
    // The closure's own answer is what LuaCommand returns, so a command can be refused by the host
    // as well as for want of a closure.
    TVeskHelper::luaHostCommand = [](const char* c, const char*) { return QByteArray(c) == "yes"; };
    EXPECT_TRUE(TVeskHelper::LuaCommand("yes", ""));
    EXPECT_FALSE(TVeskHelper::LuaCommand("no", ""));

    int got = 0;
    int data = 5;
    EXPECT_FALSE(TVeskHelper::LuaExportRawData(&data, 0)) << "nobody to take it";
    TVeskHelper::luaImportRawData = [&](void* d, int kind) { got = *static_cast<int*>(d) + kind; };
    EXPECT_FALSE(TVeskHelper::LuaExportRawData(nullptr, 0));
    // Still 0, so the null pointer was turned away before the closure, which would have
    // dereferenced it.
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(TVeskHelper::LuaExportRawData(&data, 2));
    // 5 from the data plus the kind 2: both arguments arrive unchanged.
    EXPECT_EQ(got, 7);
}

// Closes the next modal window the way a user would: with the given button, or Escape.
void answerNextBox(QMessageBox::StandardButton button) {
    // The timer fires when an event loop next runs, which is the one inside the modal box. So this
    // has to be called before the call that opens the box, since that call blocks until it is
    // answered.
    QTimer::singleShot(0, [button] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            // QMessageBox is itself a QDialog, so it is tested first. NoButton stands for closing
            // without a choice; any other value must be a button the box really has, because
            // button() gives null otherwise.
            if (button == QMessageBox::NoButton) box->reject();
            else box->button(button)->click();
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
            // A dialog that is no message box is accepted whatever button was asked for.
            d->accept();
        }
    });
}

TEST_F(Callbacks, HostDialogsAnswerByTypeAndButton) {
    answerNextBox(QMessageBox::Ok);
    EXPECT_TRUE(TVeskHelper::LuaHostDialog("info", 0));
    answerNextBox(QMessageBox::Ok);
    EXPECT_TRUE(TVeskHelper::LuaHostDialog("sure?", 1));
    answerNextBox(QMessageBox::Cancel);
    EXPECT_FALSE(TVeskHelper::LuaHostDialog("sure?", 1));
    answerNextBox(QMessageBox::NoButton);
    EXPECT_FALSE(TVeskHelper::LuaHostDialog("sure?", 1)) << "closing the box otherwise is no OK";
    answerNextBox(QMessageBox::Ok);
    EXPECT_FALSE(TVeskHelper::LuaHostDialog("<a href='x'>get it</a>", 2)) << "the download note answers false";
    // No answer is queued for the unknown types, so they must return without opening a window,
    // which would wait here for ever.
    EXPECT_FALSE(TVeskHelper::LuaHostDialog("x", 3));
    EXPECT_FALSE(TVeskHelper::LuaHostDialog("x", -1));
}

// ---- images loaded for a script, through the real engine

class LoadImage : public Callbacks {
protected:
    QTemporaryDir dir;
    void SetUp() override {
        // The console is attached before the engine starts, and TearDown runs the other way round:
        // the engine closes while the console is still there.
        Callbacks::SetUp();
        const QString folder = QCoreApplication::applicationDirPath() + u'/';
        veskInit(reinterpret_cast<const char16_t*>(folder.utf16()), true);
        TVeskHelper::RegisterCallbacks();
    }
    void TearDown() override {
        veskClose();
        Callbacks::TearDown();
    }
    QString write(const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // The file is closed when f goes out of scope on return, so the caller finds its content
        // complete on disk.
        return f.fileName();
    }
    // Runs a script that asks for the file with the type and logs what arrived.
    QString loadThroughScript(const QString& file, const char* type) {
        // The path and the type are pasted into Lua string literals unescaped, so neither may hold
        // a quote or a backslash. The script logs, for example, "3x2x1 200": width, height,
        // channels, then the values of pixel (1, 0), or "nil" when nothing was loaded.
        const QString script = write("load.lua", QByteArray("function main(p)\n"
                                                            "  local m = vesk.load_image(\"") +
                                                     file.toUtf8() + "\", \"" + type +
                                                     "\")\n"
                                                     "  if m then vesk.message(m:width() .. 'x' .. m:height() .. 'x' .. m:channels() .. ' ' .. table.concat({m:get(1, 0)}, ','))\n"
                                                     "  else vesk.message('nil') end\n"
                                                     "end\n");
        // Cleared so that the returned text holds only what this run logged.
        console.clear();
        EXPECT_EQ(veskLoadScript(reinterpret_cast<const char16_t*>(script.utf16())), 0) << veskGetLastErrorMessage();
        EXPECT_EQ(veskExecuteScript(u""), 0) << veskGetLastErrorMessage();
        return console.toPlainText().trimmed();
    }
};

TEST_F(LoadImage, PushesTheDepthTheTypeNames) {
    // A 3 x 2 grey PNG, a colour JPEG and a 1-bit PNG, made here.
    QImage grey(3, 2, QImage::Format_Grayscale8);
    grey.fill(0);
    // Only the pixel the script reads is bright. A mix-up of x and y, or counting from 1, would
    // log 0.
    grey.setPixel(1, 0, qRgb(200, 200, 200));
    ASSERT_TRUE(grey.save(dir.filePath("grey.png")));
    QImage colour(3, 2, QImage::Format_RGB32);
    colour.fill(qRgb(255, 0, 0));
    ASSERT_TRUE(colour.save(dir.filePath("colour.jpg"), "JPG", 100));
    QImage mono(3, 2, QImage::Format_Mono);
    mono.fill(0);
    // For a 1-bit image setPixel takes an index into the colour table, not a colour, so the grey
    // value to expect is looked up in the image below.
    mono.setPixel(1, 0, 1);
    ASSERT_TRUE(mono.save(dir.filePath("mono.png")));
    const QString monoWhite = QColor(mono.pixel(1, 0)).lightness() > 128 ? "255" : "0";

    struct Case { const char* file; const char* type; QString log; TIEPixelFormat pushed; };
    // An empty log marks the JPEG cases: the compression is lossy, so only the size and channel
    // count are compared for them. Grey sources asked for as rgb24 repeat their value in three
    // channels.
    const Case cases[] = {
        {"grey.png", "rgb24", "3x2x3 200,200,200", ie24RGB},
        {"grey.png", "grayscale", "3x2x1 200", ie8g},
        {"colour.jpg", "rgb24", "", ie24RGB},
        {"colour.jpg", "grayscale", "", ie8g},
        {"mono.png", "rgb24", "3x2x3 " + monoWhite + "," + monoWhite + "," + monoWhite, ie24RGB},
        {"mono.png", "grayscale", "3x2x1 " + monoWhite, ie8g},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.type);
        const QString log = loadThroughScript(dir.filePath(c.file), c.type);
        if (c.log.isEmpty()) {
            const QString prefix = QString::fromUtf8(c.type) == QLatin1String("rgb24") ? "3x2x3 " : "3x2x1 ";
            EXPECT_TRUE(log.startsWith(prefix)) << log.toStdString();
        } else {
            EXPECT_EQ(log, c.log);
        }
        // The pushed bitmap is still held after the script has ended, so its pixel format can be
        // compared with the type that was asked for.
        ASSERT_TRUE(TVeskHelper::luaPushImage);
        EXPECT_EQ(TVeskHelper::luaPushImage->PixelFormat(), c.pushed);
    }
    // The colour JPEG's red arrives as blue, green, red bytes, and as its grey value.
    EXPECT_TRUE(loadThroughScript(dir.filePath("colour.jpg"), "rgb24").contains(QRegularExpression(" [0-9],[0-9],25[0-5]$")));
}

TEST_F(LoadImage, UnreadableFilesAndOtherTypesPushNothing) {
    write("broken.png", "not a picture");
    QImage ok(2, 2, QImage::Format_RGB32);
    ok.fill(Qt::white);
    ASSERT_TRUE(ok.save(dir.filePath("ok.png")));
    EXPECT_FALSE(TVeskHelper::LuaLoadImage(dir.filePath("missing.png").toUtf8().constData(), "rgb24"));
    EXPECT_FALSE(TVeskHelper::LuaLoadImage(dir.filePath("broken.png").toUtf8().constData(), "grayscale"));
    // The file itself is readable, as the last check of this test shows, so the refusal comes from
    // the type.
    EXPECT_FALSE(TVeskHelper::LuaLoadImage(dir.filePath("ok.png").toUtf8().constData(), "rgba"));
    EXPECT_FALSE(TVeskHelper::LuaLoadImage(nullptr, "rgb24"));
    // The script gets nil, and the console the reader's reason first.
    const QStringList lines = loadThroughScript(dir.filePath("broken.png"), "rgb24").split(u'\n');
    // One line from the reader and one from the script; a second error line would fail here.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("vesk.load_image: ") && lines[0].contains("broken.png")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("nil"));
    EXPECT_TRUE(TVeskHelper::LuaLoadImage(dir.filePath("ok.png").toUtf8().constData(), "rgb24"));
}

// An icon of some 120 bytes whose PNG claims a 2 GB text chunk: refused before any decoder sees
// it, whatever its name, with the reason on the console (in a child with bounded time and
// memory first: there the read must not reach for the 2 GB).
TEST_F(LoadImage, AnIconHoldingAHostilePngIsRefusedAtOnce) {
    for (const char* name : {"bomb.ico", "bomb.png"}) {
        SCOPED_TRACE(name);
        const QString file = write(name, IconPngBomb::Ico());
        // The child's result is inverted: it passes when the load is refused. A crash or an
        // exceeded limit shows up as not exited, apart from a load that wrongly succeeded.
        const BoundedResult r = runBounded(
            [&] { return !TVeskHelper::LuaLoadImage(file.toUtf8().constData(), "rgb24"); }, 200, 2);
        EXPECT_TRUE(r.exited) << "crashed, ran out of time or memory";
        EXPECT_TRUE(r.passed);
        // The next step loads the same file inside the test process, without the child's limits,
        // so it is reached only after the child has shown a refusal.
        if (!r.passed) continue;
        const QStringList lines = loadThroughScript(file, "rgb24").split(u'\n');
        ASSERT_EQ(lines.size(), 2);
        // 2147483632 is 2^31 - 16, the length the chunk claims, so the reason names the claimed
        // size and not the size of the file.
        EXPECT_TRUE(lines[0].contains("claims 2147483632 bytes")) << lines[0].toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("nil"));
    }
}

} // namespace
