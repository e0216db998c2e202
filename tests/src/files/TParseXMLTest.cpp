/*
 * Drives the field routines, header reading, whole-file load and save, and folder listing against
 * files in a temporary directory. AllFieldsFile binds a plain struct to the parser, and its
 * parseElements serves both directions, with the save flag choosing between writing and reading.
 * Most tests write XML text or call Save, load into a fresh struct and compare it with the
 * struct's starting values or the saved ones. The last tests work on the document class directly,
 * without a file.
 */
#include "XmlTestFiles.h"
#include "files/EXMLError.h"
#include "files/TBasicXML.h"
#include "files/TParseXML.h"
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file class with one field of every kind, to drive the field routines both ways.
struct AllFields {
    // The starting values of the text, number and colour fields are not zero or empty, so a load
    // that wrongly resets a field is noticed.
    QString text = "start";
    int integer = 7;
    unsigned uint = 9;
    TColor color = 0x123456;
    float real = 1.5f;
    bool flag = false;
    unsigned char byteFlag = 0;
};

class AllFieldsFile : public TParseXML {
public:
    AllFieldsFile(const QString& path, AllFields* f) : TParseXML(nullptr, path, f), F(f) {}
    // The order of these calls is the order of the elements in a saved file. The results are
    // ignored, so one missing or bad element does not stop the ones after it.
    bool parseElements(QDomElement node, bool save) override {
        parseString(&F->text, node, "Text", save);
        parseInteger(&F->integer, node, "Integer", save);
        parseUint(&F->uint, node, "Uint", save);
        parseColor(&F->color, node, "Color", save);
        parseFloat(&F->real, node, "Real", save);
        parseBool(&F->flag, node, "Flag", save);
        parseBool(&F->byteFlag, node, "ByteFlag", save);
        return true;
    }
    QString Load() override { return loadWhole(); }
    // The class name argument is dropped, which is why callers can pass an empty string.
    bool Save(const QString& d, const QString&) override { return saveWhole(d, nullptr); }
    AllFields* F;
};

QByteArray body(const QByteArray& inner) {
    // Load raises when Description is absent, so the wrapper supplies one and tests pass just the
    // elements they care about.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Body><Description>d</Description>" + inner +
           "</Body>\n";
}

class ParseXML : public testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // googletest builds a new fixture for each test, so files never carry over from one test to
    // another.
    QTemporaryDir dir;
};

TEST_F(ParseXML, WrittenFileReadsBackEveryField) {
    // Chosen to strain the format: markup characters and non-ASCII text, a negative number, values
    // with the top bit set, and 0.7f, which has no exact binary form yet is compared for equality.
    AllFields out{"Grüße ✓ <&>", -123456, 0xFF000000u, TColor(0x80FF00A5), 0.7f, true, 1};
    AllFieldsFile(path("all.xml"), &out).Save("Beschreibung é", "");
    AllFields in;
    EXPECT_EQ(AllFieldsFile(path("all.xml"), &in).Load(), "Beschreibung é");
    EXPECT_EQ(in.text, out.text);
    EXPECT_EQ(in.integer, out.integer);
    EXPECT_EQ(in.uint, out.uint);
    EXPECT_EQ(in.color, out.color);
    EXPECT_EQ(in.real, out.real);
    EXPECT_EQ(in.flag, true);
    EXPECT_EQ(in.byteFlag, 1);
}

