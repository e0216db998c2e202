/*
 * Turns a grammar text into a word and walks that word as a turtle that hands out polylines. build
 * cuts the angles, axiom and rules out of the text, lets TStandardGrammar rewrite the axiom and
 * returns the word. The caller gives that word to initParser and then calls goParser until it
 * returns null. The angles taken by build and the values given to setParams are read by
 * initParser, so both must come before it. Rewriting and random turns draw from one generator
 * state per thread.
 */
#include "TLSystem.h"

#include "TStandardGrammar.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>

namespace {

// Each thread has its own state, starting at 1, and the TLSystem constructor seeds only the thread
// it runs on. Objects on one thread share the sequence.
thread_local unsigned g_state = 1;

// Rounds to the nearest integer, halves to even. A turtle grown past any picture (its length
// scale overflowed) stays far out at a bound the int arithmetic after it can carry; NaN is 0.
int nearest(float v) {
    // Up to 2^24 a float holds every integer exactly, and adding several such values still fits an
    // int. NaN must be caught before the clamp, which would pass it through to an undefined int
    // conversion.
    constexpr float bound = float(1 << 24);
    if (std::isnan(v)) return 0;
    return int(std::nearbyint(std::clamp(v, -bound, bound)));
}

// Leading and trailing white space and control characters go.
QString trimmedValue(const QString& s) {
    qsizetype a = 0, b = s.size();
    while (a < b && s[a].unicode() <= 0x20) ++a;
    while (b > a && s[b - 1].unicode() <= 0x20) --b;
    // For an empty or all-blank string a meets b, and the result is empty.
    return s.mid(a, b - a);
}

// The value of the first statement of key, which is then deleted from text. False when
// the key is absent or no ';' ends its statement (text is left as it is).
bool takeStatement(QString& text, const QString& key, QString& value) {
    const qsizetype at = text.indexOf(key);
    if (at < 0) return false;
    const qsizetype semi = text.indexOf(QLatin1Char(';'), at);
    if (semi < 0) return false;
    const QString statement = text.mid(at, semi - at);
    // The split is at the first '=', so "rule=F=>FF" yields "F=>FF" with its arrow intact.
    const qsizetype eq = statement.indexOf(QLatin1Char('='));
    value = eq < 0 ? QString() : trimmedValue(statement.mid(eq + 1));
    // The ';' goes too. Each successful call shortens the text, so the loop over "rule" moves on
    // to the next statement and must end.
    text.remove(at, semi - at + 1);
    return true;
}

// A decimal number with '.' as the separator, whatever the locale; false when it is none
// or negative.
bool angleValue(const QString& value, float& degrees) {
    bool ok = false;
    const double v = value.toDouble(&ok);   // always the C locale
    if (!ok || !std::isfinite(v) || v < 0.0) return false;
    degrees = float(v);
    return true;
}

} // namespace

int TLSystem::Random() {
    // A linear congruential generator's upper bits: 0..32767.
    g_state = g_state * 1103515245u + 12345u;
    // Unsigned arithmetic wraps modulo 2^32, as the generator needs. From state 1 the new state is
    // 1103527590, whose upper bits give 16838.
    return int((g_state >> 16) & 0x7FFF);
}

void TLSystem::Seed(unsigned seed) { g_state = seed; }

TLSystem::TLSystem()
    : MaxWordLength(TStandardGrammar::DefaultMaxLength), LeftAngle(float(-std::numbers::pi / 4.0)),
      RightAngle(float(std::numbers::pi / 4.0)) {
    Params.Length = 0.0f;
    Params.LengthFactor = 1.0f;
    Params.WidthFactor = 1.0f;
    Params.CapacityFactor = 0.5f;
    Params.RandAngle = 0.1f;
    // The time counts whole seconds, and constructing another object on this thread restarts the
    // sequence. For a repeatable word, call Seed after construction.
    Seed(unsigned(std::time(nullptr)));
}

void TLSystem::setParams(const TParams& params) { Params = params; }

