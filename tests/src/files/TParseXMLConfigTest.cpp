#include "XmlTestFiles.h"
#include "document/TDataKeeper.h"
#include "files/EXMLError.h"
#include "files/TParseXMLConfig.h"
#include <QDir>
#include <QTemporaryDir>
#include <QDomDocument>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

const QString ShippedConfig = QStringLiteral(QUILLMOOR_DATA_DIR "/Quillmoor.cfg");

// The saved options of a keeper, for comparing two keepers.
void expectSameSavedOptions(const TDataKeeper& a, const TDataKeeper& b) {
    const structGeneralOptions& x = *a.GeneralOptions;
    const structGeneralOptions& y = *b.GeneralOptions;
    EXPECT_EQ(x.WModeSaved, y.WModeSaved);
    EXPECT_EQ(x.WMode_HideStickyOnMouseDown, y.WMode_HideStickyOnMouseDown);
    EXPECT_EQ(x.WMode_StatusAlwaysVisible, y.WMode_StatusAlwaysVisible);
    EXPECT_EQ(x.RenderingMode, y.RenderingMode);
    EXPECT_EQ(x.CenterImage, y.CenterImage);
    EXPECT_EQ(x.UndoBufferSize, y.UndoBufferSize);
    EXPECT_EQ(x.ColorPickerStyle, y.ColorPickerStyle);
    EXPECT_EQ(x.PolySimplifyAlgorithm, y.PolySimplifyAlgorithm);
    EXPECT_EQ(x.PolySimplifyDPTolerance, y.PolySimplifyDPTolerance);
    EXPECT_EQ(x.PolySimplifyPolyline, y.PolySimplifyPolyline);
    EXPECT_EQ(x.PolygonModification, y.PolygonModification);
    EXPECT_EQ(x.SplineMode, y.SplineMode);
    EXPECT_EQ(x.MaxBrushSizeIndex, y.MaxBrushSizeIndex);
    EXPECT_EQ(x.DrawTipOnMouseDown, y.DrawTipOnMouseDown);
    EXPECT_EQ(x.StencilColor, y.StencilColor);
    EXPECT_EQ(x.StencilCapacity, y.StencilCapacity);
    EXPECT_EQ(x.ImageMagick, y.ImageMagick);
    EXPECT_EQ(x.NewLayerOnTop, y.NewLayerOnTop);
    EXPECT_EQ(x.CloseImageWW, y.CloseImageWW);
    EXPECT_EQ(x.LuaAuxViewStyle, y.LuaAuxViewStyle);
    EXPECT_EQ(x.LuaFileViewStyle, y.LuaFileViewStyle);
    const structCommonBlock& c = *a.CommonBlock;
    const structCommonBlock& d = *b.CommonBlock;
    EXPECT_EQ(c.TexturesDir, d.TexturesDir);
    EXPECT_EQ(c.TilesDir, d.TilesDir);
    EXPECT_EQ(c.StampBrushDir, d.StampBrushDir);
    EXPECT_EQ(c.NozzlesDir, d.NozzlesDir);
    EXPECT_EQ(c.Plugs8bfDir, d.Plugs8bfDir);
    EXPECT_EQ(c.StencilsDir, d.StencilsDir);
}

TEST(ParseXMLConfig, ShippedFileIsTheKeepersDefaultTable) {
    // The shipped file is what the writer makes of a fresh keeper with folders relative
    // to the program folder.
    QTemporaryDir dir;
    TDataKeeper fresh;
    fresh.CommonBlock->SetFolders("");
    TParseXMLConfig(nullptr, dir.filePath("Quillmoor.cfg"), &fresh).Save("Config-Settings", "");
    EXPECT_EQ(readTextFile(ShippedConfig), readTextFile(dir.filePath("Quillmoor.cfg")));

    // Read at start-up it changes nothing of the defaults, with folders below the program folder.
    TDataKeeper defaults, read;
    defaults.CommonBlock->SetFolders("/opt/quillmoor/");
    read.CommonBlock->SetFolders("/opt/quillmoor/");
    EXPECT_EQ(TParseXMLConfig(nullptr, ShippedConfig, &read).Load(), "Config-Settings");
    expectSameSavedOptions(defaults, read);
    EXPECT_EQ(read.CommonBlock->TexturesDir, "/opt/quillmoor/textures/");
}

