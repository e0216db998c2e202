// Deeply nested and oversized XML: presets and the settings file are refused with a
// message, quickly, with nothing changed; the settings fall back to the defaults.
#include "BoundedChild.h"
#include "NonRegularFiles.h"
#include "XmlTestFiles.h"
#include "document/TDataKeeper.h"
#include "files/EXMLError.h"
#include "files/TBasicXML.h"
#include "files/TParseXMLConfig.h"
#include "files/TParseXMLPalette.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A palette file whose colour 0 sits `depth` levels below the body.
QByteArray nestedPalette(int depth) {
    QByteArray open, close;
    for (int i = 1; i < depth; ++i) {
        open += "<g>";
        close.prepend("</g>");
    }
    return "<?xml version=\"1.0\"?><Body><Description>Deep</Description><ClassName>Palette</ClassName><_1>7</_1>" + open +
           "<_0>5</_0>" + close + "</Body>";
}

struct Hostile { const char* name; QByteArray bytes; const char* message; };

std::vector<Hostile> hostileFiles() {
    return {
        // A few hundred thousand levels (1.4 MB) used to overflow the stack.
        {"deep.xml", nestedPalette(200000), "levels deep"},
        // Megabytes of opening tags, never closed.
        {"deeper.xml", "<Body><Description>d</Description>" + QByteArray(3 << 20, 'x').replace("xxx", "<a>"), "levels deep"},
        {"just-too-deep.xml", nestedPalette(TBasicXML::MaxDepth), "levels deep"},
        {"too-large.xml",
         "<Body><Description>d</Description><!--" + QByteArray(TBasicXML::MaxFileSize, ' ') + "--></Body>",
         "too large"},
    };
}

TEST(XmlLimits, DeepOrOversizedPresetsAreRefusedAndChangeNothing) {
    QTemporaryDir dir;
    for (const Hostile& h : hostileFiles()) {
        SCOPED_TRACE(h.name);
        const QString path = dir.filePath(h.name);
        writeTextFile(path, h.bytes);
        // First in a child: a crash there fails this case without taking the run down.
        const BoundedResult r = runBounded(
            [&] {
                try {
                    TBasicXML doc;
                    doc.LoadFromFile(path);
                    return false;
                } catch (const EXMLError&) {
                    return true;
                }
            },
            256, 5);
        EXPECT_TRUE(r.exited) << "crashed, was killed or threw something else";
        EXPECT_TRUE(r.passed);
        if (!r.passed) continue;
        unsigned colours[TParseXMLPalette::EntryCount];
        for (unsigned& c : colours) c = 0xABCDEF;
        try {
            TParseXMLPalette(nullptr, path, colours).Load();
            ADD_FAILURE() << "loaded";
        } catch (const EXMLError& e) {
            EXPECT_TRUE(e.Message().contains(h.message)) << e.Message().toStdString();
        }
        for (unsigned c : colours) EXPECT_EQ(c, 0xABCDEFu);
        EXPECT_EQ(TParseXMLPalette(nullptr, path, nullptr).ReadHeader().Description, "?");

    }
}

// Nesting up to the limit is still read: the limit only refuses what no real file holds.
TEST(XmlLimits, NestingUpToTheLimitReads) {
    QTemporaryDir dir;
    const QString path = dir.filePath("deep-but-fine.qlp");
    writeTextFile(path, nestedPalette(TBasicXML::MaxDepth - 1));
    unsigned colours[TParseXMLPalette::EntryCount] = {};
    EXPECT_EQ(TParseXMLPalette(nullptr, path, colours).Load(), "Deep");
    EXPECT_EQ(colours[1], 7u);
    EXPECT_EQ(colours[0], 0u);  // colour 0 lies below a group, not in the body
}

TEST(XmlLimits, DamagedSettingsStartWithTheDefaultsAndSaySoOnce) {
    QTemporaryDir dir;
    for (const Hostile& h : hostileFiles()) {
        SCOPED_TRACE(h.name);
        const QString path = dir.filePath(h.name);
        writeTextFile(path, h.bytes);
        const BoundedResult r = runBounded(
            [&] {
                TDataKeeper k;
                QString m;
                return !TParseXMLConfig(nullptr, path, &k).LoadSettings(&m) && !m.isEmpty();
            },
            256, 5);
        EXPECT_TRUE(r.exited);
        EXPECT_TRUE(r.passed);
        if (!r.passed) continue;
        TDataKeeper keeper;
        keeper.CommonBlock->SetFolders("/app/");
        const int undo = keeper.GeneralOptions->UndoBufferSize;
        const QString textures = keeper.CommonBlock->TexturesDir;
        QString message;
        EXPECT_FALSE(TParseXMLConfig(nullptr, path, &keeper).LoadSettings(&message));
        EXPECT_EQ(message.count("default settings"), 1) << message.toStdString();
        EXPECT_EQ(keeper.GeneralOptions->UndoBufferSize, undo);
        EXPECT_EQ(keeper.CommonBlock->TexturesDir, textures);

    }
}

// Presets, palettes and the settings file that are pipes, or links to a pipe or to
// /dev/zero: refused at once with a message that says why, and left out of folder lists.
TEST(XmlLimits, PipesAndDevicesAreRefusedAtOnceAndNotListed) {
    QTemporaryDir dir;
    NonRegularFiles nonRegular;
    if (!nonRegular.make(dir.path(), ".qlp")) GTEST_SKIP() << "no pipes here";
    writeTextFile(dir.filePath("real.qlp"), nestedPalette(2));
    for (const QString& path : nonRegular.all()) {
        SCOPED_TRACE(path.toStdString());
        const BoundedResult r = runBounded(
            [&] {
                unsigned colours[TParseXMLPalette::EntryCount] = {};
                try {
                    TParseXMLPalette(nullptr, path, colours).Load();
                    return false;
                } catch (const EXMLError& e) {
                    if (!e.Message().contains(QLatin1String("not a regular file"))) return false;
                }
                TDataKeeper k;
                QString m;
                return !TParseXMLConfig(nullptr, path, &k).LoadSettings(&m) && m.contains(QLatin1String("not a regular file"));
            },
            64, 1);
        EXPECT_TRUE(r.exited) << "crashed, waited or read without end";
        EXPECT_TRUE(r.passed);
    }
    const QStringList listed = TParseXMLPalette(nullptr, dir.filePath("*.qlp"), nullptr).LoadFileList();
    EXPECT_EQ(listed, QStringList{dir.filePath("real.qlp")});
}

}  // namespace