std::string TLSystem::build(const QString& source, unsigned iterations, int& error) {
    PassesMade = 0;
    Capped = false;
    QString text = source;
    text.remove(QLatin1Char(' '));
    // Both key tests come before any statement is taken, so an error return leaves LeftAngle and
    // RightAngle unchanged.
    if (!text.contains(QLatin1String("axiom"))) {
        error = ErrorNoAxiom;
        return {};
    }
    if (!text.contains(QLatin1String("rule"))) {
        error = ErrorNoRule;
        return {};
    }
    QString value;
    float degrees = 0.0f;
    const double toRad = std::numbers::pi / 180.0;
    // Left turns are stored negative: "leftangle=45;" becomes -pi/4. A missing or unusable value
    // keeps the angle from the constructor or an earlier build.
    if (takeStatement(text, QStringLiteral("leftangle"), value) && angleValue(value, degrees))
        LeftAngle = float(-double(degrees) * toRad);
    if (takeStatement(text, QStringLiteral("rightangle"), value) && angleValue(value, degrees))
        RightAngle = float(double(degrees) * toRad);
    std::string axiom;
    if (takeStatement(text, QStringLiteral("axiom"), value)) axiom = value.toLatin1().toStdString();
    std::vector<std::string> rules;
    std::vector<int> alternatives;
    // A rule statement without its ';' ends the rule list.
    while (takeStatement(text, QStringLiteral("rule"), value)) {
        rules.push_back(value.toLatin1().toStdString());
        // Commas number one less than the alternatives: "F=>FF,F" stores 1. The two lists must
        // stay parallel.
        alternatives.push_back(int(value.count(QLatin1Char(','))));
    }
    error = ErrorNone;
    return build(axiom, rules, alternatives, iterations);
}

std::string TLSystem::build(const std::string& axiom, const std::vector<std::string>& rules,
                            const std::vector<int>& alternatives, unsigned iterations) {
    TStandardGrammar grammar(axiom, rules, alternatives);
    PassesMade = grammar.iterate(iterations, MaxWordLength);
    // iterate stops short only when a pass would outgrow MaxWordLength, so fewer passes than asked
    // means the cap was hit.
    Capped = PassesMade < iterations;
    return grammar.getResult();
}

void TLSystem::initParser(const std::string& program, char mode, const std::vector<TPoint>* guide) {
    Program = program;
    Mode = mode;
    Guide = guide ? *guide : std::vector<TPoint>{};
    // A null or empty guide becomes one point, because front() here and guide[0] in curveGeometry
    // need an element.
    if (Guide.empty()) Guide.push_back(TPoint());
    Position = Guide.front();
    Index = 0;
    // Any mode other than 'T' and 'R' starts from the left angle.
    InitialHeading = mode == 'T' ? 0.0f : mode == 'R' ? RightAngle : LeftAngle;
    // Branch also serves as the live turtle: its Heading is the current heading, while the current
    // place is kept apart in Position.
    Branch.Heading = InitialHeading;
    Scales.LengthScale = Params.LengthFactor;
    Scales.WidthScale = Params.WidthFactor;
    Scales.CapacityScale = Params.CapacityFactor;
    Scales.Depth = 0;
}

float TLSystem::randomPart(float turn) const {
    const float u = float(Random()) / 32767.0f;
    // A positive turn gets a one-sided share, 0 to 1; other turns get -1 to 1. The size follows
    // the mode's angle, not the turn: in mode 'R' with pi/4 and RandAngle 0.1, "-" gains at most
    // about 0.079 radians.
    const float r = turn > 0.0f ? u : 2.0f * u - 1.0f;
    return r * (Mode == 'R' ? RightAngle : LeftAngle) * Params.RandAngle;
}