TEST(ParseXMLConfig, ShippedFileHoldsTheDefaultTableInOrder) {
    // Element names, order and default texts of the settings file, spelled out: a renamed
    // element or a changed default in both the writer and the shipped file would pass the
    // comparison above. The undo memory is left to the machine that reads the file.
    const std::vector<std::pair<QString, QString>> expected = {
        {"Description", "Config-Settings"}, {"SettingsVersion", "2"}, {"WMode", "0"},
        {"WMode_HideStickyOnMouseDown", "-1"}, {"WMode_StatusAlwaysVisible", "-1"}, {"RenderingMode", "0"},
        {"CenterImage", "-1"}, {"ColorPickerStyle", "2"}, {"PolySimplifyAlgorithm", "0"},
        {"PolySimplifyDPTolerance", "200"}, {"PolySimplifyPolyline", "0"}, {"PolygonModification", "0"},
        {"SplineMode", "0"}, {"MaxBrushSizeIndex", "0"}, {"DrawTipOnMouseDown", "0"},
        {"StencilColor", QString::number(0x00A5FF)}, {"StencilCapacity", "200"}, {"ImageMagick", "0"},
        {"NewLayerOnTop", "0"}, {"CloseImageWW", "0"}, {"LuaAuxViewStyle", "0"}, {"LuaFileViewStyle", "0"},
        {"GripSize", "10"},
        {"TexturesDir", "textures/"}, {"TilesDir", "tiles/"}, {"StampBrushDir", "bstamps/"},
        {"NozzlesDir", "nozzles/"}, {"Plugs8bfDir", "8bfsamples/"}, {"StencilsDir", "stencils/"},
        {"UpdateAddress", ""}};
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(readTextFile(ShippedConfig)));
    EXPECT_EQ(doc.documentElement().tagName(), "Body");
    std::vector<std::pair<QString, QString>> found;
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        found.emplace_back(e.tagName(), e.text());
    EXPECT_EQ(found, expected);
}

TEST(ParseXMLConfig, EverySavedFieldRoundTrips) {
    QTemporaryDir dir;
    TDataKeeper out;
    out.CommonBlock->SetFolders("/app/");
    structGeneralOptions& g = *out.GeneralOptions;
    g.WMode = 1;
    g.WMode_HideStickyOnMouseDown = 0;
    g.WMode_StatusAlwaysVisible = 0;
    g.RenderingMode = 3;
    g.CenterImage = 0;
    g.UndoBufferSize = 55;
    g.ColorPickerStyle = 1;
    g.PolySimplifyAlgorithm = 1;
    g.PolySimplifyDPTolerance = 321;
    g.PolySimplifyPolyline = 1;
    g.PolygonModification = 2;
    g.SplineMode = 0;
    g.MaxBrushSizeIndex = 2;
    g.DrawTipOnMouseDown = 1;
    g.StencilColor = TColor(0xFF123456u);
    g.StencilCapacity = 17;
    g.ImageMagick = 1;
    g.NewLayerOnTop = 1;
    g.CloseImageWW = 1;
    g.LuaAuxViewStyle = 1;
    g.LuaFileViewStyle = 1;
    structCommonBlock& c = *out.CommonBlock;
    c.TexturesDir = "/home/ána/Texturen/";
    c.TilesDir = "/srv/tiles/";
    c.StampBrushDir = "/srv/stämpel/";
    c.NozzlesDir = "/srv/nozzles/";
    c.Plugs8bfDir = "/srv/8bf/";
    c.StencilsDir = "/srv/стенсилы/";
    TParseXMLConfig(nullptr, dir.filePath("q.cfg"), &out).Save("Config-Settings", "ignored");
    EXPECT_FALSE(readTextFile(dir.filePath("q.cfg")).contains("ClassName"));

    TDataKeeper in;
    in.CommonBlock->SetFolders("/other/");
    TParseXMLConfig(nullptr, dir.filePath("q.cfg"), &in).Load();
    // "WMode" is read into the requested mode; the mode in effect changes when the window shows.
    EXPECT_EQ(in.GeneralOptions->WModeSaved, 1);
    EXPECT_EQ(in.GeneralOptions->WMode, 0);
    out.GeneralOptions->WModeSaved = 1;
    expectSameSavedOptions(out, in);
    // Options that are not saved keep their defaults.
    EXPECT_EQ(in.GeneralOptions->MaxBrushSize, 300);
    EXPECT_EQ(in.CommonBlock->UserDefDir, "/other/userdef_xml/");
}

