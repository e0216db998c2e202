// The plant grammar and its turtle: grammar reading, rewriting, alternatives, the walk and
// the guide copies, on plain values.
#include "actions/TLSystem.h"
#include "actions/TStandardGrammar.h"
#include "forms/actions/TFormActionOrna.h"

#include <QElapsedTimer>
#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Segment = std::vector<TPoint>;

// Copies each segment out as it comes, so the result does not depend on what the walker does with
// its own buffer later. The guide is passed on by address and has to stay alive for the whole
// walk; a braced list in the call does, as it lasts until the call expression ends.
std::vector<Segment> walk(TLSystem& t, const std::string& word, char mode, const Segment& guide, int limit = 100) {
    t.initParser(word, mode, &guide);
    std::vector<Segment> out;
    while (const Segment* s = t.goParser()) {
        out.push_back(*s);
        // The test comes after the push, so a word with more steps yields exactly limit segments.
        // This ends the loop for words whose walk would be very long.
        if (int(out.size()) >= limit) break;
    }
    return out;
}

} // namespace

TEST(LSystem, GrammarTextsGiveTheirWordsAndErrors) {
    struct Case {
        const char* name;
        const char* text;
        unsigned iterations;
        int error;
        std::string word;
    };
    // Two passes turn F into F+F and then F+F+F+F. In the case without the final ';', the passes
    // give FG and then FGG; had G=>H counted as a rule, the second pass would have given FGH.
    const Case cases[] = {
        {"no rewriting", "axiom=F;rule=F=>F+F;", 0, 0, "F"},
        {"two passes", "axiom=F;rule=F=>F+F;", 2, 0, "F+F+F+F"},
        {"a rule but no axiom", "rule=F=>F+F;", 2, TLSystem::ErrorNoAxiom, ""},
        {"only an axiom", "axiom=F;", 2, TLSystem::ErrorNoRule, ""},
        {"spaces anywhere", "axiom = F ;rule = F => F F ;", 1, 0, "FF"},
        {"a rule text without =>", "axiom=FX;rule=F;rule=X=>Y;", 1, 0, "FY"},
        {"a two-character predecessor never applies", "axiom=FF;rule=FF=>X;", 3, 0, "FF"},
        {"the first matching rule wins", "axiom=F;rule=F=>A;rule=F=>B;", 1, 0, "A"},
        {"rules keep their order, others copied", "axiom=F-G;rule=G=>GG;rule=F=>FG;", 1, 0, "FG-GG"},
        {"a rule without ';' ends the rules", "axiom=F;rule=F=>FG;rule=G=>H", 2, 0, "FGG"},
        {"line breaks mean nothing", "axiom=F;\rrule=F=>F[F];\r", 1, 0, "F[F]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLSystem t;
        // The start value is no expected result, so a build that forgets to report its outcome
        // fails the check below.
        int error = -1;
        EXPECT_EQ(t.build(QString::fromLatin1(c.text), c.iterations, error), c.word);
        EXPECT_EQ(error, c.error);
    }
}

TEST(LSystem, AnglesReadWithAPointInAnyLocaleAndBadValuesLeaveThemAlone) {
    // The default locale belongs to the whole process, so it is kept here and put back at the end;
    // otherwise later tests would run with German number rules.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        const char* text;
        float left, right;
    };
    // The expected angle, 45 degrees in radians, wherever the text gives no usable value. Left
    // angles are held negative and right angles positive: leftangle=90 becomes -pi/2, while
    // rightangle=-10 is refused and leaves q. Zero is accepted as a real angle.
    const float q = float(std::numbers::pi / 4.0);
    const Case cases[] = {
        {"leftangle=90;rightangle=22.5;axiom=F;rule=F=>F;", float(-std::numbers::pi / 2.0),
         float(22.5 * std::numbers::pi / 180.0)},
        {"leftangle=abc;rightangle=-10;axiom=F;rule=F=>F;", -q, q},
        {"leftangle=22,5;axiom=F;rule=F=>F;", -q, q},
        {"leftangle=0;axiom=F;rule=F=>F;", 0.0f, q},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TLSystem t;
        int error = -1;
        t.build(QString::fromLatin1(c.text), 1, error);
        EXPECT_EQ(error, 0);
        EXPECT_NEAR(t.LeftAngle, c.left, 1e-6);
        EXPECT_NEAR(t.RightAngle, c.right, 1e-6);
    }
    QLocale::setDefault(before);
}

