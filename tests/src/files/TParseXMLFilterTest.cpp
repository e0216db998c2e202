/*
 * Saves a filter's code string to a temporary file and loads it back through separate parser
 * objects that share nothing but the path. The caller owns the string; the parser gets a pointer
 * to it and fills it during Load. Header reads pass a null pointer, since no code is wanted then.
 */
#include "XmlTestFiles.h"
#include "files/EXMLError.h"
#include "files/TParseXMLFilter.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ParseXMLFilter, CodeWrittenAndReadBack) {
    QTemporaryDir dir;
    const QString file = dir.filePath("sharpen.flt");
    QString code = "A 0 -1 0|A -1 5 -1|A 0 -1 0";
    EXPECT_TRUE(TParseXMLFilter(nullptr, file, &code).Save("Sharpen ±", "3x3 Filter"));

    const xmlUserDefData header = TParseXMLFilter(nullptr, file, nullptr).ReadHeader();
    EXPECT_EQ(header.Description, "Sharpen ±");
    EXPECT_EQ(header.ClassName, "3x3 Filter");

    QString read = "old";
    TParseXMLFilter reader(nullptr, file, &read);
    EXPECT_EQ(reader.Load(), "Sharpen ±");
    EXPECT_EQ(read, code);
    EXPECT_EQ(reader.ClassName(), "TParseXMLFilter");
    // "Description", "ClassName", "Code" in that order.
    const QByteArray text = readTextFile(file);
    EXPECT_LT(text.indexOf("<Description>"), text.indexOf("<ClassName>"));
    EXPECT_LT(text.indexOf("<ClassName>"), text.indexOf("<Code>"));
}

TEST(ParseXMLFilter, MissingCodeKeepsTheCodeAndBrokenFileRaises) {
    QTemporaryDir dir;
    // Well-formed but without a Code element: Load still succeeds and the caller's string stays as
    // it was.
    writeTextFile(dir.filePath("nocode.flt"),
                  "<Body><Description>d</Description><ClassName>Convolve</ClassName></Body>");
    QString code = "keep";
    EXPECT_EQ(TParseXMLFilter(nullptr, dir.filePath("nocode.flt"), &code).Load(), "d");
    EXPECT_EQ(code, "keep");

    // The cut comes after a complete Description, yet Load raises before touching the string.
    writeTextFile(dir.filePath("cut.flt"), "<Body><Description>d</Description><Code>A 1");
    EXPECT_THROW(TParseXMLFilter(nullptr, dir.filePath("cut.flt"), &code).Load(), EXMLError);
    EXPECT_EQ(code, "keep");
}

}  // namespace
