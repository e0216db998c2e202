/*
 * Feeds text codes to TFilterControl and checks both its return value and the bytes it leaves in
 * the parameter blocks of a TDataKeeper. Three tables hold the cases for 3x3 filters, colour
 * twists and convolutions. A parameterised test copies the pre-filled block, applies the case's
 * expected writes to the copy, runs the parser on the real block and compares the two, so a failed
 * parse must leave exactly the partial writes the table states. Plain tests cover built-in codes,
 * line splitting, locale independence and the integer reader. The fill must precede the copy, and
 * the copy the parse.
 */
#include "document/TDataKeeper.h"
#include "document/TFilterControl.h"

#include <QLocale>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <locale>

namespace {

// The engine's blocks live for the whole process, so each test starts them from a
// known fill and compares every byte against what the parse is expected to write.
template <class Block>
void fillCanary(Block* b) { std::memset(static_cast<void*>(b), 0x5A, sizeof(Block)); }

// The raw bytes decide, so the sign of a zero counts: -0.0f and 0.0f are equal under == but differ
// here, which the ExponentsAndSigns case relies on.
template <class Block>
bool sameBytes(const Block& a, const Block& b) { return std::memcmp(&a, &b, sizeof(Block)) == 0; }

class FilterControlTest : public testing::Test {
protected:
    // Runs after the parser member is built, so whatever the constructors left in the blocks is
    // overwritten and a test starts from 0x5A bytes. An int field nobody wrote then reads
    // 0x5A5A5A5A.
    void SetUp() override {
        fillCanary(keeper.Filter33Params);
        fillCanary(keeper.ColorTwistIppParams);
        fillCanary(keeper.FilterIppParams);
    }
    // Must stay declared before the parser: members are initialised in declaration order, and the
    // parser is handed this object's address.
    TDataKeeper keeper;
    TFilterControl parser{&keeper};
};

// ---- 3x3 codes -----------------------------------------------------------------------

struct Filter33Case {
    // Becomes the last part of the test's name, so it has to be unique within the table and use
    // letters and digits without blanks.
    const char* name;
    int modeBefore;                                  // the block's mode when the code is parsed
    QString code;
    bool result;
    std::function<void(TkreFilter33Params&)> writes;  // what the parse writes into the block
};

// Stored by the parser in a required field whose entry is absent, so an expected block holds it
// where the parse gave up. The IntegerEntry test below pins its value: the text -999999 is read,
// cut out, and still returns this marker.
const int M = TFilterControl::MissingInteger;

// Fills from index 0 with as many values as are given and leaves the rest at the canary. A short
// list thus describes a kernel that was abandoned part way; callers pass at most nine values.
void kernel9(TkreFilter33Params& b, std::initializer_list<int> values) {
    int i = 0;
    for (int v : values) b.Kernel[i++] = v;
}

// Read the expected writes as a trace: mode, kernel, div and bias are stored in that order, and a
// failure stops the rest. A value that is read but out of range is stored before it is refused
// (101, Div 256, Bias -1), while an item that is no number is not stored. Eight items leave seven
// stored, because the eighth ends in a semicolon instead of a comma; ten leave eight, because the
// ninth then reads as "1,1".
const Filter33Case Filter33Cases[] = {
    {"EmptyTextFailsForWantOfDiv", 0, "", false, [](auto& b) { b.Div = M; }},
    {"MinmaxWithDivZeroParses", 0, "mode=minmax;kernel=1,1,1,1,1,1,1,1,1;div=0;bias=255;", true,
     [](auto& b) { b.Mode = 3; kernel9(b, {1, 1, 1, 1, 1, 1, 1, 1, 1}); b.Div = 0; b.Bias = 255; }},
    {"Div256Fails", 0, "kernel=1,1,1,1,1,1,1,1,1;div=256;bias=0;", false,
     [](auto& b) { kernel9(b, {1, 1, 1, 1, 1, 1, 1, 1, 1}); b.Div = 256; }},
    {"DivMinusOneFails", 0, "div=-1;bias=0;", false, [](auto& b) { b.Div = -1; }},
    {"BiasMinusOneFails", 0, "div=1;bias=-1;", false, [](auto& b) { b.Div = 1; b.Bias = -1; }},
    {"MissingBiasFails", 0, "div=1;", false, [](auto& b) { b.Div = 1; b.Bias = M; }},
    {"ModeInMixedCaseWithBlanks", 0, "MoDe =  MaxDiff ;\r\ndiv=1;bias=0;", true,
     [](auto& b) { b.Mode = 2; b.Div = 1; b.Bias = 0; }},
    {"UnknownModeFailsBeforeAnyWrite", 1, "mode=sharp;kernel=1,1,1,1,1,1,1,1,1;div=1;bias=0;", false,
     [](auto&) {}},
    {"KernelValue101FailsAfterStoringIt", 0, "kernel=1,2,3,4,101,6,7,8,9;div=1;bias=0;", false,
     [](auto& b) { b.Kernel[0] = 1; b.Kernel[1] = 2; b.Kernel[2] = 3; b.Kernel[3] = 4; b.Kernel[4] = 101; }},
    {"KernelValueMinus100IsInRange", 0, "kernel=-100,0,0,0,100,0,0,0,0;div=1;bias=0;", true,
     [](auto& b) { kernel9(b, {-100, 0, 0, 0, 100, 0, 0, 0, 0}); b.Div = 1; b.Bias = 0; }},
    {"EightKernelItemsFail", 0, "kernel=1,1,1,1,1,1,1,1;div=1;bias=0;", false,
     [](auto& b) { kernel9(b, {1, 1, 1, 1, 1, 1, 1}); }},
    {"TenKernelItemsFailOnTheLast", 0, "kernel=1,1,1,1,1,1,1,1,1,1;div=1;bias=0;", false,
     [](auto& b) { kernel9(b, {1, 1, 1, 1, 1, 1, 1, 1}); }},
    {"HexPrefixedValueIsNoDecimal", 0, "kernel=0x10,1,1,1,1,1,1,1,1;div=1;bias=0;", false, [](auto&) {}},
    {"DollarValueIsNoDecimal", 0, "kernel=1,$10,1,1,1,1,1,1,1;div=1;bias=0;", false,
     [](auto& b) { b.Kernel[0] = 1; }},
    {"KeyInsideAWordCounts", 0, "OVERDIV=3;bias=0;", true, [](auto& b) { b.Div = 3; b.Bias = 0; }},
    {"EntryWithoutSemicolonIsMissing", 0, "div=3", false, [](auto& b) { b.Div = M; }},
    {"EntrySpansLines", 0, "div=\r\n  7\r\n;\nbias=\r5;", true, [](auto& b) { b.Div = 7; b.Bias = 5; }},
    {"NotesWithoutKeysAreIgnored", 0, "my own soft one\rdiv=2; (two) bias=1;", true,
     [](auto& b) { b.Div = 2; b.Bias = 1; }},
    {"BinlogicSignOperationAndHex", 4, "kernel=-!XA0,Q12,a1,!aff,r0,x0,!r1,-!a2,A0;div=9;bias=0;", true,
     [](auto& b) {
         // Items map to codes by letter in either case: A is 0, R is 1, X is 2, and a leading !
         // adds 3. So !X gives 5, !a gives 3 and !r gives 4, while the unknown letter Q is
         // accepted as -1.
         const int ops[9] = {5, -1, 0, 3, 1, 2, 4, 3, 0};
         // A minus ahead of the operation gives -1. It comes before the !, as in the first item,
         // -!XA0, and the eighth, -!a2.
         const int signs[9] = {-1, 1, 1, 1, 1, 1, 1, -1, 1};
         // The digits after the letter are hexadecimal: A0 is 160, Q12 is 0x12 or 18, and !aff is
         // 255. An A directly after the operation letter is therefore a digit, not a second
         // operation.
         const int values[9] = {0xA0, 0x12, 1, 0xFF, 0, 0, 1, 2, 0};
         for (int i = 0; i < 9; ++i) { b.LogicOp[i] = ops[i]; b.Sign[i] = signs[i]; b.Kernel[i] = values[i]; }
         b.Div = 9;
         b.Bias = 0;
     }},
    {"BinlogicKeepsTheLow32BitsOf64", 4,
     "kernel=AFFFFFFFF12345678,A0,A0,A0,A0,A0,A0,A0,A0;div=1;bias=0;", true,
     [](auto& b) {
         // The other eight items are A0, which is operation A with value 0, not the number 0xA0.
         for (int i = 0; i < 9; ++i) { b.LogicOp[i] = 0; b.Sign[i] = 1; b.Kernel[i] = 0; }
         // The first A is the operation, leaving the sixteen digits FFFFFFFF12345678. They fit 64
         // bits, and the upper half is dropped. The next case has seventeen digits after its A and
         // is refused with sign and operation already stored.
         b.Kernel[0] = 0x12345678;
         b.Div = 1;
         b.Bias = 0;
     }},
    {"BinlogicMoreThan64BitsFails", 4, "kernel=A1FFFFFFFFFFFFFFFF,A0,A0,A0,A0,A0,A0,A0,A0;div=1;bias=0;", false,
     [](auto& b) { b.Sign[0] = 1; b.LogicOp[0] = 0; }},
    {"BinlogicLetterWithoutDigitsFails", 4, "kernel=X,A0,A0,A0,A0,A0,A0,A0,A0;div=1;bias=0;", false,
     [](auto& b) { b.Sign[0] = 1; b.LogicOp[0] = 2; }},
    {"BinlogicEmptyItemFails", 4, "kernel=A1,,A0,A0,A0,A0,A0,A0,A0;div=1;bias=0;", false,
     [](auto& b) { b.Sign[0] = 1; b.LogicOp[0] = 0; b.Kernel[0] = 1; b.Sign[1] = 1; }},
    {"BinlogicBareMinusFails", 4, "kernel=-,A0,A0,A0,A0,A0,A0,A0,A0;div=1;bias=0;", false,
     [](auto& b) { b.Sign[0] = -1; }},
    {"BinlogicBareNotFails", 4, "kernel=!,A0,A0,A0,A0,A0,A0,A0,A0;div=1;bias=0;", false,
     [](auto& b) { b.Sign[0] = 1; }},
    {"BinlogicHexPrefixFails", 4, "kernel=A$10,A0,A0,A0,A0,A0,A0,A0,A0;div=1;bias=0;", false,
     [](auto& b) { b.Sign[0] = 1; b.LogicOp[0] = 0; }},
    // Without "mode=" the kernel is read under the block's mode: one-digit items are
    // operation names without digits under binlogic, plain values under linear.
    {"DigitsUnderBinlogicFail", 4, "kernel=1,2,3,4,5,6,7,8,9;div=1;bias=0;", false,
     [](auto& b) { b.Sign[0] = 1; b.LogicOp[0] = -1; }},
    {"DigitsUnderLinearParse", 0, "kernel=1,2,3,4,5,6,7,8,9;div=1;bias=0;", true,
     [](auto& b) { kernel9(b, {1, 2, 3, 4, 5, 6, 7, 8, 9}); b.Div = 1; b.Bias = 0; }},
    {"ModeSwitchesTheKernelReading", 0, "mode=binlogic;kernel=!X1,A2,R3,X4,!A5,!R6,-A7,A8,A9;div=1;bias=0;", true,
     [](auto& b) {
         // The block started in mode 0, so this case passes only if the mode is stored before the
         // kernel is read; under mode 0 an item like !X1 is no number.
         b.Mode = 4;
         const int ops[9] = {5, 0, 1, 2, 3, 4, 0, 0, 0};
         // The digits run from 1 to 9, hence i + 1. Item 6 is -A7, the one with a minus.
         for (int i = 0; i < 9; ++i) { b.LogicOp[i] = ops[i]; b.Sign[i] = i == 6 ? -1 : 1; b.Kernel[i] = i + 1; }
         b.Div = 1;
         b.Bias = 0;
     }},
};

// Found by googletest through the argument's namespace, so a failure shows the case name instead
// of a dump of the struct's bytes.
void PrintTo(const Filter33Case& c, std::ostream* os) { *os << c.name; }

class Filter33Codes : public FilterControlTest, public testing::WithParamInterface<Filter33Case> {};

// The byte comparison gives the verdict, and the field comparisons after it say which value
// differs. A stray write outside the named fields shows up in the byte comparison alone.
TEST_P(Filter33Codes, ResultAndBlockBytes) {
    const Filter33Case& c = GetParam();
    // Has to come before the copy below, so that the starting mode is in both blocks. Set
    // afterwards, the expected block would keep the canary as its mode and cases that do not write
    // Mode would fail.
    keeper.Filter33Params->Mode = c.modeBefore;
    TkreFilter33Params expected = *keeper.Filter33Params;
    // Changes just the fields the case names, so the rest of the expected block still holds the
    // fill and proves the parser left those bytes alone.
    c.writes(expected);
    EXPECT_EQ(parser.SetFilter33Code(c.code), c.result);
    EXPECT_TRUE(sameBytes(*keeper.Filter33Params, expected));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(keeper.Filter33Params->Kernel[i], expected.Kernel[i]) << "kernel " << i;
        EXPECT_EQ(keeper.Filter33Params->LogicOp[i], expected.LogicOp[i]) << "operation " << i;
        EXPECT_EQ(keeper.Filter33Params->Sign[i], expected.Sign[i]) << "sign " << i;
    }
    EXPECT_EQ(keeper.Filter33Params->Mode, expected.Mode);
    EXPECT_EQ(keeper.Filter33Params->Div, expected.Div);
    EXPECT_EQ(keeper.Filter33Params->Bias, expected.Bias);
}