const std::vector<TPoint>* TLSystem::goParser() {
    // Being a reference into Branch, heading is restored as well when ']' assigns Branch.
    float& heading = Branch.Heading;
    // Index survives between calls, so each call resumes after the last character read. At the
    // end, further calls keep returning null until initParser.
    while (Index < Program.size()) {
        const char c = Program[Index++];
        switch (c) {
        case 'F':
            // The increment is added before drawing and stays in the heading, so successive 'F'
            // strokes bend more and more.
            if (Params.AngleIncrements && Mode != 'T')
                heading += Mode == 'R' ? RightAngle * Params.RaiFactor : LeftAngle * Params.LaiFactor;
            curveGeometry(Guide, Scales.LengthScale, heading, Position);
            Position = Segment.back();
            return &Segment;
        case 'G':
            // Moves like 'F' but hands nothing out and adds no angle increment.
            curveGeometry(Guide, Scales.LengthScale, heading, Position);
            Position = Segment.back();
            break;
        case 'H':
            // Position is left alone, so the next segment starts from the same point as this one.
            curveGeometry(Guide, Scales.LengthScale, heading, Position);
            return &Segment;
        case '+': {
            float turn = LeftAngle;
            if (Params.RandomAngles) turn += randomPart(turn);
            heading += turn;
            break;
        }
        case '-': {
            float turn = RightAngle;
            if (Params.RandomAngles) turn += randomPart(turn);
            heading += turn;
            break;
        }
        case '<':
            // A zero factor leaves the length alone rather than divide by it.
            if (Params.LengthFactor != 0.0f) Scales.LengthScale /= Params.LengthFactor;
            break;
        case '>':
            Scales.LengthScale *= Params.LengthFactor;
            break;
        case '$':
            // Saved before the depth rises, so the matching '#' brings back depth and all three
            // scales together. Position and heading are not part of this level.
            ScaleStack.push_back(Scales);
            Scales.Depth += 1;
            if (Params.ApplyLengthFactor) Scales.LengthScale *= Params.LengthFactor;
            if (Params.ApplyCapacityFactor) Scales.CapacityScale *= Params.CapacityFactor;
            if (Params.ApplyWidthFactor) Scales.WidthScale *= Params.WidthFactor;
            break;
        case '#':
            if (!ScaleStack.empty()) {
                Scales = ScaleStack.back();
                ScaleStack.pop_back();
            }
            break;
        case '[':
            // The place must be copied in before the push, or ']' would return the turtle to an
            // outdated point.
            Branch.Position = Position;
            BranchStack.push_back(Branch);
            break;
        case ']':
            if (!BranchStack.empty()) {
                Branch = BranchStack.back();
                BranchStack.pop_back();
                Position = Branch.Position;
            }
            break;
        case 'R':
            // Heading and scales return to their starting values; Position, Depth and both stacks
            // stay.
            heading = InitialHeading;
            Scales.LengthScale = Params.LengthFactor;
            Scales.WidthScale = Params.WidthFactor;
            Scales.CapacityScale = Params.CapacityFactor;
            break;
        default:
            break;
        }
    }
    return nullptr;
}

int TLSystem::curveGeometry(const std::vector<TPoint>& guide, float scale, float angle, TPoint start) {
    Segment.clear();
    Segment.push_back(start);
    // A scale within 0.09 of 1 counts as 1, and the guide's offsets are then copied exactly,
    // without rounding.
    if (std::fabs(double(scale) - 1.0) > 0.09) {
        for (std::size_t i = 1; i < guide.size(); ++i) {
            const TPoint last = Segment.back();
            // Each step starts from the rounded previous point. Steps of 5 at scale 0.5 from X 10
            // reach 12.5, rounded to 12, then 14.5, rounded to 14.
            const TPoint p(nearest(float(guide[i].X - guide[i - 1].X) * scale + float(last.X)),
                           nearest(float(guide[i].Y - guide[i - 1].Y) * scale + float(last.Y)));
            // Steps that round to nothing are dropped, so the segment can be shorter than the
            // guide, down to the start point alone.
            if (p != last) Segment.push_back(p);
        }
    } else {
        for (std::size_t i = 1; i < guide.size(); ++i)
            Segment.push_back(TPoint(start.X + guide[i].X - guide[0].X, start.Y + guide[i].Y - guide[0].Y));
    }
    if (angle != 0.0f) {
        const float c = std::cos(angle), s = std::sin(angle);
        const double x0 = Segment[0].X, y0 = Segment[0].Y;
        // Point 0 is the pivot and stays exact. A quarter turn takes the offset (10, 0) to (0,
        // 10).
        for (std::size_t i = 1; i < Segment.size(); ++i) {
            const double dx = Segment[i].X - x0, dy = Segment[i].Y - y0;
            const float x = float(x0 + double(c) * dx - double(s) * dy);
            const float y = float(y0 + double(s) * dx + double(c) * dy);
            Segment[i] = TPoint(nearest(x), nearest(y));
        }
    }
    return int(Segment.size());
}
