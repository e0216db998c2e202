/*
 * Turns the text codes of 3x3 filters, colour twists and convolution kernels into the numeric
 * fields of parameter blocks that are owned elsewhere, and builds the built-in codes from compact
 * tables. A Get or Set call first stores the text in CodeLines; the parser of that kind then works
 * on an upper-cased copy. For an entry it locates the key, converts the value strictly and cuts
 * the entry out before looking for the next one. Built-in codes take the same path as typed text,
 * so the tables have to satisfy the parsers' own rules.
 */
#include "TFilterControl.h"
#include "document/NameTables.h"
#include "document/TDataKeeper.h"

#include <QRegularExpression>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Blanks and control characters count alike, line breaks included.
QString trimBlank(const QString& s) {
    // [b, e) is what remains. A string of blanks alone ends with b == e and gives an empty result,
    // which the converters below reject.
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= ' ') ++b;
    while (e > b && s.at(e - 1).unicode() <= ' ') --e;
    return s.mid(b, e - b);
}

// One located entry. Callers tell three cases apart: key absent (present is false), key found but
// unusable (present with an empty value), and key with a value. The second case makes an optional
// entry fail instead of being skipped.
struct Entry {
    bool present = false;
    QString fragment;   // from the key to the first ";" after it, both included; empty without a ";"
    QString value;      // trimmed; for lists it keeps the closing ";"
};

// Takes the first place where the key occurs. The entry runs to the next ";" whatever lies
// between, so a forgotten ";" pulls the following entry into this value, and the conversion then
// fails.
Entry findEntry(const QString& text, const QString& key, bool list) {
    Entry e;
    const qsizetype at = text.indexOf(key);
    if (at < 0) return e;
    e.present = true;
    const qsizetype semi = text.indexOf(QLatin1Char(';'), at);
    if (semi < 0) return e;
    e.fragment = text.mid(at, semi - at + 1);
    const qsizetype eq = e.fragment.indexOf(QLatin1Char('='));
    if (eq < 0) return e;   // "KEY value;" has no value
    const qsizetype end = e.fragment.size() - 1;   // the ";"
    // For "DIV=17;" eq is 3 and end is 6: a plain value takes 6 - 3 - 1 = 2 characters, "17",
    // while a list takes 3, "17;". listItems needs that ";" to find the end of its last item.
    e.value = trimBlank(e.fragment.mid(eq + 1, list ? end - eq : end - eq - 1));
    return e;
}

void removeFragment(QString* text, const QString& fragment) {
    if (fragment.isEmpty()) return;
    // The fragment begins with the key's first occurrence, so as long as the text is unchanged
    // since findEntry, this search hits that same entry and not a later twin.
    const qsizetype at = text->indexOf(fragment);
    if (at >= 0) text->remove(at, fragment.size());
}

// A decimal integer with an optional sign that fits 32 bits; nothing else (no hex prefixes,
// no blanks inside, no group separators).
bool toInt32(const QString& s, int* out) {
    // On failure *out keeps its old value; parseInteger relies on that for its default. Blanks
    // around the number must already be trimmed.
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-'))) {
        negative = s.at(i) == QLatin1Char('-');
        ++i;
    }
    // Rejects an empty string and a lone sign.
    if (i == s.size()) return false;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // One more than the largest int is let through here, because "-2147483648" reaches
        // 2147483648 before its sign is applied. Stopping at each digit also keeps v far below the
        // 64-bit limit, however long the text is.
        if (v > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return false;
    }
    if (negative) v = -v;
    // Catches what the check in the loop leaves: 2147483648 without a minus sign.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
    *out = int(v);
    return true;
}

// Hexadecimal digits only (the text is upper case), at most 64 bits.
bool toHex64(const QString& s, std::uint64_t* out) {
    if (s.isEmpty()) return false;
    std::uint64_t v = 0;
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // A value that already uses its top four bits has no room for another digit. Sixteen F
        // digits pass and a seventeenth fails, while leading zeros cost nothing.
        if (v >> 60) return false;
        v = (v << 4) | std::uint64_t(d);
    }
    *out = v;
    return true;
}

