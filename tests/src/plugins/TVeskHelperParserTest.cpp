// The parameter description parser: what it accepts, what it records, and the exact
// line it writes for each rejection.
#include "plugins/TVeskHelper.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

// The parser keeps its console, its builder callback, its records and its verdict in static
// members of TVeskHelper, so the fixture points them at its own objects before a test and takes
// them back after it. Without that a test would meet the records and the verdict of the one
// before.
class Parser : public testing::Test {
protected:
    QPlainTextEdit console;
    int built = 0;

    void SetUp() override {
        console.setPlainText(QStringLiteral("first\nsecond"));
        TVeskHelper::luaConsole = &console;
        // The callback captures this fixture, which is gone after the test; TearDown clears the
        // pointer so that a later LuaRequire cannot call into it.
        TVeskHelper::luaParamBuilder = [this] { ++built; };
    }
    void TearDown() override {
        TVeskHelper::DeleteIPList();
        TVeskHelper::luaConsole = nullptr;
        TVeskHelper::luaParamBuilder = nullptr;
        TVeskHelper::luaParamsOK = true;
    }
    QString line0() const { return console.toPlainText().section(u'\n', 0, 0); }
    // The pointer holds only until the next LuaRequire or DeleteIPList, since both drop the
    // current records.
    TVeskHelper::LuaTKRV* record(int i) const { return TVeskHelper::luaInputParams->at(i); }
};

