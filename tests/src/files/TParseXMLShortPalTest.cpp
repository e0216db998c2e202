/*
 * Feeds hand-written short palettes to the parser and checks both the colours stored and the
 * resulting Count. The fixture's load helper writes the text, parses it into the shared colors
 * array and returns Count. The Type element selects how entries are read, and the tests show that
 * hex and decimal entries treat bad text differently. A last test writes a palette and reads it
 * back.
 */
#include "XmlTestFiles.h"
#include "files/EXMLError.h"
#include "files/TParseXMLShortPal.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray shortPal(const QByteArray& colors, const QByteArray& type, const QByteArray& entries) {
    return "<Body><Description>Short</Description><ClassName>ShortPalette</ClassName><Colors>" + colors +
           "</Colors><Type>" + type + "</Type>" + entries + "</Body>";
}

class ParseXMLShortPal : public testing::Test {
protected:
    int load(const QByteArray& bytes) {
        writeTextFile(dir.filePath("s.spa"), bytes);
        // 7 marks slots the load did not write; the tests below look for it.
        for (TColor& c : colors) c = 7;
        TParseXMLShortPal p(nullptr, dir.filePath("s.spa"), colors);
        p.Load();
        return p.Count;
    }
    QTemporaryDir dir;
    TColor colors[16];
};

TEST_F(ParseXMLShortPal, HexFormatsReorderRgb) {
    EXPECT_EQ(load(shortPal("2", "hexRGB", "<_0>FF8000</_0><_1> 0000FF </_1>")), 2);
    // TColor keeps red in the low byte, so hexRGB text FF8000 is stored as 0x0080FF, while hexBGR
    // text below is stored unchanged.
    EXPECT_EQ(colors[0], 0x0080FF);   // orange
    EXPECT_EQ(colors[1], 0xFF0000);   // blue
    EXPECT_EQ(load(shortPal("1", "hexBGR", "<_0>FF8000</_0>")), 1);
    EXPECT_EQ(colors[0], 0xFF8000);
}

TEST_F(ParseXMLShortPal, BadHexEntryEndsReading) {
    // Entry 2 is valid but stays 7, because in hex mode the first bad entry stops the loop.
    load(shortPal("3", "hexRGB", "<_0>FF0000</_0><_1>zz</_1><_2>00FF00</_2>"));
    EXPECT_EQ(colors[0], 0x0000FF);
    EXPECT_EQ(colors[1], 7);
    EXPECT_EQ(colors[2], 7);
}

TEST_F(ParseXMLShortPal, DecimalEntriesSkipBadOnes) {
    // Unlike hex, decimal reading passes over a bad entry. -16777216 is 0xFF000000 as a signed
    // 32-bit number.
    load(shortPal("3", "uint", "<_0>255</_0><_1>bad</_1><_2>-16777216</_2>"));
    EXPECT_EQ(colors[0], 255);
    EXPECT_EQ(colors[1], 7);
    EXPECT_EQ(colors[2], TColor(0xFF000000u));
}

TEST_F(ParseXMLShortPal, CountIsCappedAtSixteen) {
    QByteArray entries;
    // Twenty entries match the declared 20, so the cap alone keeps the load inside the 16-slot
    // array.
    for (int i = 0; i < 20; ++i) entries += QByteArray("<_") + QByteArray::number(i) + ">" + QByteArray::number(i) +
                                            "</_" + QByteArray::number(i) + ">";
    EXPECT_EQ(load(shortPal("20", "uint", entries)), 16);
    EXPECT_EQ(colors[15], 15);
    EXPECT_EQ(load(shortPal(" 0 ", "uint", entries)), 0);
    EXPECT_EQ(colors[0], 7);
}

TEST_F(ParseXMLShortPal, MissingHeaderElementsRaise) {
    // In order: no Colors, no Type, a non-numeric Colors, no Description, and a file cut inside an
    // entry.
    const QByteArray broken[] = {
        "<Body><Description>d</Description><Type>uint</Type></Body>",
        "<Body><Description>d</Description><Colors>2</Colors></Body>",
        "<Body><Description>d</Description><Colors>two</Colors><Type>uint</Type></Body>",
        "<Body><Colors>2</Colors><Type>uint</Type></Body>",
        "<Body><Description>d</Description><Colors>2</Colors><Type>uint</Type><_0>25",   // truncated
    };
    for (const QByteArray& bytes : broken) {
        writeTextFile(dir.filePath("s.spa"), bytes);
        TParseXMLShortPal p(nullptr, dir.filePath("s.spa"), colors);
        colors[0] = 7;
        EXPECT_THROW(p.Load(), EXMLError) << bytes.constData();
        EXPECT_EQ(p.Count, 0);
        EXPECT_EQ(colors[0], 7);
    }
}

TEST_F(ParseXMLShortPal, WrittenFileReadsBack) {
    TColor out[16] = {0x0000FF, 0x00FF00, TColor(0xFF000000u), 0x123456};
    TParseXMLShortPal writer(nullptr, dir.filePath("w.spa"), out);
    // Count must be set before Save, as the array pointer carries no length.
    writer.Count = 4;
    writer.Save("Four", "ShortPalette");
    TParseXMLShortPal reader(nullptr, dir.filePath("w.spa"), colors);
    EXPECT_EQ(reader.Load(), "Four");
    EXPECT_EQ(reader.Count, 4);
    EXPECT_EQ(reader.TypeText, "uint");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(colors[i], out[i]) << i;
}

}  // namespace