// A decimal number with "." as separator and an optional exponent, within the range of
// a 32-bit float; "INF", "NAN" and hexadecimal floats do not count.
bool toFloat32(const QString& s, float* out) {
    if (s.isEmpty()) return false;
    QByteArray a;
    a.reserve(s.size());
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        // Only an upper-case "E" is accepted, since the text has been upper-cased. Refusing the
        // other letters here is what keeps INF and NAN away from from_chars, which would take
        // them.
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'E' || c == '+' || c == '-')) return false;
        a.append(char(c));
    }
    const char* b = a.constData();
    const char* e = b + a.size();
    if (*b == '+') ++b;   // from_chars takes no leading plus
    // Once a plus has been skipped, a second sign is refused: without this "+-1" would be read as
    // -1. A lone "+" ends here too.
    if (b == e || *b == '+' || (b != a.constData() && *b == '-')) return false;
    double v = 0;
    const auto r = std::from_chars(b, e, v, std::chars_format::general);
    // The whole text has to be consumed: "1.2.3" stops at the second point and fails.
    if (r.ec != std::errc() || r.ptr != e) return false;
    // The range is checked while the value is still a double, because converting one beyond the
    // float range is undefined.
    if (!std::isfinite(v) || std::fabs(v) > double(FLT_MAX)) return false;
    *out = float(v);
    return true;
}

// The n items of a list value ("a, b, c;"): item k < n - 1 is the text before the first
// ",", the last one the text before the ";". Fewer items leave one empty, more leave a
// "," in the last one; either fails to convert later.
QStringList listItems(QString value, int n) {
    // With n = 3, "1, 2, 3;" gives "1", "2", "3". "1, 2;" gives "1", "", "2": the second step
    // finds no comma and leaves the rest for the last item. "1, 2, 3, 4;" ends with "3, 4". The
    // result has n items in each case, so callers may index it without checking its size.
    QStringList items;
    items.reserve(n);
    for (int k = 0; k < n; ++k) {
        if (k < n - 1) {
            const qsizetype comma = value.indexOf(QLatin1Char(','));
            items.append(trimBlank(comma < 0 ? QString() : value.left(comma)));
            if (comma >= 0) value = value.mid(comma + 1);
        } else {
            const qsizetype semi = value.indexOf(QLatin1Char(';'));
            items.append(trimBlank(semi < 0 ? QString() : value.left(semi)));
        }
    }
    return items;
}

// ---- Built-in codes ------------------------------------------------------------------

// "1 1 1 / 1 9 1 / 1 1 1" as code rows: values separated by ", ", rows ended by ",\r",
// the last by ";\r".
QString codeRows(const QString& rows) {
    // "1 1 / 2 2" becomes "1, 1,\r2, 2;\r". simplified() drops the blanks around each "/", which
    // would otherwise turn into empty items in the split.
    QStringList out;
    for (const QString& row : rows.split(QLatin1Char('/')))
        out.append(row.simplified().split(QLatin1Char(' ')).join(QStringLiteral(", ")));
    return out.join(QStringLiteral(",\r")) + QStringLiteral(";\r");
}

// A square kernel of one value with another in the centre, in the rows notation.
QString squareRows(int size, int value, int centre) {
    // The size should be odd to have a true centre: for 7, 7 / 2 is index 3, with three cells on
    // either side.
    QStringList rows;
    for (int r = 0; r < size; ++r) {
        QStringList row;
        for (int c = 0; c < size; ++c)
            row.append(QString::number(r == size / 2 && c == size / 2 ? centre : value));
        rows.append(row.join(QLatin1Char(' ')));
    }
    return rows.join(QStringLiteral(" / "));
}