TEST_F(Parser, AcceptedStatementsAndTheirFields) {
    struct Case {
        const char* text;
        const char* type;
        const char* key;
        const char* rangeMin;
        const char* rangeMax;
        const char* value;
    };
    // Numbers are kept as the text they were written in. The bracket of a list is split at its
    // first comma only, so "[a, b, c]" gives "a" and "b, c". A single mask fills both fields for
    // file and imagefile, whereas a single entry for imagemap is the image type and the mask
    // becomes "*.*". The 7 for a combo of two items is accepted: the initial value is not held
    // against the number of items here.
    const Case cases[] = {
        {"a = int([1, 10] 5);", "int", "a", "1", "10", "5"},
        {"a = INT([1, 10] 5);", "int", "a", "1", "10", "5"},
        {" \t\n gamma\r = float ( [ 0.1 , 4.0 ] 1.0 ) ;", "float", "gamma", "0.1", "4.0", "1.0"},
        {"neg = float([-2.5, -0.5] -1);", "float", "neg", "-2.5", "-0.5", "-1"},
        {"invert = bool(false);", "bool", "invert", "", "", "false"},
        {"c = combo([one, two] 7);", "combo", "c", "one", "two", "7"},
        {"l = list([a, b, c] 1);", "list", "l", "a", "b, c", "1"},
        {"texture = imagefile([*.png] #textures);", "imagefile", "texture", "*.png", "*.png", "#textures"},
        {"t = imagefile(#tiles);", "imagefile", "t", "*.*", "", "#tiles"},
        {"m = imagemap([grayscale] #input);", "imagemap", "m", "*.*", "grayscale", "#input"},
        {"m = imagemap([*.jpg, rgb24] #sobel);", "imagemap", "m", "*.jpg", "rgb24", "#sobel"},
        {"f = file(C:\\data);", "file", "f", "*.*", "", "C:\\data"},
        {"target = file([*.txt] /home/me/data);", "file", "target", "*.txt", "*.txt", "/home/me/data"},
        {"Low threshold = int([0, 255] 50);", "int", "Low threshold", "0", "255", "50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        built = 0;
        TVeskHelper::LuaRequire(c.text);
        ASSERT_TRUE(TVeskHelper::luaParamsOK);
        EXPECT_EQ(built, 1);
        // Stops the test when there is no record, since record(0) below would index past the end
        // of the list.
        ASSERT_EQ(TVeskHelper::luaInputParams->size(), 1);
        const auto* r = record(0);
        EXPECT_EQ(r->Type, QString::fromUtf8(c.type));
        EXPECT_EQ(r->Key, QString::fromUtf8(c.key));
        EXPECT_EQ(r->RangeMin, QString::fromUtf8(c.rangeMin));
        EXPECT_EQ(r->RangeMax, QString::fromUtf8(c.rangeMax));
        EXPECT_EQ(r->Value, QString::fromUtf8(c.value));
        EXPECT_EQ(line0(), QStringLiteral("first")) << "an accepted description leaves the log alone";
    }
}

TEST_F(Parser, ComboAndListItemsAreTrimmedPieces) {
    TVeskHelper::LuaRequire("c = combo([ Fast ,Normal,  Best ] 1); l = list([x] 0);");
    ASSERT_TRUE(TVeskHelper::luaParamsOK);
    ASSERT_TRUE(record(0)->Items);
    EXPECT_EQ(*record(0)->Items, (QStringList{"Fast", "Normal", "Best"}));
    EXPECT_EQ(*record(1)->Items, (QStringList{"x"}));
    EXPECT_EQ(TVeskHelper::luaInputParams->size(), 2);
}

TEST_F(Parser, RejectionsNameTheStatementWithTheExactMessage) {
    struct Case {
        const char* text;
        const char* line;
        int records;   // parsed so far, the rejected one included
    };
    // The count includes the statement that failed, because its record is already in the list when
    // the error is found: for color(1) two good statements and the rejected one make 3. Parsing
    // ends at the first error.
    const Case cases[] = {
        {"= int([1, 2] 1);", "Lua2Host parameter 1 error: name missing.", 1},
        {"a int([1, 2] 1);", "Lua2Host parameter 1 error: name missing.", 1},
        {"a = int([1, 2] 1); b = bool(true); c = color(1);", "Lua2Host parameter 3 error: invalid type.", 3},
        {"a = int([1, 2] );", "Lua2Host parameter 1 error: initial value missing.", 1},
        {"a = bool(true); b = int(5);", "Lua2Host parameter 2 error: invalid integer value(s).", 2},
        {"a = int([5] 5);", "Lua2Host parameter 1 error: invalid integer value(s).", 1},
        {"a = int([1, x] 5);", "Lua2Host parameter 1 error: invalid integer value(s).", 1},
        {"a = int([1, 10] 2.5);", "Lua2Host parameter 1 error: invalid integer value(s).", 1},
        {"a = float([0, 1] 0,5);", "Lua2Host parameter 1 error: invalid float value(s).", 1},
        {"a = float([0, 1,5] 1);", "Lua2Host parameter 1 error: invalid float value(s).", 1},
        {"a = float([0, 1] nan);", "Lua2Host parameter 1 error: invalid float value(s).", 1},
        {"a = bool(True);", "Lua2Host parameter 1 error: invalid bool value.", 1},
        {"a = bool(yes);", "Lua2Host parameter 1 error: invalid bool value.", 1},
        {"x = int([1,2] 1); c = combo([one, two] first);", "Lua2Host parameter 2 error: invalid combo/list initial value.", 2},
        {"c = combo([one, , three] 0);", "Lua2Host parameter 1 error: invalid value(s).", 1},
        {"l = list(0);", "Lua2Host parameter 1 error: invalid value(s).", 1},
        {"m = imagemap([*.*, gray] #input);", "Lua2Host parameter 1 error: invalid image type.", 1},
        {"m = imagemap(#input);", "Lua2Host parameter 1 error: invalid image type.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        built = 0;
        // The rejection of the pass before has overwritten the first line.
        console.setPlainText(QStringLiteral("first\nsecond"));
        TVeskHelper::LuaRequire(c.text);
        EXPECT_FALSE(TVeskHelper::luaParamsOK);
        EXPECT_EQ(built, 0) << "a rejection builds no frames";
        EXPECT_EQ(line0(), QString::fromUtf8(c.line));
        EXPECT_EQ(console.toPlainText().section(u'\n', 1, 1), QStringLiteral("second"));
        ASSERT_TRUE(TVeskHelper::luaInputParams);
        EXPECT_EQ(TVeskHelper::luaInputParams->size(), c.records);
    }
}

TEST_F(Parser, StatementsEndAtTheirSemicolon) {
    // The last statement without ";" declares nothing; text after the last ";" is ignored.
    TVeskHelper::LuaRequire("a = int([1, 10] 5); b = bool(true)");
    ASSERT_TRUE(TVeskHelper::luaParamsOK);
    EXPECT_EQ(TVeskHelper::luaInputParams->size(), 1);
    TVeskHelper::LuaRequire("no statement at all");
    EXPECT_TRUE(TVeskHelper::luaParamsOK);
    EXPECT_EQ(TVeskHelper::luaInputParams->size(), 0);
    EXPECT_EQ(built, 2) << "the builder runs for every accepted description, even an empty one";
    TVeskHelper::LuaRequire("");
    EXPECT_TRUE(TVeskHelper::luaParamsOK);
}

TEST_F(Parser, UnicodeNamesArriveWhole) {
    // The literal is cut in two after \x9f because a hex escape takes in every hex digit that
    // follows, and the "e" of the name would be read as part of it.
    TVeskHelper::LuaRequire("Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93 = int([1, 3] 2);");
    ASSERT_TRUE(TVeskHelper::luaParamsOK);
    EXPECT_EQ(record(0)->Key, QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93"));
}

TEST_F(Parser, ANewDescriptionReplacesTheRecordsAndFreesTheirFrames) {
    TVeskHelper::LuaRequire("a = int([1, 10] 5);");
    // The widget has no parent, so it is freed through the record or not at all. QPointer turns
    // null when the widget is destroyed, which lets the test see the deletion without touching
    // freed memory.
    QPointer<QWidget> frame = new QWidget();
    record(0)->Frame = frame.data();
    TVeskHelper::LuaRequire("b = bool(true);");
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(record(0)->Key, QStringLiteral("b"));
    TVeskHelper::DeleteIPList();
    EXPECT_EQ(TVeskHelper::luaInputParams, nullptr);
    TVeskHelper::DeleteIPList();   // nothing to free: nothing happens
}

TEST(StringBetween, Cases) {
    struct Case {
        const char* text;
        const char* open;
        const char* close;
        const char* result;
        const char* rest;
    };
    // The first close mark decides where the rest begins, wherever the open mark stands. In
    // "a)b(c)" the close is at 1 and the first open at 3, so the result is empty and the rest
    // starts after that close, "b(c)". With no close mark nothing is cut off.
    const Case cases[] = {
        {"a(bc)d", "(", ")", "bc", "d"},
        {"abc)d", "(", ")", "abc", "d"},         // no open: from the beginning
        {"a(bc", "(", ")", "", "a(bc"},          // no close: empty, rest is everything
        {"a)b(c)", "(", ")", "", "b(c)"},        // close before open: empty
        {"(x)(y)", "(", ")", "x", "(y)"},
        {"[1, 10] 5", "[", "]", "1, 10", " 5"},
        {"", "(", ")", "", ""},
    };
    for (const Case& c : cases) {
        // A value that no case expects, so a call that left the rest unwritten would fail even
        // where an empty one is expected.
        QString rest = QStringLiteral("unset");
        const QString r = TVeskHelper::StringBetween(QString::fromUtf8(c.text), QString::fromUtf8(c.open),
                                                     QString::fromUtf8(c.close), rest);
        EXPECT_EQ(r, QString::fromUtf8(c.result)) << c.text;
        EXPECT_EQ(rest, QString::fromUtf8(c.rest)) << c.text;
    }
}

} // namespace