TEST(ParseXMLConfig, BadElementsKeepDefaultsAndCommaDecimalsRead) {
    QTemporaryDir dir;
    writeTextFile(dir.filePath("q.cfg"),
                  "<Body><Description>Config-Settings</Description>"
                  "<UndoBufferSize>lots</UndoBufferSize><StencilColor>0xFF0000</StencilColor>"
                  "<CenterImage>False</CenterImage><TilesDir></TilesDir>"
                  "<NozzlesDir>/srv/nozzles</NozzlesDir><StencilsDir>my stencils</StencilsDir></Body>");
    TDataKeeper k;
    k.CommonBlock->SetFolders("/app/");
    TParseXMLConfig(nullptr, dir.filePath("q.cfg"), &k).Load();
    EXPECT_EQ(k.GeneralOptions->UndoBufferSize, structGeneralOptions::DefaultUndoBufferSize());
    EXPECT_EQ(k.GeneralOptions->StencilColor, 0xFF0000);
    EXPECT_EQ(k.GeneralOptions->CenterImage, 0);
    EXPECT_EQ(k.CommonBlock->TilesDir, "");   // an empty folder element empties the folder
    EXPECT_EQ(k.CommonBlock->TexturesDir, "/app/textures/");
    // A hand-edited folder without its closing separator still takes file names.
    EXPECT_EQ(k.CommonBlock->NozzlesDir, "/srv/nozzles/");
    EXPECT_EQ(k.CommonBlock->StencilsDir, "/app/my stencils/");
}