TEST_F(ParseXML, FileIsUtf8WithDotDecimalsAndMinusOneForTrue) {
    // 0xFF000000 is 4278190080; subtracting 2^32 gives the -16777216 expected below.
    AllFields out{"x", 1, 0xFF000000u, 0, 2.25f, true, 0};
    // Written under a comma locale, the file still uses ".".
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    AllFieldsFile(path("f.xml"), &out).Save("d", "");
    // The default locale is process-wide, so it is put back before other tests can run under it.
    QLocale::setDefault(before);
    const QByteArray text = readTextFile(path("f.xml"));
    EXPECT_TRUE(text.contains("encoding=\"UTF-8\""));
    EXPECT_TRUE(text.contains("<Real>2.25</Real>"));
    EXPECT_TRUE(text.contains("<Flag>-1</Flag>"));
    EXPECT_TRUE(text.contains("<ByteFlag>0</ByteFlag>"));
    // Unsigned values are the signed decimal of their 32 bits.
    EXPECT_TRUE(text.contains("<Uint>-16777216</Uint>"));
    // One element per routine call, in call order.
    EXPECT_LT(text.indexOf("<Description>"), text.indexOf("<Text>"));
    EXPECT_LT(text.indexOf("<Text>"), text.indexOf("<Integer>"));
    EXPECT_LT(text.indexOf("<Flag>"), text.indexOf("<ByteFlag>"));
}

TEST_F(ParseXML, CommaDecimalsFromAnotherLocaleRead) {
    // The comma is accepted as a decimal mark whatever the current locale, and a 0x prefix makes
    // the integer hexadecimal: 0x10 is 16.
    writeTextFile(path("comma.xml"), body("<Real>3,75</Real><Integer>0x10</Integer>"));
    AllFields in;
    AllFieldsFile(path("comma.xml"), &in).Load();
    EXPECT_EQ(in.real, 3.75f);
    EXPECT_EQ(in.integer, 16);
}

TEST_F(ParseXML, MissingOrBadElementsLeaveFieldsUnchanged) {
    struct Case { const char* xml; };
    const Case cases[] = {
        {""},                                                           // all missing
        {"<Integer></Integer><Real></Real><Flag></Flag><Uint></Uint>"},  // empty texts
        {"<Integer>twelve</Integer><Real>1.2.3</Real><Flag>maybe</Flag><Uint>x1</Uint>"
         "<Color>0xZZ</Color><ByteFlag>yes</ByteFlag>"},
    };
    for (const Case& c : cases) {
        writeTextFile(path("bad.xml"), body(c.xml));
        // A fresh struct per case, so the expected values are its initialisers and not leftovers
        // from the case before.
        AllFields in;
        AllFieldsFile(path("bad.xml"), &in).Load();
        EXPECT_EQ(in.integer, 7) << c.xml;
        EXPECT_EQ(in.uint, 9u) << c.xml;
        EXPECT_EQ(in.color, 0x123456) << c.xml;
        EXPECT_EQ(in.real, 1.5f) << c.xml;
        EXPECT_FALSE(in.flag) << c.xml;
        EXPECT_EQ(in.byteFlag, 0) << c.xml;
    }
}

TEST_F(ParseXML, CharactersXmlCannotHoldAreLeftOutSoTheFileStaysReadable) {
    AllFields out;
    // The literal is split after \x01 because a hex escape would otherwise swallow the following
    // b. Two control characters, the noncharacter 0xFFFE and a lone surrogate must go, while the
    // tab and the four-byte UTF-8 character, a valid surrogate pair in a QString, must stay.
    out.text = QString("a\x01" "b\x1F") + QChar(0xFFFE) + QChar(0xD800) + "c\td" + QString::fromUtf8("\xF0\x9F\x8E\xA8");
    AllFieldsFile(path("ctl.xml"), &out).Save(QString("desc\x02"), "");
    AllFields in;
    EXPECT_EQ(AllFieldsFile(path("ctl.xml"), &in).Load(), "desc");
    EXPECT_EQ(in.text, "abc\td" + QString::fromUtf8("\xF0\x9F\x8E\xA8"));
    // Shows that elements after the filtered text are still readable.
    EXPECT_EQ(in.integer, out.integer);
}

TEST_F(ParseXML, EmptyStringElementEmptiesTheString) {
    // An empty element is a real value for a string, so "start" is replaced; for numbers and
    // booleans empty text leaves the field alone.
    writeTextFile(path("e.xml"), body("<Text></Text>"));
    AllFields in;
    AllFieldsFile(path("e.xml"), &in).Load();
    EXPECT_EQ(in.text, "");
}

