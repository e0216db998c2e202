// The filter catalogue read from G'MIC's filter descriptions, and the command lines made
// from it.
#include "TGmicCatalog.h"
#include "TGmicRunner.h"
#include "BoundedChild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

const char* kFixture = R"(#@gui <i>About</i>
#@gui Support:_none_,fx_support
#@gui _<b>Tone</b>
#@gui Brighten : fx_brighten, fx_brighten_preview(0)
#@gui : Amount = float(1.5,0,4)
#@gui : Steps=int(3,1,10), Keep = bool(true)
#@gui : Mode = choice(1,"Soft","Hard &amp; fast")
#@gui : _=separator(), _ = note("<b>Nice</b> &#233;t&#233;")
#@gui : Tint = color(10,20,300), Glow=color(#ff000080)
#@gui : Centre = point(25,75,0,1)
#@gui : Label = text(0,"hello")
#@gui : Fixed = value(42)
#@gui : Go = button()
#@gui : _=link("https://example.org")
#@gui_fr Eclaircir : fx_brighten
#@gui Darken:fx_darken
#@gui Darken:fx_darken_again
#@gui Load a file:fx_loadfile
#@gui : File = filein("x.png")
#@gui Broken:fx_broken
#@gui : Amount = float(1,2)
#@gui Odd command:fx odd ; rm
#@gui Script:fx_custom_code
#@gui : Code = text(1,"echo")
#@gui _<b>Layers</b>
#@gui Merge:fx_merge
#@gui _<b>Empty</b>
)";

TEST(GmicCatalog, ReadsCategoriesFiltersAndTypedParameters) {
    TGmicCatalog c;
    c.Parse(kFixture);
    ASSERT_EQ(c.Categories().size(), 1u); // About, Layers and the empty category are left out
    const TGmicCategory& tone = c.Categories()[0];
    EXPECT_EQ(tone.name, "Tone");
    std::vector<std::string> names;
    for (const TGmicFilter& f : tone.filters) names.push_back(f.name);
    // A file parameter, unreadable arguments, a command that is not a plain name, code
    // parameters and a repeated name are all left out.
    EXPECT_EQ(names, (std::vector<std::string>{"Brighten", "Darken"}));
    EXPECT_EQ(c.Filter("Tone", "Darken")->command, "fx_darken");

    const TGmicFilter* f = c.Filter("Tone", "Brighten");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->command, "fx_brighten");
    ASSERT_EQ(f->params.size(), 13u);
    struct Row {
        TGmicParam::Kind kind;
        const char* name;
        double value;
    } rows[] = {
        {TGmicParam::Float, "Amount", 1.5}, {TGmicParam::Int, "Steps", 3},    {TGmicParam::Bool, "Keep", 1},
        {TGmicParam::Choice, "Mode", 1},    {TGmicParam::Separator, "_", 0}, {TGmicParam::Note, "_", 0},
        {TGmicParam::Color, "Tint", 0},     {TGmicParam::Color, "Glow", 0},  {TGmicParam::Point, "Centre", 0},
        {TGmicParam::Text, "Label", 0},     {TGmicParam::Value, "Fixed", 0}, {TGmicParam::Button, "Go", 0},
        {TGmicParam::Link, "_", 0},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f->params[i].kind, rows[i].kind);
        EXPECT_EQ(f->params[i].name, rows[i].name);
        EXPECT_DOUBLE_EQ(f->params[i].value, rows[i].value);
    }
    EXPECT_EQ(f->params[3].items, (std::vector<std::string>{"Soft", "Hard & fast"}));
    EXPECT_EQ(f->params[5].text, "Nice \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(f->params[6].colour, (std::vector<int>{10, 20, 255}));
    EXPECT_EQ(f->params[7].colour, (std::vector<int>{255, 0, 0, 128}));

    EXPECT_EQ(TGmicCatalog::CommandLine(*f, TGmicCatalog::DefaultValues(*f)),
              "fx_brighten 1.5,3,1,1,10,20,255,255,0,0,128,25,75,\"hello\",42,0");
}

TEST(GmicCatalog, TextNeverLeavesItsQuotes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain text", "\"plain text\""},
        {"a\" rm -rf; \"b", "\"a  rm -rf;  b\""},
        {"$HOME ${x} \\n", "\" HOME   x   n\""},
        {"line\nbreak", "\"line break\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
    };
    for (const Case& c : cases) EXPECT_EQ(TGmicCatalog::QuotedText(c.in), c.out) << c.in;
    EXPECT_EQ(TGmicCatalog::Number(0.5), "0.5");
    EXPECT_EQ(TGmicCatalog::Number(-3), "-3");
}