// A hand-edited file with every integer option beyond what the settings dialog offers, on
// either side: each is read as the nearest end of its range, and written back so.
TEST(ParseXMLConfig, IntegersBeyondTheirRangesAreHeldToThemAndWrittenBackWithin) {
    struct Field { const char* name; int structGeneralOptions::*field; int lo, hi; };
    const Field fields[] = {
        {"WMode", &structGeneralOptions::WModeSaved, 0, 1},
        {"RenderingMode", &structGeneralOptions::RenderingMode, 0, 3},
        {"UndoBufferSize", &structGeneralOptions::UndoBufferSize, 1, 16384},
        {"ColorPickerStyle", &structGeneralOptions::ColorPickerStyle, 0, 3},
        {"PolySimplifyAlgorithm", &structGeneralOptions::PolySimplifyAlgorithm, 0, 1},
        {"PolySimplifyDPTolerance", &structGeneralOptions::PolySimplifyDPTolerance, 10, 1000},
        {"PolygonModification", &structGeneralOptions::PolygonModification, 0, 2},
        {"SplineMode", &structGeneralOptions::SplineMode, 0, 0},
        {"MaxBrushSizeIndex", &structGeneralOptions::MaxBrushSizeIndex, 0, 2},
        {"StencilCapacity", &structGeneralOptions::StencilCapacity, 10, 255},
        {"LuaAuxViewStyle", &structGeneralOptions::LuaAuxViewStyle, 0, 1},
        {"LuaFileViewStyle", &structGeneralOptions::LuaFileViewStyle, 0, 1},
        {"GripSize", &structGeneralOptions::GripSize, 10, 50},
    };
    for (const bool high : {true, false}) {
        SCOPED_TRACE(high ? "above" : "below");
        QTemporaryDir dir;
        QByteArray text = "<Body><Description>Config-Settings</Description>";
        for (const Field& f : fields) {
            const QByteArray v = high ? (f.hi < 100 ? "99" : "2000000000") : "-2000000000";
            text += "<" + QByteArray(f.name) + ">" + v + "</" + QByteArray(f.name) + ">";
        }
        writeTextFile(dir.filePath("q.cfg"), text + "</Body>");
        TDataKeeper k;
        k.CommonBlock->SetFolders("/app/");
        TParseXMLConfig(nullptr, dir.filePath("q.cfg"), &k).Load();
        for (const Field& f : fields) EXPECT_EQ(k.GeneralOptions->*f.field, high ? f.hi : f.lo) << f.name;
        EXPECT_EQ(k.GeneralOptions->GripTolerance, (high ? 50 : 10) / 2);

        // The mode in effect is what is written: the window applies the requested one.
        k.GeneralOptions->WMode = k.GeneralOptions->WModeSaved;
        TParseXMLConfig(nullptr, dir.filePath("back.cfg"), &k).Save("Config-Settings", "");
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(readTextFile(dir.filePath("back.cfg"))));
        for (const Field& f : fields) {
            const QDomElement e = doc.documentElement().firstChildElement(QLatin1String(f.name));
            ASSERT_FALSE(e.isNull()) << f.name;
            EXPECT_EQ(e.text().toInt(), high ? f.hi : f.lo) << f.name;
        }
    }
    // Values that the program itself holds beyond the ranges are written within them too.
    QTemporaryDir dir;
    TDataKeeper k;
    k.GeneralOptions->UndoBufferSize = 50000;
    k.GeneralOptions->WMode = -3;
    TParseXMLConfig(nullptr, dir.filePath("q.cfg"), &k).Save("Config-Settings", "");
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(readTextFile(dir.filePath("q.cfg"))));
    EXPECT_EQ(doc.documentElement().firstChildElement("UndoBufferSize").text(), "16384");
    EXPECT_EQ(doc.documentElement().firstChildElement("WMode").text(), "0");
}

// The undo size counted steps in files written before the settings had a version, 20 unless
// changed: that 20 is read as the default undo memory, once; 20 MB chosen since stays, and so
// does any other number. The default itself is not written, so a file leaves it to the
// machine that reads it.
TEST(ParseXMLConfig, AnOlderFilesTwentyUndoStepsBecomeTheDefaultUndoMemoryOnce) {
    const int standard = structGeneralOptions::DefaultUndoBufferSize();
    ASSERT_NE(standard, 20);
    struct Case {
        const char* name;
        QByteArray elements;
        int read;
    };
    const Case cases[] = {
        {"older file with 20", "<UndoBufferSize>20</UndoBufferSize>", standard},
        {"older file with 50", "<UndoBufferSize>50</UndoBufferSize>", 50},
        {"older file without it", "", standard},
        {"version 2 with 20", "<SettingsVersion>2</SettingsVersion><UndoBufferSize>20</UndoBufferSize>", 20},
        {"version 2 without it", "<SettingsVersion>2</SettingsVersion>", standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeTextFile(dir.filePath("q.cfg"),
                      "<Body><Description>Config-Settings</Description>" + c.elements + "</Body>");
        TDataKeeper k;
        TParseXMLConfig(nullptr, dir.filePath("q.cfg"), &k).Load();
        EXPECT_EQ(k.GeneralOptions->UndoBufferSize, c.read);
        // Written and read again, it stays what it was read as.
        TParseXMLConfig(nullptr, dir.filePath("again.cfg"), &k).Save("Config-Settings", "");
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(readTextFile(dir.filePath("again.cfg"))));
        EXPECT_EQ(doc.documentElement().firstChildElement("SettingsVersion").text(), "2");
        EXPECT_EQ(doc.documentElement().firstChildElement("UndoBufferSize").isNull(), c.read == standard);
        TDataKeeper again;
        TParseXMLConfig(nullptr, dir.filePath("again.cfg"), &again).Load();
        EXPECT_EQ(again.GeneralOptions->UndoBufferSize, c.read);
    }
}

