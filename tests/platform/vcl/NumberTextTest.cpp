/*
 * Checks that numbers are written with a dot and read with a dot or a comma while the surrounding
 * locale uses a comma. The base fixture switches the process-wide locales before a test and puts
 * them back after it, and both table-driven fixtures derive from it, so their rows run under the
 * same conditions. Targets are preset to a value that a successful read would replace, which lets
 * a refused text be checked for leaving its target untouched.
 */
#include "vcl/NumberText.h"
#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>
#include <limits>

// Runs each test under a locale whose decimal separator is a comma, for both
// Qt and the C library, and restores the previous ones afterwards.
class NumberTextUnderCommaLocale : public testing::Test {
protected:
    void SetUp() override {
        m_qtLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // A null name only queries the locale. The result is copied into a string because later
        // setlocale calls may overwrite the storage it points to.
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        m_cLocale = current ? current : "C";
        // A name that is not installed yields null and changes nothing, so the loop stops at the
        // first one that works. If none does, the C locale stays as it was.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"})
            if (std::setlocale(LC_NUMERIC, name)) break;
    }
    void TearDown() override {
        QLocale::setDefault(m_qtLocale);
        std::setlocale(LC_NUMERIC, m_cLocale.c_str());
    }

private:
    QLocale m_qtLocale;
    std::string m_cLocale;
};

TEST_F(NumberTextUnderCommaLocale, WritesWithADot) {
    // Without a comma in force here, the dots expected below would prove nothing about the locale.
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    EXPECT_EQ(NumberText::fromDouble(2.5, 3), QStringLiteral("2.500"));
    EXPECT_EQ(NumberText::fromDouble(-0.125, 6), QStringLiteral("-0.125000"));
    EXPECT_EQ(NumberText::fromDouble(1234567.5, 1), QStringLiteral("1234567.5"));   // no group separator
    EXPECT_EQ(NumberText::fromDouble(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(NumberText::fromInt(-1234567), QStringLiteral("-1234567"));
}

TEST_F(NumberTextUnderCommaLocale, ShortestTextReadsBackExactly) {
    // The comparison is exact, so a text that drops even one significant digit fails.
    for (double v : {0.1, 1.0 / 3.0, 2.0 / 3.0, 1e-300, 123456789.123456789, -7.0e22}) {
        double back = 0;
        ASSERT_TRUE(NumberText::toDouble(NumberText::fromDouble(v), &back)) << v;
        EXPECT_EQ(back, v) << NumberText::fromDouble(v).toStdString();
    }
}

struct ReadCase { const char* text; bool ok; double value; };
class NumberTextReads : public NumberTextUnderCommaLocale, public testing::WithParamInterface<ReadCase> {};

TEST_P(NumberTextReads, AcceptsDotOrComma) {
    const ReadCase c = GetParam();
    double v = -99;
    EXPECT_EQ(NumberText::toDouble(QString::fromUtf8(c.text), &v), c.ok) << c.text;
    if (c.ok)
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    else
        EXPECT_EQ(v, -99) << "a failed read leaves the target unchanged: " << c.text;
}

// Rows that must fail carry a 0 that is not compared. 1e999 is well formed but exceeds the range
// of a double.
INSTANTIATE_TEST_SUITE_P(Texts, NumberTextReads, testing::Values(
    ReadCase{"2.5", true, 2.5},
    ReadCase{"2,5", true, 2.5},
    ReadCase{" -0,75 ", true, -0.75},
    ReadCase{"10", true, 10},
    ReadCase{"1e3", true, 1000},
    ReadCase{"1,5e-2", true, 0.015},
    ReadCase{"1.000,5", false, 0},      // grouping is not a number
    ReadCase{"1,000,5", false, 0},
    ReadCase{"1,2.5", false, 0},
    ReadCase{"", false, 0},
    ReadCase{"abc", false, 0},
    ReadCase{"2.5x", false, 0},
    ReadCase{"nan", false, 0},
    ReadCase{"inf", false, 0},
    ReadCase{"1e999", false, 0}));

TEST_F(NumberTextUnderCommaLocale, FloatRefusesValuesOutOfRange) {
    float f = 7;
    EXPECT_TRUE(NumberText::toFloat(QStringLiteral("0,5"), &f));
    EXPECT_FLOAT_EQ(f, 0.5f);
    f = 7;
    // 1e40 fits a double but lies above the largest float, about 3.4e38.
    EXPECT_FALSE(NumberText::toFloat(QStringLiteral("1e40"), &f));
    EXPECT_EQ(f, 7);
}

struct IntCase { const char* text; bool ok; int value; };
class NumberTextInts : public NumberTextUnderCommaLocale, public testing::WithParamInterface<IntCase> {};

TEST_P(NumberTextInts, ReadsDecimalAndHexadecimal) {
    const IntCase c = GetParam();
    int v = 12345;
    EXPECT_EQ(NumberText::toInt(QString::fromUtf8(c.text), &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
}

// Unsigned hexadecimal may fill all 32 bits and wraps: 0xFF000000 is 4278190080, less 4294967296
// gives -16777216. After a minus sign the magnitude may reach only 0x80000000, and decimal text
// must fit a signed int.
INSTANTIATE_TEST_SUITE_P(Texts, NumberTextInts, testing::Values(
    IntCase{"42", true, 42},
    IntCase{"-16777216", true, -16777216},
    IntCase{"0x00A5FF", true, 0x00A5FF},
    IntCase{"0XFF000000", true, -16777216},      // the full 32 bits of a colour
    IntCase{"0xFFFFFFFF", true, -1},
    IntCase{"-0x10", true, -16},
    IntCase{"-0x80000000", true, std::numeric_limits<int>::min()},
    IntCase{"-0x80000001", false, 0},
    IntCase{"-0xFFFFFFFF", false, 0},
    IntCase{"0x100000000", false, 0},
    IntCase{"0x", false, 0},
    IntCase{"0x-5", false, 0},
    IntCase{"0x+5", false, 0},
    IntCase{"2147483648", false, 0},
    IntCase{"2.5", false, 0},
    IntCase{"", false, 0}));

// A negative decimal wraps the other way: -16777216 plus 4294967296 is 4278190080, or 0xFF000000.
TEST_F(NumberTextUnderCommaLocale, UnsignedReadsItsSignedDecimalForm) {
    unsigned u = 5;
    EXPECT_TRUE(NumberText::toUInt(QStringLiteral("-16777216"), &u));
    EXPECT_EQ(u, 0xFF000000u);
    EXPECT_TRUE(NumberText::toUInt(QStringLiteral("4278190080"), &u));
    EXPECT_EQ(u, 0xFF000000u);
    EXPECT_TRUE(NumberText::toUInt(QStringLiteral("0xA4A0A0"), &u));
    EXPECT_EQ(u, 0xA4A0A0u);
    u = 5;
    EXPECT_FALSE(NumberText::toUInt(QStringLiteral("0x"), &u));
    EXPECT_FALSE(NumberText::toUInt(QStringLiteral("1,5"), &u));
    EXPECT_EQ(u, 5u);
}