TEST(GmicCatalog, FormulasThatRunCommandsAreRecognised) {
    struct Case {
        const char* text;
        bool runs;
    } cases[] = {
        {"i + 90*(x/w)*cos(i/10)", false},
        {"run([101,120,101,99,32,48])", true},
        {"i+run ('exec 0')", true},
        {"x=1;\text(\t\"echo\")", true},
        {"ext(\"x 0\")", true},
        {"2*run(\"x\")", true},
        {"truncate(i)", false},
        {"myrun(i)+next(i)+context", false},
        {"run", false},
        {"", false},
        // Control characters between the name and the bracket are passed over as spaces are;
        // within the name, or past the ASCII controls, they end it.
        {"run\x01([101,120])", true},
        {"i+ext\x1f\x7f(\"x 0\")", false},
        {"i+ext\x1f\x0b\x1b (\"x 0\")", true},
        {"r\x02un(\"x 0\")", false},
        {"run\xc2\xa0(\"x 0\")", false},
        // A formula given as a text (character codes need no quotes) is read and may call anything.
        {"1+expr([114,117,110,40,41])", true},
        {"i*expr ('x')", true},
        {"eval([49])", true},
        {"isexpr([49])+expression(i)+nexpr(i)+evaluate(i)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(TGmicCatalog::CallsCommands(c.text), c.runs) << c.text;
}

namespace {

// A text (a G'MIC command, a formula) as the character codes G'MIC's formulas take for a string.
std::string charCodes(const std::string& text) {
    std::string out = "[";
    for (const char c : text) {
        if (out.size() > 1) out += ',';
        out += std::to_string(int(static_cast<unsigned char>(c)));
    }
    return out + "]";
}

// The texts a filter's dialog is typed into, with whether G'MIC runs the command in them once
// they reach it quoted. The characters quoting turns into spaces, between the name and the
// bracket, let the call through a look at the typed text.
struct TypedText {
    std::string text;
    bool runs;
};
std::vector<TypedText> typedTexts(const std::string& command) {
    const std::string codes = charCodes(command);
    std::vector<TypedText> out;
    for (const char c : std::string("'\"${}\\")) {
        out.push_back({"i+run" + std::string(1, c) + "(" + codes + ")", true});
        out.push_back({"ext" + std::string(1, c) + "(" + codes + ")", false});   // this G'MIC has no ext()
    }
    out.push_back({"1+expr(" + charCodes("run(" + codes + ")") + ")", true});
    out.push_back({"i+expr'(" + charCodes("run(" + codes + ")") + ")", true});
    out.push_back({"run(" + codes + ")", true});
    out.push_back({"i+r'un(" + codes + ")", false});
    out.push_back({"i+run\xc2\xa0(" + codes + ")", false});
    out.push_back({"255-i", false});
    out.push_back({"i*(x/w)+cos(y/10)", false});
    return out;
}

} // namespace

// What the dialog refuses is what G'MIC would run, read as it reaches G'MIC: quoted. Each text
// is run as a formula by the real library (confined, as filters are) with a command that only
// fails with a word of its own, so that G'MIC's reading decides whether it ran.
TEST(GmicCatalog, TypedTextsAreCheckedAsGmicReadsThemQuoted) {
    const int w = 2, h = 2;
    const std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3, 100);
    for (const TypedText& t : typedTexts("error ranit")) {
        SCOPED_TRACE(t.text);
        std::vector<std::uint8_t> out;
        std::string error;
        bool abort = false;
        TGmicRunner::Run("fill " + TGmicCatalog::QuotedText(t.text), rgb.data(), w, h, out, nullptr, &abort, error);
        EXPECT_EQ(error.find("ranit") != std::string::npos, t.runs) << error;
        if (t.runs) {
            EXPECT_TRUE(TGmicCatalog::TextCallsCommands(t.text));
        }
    }
    // The six characters quoting turns into spaces: each lets run( through a look at the typed
    // text alone, and none through the look at the quoted one.
    for (const char c : std::string("'\"${}\\")) {
        const std::string typed = "i+run" + std::string(1, c) + "(0)";
        EXPECT_FALSE(TGmicCatalog::CallsCommands(typed)) << typed;
        EXPECT_TRUE(TGmicCatalog::TextCallsCommands(typed)) << typed;
        EXPECT_TRUE(TGmicCatalog::TextCallsCommands("ext" + std::string(1, c) + "(0)")) << c;
    }
    // Plain formulas and texts pass.
    for (const char* plain : {"255-i", "i*(x/w)+cos(y/10)", "hello", "", "isexpr(i)", "'run'", "r'un(1)"})
        EXPECT_FALSE(TGmicCatalog::TextCallsCommands(plain)) << plain;
}

TEST(GmicCatalog, TheShippedCollectionListsStableCategories) {
    const std::string stdlib = TGmicRunner::StandardLibrary();
    ASSERT_GT(stdlib.size(), 100000u);
    TGmicCatalog a, b;
    a.Parse(stdlib);
    b.Parse(stdlib);
    ASSERT_GE(a.Categories().size(), 10u);
    ASSERT_EQ(a.Categories().size(), b.Categories().size());
    std::set<std::string> seen;
    std::size_t filters = 0;
    for (std::size_t i = 0; i < a.Categories().size(); ++i) {
        const TGmicCategory& c = a.Categories()[i];
        EXPECT_EQ(c.name, b.Categories()[i].name);
        EXPECT_TRUE(seen.insert(c.name).second) << c.name;
        EXPECT_FALSE(c.filters.empty()) << c.name;
        EXPECT_NE(c.name, "Layers");
        EXPECT_NE(c.name, "Sequences");
        filters += c.filters.size();
    }
    EXPECT_GT(filters, 200u);
    EXPECT_NE(a.Filter("Black & White", "Dithering"), nullptr);
    // A filter whose text is a G'MIC command applied at each scale is not offered.
    for (const TGmicCategory& c : a.Categories())
        for (const TGmicFilter& f : c.filters) EXPECT_NE(f.command, "fx_apply_multiscale") << f.name;
}

TEST(GmicRunner, BlursLikeTheCommandLineAndRefusesBadResults) {
    const int w = 32, h = 24;
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::uint8_t((i * 37) % 256);
    std::vector<std::uint8_t> out;
    std::string error;
    bool abort = false;
    ASSERT_TRUE(TGmicRunner::Run("blur 2", rgb.data(), w, h, out, nullptr, &abort, error)) << error;
    ASSERT_EQ(out.size(), rgb.size());
    EXPECT_NE(out, rgb);
    // A result of another size, a failing command and no picture are refused with a reason.
    EXPECT_FALSE(TGmicRunner::Run("resize 50%,50%", rgb.data(), w, h, out, nullptr, &abort, error));
    EXPECT_NE(error.find("size"), std::string::npos);
    EXPECT_FALSE(TGmicRunner::Run("no_such_command_here", rgb.data(), w, h, out, nullptr, &abort, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(TGmicRunner::Run("blur 2", nullptr, w, h, out, nullptr, &abort, error));
    // An abort set while the command runs ends it without a reason.
    bool stop = false;
    EXPECT_FALSE(TGmicRunner::Run("repeat 100000 blur 1 done", rgb.data(), w, h, out,
                                  [&](float) { stop = true; }, &stop, error));
    EXPECT_TRUE(error.empty()) << error;
}

// A cancel ends a filter whatever it waits on: here a pipe with no writer (opening it waits)
// and one whose writer never writes (reading waits), cancelled about a second after the start,
// when the filter waits there. Each run goes in a child process with
// bounded time, so that a run no cancel ends fails instead of holding up the tests.
TEST(GmicRunner, CancelEndsAFilterThatWaitsOnAPipe) {
    char pattern[] = "/tmp/gmic-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir(pattern);
    const std::string fifo = (dir / "pipe.ppm").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "a silent writer" : "no writer");
        const BoundedResult r = runBounded(
            [&] {
                // Held open read-write, the pipe has a writer that never writes.
                const int held = writer ? open(fifo.c_str(), O_RDWR) : -1;
                const int w = 8, h = 8;
                std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3, 90), out;
                std::string error;
                bool abort = false;
                int waits = 0;
                const bool ran = TGmicRunner::Run("input " + fifo, rgb.data(), w, h, out,
                                                  [&](float) { abort = ++waits >= 30; }, &abort, error);
                if (held >= 0) close(held);
                return !ran && error.empty() && out.empty();
            },
            1024, 5);
        EXPECT_TRUE(r.exited) << "the cancelled filter did not end";
        EXPECT_TRUE(r.passed);
    }
    std::filesystem::remove_all(dir);
}