TEST(ParseXMLConfig, MissingOrBrokenFileRaisesAndKeepsDefaults) {
    QTemporaryDir dir;
    const QByteArray truncated = readTextFile(ShippedConfig).left(300);
    writeTextFile(dir.filePath("cut.cfg"), truncated);
    writeTextFile(dir.filePath("binary.cfg"), QByteArray("\0\1\2\3", 4));
    writeTextFile(dir.filePath("empty.cfg"), QByteArray());
    writeTextFile(dir.filePath("nodescription.cfg"), "<Body><UndoBufferSize>3</UndoBufferSize></Body>");
    QDir(dir.path()).mkdir("folder.cfg");
    for (const char* name : {"none.cfg", "cut.cfg", "binary.cfg", "empty.cfg", "nodescription.cfg", "folder.cfg"}) {
        TDataKeeper k;
        k.CommonBlock->SetFolders("/app/");
        EXPECT_THROW(TParseXMLConfig(nullptr, dir.filePath(name), &k).Load(), EXMLError) << name;
        TDataKeeper defaults;
        defaults.CommonBlock->SetFolders("/app/");
        expectSameSavedOptions(defaults, k);

        QString message;
        EXPECT_FALSE(TParseXMLConfig(nullptr, dir.filePath(name), &k).LoadSettings(&message)) << name;
        EXPECT_TRUE(message.contains("default settings")) << name;
        expectSameSavedOptions(defaults, k);
    }
    TDataKeeper k;
    QString message;
    EXPECT_TRUE(TParseXMLConfig(nullptr, ShippedConfig, &k).LoadSettings(&message));
    EXPECT_TRUE(message.isEmpty());
}

}  // namespace

TEST(ParseXMLConfig, FoldersBelowTheProgramStayRelativeWhenWritten) {
    // Read below one program folder, written, and read below another: the shipped
    // relative folders follow the program; a folder elsewhere stays where it is.
    QTemporaryDir dir;
    TDataKeeper first;
    first.CommonBlock->SetFolders("/opt/quillmoor/");
    ASSERT_EQ(TParseXMLConfig(nullptr, ShippedConfig, &first).Load(), "Config-Settings");
    first.CommonBlock->StencilsDir = "/home/painter/stencils/";
    TParseXMLConfig(nullptr, dir.filePath("Quillmoor.cfg"), &first).Save("Config-Settings", "");
    const QString text = readTextFile(dir.filePath("Quillmoor.cfg"));
    EXPECT_FALSE(text.contains("/opt/quillmoor")) << text.toStdString();
    TDataKeeper moved;
    moved.CommonBlock->SetFolders("/usr/lib/quillmoor/");
    ASSERT_EQ(TParseXMLConfig(nullptr, dir.filePath("Quillmoor.cfg"), &moved).Load(), "Config-Settings");
    EXPECT_EQ(moved.CommonBlock->TexturesDir, "/usr/lib/quillmoor/textures/");
    EXPECT_EQ(moved.CommonBlock->TilesDir, "/usr/lib/quillmoor/tiles/");
    EXPECT_EQ(moved.CommonBlock->StencilsDir, "/home/painter/stencils/");
}
