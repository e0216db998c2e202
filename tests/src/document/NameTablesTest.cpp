/*
 * Checks that the fixed name tables and the numbers that select from them agree in both
 * directions. Entries are read straight from the arrays by index, whole tables are turned into
 * string lists by ql_NameList and put into a combo box, and ql_NameIndex goes back from a text to
 * its index. The decomposition names are looked up by colour space and channel. Inserting,
 * removing or reordering an entry moves those after it and fails here.
 */
#include "document/DecompositionNames.h"
#include "document/NameTables.h"
#include <QComboBox>
#include <gtest/gtest.h>

// Item i of a list filled from a table selects value i of the enumeration, so
// a shifted or missing entry would select the wrong filter or blend operation.
TEST(NameTables, EntriesSitAtTheirEnumerationValues) {
    struct Case { int index; const char* name; };
    for (const Case& c : {Case{0, "None"}, Case{4, "BSpline"}, Case{9, "FastLinear"}, Case{11, "Bicubic"}})
        EXPECT_STREQ(ql_IEN_RESAMPLEF[std::size_t(c.index)], c.name);
    for (const Case& c : {Case{0, "None"}, Case{1, "Fast"}, Case{2, "Bilinear"}, Case{3, "Bicubic"}})
        EXPECT_STREQ(ql_IEN_ROTATEF[std::size_t(c.index)], c.name);
    for (const Case& c : {Case{0, "Normal"}, Case{3, "Divide"}, Case{4, "Multiply"}, Case{7, "XOR"},
                          Case{8, "Lighten"}, Case{9, "Darken"}, Case{17, "XFader"}, Case{20, "InverseColorDodge"},
                          Case{30, "Stamp"}, Case{37, "Luminosity"}, Case{40, "StereoColorDubois"},
                          Case{42, "StereoOdd"}, Case{43, "Luminosity 2"}})
        EXPECT_STREQ(ql_IEN_BLEND[std::size_t(c.index)], c.name);
    // No name appears twice in a table, so a name identifies one value.
    const QStringList blend = ql_NameList(ql_IEN_BLEND);
    // The last entry checked above has index 43, so 44 names means nothing follows it.
    EXPECT_EQ(blend.size(), 44);
    EXPECT_EQ(QSet<QString>(blend.begin(), blend.end()).size(), 44);
}

TEST(NameTables, ComboFilledFromATableSelectsByIndex) {
    QComboBox combo;
    combo.addItems(ql_NameList(ql_IEN_BLEND));
    // A filled combo box starts at index 0 and keeps its index when no item matches, so 8 can come
    // only from finding the text.
    combo.setCurrentText(QStringLiteral("Lighten"));
    EXPECT_EQ(combo.currentIndex(), 8);
    // Without this the resample names would follow the 44 blend names, and index 9 would be a
    // blend operation.
    combo.clear();
    combo.addItems(ql_NameList(ql_IEN_RESAMPLEF));
    combo.setCurrentIndex(9);
    EXPECT_EQ(combo.currentText(), QStringLiteral("FastLinear"));
}

TEST(NameTables, LogicOperatorLookupIsExact) {
    struct Case { const char* text; int index; };
    // Matching is by whole text and case, with no trimming; -1 means not found.
    for (const Case& c : {Case{"A", 0}, Case{"R", 1}, Case{"X", 2}, Case{"!A", 3}, Case{"!R", 4}, Case{"!X", 5},
                          Case{"a", -1}, Case{"!a", -1}, Case{" A", -1}, Case{"", -1}, Case{"!", -1}, Case{"AR", -1}})
        EXPECT_EQ(ql_NameIndex(ql_LOGIC33, QString::fromLatin1(c.text)), c.index) << c.text;
}

TEST(NameTables, ProductTexts) {
    EXPECT_STREQ(ql_PRODNAME, "Quillmoor KQ");
    EXPECT_STREQ(ql_PRODVERSION, " 2020.07 ");
}

TEST(DecompositionNames, ChannelOfAColourSpace) {
    EXPECT_STREQ(DecompositionChannelName(0, 0), "Red");
    EXPECT_STREQ(DecompositionChannelName(1, 2), "Saturation");
    EXPECT_STREQ(DecompositionChannelName(3, 1), "Cb");
    EXPECT_STREQ(DecompositionChannelName(4, 2), "Value");
    EXPECT_STREQ(DecompositionChannelName(6, 0), "L");
    EXPECT_STREQ(DecompositionChannelName(6, 2), "b");
    EXPECT_STREQ(DecompositionChannelName(7, 0), "");
    EXPECT_STREQ(DecompositionChannelName(-1, 0), "");
    // Out-of-range arguments give an empty string, not null: EXPECT_STREQ treats the two as
    // different.
    EXPECT_STREQ(DecompositionChannelName(0, 3), "");
}
