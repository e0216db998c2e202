#include "document/TDataKeeper.h"
#include "files/TParseXMLFilter.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

const QString DataDir = QStringLiteral(QUILLMOOR_DATA_DIR "/");

TEST(DataKeeper, FreshKeeperHoldsTheDefaults) {
    TDataKeeper k;
    EXPECT_EQ(k.ClassName(), "TDataKeeper");
    EXPECT_EQ(k.ActionType, 1);
    EXPECT_EQ(k.GeneralOptions->UndoBufferSize, 20);
    EXPECT_EQ(k.GeneralOptions->MaxBrushSize, 300);
    EXPECT_EQ(k.GeneralOptions->StencilColor, 0x00A5FF);
    EXPECT_EQ(k.GeneralOptions->ColorPickerStyle, 2);
    EXPECT_EQ(k.GeneralOptions->PreviewPenColor, 255);
    EXPECT_EQ(k.TextSettings->Text, "Sample text");
    EXPECT_EQ(k.TextSettings->Font->family(), "Tahoma");
    EXPECT_EQ(k.TextSettings->Font->pointSize(), 20);
    EXPECT_TRUE(k.TextSettings->Font->bold());
    ASSERT_EQ(k.TextSettings->MemoLines->size(), 3);
    EXPECT_EQ(k.TextSettings->MemoLines->at(2), "Sed sollicitudin leo eget magna elementum eleifend.");
    EXPECT_EQ(k.OrnaSettings->BrushPattern, "1,2");
    EXPECT_EQ(k.OrnaSettings->Cells[8], 1);
    EXPECT_EQ(k.MarkerSettings->BlendMode, 7);
    EXPECT_EQ(k.MarkerSettings->InpaintRadius, 3);
    EXPECT_EQ(k.AutoBrushSettings->Mode, 1);
    EXPECT_EQ(k.SelectionSettings->PasteResize, 9);
    EXPECT_EQ(k.WarpSettings->StrengthMode, 1);
    EXPECT_EQ(k.WarpSettings->BqFactor, 0.5f);
    EXPECT_TRUE(k.WarpSettings->Red && k.WarpSettings->Green && k.WarpSettings->Blue && k.WarpSettings->Antialias);
    EXPECT_EQ(k.WarpSettings->MeshSource, nullptr);
    ASSERT_NE(k.NozzleSettings->SourceBitmap, nullptr);
    EXPECT_EQ(k.NozzleSettings->ResizedBitmap, nullptr);
    EXPECT_EQ(k.UserFilters, nullptr);
    EXPECT_EQ(k.HintControl, nullptr);
    EXPECT_EQ(k.BrushCommon, nullptr);
    for (int i = 0; i < TDataKeeper::BrushSlotCount; ++i) {
        ASSERT_NE(k.BrushSlots[i], nullptr);
        EXPECT_EQ(k.BrushSlots[i]->EngineSlot, i);
        EXPECT_TRUE(k.BrushSlots[i]->ClassName.isEmpty());
        EXPECT_TRUE(k.BrushSlots[i]->StampFile.isEmpty());
        EXPECT_EQ(k.BrushSlots[i]->BrushCommon, nullptr);
    }
    // The folder block starts empty; the main window fills it.
    EXPECT_TRUE(k.CommonBlock->AppDir.isEmpty());
    EXPECT_TRUE(k.CommonBlock->UserDefDir.isEmpty());
}

TEST(DataKeeper, EngineBlocksAreTheEnginesFixedBlocks) {
    TDataKeeper a, b;
    EXPECT_EQ(a.RenderParams, kreGetRenderParams());
    EXPECT_EQ(a.NozzleParams, kreGetNozzleParams());
    EXPECT_EQ(a.DrawParams, b.DrawParams);
    EXPECT_NE(a.ShadowParams, nullptr);
    EXPECT_NE(a.CompoundIppParams, nullptr);
}

TEST(DataKeeper, FolderBlockBelowTheProgramFolder) {
    structCommonBlock c;
    c.SetFolders("/opt/quillmoor");
    EXPECT_EQ(c.AppDir, "/opt/quillmoor/");
    EXPECT_EQ(c.UserDefDir, "/opt/quillmoor/userdef_xml/");
    EXPECT_EQ(c.LuaScriptsDir, "/opt/quillmoor/lua/scripts/");
    EXPECT_EQ(c.LuaExtensionsDir, "/opt/quillmoor/lua/extensions/");
    EXPECT_EQ(c.PumpsDir, "/opt/quillmoor/bpumps/");
    EXPECT_EQ(c.Plugs8bfDir, "/opt/quillmoor/8bfsamples/");
    EXPECT_EQ(c.PluginsDir, "/opt/quillmoor/qilplugins/");
    EXPECT_EQ(c.CurvesDir, "/opt/quillmoor/curves/");
    EXPECT_EQ(c.UserDataDir, "/opt/quillmoor/user_data/");
    EXPECT_TRUE(c.PbrDir.isEmpty());
}