TEST_F(ParseXML, BooleanTexts) {
    struct Case { const char* text; bool expected; };
    const Case cases[] = {{"-1", true}, {"1", true}, {"True", true}, {"TRUE", true}, {"5", true},
                          {"0", false}, {"False", false}, {"false", false}};
    for (const Case& c : cases) {
        writeTextFile(path("b.xml"), body(QByteArray("<Flag>") + c.text + "</Flag>"));
        AllFields in;
        // Starts from the opposite value, so a text that is not recognised fails the check instead
        // of passing by luck.
        in.flag = !c.expected;
        AllFieldsFile(path("b.xml"), &in).Load();
        EXPECT_EQ(in.flag, c.expected) << c.text;
    }
}

TEST_F(ParseXML, RoutinesRefuseNullValueAndNullParent) {
    TParseXML p(nullptr, path("x.xml"), nullptr);
    QDomDocument doc;
    QDomElement parent = doc.createElement("Body");
    doc.appendChild(parent);
    int v = 3;
    // Save mode with no value to write: the routine returns false and, as the last check shows,
    // adds no element.
    EXPECT_FALSE(p.parseInteger(nullptr, parent, "A", true));
    EXPECT_FALSE(p.parseInteger(&v, QDomElement(), "A", true));
    EXPECT_FALSE(p.parseInteger(&v, QDomElement(), "A", false));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(parent.firstChildElement().isNull());
}

TEST_F(ParseXML, ReadHeader) {
    struct Case { const char* name; QByteArray bytes; const char* description; const char* className; };
    // Without a Description both fields become "?", even if ClassName is there. Without a
    // ClassName just that field does. A truncated file yields nothing, although its Description
    // was complete.
    const Case cases[] = {
        {"ok.flt", body("<ClassName>Convolve</ClassName>"), "d", "Convolve"},
        {"noclass.flt", body(""), "d", "?"},
        {"nodesc.flt", "<Body><ClassName>Convolve</ClassName></Body>", "?", "?"},
        {"notxml.flt", "this is not xml", "?", "?"},
        {"truncated.flt", "<Body><Description>d</Description><ClassName>Conv", "?", "?"},
    };
    for (const Case& c : cases) {
        writeTextFile(path(c.name), c.bytes);
        const xmlUserDefData h = TParseXML(nullptr, path(c.name), nullptr).ReadHeader();
        EXPECT_EQ(h.Description, c.description) << c.name;
        EXPECT_EQ(h.ClassName, c.className) << c.name;
    }
    // A missing file also gives "?" here and does not raise, unlike Load.
    const xmlUserDefData missing = TParseXML(nullptr, path("none.flt"), nullptr).ReadHeader();
    EXPECT_EQ(missing.Description, "?");
}

TEST_F(ParseXML, LoadRaisesOnBrokenFilesAndChangesNothing) {
    // The third text is well formed and holds a Text element; the string must still read "start",
    // so the Description is checked before any field is filled.
    const QByteArray broken[] = {"not xml at all", "<Body><Description>d</Descr",
                                 "<Body><Text>changed</Text></Body>" /* no Description */};
    for (const QByteArray& bytes : broken) {
        writeTextFile(path("broken.xml"), bytes);
        AllFields in;
        AllFieldsFile file(path("broken.xml"), &in);
        EXPECT_THROW(file.Load(), EXMLError) << bytes.constData();
        EXPECT_EQ(in.text, "start");
        // A load that raises must not leave a half-used document attached to the object.
        EXPECT_EQ(file.Document, nullptr);
    }
    AllFields in;
    EXPECT_THROW(AllFieldsFile(path("missing.xml"), &in).Load(), EXMLError);
}

TEST_F(ParseXML, SaveIntoMissingFolderRaises) {
    AllFields out;
    // Save does not create missing folders; it raises.
    EXPECT_THROW(AllFieldsFile(path("no/such/folder/f.xml"), &out).Save("d", ""), EXMLError);
}