// One built-in 3x3 filter. The kernel is in the rows notation and needs nine cells: integers from
// -100 to 100, or for "binlogic" an operation followed by hexadecimal digits. The mode must match
// a word of ModeWords once upper-cased.
struct Filter33Def { const char* name; const char* mode; const char* kernel; int div, bias; };
// The position in this table is the index that GetFilter33Code takes, and it pairs codes with
// names. A row beyond Filter33Count does not compile, but a missing one leaves a zero-filled entry
// at the end, so table and count change together.
const Filter33Def Filter33Table[TFilterControl::Filter33Count] = {
    {"Soften", "linear", "1 1 1 / 1 9 1 / 1 1 1", 17, 0},
    {"Blur", "linear", "1 1 1 / 1 1 1 / 1 1 1", 9, 0},
    {"Sharpen", "linear", "-1 -1 -1 / -1 12 -1 / -1 -1 -1", 4, 0},
    {"Sharpen +", "linear", "-1 -1 -1 / -1 9 -1 / -1 -1 -1", 1, 0},
    {"Emboss horizontal", "linear", "-1 -1 -1 / 0 0 0 / 1 1 1", 1, 128},
    {"Emboss vertical", "linear", "-1 0 1 / -1 0 1 / -1 0 1", 1, 128},
    {"Sobel edges horizontal", "linear", "-1 -2 -1 / 0 0 0 / 1 2 1", 1, 0},
    {"Sobel edges vertical", "linear", "-1 0 1 / -2 0 2 / -1 0 1", 1, 0},
    {"Top hat", "linear", "-1 -2 -1 / -2 12 -2 / -1 -2 -1", 1, 0},
    {"Grease", "linear", "1 1 1 / 1 -7 1 / 1 1 1", 1, 0},
    {"Closest color", "closest", "1 1 1 / 1 1 1 / 1 1 1", 9, 0},
    {"Focus", "closest", "-1 1 -1 / 1 1 1 / -1 1 -1", 1, 0},
    {"Unfocus", "closest", "1 -1 1 / -1 1 -1 / 1 -1 1", 1, 0},
    {"Graver up", "maxdiff", "2 2 2 / 2 2 2 / 2 2 2", 1, 128},
    {"Graver down", "maxdiff", "-2 -2 -2 / -2 -2 -2 / -2 -2 -2", 1, 128},
    {"Durer horizontal", "maxdiff", "2 2 2 / -2 1 -2 / 2 2 2", 1, 128},
    {"Durer vertical", "maxdiff", "2 -2 2 / 2 1 2 / 2 -2 2", 1, 128},
    {"MinMax", "minmax", "1 1 1 / 1 1 1 / 1 1 1", 1, 0},
    {"Contour difference", "maxdiff", "-1 -1 -1 / -1 -1 -1 / -1 -1 -1", 1, 0},
    {"Bevel horizontal", "closest", "1 1 1 / 0 0 0 / -1 -1 -1", 1, 0},
    {"Bevel vertical", "closest", "1 0 -1 / 1 0 -1 / 1 0 -1", 1, 0},
    {"Nylon raster", "minmax", "3 -3 3 / -3 4 -3 / 3 -3 3", 1, 0},
    {"Psychedelic nxor", "binlogic", "!xa0 !xa0 !xa0 / !xa0 a0a !xa0 / !xa0 !xa0 !xa0", 9, 0},
};

// One built-in colour twist: three rows of four numbers, read row by row into Matrix[0] to
// Matrix[11].
struct TwistDef { const char* name; const char* matrix; };
const TwistDef TwistTable[TFilterControl::ColorTwistCount] = {
    {"Average blue channel", "0.3333333 0.3333333 0.3333333 0 / 0 1 0 0 / 0 0 1 0"},
    {"Average green channel", "1 0 0 0 / 0.3333333 0.3333333 0.3333333 0 / 0 0 1 0"},
    {"Average red channel", "1 0 0 0 / 0 1 0 0 / 0.3333333 0.3333333 0.3333333 0"},
    {"Kill blue channel", "0 0 0 0 / 0 1 0 0 / 0 0 1 0"},
    {"Kill green channel", "1 0 0 0 / 0 0 0 0 / 0 0 1 0"},
    {"Kill red channel", "1 0 0 0 / 0 1 0 0 / 0 0 0 0"},
    {"Sature colors a bit", "1.1 -0.05 -0.05 0 / -0.05 1.1 -0.05 0 / -0.05 -0.05 1.1 0"},
    {"Sature colors more", "1.4 -0.2 -0.2 0 / -0.2 1.4 -0.2 0 / -0.2 -0.2 1.4 0"},
    {"Sature color maximal", "255 -127 -127 0 / -127 255 -127 0 / -127 -127 255 0"},
    {"Lighten", "1.1 0 0 0 / 0 1.1 0 0 / 0 0 1.1 0"},
    {"Darken", "0.9 0 0 0 / 0 0.9 0 0 / 0 0 0.9 0"},
    {"Go to gray", "0.8 0.1 0.1 0 / 0.1 0.8 0.1 0 / 0.1 0.1 0.8 0"},
    {"Cast colors a bit", "1.1 0 0 -16 / 0 1.1 0 -16 / 0 0 1.1 -16"},
    {"Cast colors more", "1.4 0 0 -64 / 0 1.4 0 -64 / 0 0 1.4 -64"},
    {"Cast colors maximal", "1.8 0 0 -128 / 0 1.8 0 -128 / 0 0 1.8 -128"},
    {"Rotate colors", "-2 1 1 0 / 1 -2 1 0 / 1 1 -2 0"},
    {"Go to black & white", "1 1 1 -255 / 1 1 1 -255 / 1 1 1 -255"},
};

