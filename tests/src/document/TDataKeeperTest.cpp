/*
 * Checks the keeper that holds the program's settings records, and the string list that carries
 * its user-definition files. A new keeper already has its records at their default values, while
 * the user lists stay null until a load method runs. Loading depends on the folder block: the
 * folders are set first, then the load methods look for files in the shipped folder and the user's
 * folder and build lists that pair each full path with the header read from that file. The
 * parameter blocks belong to the engine, so separate keepers can point at the same memory. The
 * file tests work on temporary folders or on the shipped data folder.
 */
#include "document/TDataKeeper.h"
#include "document/structCommonBlock.h"
#include "files/TParseXMLFilter.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace {

// The macro must be a string literal, because it is joined to the slash at compile time. The
// closing slash matters: the tests append folder names directly.
const QString DataDir = QStringLiteral(QUILLMOOR_DATA_DIR "/");

// Needs no set-up: constructing the keeper is enough to make the records, so their pointers can be
// followed at once.
TEST(DataKeeper, FreshKeeperHoldsTheDefaults) {
    TDataKeeper k;
    EXPECT_EQ(k.ClassName(), "TDataKeeper");
    EXPECT_EQ(k.ActionType, 1);
    // The expected size is asked from the same function the record uses for its default, so this
    // holds whatever value that function gives.
    EXPECT_EQ(k.GeneralOptions->UndoBufferSize, structGeneralOptions::DefaultUndoBufferSize());
    EXPECT_EQ(k.GeneralOptions->MaxBrushSize, 300);
    EXPECT_EQ(k.GeneralOptions->StencilColor, 0x00A5FF);
    EXPECT_EQ(k.GeneralOptions->ColorPickerStyle, 2);
    EXPECT_EQ(k.GeneralOptions->PreviewPenColor, 255);
    EXPECT_EQ(k.TextSettings->Text, "Sample text");
    EXPECT_EQ(k.TextSettings->Font->family(), "Tahoma");
    EXPECT_EQ(k.TextSettings->Font->pointSize(), 20);
    EXPECT_TRUE(k.TextSettings->Font->bold());
    // Stops the test if the count is wrong, since reading index 2 of a shorter list would be out
    // of range.
    ASSERT_EQ(k.TextSettings->MemoLines->size(), 3);
    EXPECT_EQ(k.TextSettings->MemoLines->at(2), "Sed sollicitudin leo eget magna elementum eleifend.");
    EXPECT_EQ(k.OrnaSettings->BrushPattern, "1,2");
    EXPECT_EQ(k.OrnaSettings->Cells[8], 1);
    EXPECT_EQ(k.MarkerSettings->BlendMode, 7);
    EXPECT_EQ(k.MarkerSettings->InpaintRadius, 3);
    EXPECT_EQ(k.AutoBrushSettings->Mode, 1);
    EXPECT_EQ(k.SelectionSettings->PasteResize, 9);
    EXPECT_EQ(k.WarpSettings->StrengthMode, 1);
    // An exact comparison works here because 0.5 has an exact binary form.
    EXPECT_EQ(k.WarpSettings->BqFactor, 0.5f);
    EXPECT_TRUE(k.WarpSettings->Red && k.WarpSettings->Green && k.WarpSettings->Blue && k.WarpSettings->Antialias);
    EXPECT_EQ(k.WarpSettings->MeshSource, nullptr);
    ASSERT_NE(k.NozzleSettings->SourceBitmap, nullptr);
    EXPECT_EQ(k.NozzleSettings->ResizedBitmap, nullptr);
    // The list does not exist before LoadUserFilters has run, so code that may come earlier has to
    // check for null.
    EXPECT_EQ(k.UserFilters, nullptr);
    EXPECT_EQ(k.HintControl, nullptr);
    EXPECT_EQ(k.BrushCommon, nullptr);
    // Each slot is made up front and carries its own index, but has no class name, stamp file or
    // brush yet. The null check is an ASSERT because the lines after it follow the pointer.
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

// Every default of the settings records, spelled out as the records document them;
// the settings file, the forms and the actions start from these values.
TEST(DataKeeper, EverySettingsRecordStartsAtItsDefaults) {
    TDataKeeper k;
    const structGeneralOptions& g = *k.GeneralOptions;
    // Each row is a pair of actual and expected value. Flags are compared as 0 or 1, so one
    // integer table serves switches, counts and colours.
    const int general[][2] = {
        {g.WMode, 0}, {g.WModeSaved, 0}, {g.WMode_HideStickyOnMouseDown, 1}, {g.WMode_StatusAlwaysVisible, 1},
        {g.RenderingMode, 0}, {g.CenterImage, 1}, {g.UndoBufferSize, structGeneralOptions::DefaultUndoBufferSize()},
        {g.ColorPickerStyle, 2},
        {g.PolySimplifyAlgorithm, 0}, {g.PolySimplifyDPTolerance, 200}, {g.PolySimplifyExtra, 0},
        {g.PolySimplifyPolyline, 0}, {g.PolygonModification, 0}, {g.SplineMode, 0}, {g.MaxBrushSizeIndex, 0},
        {g.MaxBrushSize, 300}, {g.DrawTipOnMouseDown, 0}, {int(g.StencilColor), 0x00A5FF}, {g.StencilCapacity, 200},
        {g.ImageMagick, 0}, {g.GripSize, 10}, {g.GripTolerance, 5}, {g.NewLayerOnTop, 0},
        {int(g.PreviewPenColor), 255}, {g.PreviewMode, 1}, {g.PreviewInSelection, 1}, {g.CloseImageWW, 0},
        {g.LuaAuxViewStyle, 0}, {g.LuaFileViewStyle, 0}};
    // A failure names only the row, counted from zero: "general option 6" is UndoBufferSize. A row
    // inserted in the middle shifts the numbers after it.
    for (size_t i = 0; i < std::size(general); ++i) EXPECT_EQ(general[i][0], general[i][1]) << "general option " << i;

    const structSelectionSettings& sel = *k.SelectionSettings;
    const structAssistantSettings& as = *k.AssistantSettings;
    const structConvolveSettings& cv = *k.ConvolveSettings;
    const structMarkerSettings& m = *k.MarkerSettings;
    // Gathers the fields of several small records, and the keeper's own indexes in the last row,
    // into one table. The number in a failure message therefore counts through the whole table,
    // not within one record.
    const int small[][2] = {
        {k.LayerOptions->DrawOuter, 0}, {k.LayerOptions->DrawBox, 0},
        {sel.Feather, 0}, {sel.RestoreSelection, 1}, {sel.WandMaxFilter, 1}, {sel.WandTolerance, 15},
        {sel.WandMode, 0}, {sel.PasteBlend, 0}, {sel.PasteResize, 9},
        {as.AssistantKind, 0}, {as.ContourMode, 0}, {as.MaskBlendOnly, 0}, {as.SidekickBlend, 0},
        {as.SidekickBlendValue, 128}, {k.ImageProcSettings->ProcMode, 0},
        {cv.Mode, 0}, {cv.Border, 0}, {cv.Blue, 1}, {cv.Green, 1}, {cv.Red, 1}, {cv.CodeValid, 0},
        {m.Mode, 0}, {int(m.Color), 0xFFFFFF}, {m.BlendMode, 7}, {m.Hide, 0}, {m.OutputResize, 9},
        {m.OutputBlend, 0}, {m.FillColor, 0}, {m.CloneOption, 0}, {m.InpaintMethod, 0}, {m.InpaintRadius, 3},
        {k.CurveIndex, 0}, {k.CorrectionImageIndex, 0}, {k.CompoundModeIndex, 0}, {k.CommonBlock->StickyToggle, 0}};
    for (size_t i = 0; i < std::size(small); ++i) EXPECT_EQ(small[i][0], small[i][1]) << "small record field " << i;

    const structTextSettings& t = *k.TextSettings;
    EXPECT_EQ(t.Angle, 0.0);
    EXPECT_EQ(t.CharAngle, 0.0);
    // 0.7 has no exact binary form, so this comparison allows a few units in the last place, while
    // the zeros above can be compared exactly.
    EXPECT_FLOAT_EQ(t.CurveAF, 0.7f);
    const int text[][2] = {{t.Flip, 0}, {t.Antialias, 1}, {t.AutoRotate, 1}, {t.Clockwise, 1}, {t.ShapedMode, 0},
                           {t.Border, 1}, {t.BorderOn, 0}, {t.MemoAlign, 0}, {t.MemoBorder, 0}, {t.CurveMode, 0},
                           {t.CurveSpline, 0}, {t.CurveClosed, 0}};
    for (size_t i = 0; i < std::size(text); ++i) EXPECT_EQ(text[i][0], text[i][1]) << "text field " << i;
    EXPECT_EQ(t.MemoLines->at(0), "Lorem ipsum dolor sit amet, consectetur adipiscing elit.");
    EXPECT_EQ(t.MemoLines->at(1), "Praesent ut lectus at sem placerat posuere feugiat eu arcu.");

    const structNozzleSettings& n = *k.NozzleSettings;
    EXPECT_TRUE(n.Name.isEmpty() && n.FileName.isEmpty() && n.Description.isEmpty());
    const int nozzle[][2] = {{n.Step, 20}, {n.Capacity, 100}, {n.Scale, 100}, {n.Size, 80}, {n.CellNumber, 1},
                             {n.Rows, 0}, {n.Columns, 0}, {n.PaintingStyle, 0}, {n.ResampleFilter, 9},
                             {n.Blend, 0}, {n.Valid, 0}, {n.UseScale, 1}};
    for (size_t i = 0; i < std::size(nozzle); ++i) EXPECT_EQ(nozzle[i][0], nozzle[i][1]) << "nozzle field " << i;

    const structOrnaSettings& o = *k.OrnaSettings;
    EXPECT_EQ(o.AngleMirror, 45.0);
    EXPECT_EQ(o.AngleRepeat, 45.0);
    EXPECT_TRUE(o.Grammar.isEmpty());
    // The float fields need a table of their own, since a braced int table refuses a narrowing
    // conversion from float. The expected values 0 and 1 are exact in binary, so plain equality is
    // enough.
    const float ornaFloats[][2] = {{o.LengthFactor, 1.0f}, {o.WidthFactor, 1.0f}, {o.CapacityFactor, 1.0f},
                                   {o.RandAngle, 0.0f}, {o.LaiFactor, 0.0f}, {o.RaiFactor, 0.0f}};
    for (size_t i = 0; i < std::size(ornaFloats); ++i) EXPECT_EQ(ornaFloats[i][0], ornaFloats[i][1]) << i;
    const int orna[][2] = {{o.Mode, 0}, {o.ImageCenter, 0}, {o.CenterX, 0}, {o.CenterY, 0}, {o.AutoReps, 1},
                           {o.ManualReps, 3}, {o.TilesIS, 0}, {o.TilesX, 3}, {o.TilesY, 3}, {o.BrushCurrent, 1},
                           {o.CellSpacing, 30}, {o.CellRandom, 0}, {o.CellRotate, 0}, {o.Iterations, 3},
                           {o.Length, 10}};
    for (size_t i = 0; i < std::size(orna); ++i) EXPECT_EQ(orna[i][0], orna[i][1]) << "ornament field " << i;
    // The grid has nine cells and all of them start switched on.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(o.Cells[i], 1) << i;

    const structAutoBrushSettings& a = *k.AutoBrushSettings;
    const int autoBrush[][2] = {
        {a.Mode, 1}, {a.SeedWindow, 10}, {a.SeedMethod, 0}, {a.ShuffleSeed, 0}, {a.UpdateInput, 0}, {a.Watch, 0},
        {a.StrokeMasking, 0}, {a.CopyToAssMask, 0}, {a.FillCanvas, 0}, {int(a.ColorFill), 0}, {a.BlendDirect, 1},
        {a.ArithDirect, 1}, {a.LineDither, 0}, {a.LineDitherPercentage, 10}, {a.RadarScan, 0},
        {a.RadarScanSuc, 0}, {a.RadarScanMaxStep, 3}, {a.RadarScanSpline, 0}, {a.Curvature, 100},
        {a.MomentColorTolerance, 24}, {a.MomentStrokesOption, 0}, {a.MomentLogFall, 0}, {a.ContourMinPts, 2},
        {a.ContourRetMode, 1}, {a.ContourAppMode, 0}, {a.ContourMouseColor, 0}, {a.MultiMode, 0},
        {a.MultiSteps, 2}, {a.MultiSizeDecr, 60}, {a.MultiLengthDecr, 60}, {a.MultiColorError, 30},
        {a.MultiDistanceMode, 0}, {a.SelOutsideSkip, 1}};
    for (size_t i = 0; i < std::size(autoBrush); ++i) EXPECT_EQ(autoBrush[i][0], autoBrush[i][1]) << "auto-brush field " << i;

    const structWarpSettings& w = *k.WarpSettings;
    // Pins the record's size in bytes. A new or retyped field that changes the size fails here,
    // though a small one that fits into existing padding does not. The record holds pointers, so
    // the figure also depends on the pointer width of the build.
    EXPECT_EQ(sizeof(structWarpSettings), 72u);
    const int warp[][2] = {{w.Mode, 0}, {w.Antialias, 1}, {w.Blue, 1}, {w.Green, 1}, {w.Red, 1},
                           {w.Capacity, 100}, {w.StrengthMode, 1}, {w.Strength, 100}, {w.SmearFunction, 0},
                           {w.QuadTransform, 0}, {w.MeshTilesX, 3}, {w.MeshTilesY, 3}, {w.MeshConMode, 0},
                           {w.Selection, 0}};
    for (size_t i = 0; i < std::size(warp); ++i) EXPECT_EQ(warp[i][0], warp[i][1]) << "warp field " << i;
    EXPECT_EQ(w.MeshTarget, nullptr);
}

// Two keepers live side by side to show that the blocks are shared: DrawParams is the same address
// in both, so a value written through one keeper is seen through the other.
TEST(DataKeeper, EngineBlocksAreTheEnginesFixedBlocks) {
    TDataKeeper a, b;
    EXPECT_EQ(a.RenderParams, kreGetRenderParams());
    EXPECT_EQ(a.NozzleParams, kreGetNozzleParams());
    EXPECT_EQ(a.DrawParams, b.DrawParams);
    // For these two blocks only their presence is checked, not whether two keepers share them.
    EXPECT_NE(a.ShadowParams, nullptr);
    EXPECT_NE(a.CompoundIppParams, nullptr);
}

// Only strings are compared, so the program folder need not exist on the machine that runs this.
TEST(DataKeeper, FolderBlockBelowTheProgramFolder) {
    structCommonBlock c;
    c.SetFolders("/opt/quillmoor");
    // The folder is passed without a closing slash and gets one. Every folder checked here ends in
    // a slash, so a file name can be appended directly: "/opt/quillmoor" becomes
    // "/opt/quillmoor/", then "/opt/quillmoor/userdef_xml/".
    EXPECT_EQ(c.AppDir, "/opt/quillmoor/");
    EXPECT_EQ(c.UserDefDir, "/opt/quillmoor/userdef_xml/");
    EXPECT_EQ(c.LuaScriptsDir, "/opt/quillmoor/lua/scripts/");
    EXPECT_EQ(c.LuaExtensionsDir, "/opt/quillmoor/lua/extensions/");
    EXPECT_EQ(c.PumpsDir, "/opt/quillmoor/bpumps/");
    EXPECT_EQ(c.Plugs8bfDir, "/opt/quillmoor/8bfsamples/");
    EXPECT_EQ(c.PluginsDir, "/opt/quillmoor/qilplugins/");
    // What the painter saves goes to their own data folder, never beside the program.
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/";
    // The expected path comes from Qt because it varies with platform, account and application
    // name. UserFolder is static and needs no folder block.
    EXPECT_EQ(structCommonBlock::UserFolder(), user);
    EXPECT_EQ(c.CurvesDir, user + "curves/");
    EXPECT_EQ(c.UserDataDir, user + "user_data/");
    EXPECT_EQ(c.UserDefSaveDir, user + "userdef_xml/");
    EXPECT_EQ(c.UserDefSaveFolder(), user + "userdef_xml/");
    // SetFolders leaves this folder unset, so an empty string here is the normal state after the
    // call.
    EXPECT_TRUE(c.PbrDir.isEmpty());
}

// The shipped user-definition files and the user's own, read together: shipped first, the user's
// after, a user file named like a shipped one in its place; either folder may be missing.
TEST(DataKeeper, UserDefinitionsFromBothFolders) {
    QTemporaryDir dir;
    TDataKeeper k;
    structCommonBlock& c = *k.CommonBlock;
    // The two fields are assigned directly instead of through SetFolders, which would point the
    // save folder at the real data folder of the account running the test. Neither folder exists
    // at this point.
    c.UserDefDir = dir.path() + "/shipped/";
    c.UserDefSaveDir = dir.path() + "/user/";
    QString code = "bias=0;";
    EXPECT_TRUE(c.UserDefFiles("*.flt").isEmpty());
    // For a name found in neither folder the answer is still a path, in the user's folder. A
    // non-empty result therefore does not prove that the file exists.
    EXPECT_EQ(c.UserDefFile("a.flt"), c.UserDefSaveDir + "a.flt");
    QDir().mkpath(c.UserDefDir);
    // The first argument of Save is the description that the loaded list gives back further down.
    TParseXMLFilter(nullptr, c.UserDefDir + "a.flt", &code).Save("Shipped a", "Convolve");
    TParseXMLFilter(nullptr, c.UserDefDir + "b.flt", &code).Save("Shipped b", "Convolve");
    EXPECT_EQ(c.UserDefFiles("*.flt"), QStringList({c.UserDefDir + "a.flt", c.UserDefDir + "b.flt"}));
    EXPECT_EQ(c.UserDefFile("b.flt"), c.UserDefDir + "b.flt");
    QDir().mkpath(c.UserDefSaveDir);
    TParseXMLFilter(nullptr, c.UserDefSaveDir + "b.flt", &code).Save("User b", "Convolve");
    // The extension is in capitals while the mask is "*.flt", so the expected list below also
    // shows that matching ignores case.
    TParseXMLFilter(nullptr, c.UserDefSaveDir + "C.FLT", &code).Save("User c", "Convolve");
    // The shipped folder holds a and b, the user's holds b and C. The shipped b drops out, which
    // leaves the shipped a followed by the user's b and C: three paths, not four.
    EXPECT_EQ(c.UserDefFiles("*.flt"),
              QStringList({c.UserDefDir + "a.flt", c.UserDefSaveDir + "b.flt", c.UserDefSaveDir + "C.FLT"}));
    EXPECT_EQ(c.UserDefFile("b.flt"), c.UserDefSaveDir + "b.flt");
    EXPECT_EQ(c.UserDefFile("a.flt"), c.UserDefDir + "a.flt");
    k.LoadUserFilters();
    ASSERT_EQ(k.UserFilters->Count(), 3);
    std::map<QString, QString> byDescription;
    // Item and Text share one index: the first gives the header read from a file, the second its
    // full path. Keying by description keeps the check independent of the order of the list.
    for (int i = 0; i < 3; ++i) byDescription[k.UserFilters->Item(i)->Description] = k.UserFilters->Text(i);
    EXPECT_EQ(byDescription, (std::map<QString, QString>{{"Shipped a", c.UserDefDir + "a.flt"},
                                                         {"User b", c.UserDefSaveDir + "b.flt"},
                                                         {"User c", c.UserDefSaveDir + "C.FLT"}}));
    // Only the user's folder: the shipped one is gone.
    QDir(c.UserDefDir).removeRecursively();
    EXPECT_EQ(c.UserDefFiles("*.flt"), QStringList({c.UserDefSaveDir + "b.flt", c.UserDefSaveDir + "C.FLT"}));
}

// Description -> class name of the user files a list holds.
std::map<QString, QString> headers(const XStringList<xmlUserDefData>& list) {
    // Entries with equal descriptions collapse into one, the last read winning, so this helper
    // cannot show duplicates. The test with repeated descriptions counts them instead.
    std::map<QString, QString> m;
    for (int i = 0; i < list.Count(); ++i) m[list.Item(i)->Description] = list.Item(i)->ClassName;
    return m;
}

TEST(DataKeeper, UserListsFromTheShippedPresets) {
    TDataKeeper k;
    // The folders have to be set before the three loads, which take their search paths from this
    // block.
    k.CommonBlock->SetFolders(DataDir);
    k.LoadUserFilters();
    k.LoadUserPalettes();
    k.LoadUserShortPal();
    ASSERT_NE(k.UserFilters, nullptr);
    // The whole map is compared, so a preset added, removed or renamed in the shipped folder needs
    // the same change here. One filter list mixes several classes, which only the class name tells
    // apart.
    EXPECT_EQ(headers(*k.UserFilters), (std::map<QString, QString>{{"Soft blur (weighted 3x3)", "3x3 Filter"},
                                                                 {"Warm sepia", "Color Twist"},
                                                                 {"Emboss 5x5", "Convolve"}}));
    EXPECT_EQ(headers(*k.UserPalettes), (std::map<QString, QString>{{"Earth tones", "Palette"},
                                                                  {"Sunset", "Palette"},
                                                                  {"Deep sea", "Palette"},
                                                                  {"Forest moss", "Palette"}}));
    EXPECT_EQ(headers(*k.UserShortPalettes), (std::map<QString, QString>{{"Primaries and secondaries", "ShortPalette"},
                                                                       {"Skin tones", "ShortPalette"}}));
    // Entries are the full paths of the files.
    for (int i = 0; i < k.UserFilters->Count(); ++i) {
        // DataDir already ends in a slash, so this also shows that SetFolders does not double it.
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
    // Two files share one description on purpose: entries are kept per file, not per description.
    TParseXMLFilter(nullptr, k.CommonBlock->UserDefDir + "a.flt", &code).Save("Same", "Convolve");
    TParseXMLFilter(nullptr, k.CommonBlock->UserDefDir + "b.flt", &code).Save("Same", "Convolve");
    QFile broken(k.CommonBlock->UserDefDir + "c.flt");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The text breaks off inside an element, so the header cannot be read. Such a file still gets
    // an entry, with "?" as its description.
    broken.write("<Body><Description>cut");
    broken.close();

    // Loading twice leaves one list with one entry per file.
    k.LoadUserFilters();
    k.LoadUserFilters();
    ASSERT_EQ(k.UserFilters->Count(), 3);
    std::map<QString, int> byDescription;
    for (int i = 0; i < 3; ++i) ++byDescription[k.UserFilters->Item(i)->Description];
    // The three entries split into two for a.flt and b.flt and one for the broken c.flt.
    EXPECT_EQ(byDescription["Same"], 2);
    EXPECT_EQ(byDescription["?"], 1);

    // A missing folder gives an empty list.
    k.CommonBlock->UserDefDir = dir.path() + "/nothing/";
    // Both folders have to point at nothing, because the load reads the user's folder as well as
    // the shipped one.
    k.CommonBlock->UserDefSaveDir = dir.path() + "/nothing either/";
    k.LoadUserPalettes();
    // After a load the list exists even with no files found; null means only that no load has run.
    ASSERT_NE(k.UserPalettes, nullptr);
    EXPECT_EQ(k.UserPalettes->Count(), 0);
}

TEST(DataKeeper, LoadFileListGluesFolderAndMask) {
    TDataKeeper k;
    // The caller owns the returned list, so the smart pointer takes it over.
    std::unique_ptr<QStringList> found(k.LoadFileList(DataDir + "userdef_xml/", "*.SPA"));
    EXPECT_EQ(found->size(), 2);
    // The folder and mask are joined as they are, so without the slash the pattern becomes
    // "userdef_xml*.spa" in the parent folder and matches nothing. Callers must pass a folder that
    // ends in a slash, and no match gives an empty list, not null.
    std::unique_ptr<QStringList> glued(k.LoadFileList(DataDir + "userdef_xml", "*.spa"));
    EXPECT_TRUE(glued->isEmpty());
}

TEST(XStringListTest, OwnershipFreesRecords) {
    // Counts its living instances through a shared integer. It must not be copied: the implicit
    // copy constructor would skip the increment while the destructor still decrements.
    struct Counted {
        explicit Counted(int* c) : count(c) { ++*count; }
        ~Counted() { --*count; }
        int* count;
    };
    int live = 0;
    {
        XStringList<Counted> owning(true);
        owning.AddItem("a", new Counted(&live));
        // AddItem returns the index of the new entry. The repeated text "a" is accepted as a
        // second entry, so the list holds two separate records.
        EXPECT_EQ(owning.AddItem("a", new Counted(&live)), 1);
        EXPECT_EQ(live, 2);
    }
    // Leaving the scope destroyed the owning list and both its records, taking the count from 2 to
    // 0.
    EXPECT_EQ(live, 0);
    // This record lives on the stack and is declared after the counter, so it is destroyed first
    // and its destructor still finds the counter alive.
    Counted kept(&live);
    {
        // Ownership must be off here, since a list that deleted a stack object would cause
        // undefined behaviour.
        XStringList<Counted> borrowing(false);
        borrowing.AddItem("k", &kept);
    }
    // The list is gone but its record is not: the count stays at 1 until the end of the test.
    EXPECT_EQ(live, 1);
}

}  // namespace