TEST_F(ParseXML, LoadFileListListsMatchingFilesOnly) {
    writeTextFile(path("a.spa"), "x");
    // The upper-case name must be listed, as matching ignores case. The hidden file and the folder
    // named like a match must not be.
    writeTextFile(path("B.SPA"), "x");
    writeTextFile(path("c.qlp"), "x");
    writeTextFile(path(".hidden.spa"), "x");
    QDir(dir.path()).mkdir("folder.spa");
    QStringList list = TParseXML(nullptr, dir.path() + "/*.spa", nullptr).LoadFileList();
    // Sorting frees the check from the listing order; upper-case B sorts before lower-case a.
    list.sort();
    EXPECT_EQ(list, (QStringList{dir.path() + "/B.SPA", dir.path() + "/a.spa"}));

    EXPECT_TRUE(TParseXML(nullptr, dir.path() + "/nothere/*.spa", nullptr).LoadFileList().isEmpty());
    // The pattern is glued to the folder: without the trailing separator nothing inside matches.
    EXPECT_TRUE(TParseXML(nullptr, dir.path() + "*.spa", nullptr).LoadFileList().isEmpty());
}

TEST_F(ParseXML, BaseClassDefaults) {
    TParseXML p(nullptr, path("name.ext"), nullptr);
    EXPECT_EQ(p.ClassName(), "TParseXML");
    EXPECT_EQ(p.FileName, "name.ext");
    EXPECT_EQ(p.FileExt, ".ext");
    // The base Load and Save do no file work: Load returns "?" and Save reports success without
    // creating a file. A subclass has to override them, as AllFieldsFile does.
    EXPECT_EQ(p.Load(), "?");
    EXPECT_EQ(p.AddLoad("x").ClassName, "?");
    EXPECT_TRUE(p.Save("d", "c"));
    EXPECT_FALSE(QFile::exists(path("name.ext")));
}

TEST(BasicXML, ChildByNameAndAddNode) {
    TBasicXML doc(QStringLiteral("UTF-8"));
    // A null parent makes the new node the root. In ChildByName a null parent means searching
    // below that root.
    QDomElement body = doc.AddNode({}, "Body");
    QDomElement a1 = doc.AddNode(body, "A");
    doc.AddNode(body, "A");
    // Only the first A gets a number, so reading 5 back proves which of the two was found.
    TBasicXML::PutInteger(a1, 5);
    EXPECT_EQ(TBasicXML::GetInteger(doc.ChildByName({}, "A")), 5);   // the first of two
    EXPECT_TRUE(doc.ChildByName(body, "B").isNull());
    EXPECT_EQ(doc.getRoot().tagName(), "Body");
    EXPECT_THROW(TBasicXML::GetString(QDomElement()), EXMLError);
}

TEST(BasicXML, FloatsWithAtMostFifteenDigitsReadBackExactly) {
    struct Case { float value; const char* text; };
    // 0.1f is really 0.100000001490116119..., written with 15 significant digits. Nine are enough
    // to restore a float exactly, so the value read back must be equal, not just close.
    const Case cases[] = {{0.1f, "0.100000001490116"}, {0.7f, "0.699999988079071"}, {2.25f, "2.25"},
                          {-3.5f, "-3.5"}, {0.0f, "0"}, {1e-7f, "1.0000000116861e-07"},
                          {3.0e38f, "3.00000000549776e+38"}};
    TBasicXML doc(QStringLiteral("UTF-8"));
    // One element serves all cases, so PutFloat has to replace the earlier text and not append to
    // it.
    QDomElement e = doc.AddNode(doc.AddNode({}, "Body"), "F");
    for (const Case& c : cases) {
        TBasicXML::PutFloat(e, c.value);
        EXPECT_EQ(TBasicXML::GetString(e).toStdString(), c.text) << c.value;
        EXPECT_EQ(TBasicXML::GetFloat(e), c.value) << c.text;
    }
}

}  // namespace