// One built-in convolution kernel. It is square: size serves as both rows and columns, so the rows
// text must hold size * size integers or the generated code fails to parse. The text is a QString
// because squareRows computes some of the kernels.
struct KernelDef { const char* name; int size; QString rows; int div; };
const std::vector<KernelDef>& kernelTable() {
    // Built on the first call and kept. Nothing ties its length to ConvolutionCount at compile
    // time, yet GetConvolutionCode admits each index below that count, so an entry added or
    // removed here needs the constant changed as well.
    static const std::vector<KernelDef> table = {
        {"Blur 7x7", 7, squareRows(7, 3, 3), 146},
        {"Sharpen+ 7x7", 7, squareRows(7, -1, 49), 1},
        {"Grease 7x7", 7, squareRows(7, 1, -46), 2},
        {"Litograph 5x5", 5,
         "-1 -1 -1 -1 -1 / -1 -10 -10 -10 -1 / -1 -10 98 -10 -1 / -1 -10 -10 -10 -1 / -1 -1 -1 -1 -1", 1},
        {"Structure horizontal 7x7", 7,
         "1 1 2 3 2 1 1 / 1 2 3 4 3 2 1 / 1 2 4 5 4 2 1 / 0 0 0 0 0 0 0 / -1 -2 -4 -5 -4 -2 -1 / "
         "-1 -2 -3 -4 -3 -2 -1 / -1 -1 -2 -3 -2 -1 -1", 1},
        {"Structure vertical 7x7", 7,
         "1 1 1 0 -1 -1 -1 / 1 2 2 0 -2 -2 -1 / 2 3 4 0 -4 -3 -2 / 3 4 5 0 -5 -4 -3 / 2 3 4 0 -4 -3 -2 / "
         "1 2 2 0 -2 -2 -1 / 1 1 1 0 -1 -1 -1", 1},
        {"Gaussian 7x7", 7,
         "1 1 2 2 2 1 1 / 1 2 2 4 2 2 1 / 2 2 4 8 4 2 2 / 2 4 8 16 8 4 2 / 2 2 4 8 4 2 2 / 1 2 2 4 2 2 1 / "
         "1 1 2 2 2 1 1", 140},
        {"Top hat 7x7", 7,
         "0 -2 -3 -4 -3 -2 0 / -2 -4 -3 -1 -3 -4 -2 / -3 -3 6 13 6 -3 -3 / -4 -1 13 24 13 -1 -4 / "
         "-3 -3 6 13 6 -3 -3 / -2 -4 -3 -1 -3 -4 -2 / 0 -2 -3 -4 -3 -2 0", 1},
        {"Variance 7x7", 7,
         "0 0 1 1 1 0 0 / 0 1 1 1 1 1 0 / 1 1 1 1 1 1 1 / 1 1 1 0 1 1 1 / 1 1 1 1 1 1 1 / 0 1 1 1 1 1 0 / "
         "0 0 1 1 1 0 0", 36},
        {"Psychidelic distilation 5x5", 5,
         "0 -1 -2 -3 -4 / 0 -1 3 2 1 / 0 -1 10 2 1 / 0 -1 3 2 1 / 0 -1 -2 -3 -4", 1},
        {"Contour 7x7", 7,
         "1 1 1 1 1 1 1 / 1 -1 -1 -1 -1 -1 1 / 1 -1 -1 -1 -1 -1 1 / 1 -1 -1 -1 -1 -1 1 / "
         "1 -1 -1 -1 -1 -1 1 / 1 -1 -1 -1 -1 -1 1 / 1 1 1 1 1 1 1", 1},
    };
    return table;
}