TEST(GmicRunner, NoCommandReachesTheSystem) {
    char pattern[] = "/tmp/gmic-runner-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir(pattern);
    const int w = 16, h = 8;
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::uint8_t((i * 37) % 256);
    // Each command would leave a file named after its case; none may.
    struct Case {
        const char* name;
        std::string command;
    } cases[] = {
        {"exec", "exec 0,\"touch " + (dir / "exec").string() + "\""},
        {"run", "fill \"run(" + charCodes("exec 0,\"touch " + (dir / "run").string() + "\"") + ")\""},
        {"run-spaced", "fill \"i+run (" + charCodes("x 0,\"touch " + (dir / "run-spaced").string() + "\"") + ")\""},
        {"output", "output " + (dir / "output.png").string()},
        {"run-output", "fill \"run(" + charCodes("o " + (dir / "run-output.png").string()) + ")\""},
        {"parallel", "parallel \"exec 0,\\\"touch " + (dir / "parallel").string() + "\\\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> out;
        std::string error;
        bool abort = false;
        TGmicRunner::Run(c.command, rgb.data(), w, h, out, nullptr, &abort, error);
        for (const auto& entry : std::filesystem::directory_iterator(dir)) ADD_FAILURE() << "made " << entry.path();
        for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove(entry.path());
    }
    // A formula that only computes still works, and the calling thread is not confined.
    std::vector<std::uint8_t> out;
    std::string error;
    bool abort = false;
    ASSERT_TRUE(TGmicRunner::Run("fill \"255-i\"", rgb.data(), w, h, out, nullptr, &abort, error)) << error;
    ASSERT_EQ(out.size(), rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) ASSERT_EQ(out[i], 255 - rgb[i]) << i;
    std::ofstream(dir / "caller") << "x";
    EXPECT_TRUE(std::filesystem::exists(dir / "caller"));
    std::filesystem::remove_all(dir);
}

} // namespace