TEST(LSystem, FuzzyWeedDrawsEachAlternativeAboutHalfTheTimeAndCopiesItsWeight) {
    TLSystem t;
    int error = -1;
    const std::string word = t.build(TFormActionOrna::PresetGrammar(3), 1, error);
    ASSERT_EQ(error, 0);
    // The rule picks one of two alternatives at random, so either word is right after one pass.
    EXPECT_TRUE(word == "F$-[[X]+X]+F[+FX]-X#" || word == "F$+[[X]-X]-F[-FX]+X#") << word;
    int first = 0;
    const int draws = 4000;
    // Each draw returns one of the two comma-separated alternatives whole. With 4000 fair draws
    // about 2000 are the first, with a standard deviation near 32, so the limits of 1600 and 2400
    // are practically never missed by chance.
    for (int i = 0; i < draws; ++i)
        first += TStandardGrammar::getSubRule(1, "F$-[[X]+X]+F[+FX]-X#,F$+[[X]-X]-F[-FX]+X#") == "F$-[[X]+X]+F[+FX]-X#";
    EXPECT_GT(first, draws * 4 / 10);
    EXPECT_LT(first, draws * 6 / 10);
    // Two passes: the F rule's "(1.0)" is text of the word, skipped by the walk.
    const std::string two = t.build(TFormActionOrna::PresetGrammar(3), 2, error);
    EXPECT_NE(two.find("FF(1.0)"), std::string::npos);
    const std::vector<Segment> a = walk(t, "F(1.0)F", 'T', {{0, 0}, {10, 0}});
    // Stops the test here on a wrong count, since the next line reads a[1].
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1], (Segment{{10, 0}, {20, 0}}));
}