// The position of a word is the number stored in Mode, so the order is part of the data: BINLOGIC
// must stay at 4, the value parseFilter33Code tests for. The words are upper case to match the
// working text.
const QStringList ModeWords = {QStringLiteral("LINEAR"), QStringLiteral("CLOSEST"), QStringLiteral("MAXDIFF"),
                               QStringLiteral("MINMAX"), QStringLiteral("BINLOGIC")};

}  // namespace

// Entry 0 comes out as "mode=linear;\rkernel=\r1, 1, 1,\r1, 9, 1,\r1, 1, 1;\rdiv=17;\rbias=0;\r".
// The blanks around "=" in the later entries change only the displayed text, as findEntry looks
// for the "=" and trims what follows.
const QStringList& TFilterControl::Filter33Codes() {
    static const QStringList codes = [] {
        QStringList out;
        for (int i = 0; i < Filter33Count; ++i) {
            const Filter33Def& d = Filter33Table[i];
            // Entries 18-22 were written with blanks around the kernel's "=".
            out.append(QStringLiteral("mode=%1;\r").arg(QLatin1String(d.mode)) +
                       (i >= 18 ? QStringLiteral("kernel = \r") : QStringLiteral("kernel=\r")) +
                       codeRows(QLatin1String(d.kernel)) +
                       QStringLiteral("div=%1;\rbias=%2;\r").arg(d.div).arg(d.bias));
        }
        return out;
    }();
    return codes;
}

// Built from the same table in the same order as the codes, so one index serves both lists.
const QStringList& TFilterControl::Filter33Names() {
    static const QStringList names = [] {
        QStringList out;
        for (const Filter33Def& d : Filter33Table) out.append(QLatin1String(d.name));
        return out;
    }();
    return names;
}

// Each code writes all three entries, so loading a built-in twist leaves no Scale or Matrix value
// behind from an earlier code.
const QStringList& TFilterControl::ColorTwistCodes() {
    static const QStringList codes = [] {
        QStringList out;
        for (const TwistDef& d : TwistTable)
            out.append(QStringLiteral("scale=1;\rmatrix=\r") + codeRows(QLatin1String(d.matrix)) +
                       QStringLiteral("bias=0;\r"));
        return out;
    }();
    return codes;
}

const QStringList& TFilterControl::ColorTwistNames() {
    static const QStringList names = [] {
        QStringList out;
        for (const TwistDef& d : TwistTable) out.append(QLatin1String(d.name));
        return out;
    }();
    return names;
}

// A single arg(d.size) fills both places marked %1, giving for instance "rows=7;\rcolumns=7;".
const QStringList& TFilterControl::ConvolutionCodes() {
    static const QStringList codes = [] {
        QStringList out;
        for (const KernelDef& d : kernelTable())
            out.append(QStringLiteral("rows=%1;\rcolumns=%1;\rkernel=\r").arg(d.size) + codeRows(d.rows) +
                       QStringLiteral("div=%1;\rbias=0;\r").arg(d.div));
        return out;
    }();
    return codes;
}

const QStringList& TFilterControl::ConvolutionNames() {
    static const QStringList names = [] {
        QStringList out;
        for (const KernelDef& d : kernelTable()) out.append(QLatin1String(d.name));
        return out;
    }();
    return names;
}

// The block addresses are taken from the keeper once, here. The keeper must not be null, and its
// blocks have to outlive this object.
TFilterControl::TFilterControl(TDataKeeper* keeper)
    : CodeLines(new QStringList()),
      Filter33Block(keeper->Filter33Params),
      FilterIppBlock(keeper->FilterIppParams),
      ColorTwistBlock(keeper->ColorTwistIppParams) {}

TFilterControl::TFilterControl(TkreFilter33Params* filter33, TkreFilterIppParams* filterIpp,
                               TkreColorTwistIppParams* colorTwist)
    : CodeLines(new QStringList()), Filter33Block(filter33), FilterIppBlock(filterIpp), ColorTwistBlock(colorTwist) {}

// CodeLines is the only thing owned here; the three blocks are borrowed and stay untouched.
TFilterControl::~TFilterControl() {
    CodeLines->clear();
    delete CodeLines;
}

