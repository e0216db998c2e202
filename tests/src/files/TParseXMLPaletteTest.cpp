/*
 * Round-trips a 256-entry palette through a file, then damages files to see which entries a load
 * changes. The parser works directly on the caller's array, so the tests prefill it with marker
 * values. A bad entry costs that entry alone, while an unparsable file raises.
 */
#include "XmlTestFiles.h"
#include "files/EXMLError.h"
#include "files/TParseXMLPalette.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ParseXMLPalette, AllEntriesWrittenAndReadBack) {
    QTemporaryDir dir;
    const QString file = dir.filePath("p.qlp");
    unsigned out[256];
    // Entry 1 is 0x010203. Entry 255 becomes 0xFF0100FD, so a value with its top bit set must
    // survive too.
    for (unsigned i = 0; i < 256; ++i) out[i] = i * 0x010203u | (i == 255 ? 0xFF000000u : 0u);
    EXPECT_TRUE(TParseXMLPalette(nullptr, file, out).Save("Warm", "Palette"));
    unsigned in[256] = {};
    EXPECT_EQ(TParseXMLPalette(nullptr, file, in).Load(), "Warm");
    for (int i = 0; i < 256; ++i) EXPECT_EQ(in[i], out[i]) << i;
    EXPECT_EQ(TParseXMLPalette(nullptr, file, nullptr).ReadHeader().ClassName, "Palette");
}

TEST(ParseXMLPalette, MissingEntryKeepsItsValue) {
    QTemporaryDir dir;
    const QString file = dir.filePath("p.qlp");
    unsigned out[256];
    for (unsigned i = 0; i < 256; ++i) out[i] = i;
    TParseXMLPalette(nullptr, file, out).Save("d", "Palette");
    QByteArray text = readTextFile(file);
    // Entry 17 is removed and 18 made non-numeric. Both keep 999, a value no written entry has,
    // and reading goes on at 19.
    text.replace("<_17>17</_17>", "");
    text.replace("<_18>18</_18>", "<_18>red</_18>");
    writeTextFile(file, text);

    unsigned in[256];
    for (unsigned& v : in) v = 999;
    TParseXMLPalette(nullptr, file, in).Load();
    EXPECT_EQ(in[16], 16u);
    EXPECT_EQ(in[17], 999u);
    EXPECT_EQ(in[18], 999u);
    EXPECT_EQ(in[19], 19u);
    EXPECT_EQ(in[255], 255u);
}

TEST(ParseXMLPalette, NonXmlFileRaisesAndChangesNothing) {
    QTemporaryDir dir;
    writeTextFile(dir.filePath("bad.qlp"), "\x89PNG binary");
    unsigned in[256] = {};
    in[0] = 42;
    EXPECT_THROW(TParseXMLPalette(nullptr, dir.filePath("bad.qlp"), in).Load(), EXMLError);
    EXPECT_EQ(in[0], 42u);
}

}  // namespace