TEST(LSystem, TheWalkHandsOutGuideCopies) {
    struct Case {
        const char* name;
        std::string word;
        Segment guide;
        float leftAngle;
        float lengthFactor;
        bool applyLength;
        std::vector<Segment> segments;
    };
    // Screen y grows downwards, so a negative quarter turn points up: a guide ending at (10, 0)
    // then ends at (0, -10).
    const float up = float(-std::numbers::pi / 2.0);
    // In the scaled case the 20 pixel guide starts at factor 0.5, giving 10; '$' halves that to 5
    // and '#' brings back 10, so the ends are 10, 15 and 25. In GHF, G moves to 10 without a
    // segment, H draws 10 to 20 but stays at 10, and F draws the same piece again.
    const Case cases[] = {
        {"FF", "FF", {{0, 0}, {10, 0}}, up, 1.0f, false, {{{0, 0}, {10, 0}}, {{10, 0}, {20, 0}}}},
        {"scaled from the start", "F$F#F", {{0, 0}, {20, 0}}, up, 0.5f, true,
         {{{0, 0}, {10, 0}}, {{10, 0}, {15, 0}}, {{15, 0}, {25, 0}}}},
        {"a branch turned up", "[+F]F", {{0, 0}, {10, 0}}, up, 1.0f, false, {{{0, 0}, {0, -10}}, {{0, 0}, {10, 0}}}},
        {"an unmatched ] and # first", "]#F", {{0, 0}, {10, 0}}, up, 1.0f, false, {{{0, 0}, {10, 0}}}},
        {"G moves, H stays", "GHF", {{0, 0}, {10, 0}}, up, 1.0f, false, {{{10, 0}, {20, 0}}, {{10, 0}, {20, 0}}}},
        {"< never divides by zero", "<F", {{0, 0}, {10, 0}}, up, 0.0f, false, {{{0, 0}}}},
        {"R turns back", "+R F", {{0, 0}, {10, 0}}, up, 1.0f, false, {{{0, 0}, {10, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLSystem t;
        t.LeftAngle = c.leftAngle;
        TLSystem::TParams p;
        p.LengthFactor = c.lengthFactor;
        p.ApplyLengthFactor = c.applyLength;
        t.setParams(p);
        EXPECT_EQ(walk(t, c.word, 'T', c.guide), c.segments);
        EXPECT_EQ(t.goParser(), nullptr);   // stays at the end
    }
}

TEST(LSystem, GuideCopiesTranslateNearScaleOneAndCollapseWhenTiny) {
    TLSystem t;
    const Segment guide = {{0, 0}, {4, 3}, {10, 0}};
    // A scale of 1.05 counts as one here: the points are only shifted by (5, 5), so the end is
    // (15, 5), where real scaling would put it at 15.5 before rounding.
    EXPECT_EQ(t.curveGeometry(guide, 1.05f, 0.0f, TPoint(5, 5)), 3);
    EXPECT_EQ(t.Segment, (Segment{{5, 5}, {9, 8}, {15, 5}}));
    // At 0.05 the 10 pixel guide shrinks to half a pixel, and only the start point is left.
    EXPECT_EQ(t.curveGeometry({{0, 0}, {10, 0}}, 0.05f, 0.0f, TPoint(4, 4)), 1);
    EXPECT_EQ(t.Segment, (Segment{{4, 4}}));
    // A quarter turn clockwise on the screen (y down).
    t.curveGeometry({{0, 0}, {10, 0}}, 1.0f, float(std::numbers::pi / 2.0), TPoint(0, 0));
    EXPECT_EQ(t.Segment, (Segment{{0, 0}, {0, 10}}));
}

TEST(LSystem, DepthAndScalesFollowDollarAndHash) {
    TLSystem t;
    TLSystem::TParams p;
    p.WidthFactor = 0.5f;
    p.CapacityFactor = 0.5f;
    p.ApplyWidthFactor = p.ApplyCapacityFactor = true;
    t.setParams(p);
    const Segment guide = {{0, 0}, {10, 0}};
    // The width factor applies from the start, so the scales run 0.5, then 0.25 and 0.125 after
    // each '$', and the two '#' return to 0.5 at depth 0.
    t.initParser("F$F$F##F", 'T', &guide);
    std::vector<int> depths;
    std::vector<float> widths;
    // Depth and width scale are read right after each step, while they still belong to the segment
    // just handed out.
    while (t.goParser()) {
        depths.push_back(t.Depth());
        widths.push_back(t.WidthScale());
    }
    EXPECT_EQ(depths, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(widths, (std::vector<float>{0.5f, 0.25f, 0.125f, 0.5f}));
}

TEST(LSystem, WordsStopBeforeTheLengthCapAndPlantOneAtTenIterationsBuildsInSeconds) {
    TLSystem t;
    QElapsedTimer timer;
    timer.start();
    int error = -1;
    const std::string word = t.build(TFormActionOrna::PresetGrammar(0), 10, error);
    EXPECT_EQ(error, 0);
    EXPECT_LE(word.size(), t.MaxWordLength);
    EXPECT_TRUE(t.Capped);
    EXPECT_LT(t.PassesMade, 10u);
    EXPECT_GE(t.PassesMade, 4u);
    EXPECT_LT(timer.elapsed(), 5000);
    // A small cap stops before the pass that would pass it.
    t.MaxWordLength = 20;
    // The word doubles with each pass: 1, 2, 4, 8, 16. A fifth pass would give 32, over the cap of
    // 20, so the build keeps the 16 characters of pass four.
    EXPECT_EQ(t.build(QStringLiteral("axiom=F;rule=F=>FF;"), 8, error), std::string(16, 'F'));
    EXPECT_EQ(t.PassesMade, 4u);
    EXPECT_TRUE(t.Capped);
    EXPECT_EQ(t.build(QStringLiteral("axiom=F;rule=F=>FF;"), 3, error), std::string(8, 'F'));
    // The build before this one was capped, so this also shows that each build sets the flag anew.
    EXPECT_FALSE(t.Capped);
}

TEST(LSystem, TheRandomGeneratorStaysInItsRange) {
    // A fixed seed makes the draws repeatable, so meeting both ends of the range within 100000
    // draws does not hang on luck.
    TLSystem::Seed(12345);
    int lo = 1 << 30, hi = -1;
    for (int i = 0; i < 100000; ++i) {
        const int r = TLSystem::Random();
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 32767);
}

// Words that scale the length up without end, or turn the heading without end: every point
// handed out stays a number on a far but bounded plane, and a step of no length stays put.
TEST(LSystem, EndlessScalesAndTurnsKeepThePointsBounded) {
    constexpr int limit = 1 << 24;
    struct Case {
        const char* name;
        std::string word;
        float leftAngle;
        float lengthFactor;
    };
    // An empty word stands for one built from the grammar below: nine passes of F>>F leave 1022
    // doublings, while a float overflows at 2 to the 128th. The angle 3e38 is just under the
    // largest float, so a second '+' already overflows the heading.
    const Case cases[] = {
        {"a length doubled past any float", "", 0.0f, 2.0f},
        {"a heading turned past any float", "++++F+F", 3e38f, 1.0f},
        {"both", "++++>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>F>>>>F", 3e38f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLSystem t;
        int error = -1;
        std::string word = c.word;
        if (word.empty()) {
            word = t.build(QStringLiteral("axiom=F;rule=F=>F>>F;"), 9, error);
            ASSERT_EQ(error, TLSystem::ErrorNone);
        }
        t.LeftAngle = c.leftAngle;
        TLSystem::TParams p;
        p.LengthFactor = c.lengthFactor;
        p.ApplyLengthFactor = true;
        t.setParams(p);
        // A guide with a step of no length between two real ones.
        const std::vector<Segment> segments = walk(t, word, 'T', {{0, 0}, {3, 1}, {3, 1}, {7, 2}});
        ASSERT_FALSE(segments.empty());
        bool farReached = false;
        for (const Segment& s : segments) {
            for (const TPoint& q : s) {
                ASSERT_LE(std::abs(q.X), limit);
                ASSERT_LE(std::abs(q.Y), limit);
                farReached = farReached || std::abs(q.X) == limit || std::abs(q.Y) == limit;
            }
        }
        // Only the first case grows along a fixed heading, so only there is reaching the limit
        // certain.
        if (c.lengthFactor > 1.0f && c.leftAngle == 0.0f) {
            EXPECT_TRUE(farReached);
        }
    }
}

TEST(LSystem, ATurtleGrownPastAnyPictureKeepsGoingItsWay) {
    // Each '>' doubles the step: after a few hundred the length scale is infinite.
    TLSystem t;
    TLSystem::TParams p;
    p.LengthFactor = 2.0f;
    t.setParams(p);
    const Segment guide = {{0, 0}, {10, 0}};
    const std::vector<Segment> segments = walk(t, "F" + std::string(300, '>') + "FF", 'T', guide);
    ASSERT_EQ(segments.size(), 3u);
    for (const Segment& s : segments) {
        ASSERT_FALSE(s.empty());
        EXPECT_GE(s.back().X, s.front().X);   // to the right, never wrapped round to the left
        // The guide is level, so y must stay 0 even when the scale is infinite; infinity times a
        // zero offset would give no number at all.
        EXPECT_EQ(s.back().Y, 0);
    }
    EXPECT_GT(segments[1].back().X, 1000000);
    // The same through the grammar text and the growth marks of a rule.
    int error = -1;
    const std::string word = t.build(QStringLiteral("axiom=F;rule=F=>F>>F;"), 8, error);
    EXPECT_EQ(error, 0);
    // Heading up and to the right, without a turn: no point leaves that quarter.
    for (const Segment& s : walk(t, word, 'L', guide, 100000)) {
        EXPECT_GE(s.back().X, 0);
        EXPECT_LE(s.back().Y, 0);
    }
}