// Description -> class name of the user files a list holds.
std::map<QString, QString> headers(const XStringList<xmlUserDefData>& list) {
    std::map<QString, QString> m;
    for (int i = 0; i < list.Count(); ++i) m[list.Item(i)->Description] = list.Item(i)->ClassName;
    return m;
}

TEST(DataKeeper, UserListsFromTheShippedPresets) {
    TDataKeeper k;
    k.CommonBlock->SetFolders(DataDir);
    k.LoadUserFilters();
    k.LoadUserPalettes();
    k.LoadUserShortPal();
    ASSERT_NE(k.UserFilters, nullptr);
    EXPECT_EQ(headers(*k.UserFilters), (std::map<QString, QString>{{"Soft blur (weighted 3x3)", "3x3 Filter"},
                                                                 {"Warm sepia", "Color Twist"},
                                                                 {"Emboss 5x5", "Convolve"}}));
    EXPECT_EQ(headers(*k.UserPalettes), (std::map<QString, QString>{{"Earth tones", "Palette"}}));
    EXPECT_EQ(headers(*k.UserShortPalettes), (std::map<QString, QString>{{"Primaries and secondaries", "ShortPalette"},
                                                                       {"Skin tones", "ShortPalette"}}));
    // Entries are the full paths of the files.
    for (int i = 0; i < k.UserFilters->Count(); ++i) {
        EXPECT_TRUE(k.UserFilters->Text(i).startsWith(DataDir + "userdef_xml/"));
        EXPECT_TRUE(QFile::exists(k.UserFilters->Text(i)));
    }
}

TEST(DataKeeper, UserListsReloadDuplicatesAndUnreadableFiles) {
    QTemporaryDir dir;
    TDataKeeper k;
    k.CommonBlock->SetFolders(dir.path());
    QDir().mkpath(k.CommonBlock->UserDefDir);
    QString code = "bias=0;";
    TParseXMLFilter(nullptr, k.CommonBlock->UserDefDir + "a.flt", &code).Save("Same", "Convolve");
    TParseXMLFilter(nullptr, k.CommonBlock->UserDefDir + "b.flt", &code).Save("Same", "Convolve");
    QFile broken(k.CommonBlock->UserDefDir + "c.flt");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<Body><Description>cut");
    broken.close();

    // Loading twice leaves one list with one entry per file.
    k.LoadUserFilters();
    k.LoadUserFilters();
    ASSERT_EQ(k.UserFilters->Count(), 3);
    std::map<QString, int> byDescription;
    for (int i = 0; i < 3; ++i) ++byDescription[k.UserFilters->Item(i)->Description];
    EXPECT_EQ(byDescription["Same"], 2);
    EXPECT_EQ(byDescription["?"], 1);

    // A missing folder gives an empty list.
    k.CommonBlock->UserDefDir = dir.path() + "/nothing/";
    k.LoadUserPalettes();
    ASSERT_NE(k.UserPalettes, nullptr);
    EXPECT_EQ(k.UserPalettes->Count(), 0);
}

TEST(DataKeeper, LoadFileListGluesFolderAndMask) {
    TDataKeeper k;
    std::unique_ptr<QStringList> found(k.LoadFileList(DataDir + "userdef_xml/", "*.SPA"));
    EXPECT_EQ(found->size(), 2);
    std::unique_ptr<QStringList> glued(k.LoadFileList(DataDir + "userdef_xml", "*.spa"));
    EXPECT_TRUE(glued->isEmpty());
}

TEST(XStringListTest, OwnershipFreesRecords) {
    struct Counted {
        explicit Counted(int* c) : count(c) { ++*count; }
        ~Counted() { --*count; }
        int* count;
    };
    int live = 0;
    {
        XStringList<Counted> owning(true);
        owning.AddItem("a", new Counted(&live));
        EXPECT_EQ(owning.AddItem("a", new Counted(&live)), 1);
        EXPECT_EQ(live, 2);
    }
    EXPECT_EQ(live, 0);
    Counted kept(&live);
    {
        XStringList<Counted> borrowing(false);
        borrowing.AddItem("k", &kept);
    }
    EXPECT_EQ(live, 1);
}

}  // namespace