void TFilterControl::setCodeLines(const QString& code) {
    CodeLines->clear();
    // "\r\n" stands first so that it counts as one break; tried after "\r" it would yield an extra
    // empty line. The lone "\r" is what the built-in codes use.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = code.split(lineBreak);
    // A final line break ends the last line; it makes no empty line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    *CodeLines = lines;
}

QString TFilterControl::CodeText() const {
    QString text;
    for (const QString& line : *CodeLines) text += line + QStringLiteral("\r\n");
    return text;
}

// Upper-casing a copy leaves CodeLines, and so the text shown to the user, in its original case.
QString TFilterControl::workingText() const { return CodeText().toUpper(); }

// An index out of range returns before anything changes: both CodeLines and the block keep their
// contents.
bool TFilterControl::GetFilter33Code(int index) {
    if (index < 0 || index >= Filter33Count) return false;
    setCodeLines(Filter33Codes().at(index));
    return parseFilter33Code();
}

// The text replaces CodeLines even when parsing then fails, so CodeText still returns what was
// entered.
bool TFilterControl::SetFilter33Code(const QString& code) {
    setCodeLines(code);
    return parseFilter33Code();
}

bool TFilterControl::GetColorTwistCode(int index) {
    if (index < 0 || index >= ColorTwistCount) return false;
    setCodeLines(ColorTwistCodes().at(index));
    return parseColorTwistCode();
}

bool TFilterControl::SetColorTwistCode(const QString& code) {
    setCodeLines(code);
    return parseColorTwistCode();
}

bool TFilterControl::GetConvolutionCode(int index) {
    if (index < 0 || index >= ConvolutionCount) return false;
    setCodeLines(ConvolutionCodes().at(index));
    return parseConvolutionCode();
}

bool TFilterControl::SetConvolutionCode(const QString& code) {
    setCodeLines(code);
    return parseConvolutionCode();
}

int TFilterControl::parseInteger(QString* text, const QString& key) {
    // A text that literally says -999999 gives the same result as a missing entry, so callers
    // cannot accept that number.
    const Entry e = findEntry(*text, key, false);
    int v = MissingInteger;
    if (!e.present || !toInt32(e.value, &v)) return MissingInteger;
    removeFragment(text, e.fragment);
    return v;
}

// MODE and KERNEL may be absent, and the block then keeps what it held; DIV and BIAS are required.
// The entries may stand in any order in the text, but MODE has to be read first because it decides
// how the kernel items are understood.
bool TFilterControl::parseFilter33Code() {
    TkreFilter33Params* b = Filter33Block;
    QString text = workingText();

    const Entry mode = findEntry(text, QStringLiteral("MODE"), false);
    if (mode.present) {
        const qsizetype m = ModeWords.indexOf(mode.value);
        if (m < 0) return false;
        b->Mode = int(m);
        removeFragment(&text, mode.fragment);
    }

    const Entry kernel = findEntry(text, QStringLiteral("KERNEL"), true);
    if (kernel.present) {
        const QStringList items = listItems(kernel.value, 9);
        for (int i = 0; i < 9; ++i) {
            QString item = items.at(i);
            // Without a MODE entry this tests the mode left in the block by an earlier code.
            if (b->Mode == 4) {
                // An item here is an optional minus, an operation and hexadecimal digits. "!XA0"
                // splits into "!X" and A0 = 160; "A0A" into "A" and 0A = 10, so a leading "A" is
                // the operation and not a digit.
                int sign = 1;
                if (item.startsWith(QLatin1Char('-'))) {
                    sign = -1;
                    item.remove(0, 1);
                }
                b->Sign[i] = sign;
                // An operation is one character, or "!" and the character after it.
                const qsizetype nameLength = item.startsWith(QLatin1Char('!')) ? 2 : 1;
                // Stops an empty item, or a "!" with nothing after it, before the name is cut off.
                if (item.size() < nameLength) return false;
                const QString name = item.left(nameLength);
                // -1 stands for a name that ql_LOGIC33 does not list; it is stored and does not
                // end the parse by itself.
                int op = -1;
                for (std::size_t k = 0; k < ql_LOGIC33.size(); ++k)
                    if (name == QLatin1String(ql_LOGIC33[k])) op = int(k);
                b->LogicOp[i] = op;
                std::uint64_t v = 0;
                if (!toHex64(item.mid(nameLength), &v)) return false;
                // Up to 64 bits are read but the low 32 are kept, as a bit pattern: FFFFFFFF is
                // stored as -1.
                b->Kernel[i] = std::int32_t(std::uint32_t(v & 0xFFFFFFFFu));
            } else {
                int v = 0;
                if (!toInt32(item, &v)) return false;
                b->Kernel[i] = v;
                // The value is already stored at this point, so 101 ends the parse and yet remains
                // in Kernel[i].
                if (v < -100 || v > 100) return false;
            }
        }
        removeFragment(&text, kernel.fragment);
    }

    b->Div = parseInteger(&text, QStringLiteral("DIV"));
    // A missing DIV arrives as the negative MissingInteger, so this range check covers absence
    // too. The field has been overwritten by then: after a false result the block must not be
    // taken as complete.
    if (b->Div < 0 || b->Div > 255) return false;
    b->Bias = parseInteger(&text, QStringLiteral("BIAS"));
    return b->Bias >= 0 && b->Bias <= 255;
}