INSTANTIATE_TEST_SUITE_P(Table, Filter33Codes, testing::ValuesIn(Filter33Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Colour twists -------------------------------------------------------------------

struct TwistCase {
    const char* name;
    QString code;
    bool result;
    // Applied to a copy taken before the parse. An empty body states that the code must fail
    // without touching the block.
    std::function<void(TkreColorTwistIppParams&)> writes;
};

// Takes fewer than twelve values for a matrix that broke off early; the remaining floats stay at
// the canary.
void matrix(TkreColorTwistIppParams& b, std::initializer_list<float> values) {
    int i = 0;
    for (float v : values) b.Matrix[i++] = v;
}

// Scale and matrix are optional and keep their old values when absent, but bias is required.
// Entries are looked up by key, so a scale written after the matrix still counts. Matrix items
// need plain decimal text within float range, and a bad one stops the parse with the earlier items
// stored. With a decimal comma, "0,5" becomes two items: thirteen in total, so eleven are stored
// and the twelfth reads as "0,0" and fails.
const TwistCase TwistCases[] = {
    {"EmptyTextFailsForWantOfBias", "", false, [](auto& b) { b.Bias = M; }},
    {"BiasAloneKeepsScaleAndMatrix", "bias=0;", true, [](auto& b) { b.Bias = 0; }},
    {"NegativeBiasIsAccepted", "bias=-1;", true, [](auto& b) { b.Bias = -1; }},
    {"FullTwist", "scale=3;matrix=1,2,3,4,5,6,7,8,9,10,11,12;bias=4;", true,
     [](auto& b) { b.Scale = 3; matrix(b, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); b.Bias = 4; }},
    {"ElevenValuesFailAfterTen", "matrix=1,2,3,4,5,6,7,8,9,10,11;bias=0;", false,
     [](auto& b) { matrix(b, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); }},
    {"ScaleAfterMatrixIsRead", "matrix=0,0,0,0,0,0,0,0,0,0,0,0;\rscale=2;\rbias=0;", true,
     [](auto& b) { b.Scale = 2; matrix(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); b.Bias = 0; }},
    {"FractionalScaleFails", "scale=2.5;bias=0;", false, [](auto&) {}},
    {"ExponentsAndSigns", "matrix=1e2,-2.5E-1,+.5,3.,0,0,0,0,0,0,0,-0;bias=0;", true,
     [](auto& b) { matrix(b, {100, -0.25f, 0.5f, 3, 0, 0, 0, 0, 0, 0, 0, -0.0f}); b.Bias = 0; }},
    {"InfinityFails", "matrix=1,inf,0,0,0,0,0,0,0,0,0,0;bias=0;", false, [](auto& b) { b.Matrix[0] = 1; }},
    {"NanFails", "matrix=nan,0,0,0,0,0,0,0,0,0,0,0;bias=0;", false, [](auto&) {}},
    {"HexFloatFails", "matrix=1,2,0x1p3,0,0,0,0,0,0,0,0,0;bias=0;", false,
     [](auto& b) { b.Matrix[0] = 1; b.Matrix[1] = 2; }},
    {"TwoSignsFail", "matrix=+-1,0,0,0,0,0,0,0,0,0,0,0;bias=0;", false, [](auto&) {}},
    {"BeyondFloatRangeFails", "matrix=1e39,0,0,0,0,0,0,0,0,0,0,0;bias=0;", false, [](auto&) {}},
    {"LargestFloatsParse", "matrix=3.4e38,-3.4e38,0,0,0,0,0,0,0,0,0,0;bias=0;", true,
     [](auto& b) { matrix(b, {3.4e38f, -3.4e38f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); b.Bias = 0; }},
    {"DecimalCommaSplitsItems", "matrix=0,5,0,0,0,0,0,0,0,0,0,0,0;bias=0;", false,
     [](auto& b) { matrix(b, {0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }},
};

void PrintTo(const TwistCase& c, std::ostream* os) { *os << c.name; }

class TwistCodes : public FilterControlTest, public testing::WithParamInterface<TwistCase> {};

// Works like the 3x3 test, without a starting mode. Matrix values are covered by the byte
// comparison alone, so a failure there with equal Scale and Bias points at the matrix.
TEST_P(TwistCodes, ResultAndBlockBytes) {
    const TwistCase& c = GetParam();
    TkreColorTwistIppParams expected = *keeper.ColorTwistIppParams;
    c.writes(expected);
    EXPECT_EQ(parser.SetColorTwistCode(c.code), c.result);
    EXPECT_TRUE(sameBytes(*keeper.ColorTwistIppParams, expected));
    EXPECT_EQ(keeper.ColorTwistIppParams->Scale, expected.Scale);
    EXPECT_EQ(keeper.ColorTwistIppParams->Bias, expected.Bias);
}

INSTANTIATE_TEST_SUITE_P(Table, TwistCodes, testing::ValuesIn(TwistCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Convolution kernels -------------------------------------------------------------

struct ConvCase {
    // Same rule as in the other tables: unique, letters and digits, since it ends up in the test
    // name.
    const char* name;
    QString code;
    bool result;
    std::function<void(TkreFilterIppParams&)> writes;
};

// Joins with a comma and a blank, so the long kernels also check that blanks around items are
// accepted. For example, ones(3, "-2") gives "-2, -2, -2".
QString ones(int n, const char* value = "1") {
    QStringList items;
    for (int i = 0; i < n; ++i) items.append(QLatin1String(value));
    return items.join(QStringLiteral(", "));
}

// Rows and columns are stored first and must be positive, then their product is checked before a
// kernel value is written. The limit is 900: 30 x 30 passes, 17 x 53 = 901 does not. The kernel
// entry itself may be absent, which leaves the old values; div must not be 0, while a negative
// bias is fine.
const ConvCase ConvCases[] = {
    {"EmptyTextFailsForWantOfRows", "", false, [](auto& b) { b.ConvRows = M; }},
    {"ThreeByThree", "rows=3;columns=3;kernel=1,2,1,2,4,2,1,2,1;div=16;bias=0;", true,
     [](auto& b) {
         b.ConvRows = 3; b.ConvColumns = 3;
         const short k[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
         for (int i = 0; i < 9; ++i) b.ConvKernel[i] = k[i];
         b.ConvDiv = 16; b.ConvBias = 0;
     }},
    {"ZeroRowsFailBeforeTheKernel", "rows=0;columns=3;kernel=1,2,1,2,4,2,1,2,1;div=16;bias=0;", false,
     [](auto& b) { b.ConvRows = 0; }},
    {"NegativeColumnsFail", "rows=2;columns=-2;kernel=1,1,1,1;div=1;bias=0;", false,
     [](auto& b) { b.ConvRows = 2; b.ConvColumns = -2; }},
    {"ValueKeepsItsLow16Bits", "rows=1;columns=2;kernel=40000,-70000;div=1;bias=0;", true,
     [](auto& b) {
         // Values are cut to a signed 16-bit number instead of being refused: 40000 - 65536 =
         // -25536, and -70000 + 65536 = -4464.
         b.ConvRows = 1; b.ConvColumns = 2; b.ConvKernel[0] = -25536; b.ConvKernel[1] = -4464;
         b.ConvDiv = 1; b.ConvBias = 0;
     }},
    {"NegativeBiasIsAccepted", "rows=1;columns=1;kernel=5;div=1;bias=-1;", true,
     [](auto& b) { b.ConvRows = 1; b.ConvColumns = 1; b.ConvKernel[0] = 5; b.ConvDiv = 1; b.ConvBias = -1; }},
    {"DivZeroFails", "rows=1;columns=1;kernel=5;div=0;bias=0;", false,
     [](auto& b) { b.ConvRows = 1; b.ConvColumns = 1; b.ConvKernel[0] = 5; b.ConvDiv = 0; }},
    {"MissingBiasFails", "rows=1;columns=1;div=2;", false,
     [](auto& b) { b.ConvRows = 1; b.ConvColumns = 1; b.ConvDiv = 2; b.ConvBias = M; }},
    {"BadItemFailsAfterEarlierOnes", "rows=1;columns=3;kernel=7,1.5,2;div=1;bias=0;", false,
     [](auto& b) { b.ConvRows = 1; b.ConvColumns = 3; b.ConvKernel[0] = 7; }},
    {"AbsentKernelKeepsTheOldValues", "rows=2;columns=2;div=4;bias=1;", true,
     [](auto& b) { b.ConvRows = 2; b.ConvColumns = 2; b.ConvDiv = 4; b.ConvBias = 1; }},
    {"NineHundredValuesFill", "rows=30;columns=30;kernel=" + ones(900, "-2") + ";div=1;bias=0;", true,
     [](auto& b) {
         b.ConvRows = 30; b.ConvColumns = 30;
         // Walks the whole array, so the case holds only if the 900 parsed values fill it to the
         // last element.
         for (short& v : b.ConvKernel) v = -2;
         b.ConvDiv = 1; b.ConvBias = 0;
     }},
    {"NineHundredOneFailBeforeAnyKernelWrite", "rows=17;columns=53;kernel=" + ones(901) + ";div=1;bias=0;", false,
     [](auto& b) { b.ConvRows = 17; b.ConvColumns = 53; }},
    // 65536 x 65536 wraps to 0 and 46341 x 46341 to a negative number in 32 bits.
    {"ProductWrappingIn32BitsFails", "rows=65536;columns=65536;kernel=1;div=1;bias=0;", false,
     [](auto& b) { b.ConvRows = 65536; b.ConvColumns = 65536; }},
    {"ProductGoingNegativeIn32BitsFails", "rows=46341;columns=46341;kernel=1;div=1;bias=0;", false,
     [](auto& b) { b.ConvRows = 46341; b.ConvColumns = 46341; }},
};

void PrintTo(const ConvCase& c, std::ostream* os) { *os << c.name; }

class ConvCodes : public FilterControlTest, public testing::WithParamInterface<ConvCase> {};

// Kernel values are compared through the bytes alone; the four field checks narrow down a failure
// in the size, divisor or bias.
TEST_P(ConvCodes, ResultAndBlockBytes) {
    const ConvCase& c = GetParam();
    TkreFilterIppParams expected = *keeper.FilterIppParams;
    c.writes(expected);
    EXPECT_EQ(parser.SetConvolutionCode(c.code), c.result);
    EXPECT_TRUE(sameBytes(*keeper.FilterIppParams, expected));
    EXPECT_EQ(keeper.FilterIppParams->ConvRows, expected.ConvRows);
    EXPECT_EQ(keeper.FilterIppParams->ConvColumns, expected.ConvColumns);
    EXPECT_EQ(keeper.FilterIppParams->ConvDiv, expected.ConvDiv);
    EXPECT_EQ(keeper.FilterIppParams->ConvBias, expected.ConvBias);
}

INSTANTIATE_TEST_SUITE_P(Table, ConvCodes, testing::ValuesIn(ConvCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Built-in codes, lines and integer entries ---------------------------------------

TEST_F(FilterControlTest, EveryBuiltInCodeParses) {
    // Loading a built-in code also parses it, so the loop proves that the tables are accepted by
    // the same rules as user text. The index is printed because the loop goes on after a failure.
    for (int i = 0; i < TFilterControl::Filter33Count; ++i) EXPECT_TRUE(parser.GetFilter33Code(i)) << i;
    for (int i = 0; i < TFilterControl::ColorTwistCount; ++i) EXPECT_TRUE(parser.GetColorTwistCode(i)) << i;
    for (int i = 0; i < TFilterControl::ConvolutionCount; ++i) EXPECT_TRUE(parser.GetConvolutionCode(i)) << i;
    // Names and codes are matched by index, so a code added without a name, or the reverse, would
    // break the pairing.
    EXPECT_EQ(TFilterControl::Filter33Names().size(), TFilterControl::Filter33Count);
    EXPECT_EQ(TFilterControl::ColorTwistNames().size(), TFilterControl::ColorTwistCount);
    EXPECT_EQ(TFilterControl::ConvolutionNames().size(), TFilterControl::ConvolutionCount);
    // One past the last 3x3 code, which is 22, and one before the first: an index out of range
    // must give false.
    EXPECT_FALSE(parser.GetFilter33Code(23));
    EXPECT_FALSE(parser.GetColorTwistCode(-1));
}

TEST_F(FilterControlTest, Filter33EntryZeroLinesAndValues) {
    ASSERT_TRUE(parser.GetFilter33Code(0));
    // The kernel rows sit on lines of their own, and CodeLines keeps the blanks after the commas.
    // The numbers read from them are checked below.
    EXPECT_EQ(*parser.CodeLines, QStringList({"mode=linear;", "kernel=", "1, 1, 1,", "1, 9, 1,", "1, 1, 1;",
                                              "div=17;", "bias=0;"}));
    const TkreFilter33Params& b = *keeper.Filter33Params;
    EXPECT_EQ(b.Mode, 0);
    const int kernel[9] = {1, 1, 1, 1, 9, 1, 1, 1, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(b.Kernel[i], kernel[i]);
    EXPECT_EQ(b.Div, 17);
    EXPECT_EQ(b.Bias, 0);
    // Seven lines and seven carriage returns, so the last line is ended too. Saving such a code
    // therefore leaves a separator at its end.
    EXPECT_EQ(TFilterControl::Filter33Codes().at(0).count('\r'), 7);
    // Entries 18 to 22 write the key with blanks around the equals sign, and entry 17 does not.
    // Both spellings have to keep parsing.
    for (int i = 18; i < 23; ++i) EXPECT_TRUE(TFilterControl::Filter33Codes().at(i).contains("\rkernel = \r")) << i;
    EXPECT_FALSE(TFilterControl::Filter33Codes().at(17).contains("kernel = "));
}

TEST_F(FilterControlTest, Filter33EntryTwentyTwoIsBinlogic) {
    ASSERT_TRUE(parser.GetFilter33Code(22));
    const TkreFilter33Params& b = *keeper.Filter33Params;
    EXPECT_EQ(b.Mode, 4);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(b.Sign[i], 1);
        // The centre, index 4, is A0A: operation A (0) with value 0x0A. The eight around it are
        // !XA0: operation 5 with value 0xA0.
        EXPECT_EQ(b.LogicOp[i], i == 4 ? 0 : 5) << i;
        EXPECT_EQ(b.Kernel[i], i == 4 ? 0x0A : 0xA0) << i;
    }
    EXPECT_EQ(b.Div, 9);
}

TEST_F(FilterControlTest, BuiltInTwistsAndKernelsHoldTheirTables) {
    ASSERT_TRUE(parser.GetColorTwistCode(16));
    // Three equal rows of four values. They are whole numbers, which a float holds exactly, so
    // comparing with == is sound.
    const float bw[12] = {1, 1, 1, -255, 1, 1, 1, -255, 1, 1, 1, -255};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(keeper.ColorTwistIppParams->Matrix[i], bw[i]);
    EXPECT_EQ(keeper.ColorTwistIppParams->Scale, 1);
    EXPECT_EQ(keeper.ColorTwistIppParams->Bias, 0);

    ASSERT_TRUE(parser.GetConvolutionCode(1));
    // A reference to the live block, so it shows the result of the later loads in this test as
    // well. The block is not refilled between them.
    const TkreFilterIppParams& c = *keeper.FilterIppParams;
    EXPECT_EQ(c.ConvRows, 7);
    EXPECT_EQ(c.ConvColumns, 7);
    // Index 24 is the centre of a 7 x 7 kernel, 3 * 7 + 3. The 48 neighbours at -1 and the centre
    // at 49 add up to 1, which matches the divisor.
    for (int i = 0; i < 49; ++i) EXPECT_EQ(c.ConvKernel[i], i == 24 ? 49 : -1) << i;
    // Has to be checked before a larger kernel is loaded in this test, since a longer one would
    // overwrite the canary at index 49.
    EXPECT_EQ(c.ConvKernel[49], short(0x5A5A));   // nothing past the kernel's values
    EXPECT_EQ(c.ConvDiv, 1);

    ASSERT_TRUE(parser.GetConvolutionCode(3));
    EXPECT_EQ(c.ConvRows, 5);
    // In the 5 x 5 kernel the centre is 2 * 5 + 2 = 12, and index 6 is row 1, column 1.
    EXPECT_EQ(c.ConvKernel[12], 98);
    EXPECT_EQ(c.ConvKernel[6], -10);
    ASSERT_TRUE(parser.GetConvolutionCode(0));
    EXPECT_EQ(c.ConvDiv, 146);
    EXPECT_EQ(c.ConvKernel[24], 3);
}

// A comma locale must not change how numbers in codes are read.
TEST_F(FilterControlTest, GermanLocaleReadsTheSameNumbers) {
    struct CommaPoint : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
    };
    const QLocale oldQt;
    // The locale object owns the facet and deletes it with its last copy, so there is no delete
    // here. The call returns the previous global locale, which is put back at the end.
    const std::locale oldStd = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    // These checks are EXPECT, not ASSERT: a fatal one would return before the two restoring calls
    // below and leave later tests running under the comma locale.
    EXPECT_TRUE(parser.GetColorTwistCode(0));
    EXPECT_EQ(keeper.ColorTwistIppParams->Matrix[0], 0.3333333f);
    EXPECT_TRUE(parser.GetColorTwistCode(6));
    EXPECT_EQ(keeper.ColorTwistIppParams->Matrix[1], -0.05f);
    EXPECT_TRUE(parser.SetColorTwistCode("matrix=1.5,0,0,0,0,0,0,0,0,0,0,0;bias=0;"));
    EXPECT_EQ(keeper.ColorTwistIppParams->Matrix[0], 1.5f);
    // A thousands separator is no part of an integer.
    EXPECT_FALSE(parser.SetConvolutionCode("rows=1.000;columns=1;kernel=1;div=1;bias=0;"));

    QLocale::setDefault(oldQt);
    std::locale::global(oldStd);
}

TEST_F(FilterControlTest, CodeLinesSplitAtEveryKindOfLineBreak) {
    // The code has no div and fails, but the result is not the point: the lines are split and kept
    // before parsing. A \r\n pair is one break, and a break at the very end adds no empty line.
    parser.SetFilter33Code("a\rb\nc\r\nd\r\n");
    EXPECT_EQ(*parser.CodeLines, QStringList({"a", "b", "c", "d"}));
    // The text is rebuilt with \r\n after each line, whatever break the input used.
    EXPECT_EQ(parser.CodeText(), "a\r\nb\r\nc\r\nd\r\n");
    parser.SetFilter33Code("a\r\n\r\n");
    EXPECT_EQ(*parser.CodeLines, QStringList({"a", ""}));
    // Empty input must clear the lines left by the call before it.
    parser.SetFilter33Code("");
    EXPECT_TRUE(parser.CodeLines->isEmpty());
}

TEST_F(FilterControlTest, IntegerEntryCutsItsFragmentOnlyWhenRead) {
    // The rest column shows the contract: a value that was read is cut out from its key through
    // the semicolon, and a refused one leaves the text alone. The first match decides, so
    // DIV=X;DIV=3; does not go on to the 3. The int limits parse, and one more, 2147483648, is
    // refused.
    struct Case { QString text, key; int value; QString rest; };
    const Case cases[] = {
        {"A=1; DIV = 12 ;B=2;", "DIV", 12, "A=1; B=2;"},
        {"DIV=X;DIV=3;", "DIV", M, "DIV=X;DIV=3;"},
        {"NONE=1;", "DIV", M, "NONE=1;"},
        {"DIV=2147483647;", "DIV", 2147483647, ""},
        {"DIV=-2147483648;", "DIV", -2147483647 - 1, ""},
        {"DIV=2147483648;", "DIV", M, "DIV=2147483648;"},
        {"DIV=+7;", "DIV", 7, ""},
        {"DIV=0X10;", "DIV", M, "DIV=0X10;"},
        {"DIV=$10;", "DIV", M, "DIV=$10;"},
        {"DIV=1 0;", "DIV", M, "DIV=1 0;"},
        {"DIV=-999999;", "DIV", M, ""},
    };
    for (const Case& c : cases) {
        // Works on a copy because parseInteger edits the text it is given, while the failure
        // message needs the original.
        QString text = c.text;
        EXPECT_EQ(parser.parseInteger(&text, c.key), c.value) << c.text.toStdString();
        EXPECT_EQ(text, c.rest) << c.text.toStdString();
    }
}

}  // namespace