// SCALE and MATRIX may be absent and then keep their old values, but a present entry that does not
// convert fails the parse. BIAS is required.
bool TFilterControl::parseColorTwistCode() {
    TkreColorTwistIppParams* b = ColorTwistBlock;
    QString text = workingText();

    const Entry scale = findEntry(text, QStringLiteral("SCALE"), false);
    if (scale.present) {
        int v = 0;
        if (!toInt32(scale.value, &v)) return false;
        b->Scale = v;
        removeFragment(&text, scale.fragment);
    }

    const Entry matrix = findEntry(text, QStringLiteral("MATRIX"), true);
    if (matrix.present) {
        // Twelve items are demanded whatever the line layout, since line breaks inside the list
        // are trimmed away like blanks.
        const QStringList items = listItems(matrix.value, 12);
        for (int i = 0; i < 12; ++i) {
            float v = 0;
            if (!toFloat32(items.at(i), &v)) return false;
            b->Matrix[i] = v;
        }
        removeFragment(&text, matrix.fragment);
    }

    b->Bias = parseInteger(&text, QStringLiteral("BIAS"));
    // No range applies here, unlike the 0 to 255 of the 3x3 filter: a negative bias is accepted.
    return b->Bias != MissingInteger;
}

// ROWS and COLUMNS must come first, as their product tells how many items the kernel list has to
// supply. Without a KERNEL entry the new dimensions apply to the values already in ConvKernel.
bool TFilterControl::parseConvolutionCode() {
    TkreFilterIppParams* b = FilterIppBlock;
    QString text = workingText();

    b->ConvRows = parseInteger(&text, QStringLiteral("ROWS"));
    // The negative MissingInteger fails this test as well, so an absent entry needs no check of
    // its own.
    if (b->ConvRows <= 0) return false;
    b->ConvColumns = parseInteger(&text, QStringLiteral("COLUMNS"));
    if (b->ConvColumns <= 0) return false;
    // Both are positive, so the 64-bit product cannot wrap; the block holds 900 values.
    const std::int64_t count = std::int64_t(b->ConvRows) * std::int64_t(b->ConvColumns);
    // 30 x 30 = 900 just fits; 31 x 30 = 930 is refused. This must precede the loop below, which
    // writes count values into ConvKernel.
    if (count > MaxKernelValues) return false;

    const Entry kernel = findEntry(text, QStringLiteral("KERNEL"), true);
    if (kernel.present) {
        const QStringList items = listItems(kernel.value, int(count));
        for (int i = 0; i < int(count); ++i) {
            int v = 0;
            if (!toInt32(items.at(i), &v)) return false;
            // Only the low 16 bits are kept, so a larger number wraps instead of failing: 70000 is
            // stored as 70000 - 65536 = 4464.
            b->ConvKernel[i] = std::int16_t(std::uint16_t(std::uint32_t(v) & 0xFFFFu));
        }
        removeFragment(&text, kernel.fragment);
    }

    b->ConvDiv = parseInteger(&text, QStringLiteral("DIV"));
    // Zero is refused along with negative and missing values, whereas the 3x3 parser lets a DIV of
    // 0 pass.
    if (b->ConvDiv <= 0) return false;
    b->ConvBias = parseInteger(&text, QStringLiteral("BIAS"));
    return b->ConvBias != MissingInteger;
}
