/*
 * Checks that brush presets, nine-slot sets and palettes survive a trip to disk and back through
 * TBrushPresetFiles, and that damaged files are refused or mended without disturbing the engine. A
 * test binds a BrushDataStruct to an engine slot, so its record pointers reach into the engine,
 * fills it with seeded values, writes a file, and then compares what comes back with a copy taken
 * beforehand. Reading yields a Record and leaves the engine alone; the engine changes when ApplyTo
 * is called on that Record. The fixtures snapshot the engine's slots before each test and restore
 * them afterwards, since the slots are shared by the tests in the process. The last test reads the
 * presets, palettes and pictures from the program's data folder instead of a temporary one.
 */
#include "FormTestSupport.h"
#include "document/BrushDataStruct.h"
#include "document/structCommonBlock.h"
#include "engine/KREngine.h"
#include "forms/tools/TBrushPresetFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace {

using R = TBrushPresetFiles::Record;
// Translates an engine brush type (0 to 9) into the index of its record in BrushSpecific. The
// entries must stay in the order of the type numbers: type 0 finds the neon record, type 9 the
// pump record.
constexpr int KeeperIndex[10] = {BrushDataStruct::bsNeon,     BrushDataStruct::bsSolid, BrushDataStruct::bsSpray,
                                 BrushDataStruct::bsStar,     BrushDataStruct::bsHair,  BrushDataStruct::bsMesh,
                                 BrushDataStruct::bsParallel, BrushDataStruct::bsStamp, BrushDataStruct::bsCml,
                                 BrushDataStruct::bsPump};

// A keeper slot over engine slot `engineSlot`, of `type`.
void setUpSlot(BrushDataStruct& s, int engineSlot, int type) {
    // The slot must be selected first, because kreSetBrush and the two getters below take no slot
    // number and work on the current selection. A failed assertion here leaves this helper but not
    // the calling test.
    ASSERT_TRUE(kreSelectBrush(engineSlot, nullptr));
    kreSetBrush(type);
    s.EngineSlot = engineSlot;
    s.BrushType = TkreBrushType(type);
    s.ClassName = QLatin1String(TBrushPresetFiles::ClassNames[type]);
    s.BrushCommon = kreGetBrushCommon();
    // After a change of type, a pointer to the previous type's record could linger. Clearing the
    // array first leaves exactly one entry set, the one that matches BrushType.
    for (void*& p : s.BrushSpecific) p = nullptr;
    s.BrushSpecific[KeeperIndex[type]] = kreGetBrushSpecific();
}

using formtest::engineSnapshot;

void restoreEngine(const std::vector<char>& bytes) { formtest::restoreEngine(bytes, false); }

// Keeps the engine's brush slots as they were before the test.
class EngineGuard : public testing::Test {
protected:
    // A fixture that overrides SetUp has to call this one before anything that can fail:
    // GoogleTest runs TearDown even after a fatal failure in SetUp, and TearDown restores from
    // this snapshot.
    void SetUp() override { saved = engineSnapshot(); }
    void TearDown() override { restoreEngine(saved); }
    std::vector<char> saved;
};

// Distinct values inside every control's range, from a fixed seed.
void fillRecords(BrushDataStruct& s, unsigned seed) {
    // Values depend on the order of the draws, so a new draw in the middle shifts those after it.
    // The standard fixes the output of mt19937 but not of uniform_int_distribution, so numbers may
    // differ between standard libraries; the tests therefore compare with saved copies, not with
    // literals.
    std::mt19937 g(seed);
    // Both ends are included, so in(0, 1) gives 0 or 1.
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    auto yes = [&] { return in(0, 1) == 1; };
    TkreBrushCommon& c = *s.BrushCommon;
    c.Size = in(1, 300);
    c.Capacity = in(0, 100);
    c.ColorVary = in(0, 128);
    c.SizeVary = in(0, 100);
    c.CapVary = in(0, 100);
    c.Step = in(1, 100);
    c.ChalkOn = yes();
    c.InvertOn = yes();
    c.InvertValue = in(1, 255);
    c.BlurOn = yes();
    c.BlurValue = in(1, 15);
    c.MedianOn = yes();
    c.MedianValue = in(1, 9);
    c.BumpOn = yes();
    c.BumpSoft = yes();
    c.BumpInvertThreshold = yes();
    // Runs from 0 to 8 in steps of 0.2; a draw of 13 gives 2.6. Most of these steps have no exact
    // binary form, and the comparison is exact, so the file's text must carry enough digits to
    // restore the same float.
    c.BumpScaleValue = float(in(0, 40)) / 5.0f;
    c.BumpThresholdValue = in(0, 255);
    c.BumpRoughnessValue = in(0, 255);
    c.BumpXoffsetValue = in(-9, 9);
    c.BumpYoffsetValue = in(-9, 9);
    c.EnvelopeSizeOn = true;
    c.EnvelopeCapacityOn = true;
    c.EnvelopeSizeRepeat = yes();
    c.EnvelopeCapacityRepeat = yes();
    c.EnvelopeResolution = in(1, 100);
    c.EnvelopeResolutionManual = yes();
    c.PolyFillOver = yes();
    c.PolyExcludeFilters = yes();
    c.PolyExcludeBump = yes();
    c.PolyOverrideCapacityOn = yes();
    c.PolyCapacityValue = in(0, 100);
    c.PolyBlurOn = yes();
    c.PolyBlurValue = in(1, 15);
    c.PolyColorIndex = in(0, 1);
    c.PolyColor = TColor(in(0, 0xFFFFFF));
    c.PrimaryColor = TColor(in(0, 0xFFFFFF));
    c.SecondaryColor = TColor(in(0, 0xFFFFFF));
    // The drawn number stays below 40 here and between 20 and 100 on the next line, so the size
    // list always rises and the capacity list always falls. Draws of 12 and 55 give "12,40,80,100"
    // and "100,55,20".
    s.SizeEnvelope = QStringLiteral("%1,40,80,100").arg(in(1, 30));
    s.CapacityEnvelope = QStringLiteral("100,%1,20").arg(in(31, 90));
    // The pointer is untyped, and the casts below hold only while BrushType and BrushSpecific
    // agree. setUpSlot establishes that, so it has to run before this function.
    void* p = s.BrushSpecific[KeeperIndex[s.BrushType]];
    switch (s.BrushType) {
    case kbtNeon: {
        auto* r = static_cast<TkreBrushNeon*>(p);
        r->FallofIndex = in(0, 2);
        r->LinearValue = in(1, 100);
        r->TrigonometricValue = in(1, 100);
        break;
    }
    case kbtSolid: {
        auto* r = static_cast<TkreBrushSolid*>(p);
        r->Shape = in(0, 2);
        r->Thickness = in(1, 20);
        r->Filled = yes();
        r->Angle = float(in(0, 180));
        r->RandomAngle = yes();
        r->BlurRadius = in(0, 15);
        break;
    }
    case kbtSpray: {
        auto* r = static_cast<TkreBrushSpray*>(p);
        r->Thickness = in(1, 100);
        r->IntVary = in(0, 255);
        r->Density = in(1, 100);
        r->Gravity = float(in(1, 100));
        break;
    }
    case kbtStar: {
        auto* r = static_cast<TkreBrushStar*>(p);
        r->Thickness = in(1, 100);
        r->IntVary = in(0, 255);
        r->Density = in(1, 100);
        break;
    }
    case kbtHair: {
        auto* r = static_cast<TkreBrushHair*>(p);
        r->Thickness = in(1, 100);
        r->IntVary = in(0, 255);
        r->Density = in(1, 100);
        r->BlurRadius = in(0, 15);
        break;
    }
    case kbtMesh: {
        auto* r = static_cast<TkreBrushMesh*>(p);
        r->Thickness = in(1, 100);
        r->IntVary = in(0, 255);
        r->Density = in(1, 100);
        break;
    }
    case kbtParallel: {
        auto* r = static_cast<TkreBrushParallel*>(p);
        r->Thickness = in(1, 100);
        r->IntVary = in(0, 100);
        r->Spacing = in(1, 50);
        r->Angle = in(0, 180);
        r->BlurRadius = in(0, 15);
        break;
    }
    case kbtStamp: {
        auto* r = static_cast<TkreBrushStamp*>(p);
        r->AngleMode = in(0, 4);
        r->AngleValue = in(0, 180);
        break;
    }
    case kbtCml: {
        auto* r = static_cast<TkreBrushCml*>(p);
        // The two ranges do not overlap, which keeps the minimum below the maximum for any seed.
        r->MinIntensity = in(0, 100);
        r->MaxIntensity = in(101, 255);
        r->SeedIntensity = in(0, 255);
        r->LatticeType = in(0, 4);
        // Creation and destruction entries are drawn in turn, so the two matrices differ and a
        // reader that mixed them up would be noticed.
        for (int k = 0; k < 9; ++k) {
            r->CreationMatrix[k] = in(0, 4);
            r->DestructionMatrix[k] = in(0, 4);
        }
        // Hundredths such as 0.37 are not exact in binary either, and this record is compared byte
        // by byte, so the value read back must have identical bits.
        r->EpsilonGrow = float(in(0, 100)) / 100.0f;
        r->EpsilonDecay = float(in(0, 100)) / 100.0f;
        r->Iterations = in(1, 10);
        r->CreatProbability = in(0, 100);
        r->DecayProbability = in(0, 100);
        r->GrowProbability = in(0, 100);
        r->Reborn = yes();
        r->MatrixMes = yes();
        r->DelayCreation = yes();
        r->RandomSplat = yes();
        r->SequentialScan = yes();
        r->GrowFunc = in(0, 3);
        r->DecayFunc = in(0, 3);
        r->EpsilonWeight = float(in(0, 100)) / 100.0f;
        r->CreationMutation = in(0, 2);
        r->DestructionMutation = in(0, 2);
        break;
    }
    case kbtPump: {
        auto* r = static_cast<TkreBrushPump*>(p);
        r->Mode = in(0, 3);
        r->Index = in(0, 5);
        r->ResetIndex = yes();
        break;
    }
    }
}

// The fields a preset file holds, compared one by one.
void expectSameFileFields(const BrushDataStruct& a, const BrushDataStruct& b, const std::string& what) {
    SCOPED_TRACE(what);
    // The type selects which record is compared further down. With different types, one side's
    // pointer for that index would be null, so the helper stops here rather than going on.
    ASSERT_EQ(a.BrushType, b.BrushType);
    EXPECT_EQ(a.ClassName, b.ClassName);
    const TkreBrushCommon& x = *a.BrushCommon;
    const TkreBrushCommon& y = *b.BrushCommon;
// Appends the bare field name to a failure. Floats go through the same exact comparison as
// integers, with no tolerance.
#define SAME(f) EXPECT_EQ(x.f, y.f) << #f
    SAME(Size); SAME(Capacity); SAME(ColorVary); SAME(SizeVary); SAME(CapVary); SAME(Step); SAME(ChalkOn);
    SAME(InvertOn); SAME(InvertValue); SAME(BlurOn); SAME(BlurValue); SAME(MedianOn); SAME(MedianValue);
    SAME(BumpOn); SAME(BumpSoft); SAME(BumpInvertThreshold); SAME(BumpScaleValue); SAME(BumpThresholdValue);
    SAME(BumpRoughnessValue); SAME(BumpXoffsetValue); SAME(BumpYoffsetValue); SAME(EnvelopeSizeOn);
    SAME(EnvelopeCapacityOn); SAME(EnvelopeSizeRepeat); SAME(EnvelopeCapacityRepeat); SAME(EnvelopeResolution);
    SAME(EnvelopeResolutionManual); SAME(PolyFillOver); SAME(PolyExcludeFilters); SAME(PolyExcludeBump);
    SAME(PolyOverrideCapacityOn); SAME(PolyCapacityValue); SAME(PolyBlurOn); SAME(PolyBlurValue);
    SAME(PolyColorIndex); SAME(PolyColor); SAME(PrimaryColor); SAME(SecondaryColor);
#undef SAME
    for (auto f : {&BrushDataStruct::SizeEnvelope, &BrushDataStruct::CapacityEnvelope, &BrushDataStruct::TextureFile,
                   &BrushDataStruct::TileFile, &BrushDataStruct::PolyTextureFile, &BrushDataStruct::PalettePath})
        EXPECT_EQ(a.*f, b.*f);
    // The stamp and pump paths count only for the type that uses them; for other types giveFiles
    // leaves them empty.
    if (a.BrushType == kbtStamp) {
        EXPECT_EQ(a.StampFile, b.StampFile);
    }
    if (a.BrushType == kbtPump) {
        EXPECT_EQ(a.PumpFile, b.PumpFile);
    }
    // The type's record, byte by byte, but for what the file does not hold: the parallel
    // shape and the engine's read-only flags.
    const int k = KeeperIndex[a.BrushType];
    // The records are handled as blocks of 256 bytes, so both pointers must have at least that
    // many readable bytes behind them. Working on copies lets the ignored part be blanked without
    // writing into the engine.
    unsigned char ra[256], rb[256];
    std::memcpy(ra, a.BrushSpecific[k], 256);
    std::memcpy(rb, b.BrushSpecific[k], 256);
    // Byte offset of the four bytes to ignore, or -1 when the whole record counts. For a pump
    // brush, bytes 12 to 15 are zeroed on both sides before the comparison. The offsets follow the
    // layout of the structs, so moving a field in one of them means changing its number here.
    const int skip = a.BrushType == kbtParallel ? 0 : a.BrushType == kbtStamp ? 8 : a.BrushType == kbtPump ? 12 : -1;
    if (skip >= 0) {
        std::memset(ra + skip, 0, 4);
        std::memset(rb + skip, 0, 4);
    }
    // Bytes that fillRecords does not set take part too, so a record must also match in the parts
    // no test value was given to.
    EXPECT_EQ(0, std::memcmp(ra, rb, 256)) << "type record of " << a.ClassName.toStdString();
}

// Builds a temporary data folder with the subfolders the presets refer to and a few files to be
// found in them. A new fixture object is made for each test, so files written by one test are not
// seen by the next.
class PresetFilesTest : public EngineGuard {
protected:
    void SetUp() override {
        // Comes first so that the snapshot exists even if one of the assertions below ends the
        // set-up early.
        EngineGuard::SetUp();
        ASSERT_TRUE(dir.isValid());
        for (const char* f : {"userdef_xml", "textures", "tiles", "bstamps", "bpumps"}) QDir(dir.path()).mkdir(f);
        // The trailing slash matters: paths are built by plain concatenation, here and below. This
        // call must precede the loop, which uses the members it sets, and the subfolder names made
        // above must match them or the files cannot be opened.
        folders.SetFolders(dir.path() + "/");
        for (const QString& f : {folders.TexturesDir + "weave.jpg", folders.TexturesDir + "wood.jpg",
                                 folders.TilesDir + "rough.jpg", folders.StampBrushDir + "leaf.png",
                                 folders.PumpsDir + "bristles.pbr", folders.UserDefDir + "Sea.qlp"}) {
            QFile file(f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // One byte is enough, as the tests using these files need them to exist and never
            // decode them as pictures.
            file.write("x");
        }
    }
    QString user(const QString& name) const { return folders.UserDefDir + name; }
    void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        // WriteOnly on its own truncates, so a path can be written again for the next case without
        // remnants of a longer file. The data is flushed when the QFile goes out of scope.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Expects BrushType to be set already. The paths name files that SetUp created, so reading
    // them back should give no notes.
    void giveFiles(BrushDataStruct& s) {
        s.TextureFile = folders.TexturesDir + "weave.jpg";
        s.TileFile = folders.TilesDir + "rough.jpg";
        s.PolyTextureFile = folders.TexturesDir + "wood.jpg";
        s.PalettePath = folders.UserDefDir + "Sea.qlp";
        // Emptied for other types rather than left alone, so that a struct used again for another
        // type does not carry an old path along. The pump path below works the same way.
        s.StampFile = s.BrushType == kbtStamp ? folders.StampBrushDir + "leaf.png" : QString();
        s.PumpFile = s.BrushType == kbtPump ? folders.PumpsDir + "bristles.pbr" : QString();
    }

    // Deletes the folder and its contents when the fixture object is destroyed.
    QTemporaryDir dir;
    structCommonBlock folders;
};

// The table pins down the naming rules. Outer blanks are trimmed, and the expected extension is
// dropped in any letter case and as often as it repeats, so "a.brs.brs" becomes "a"; a foreign
// extension stays, as in "a.bss" for ".brs". Single dots inside are fine, while slashes, control
// characters, "..", a leading dot and an empty remainder are refused.
TEST(PresetNames, TypedNamesAreStoredOrRefused) {
    struct Case {
        const char* typed;
        const char* ext;
        const char* stored;   // null: refused
    } cases[] = {
        {"a.brs", ".brs", "a"},         {"Soft pencil", ".brs", "Soft pencil"},
        {"  Wet  ", ".bss", "Wet"},     {"set.BSS", ".bss", "set"},
        {"a.brs.brs", ".brs", "a"},     {"a.bss", ".brs", "a.bss"},
        {"sea.qlp", ".qlp", "sea"},     {"v1.2 chalk", ".brs", "v1.2 chalk"},
        {"../x", ".brs", nullptr},      {"a/b", ".brs", nullptr},
        {"a\\b", ".brs", nullptr},      {"", ".brs", nullptr},
        {"   ", ".brs", nullptr},       {" .x", ".brs", nullptr},
        {".brs", ".brs", nullptr},      {"..", ".qlp", nullptr},
        {"a..b", ".brs", nullptr},      {"tab\there", ".brs", nullptr},
        {"line\nbreak", ".qlp", nullptr},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that a message from a refused name cannot be mistaken for
        // one from the next case.
        QString error;
        const QString got = TBrushPresetFiles::CheckTypedName(QString::fromUtf8(c.typed), c.ext, &error);
        // The result and the message have to agree: an accepted name comes without a message, and
        // a refused one gives an empty name with a message.
        if (c.stored) {
            EXPECT_EQ(got, QString::fromUtf8(c.stored)) << c.typed;
            EXPECT_TRUE(error.isEmpty()) << c.typed;
        } else {
            EXPECT_TRUE(got.isEmpty()) << c.typed;
            EXPECT_FALSE(error.isEmpty()) << c.typed;
        }
    }
}

// Uses engine slot 2 for the ten types in turn: write, overwrite the slot, read, apply, compare
// with the values from before the write.
TEST_F(PresetFilesTest, SingleBrushRoundTripForEveryType) {
    for (int type = 0; type < 10; ++type) {
        BrushDataStruct saved;
        setUpSlot(saved, 2, type);
        fillRecords(saved, 100 + type);
        giveFiles(saved);
        // The values saved, kept apart from the engine.
        R expected;
        expected.Common = *saved.BrushCommon;
        std::memcpy(expected.Specific(type), saved.BrushSpecific[KeeperIndex[type]], 256);
        // Gives the copied values the shape expectSameFileFields wants. Its record pointers refer
        // to storage inside expected, not to the engine, so the overwriting below cannot reach
        // them.
        BrushDataStruct keep;
        keep.BrushType = saved.BrushType;
        keep.ClassName = saved.ClassName;
        keep.BrushCommon = &expected.Common;
        keep.BrushSpecific[KeeperIndex[type]] = expected.Specific(type);
        for (auto f : {&BrushDataStruct::SizeEnvelope, &BrushDataStruct::CapacityEnvelope,
                       &BrushDataStruct::TextureFile, &BrushDataStruct::TileFile, &BrushDataStruct::PolyTextureFile,
                       &BrushDataStruct::PalettePath, &BrushDataStruct::StampFile, &BrushDataStruct::PumpFile})
            keep.*f = saved.*f;

        const QString path = user(QStringLiteral("type%1.brs").arg(type));
        QString error;
        ASSERT_TRUE(TBrushPresetFiles::WriteSingle(path, QStringLiteral("Brush %1").arg(type), &saved, &error))
            << error.toStdString();
        // Change the slot completely: another type and other values.
        BrushDataStruct other;
        // Reading falls back on the slot's current values for elements a file lacks, so an
        // unchanged slot would hide a field that was never written or read. The slot passes
        // through another type, for example 8 to 1, and returns to its own with values from a
        // different seed.
        setUpSlot(other, 2, (type + 3) % 10);
        fillRecords(other, 900 + type);
        setUpSlot(other, 2, type);
        fillRecords(other, 700 + type);

        R read;
        QString description;
        ASSERT_TRUE(TBrushPresetFiles::ReadSingle(path, 2, 0, folders, read, &description, &error))
            << error.toStdString();
        EXPECT_EQ(description, QStringLiteral("Brush %1").arg(type));
        // Each path exists and each number is in range, so nothing should have been mended.
        EXPECT_TRUE(read.Notes.isEmpty()) << read.Notes.join("; ").toStdString();
        BrushDataStruct target;
        // ApplyTo learns from EngineSlot where to put the values. The rest of target starts blank,
        // so the strings and record pointers compared below must come from this call.
        target.EngineSlot = 2;
        read.ApplyTo(&target);
        // Starts at a number no type has, so the check fails if the engine reports nothing.
        int engineType = -1;
        kreSelectBrush(2, &engineType);
        EXPECT_EQ(engineType, type);
        expectSameFileFields(keep, target, saved.ClassName.toStdString());
        // These pointers are borrowed from expected. They are dropped before keep goes out of
        // scope, so that its end cannot act on storage that expected owns.
        for (void*& p : keep.BrushSpecific) p = nullptr;
        keep.BrushCommon = nullptr;
    }
}

TEST_F(PresetFilesTest, SetRoundTripGivesBackAllNineSlots) {
    std::unique_ptr<BrushDataStruct> brush[9];
    BrushDataStruct* ptrs[9];
    std::unique_ptr<R> expected[9];
    // Nine slots hold nine of the ten types. Type 8, the Cml brush, is left out here and is what
    // slot 4 is changed to later on.
    const int types[9] = {0, 1, 2, 3, 4, 5, 6, 7, 9};
    for (int i = 0; i < 9; ++i) {
        brush[i] = std::make_unique<BrushDataStruct>();
        ptrs[i] = brush[i].get();
        setUpSlot(*brush[i], i, types[i]);
        // Seeds run 5, 36, 67 and so on up to 253, so two slots exchanged in the file would show
        // up as wrong values.
        fillRecords(*brush[i], 31 * i + 5);
        giveFiles(*brush[i]);
        if (i == 4) brush[i]->TextureFile.clear();   // a slot without texture stays without
        expected[i] = std::make_unique<R>();
        expected[i]->Common = *brush[i]->BrushCommon;
        std::memcpy(expected[i]->Specific(types[i]), brush[i]->BrushSpecific[KeeperIndex[types[i]]], 256);
    }
    // The loop further down overwrites the envelopes and texture names of three slots, so the
    // strings are copied first. Their order here is the order of the indexes 0 to 7 used when keep
    // is filled.
    QStringList texts[9];
    for (int i = 0; i < 9; ++i)
        texts[i] = {brush[i]->SizeEnvelope, brush[i]->CapacityEnvelope, brush[i]->TextureFile, brush[i]->TileFile,
                    brush[i]->PolyTextureFile, brush[i]->PalettePath, brush[i]->StampFile, brush[i]->PumpFile};
    const QString path = user("Studio.bss");
    QString error;
    // The blanks around the description are deliberate: unlike a typed file name, it must come
    // back untrimmed.
    ASSERT_TRUE(TBrushPresetFiles::WriteSet(path, "  Studio set ", ptrs, &error)) << error.toStdString();

    // Three slots change (one of them its type), then the set comes back.
    for (int i : {1, 4, 8}) {
        // Slot 4 goes from type 4, the hair brush, to Cml, so the set has to bring back a type as
        // well as values. The other two keep their type and get new values.
        setUpSlot(*brush[i], i, i == 4 ? kbtCml : types[i]);
        fillRecords(*brush[i], 5000 + i);
        brush[i]->TextureFile = "changed";
    }
    R read[9];
    QString description;
    ASSERT_TRUE(TBrushPresetFiles::ReadSet(path, 0, folders, read, &description, &error)) << error.toStdString();
    EXPECT_EQ(description, "  Studio set ");
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(read[i].Notes.isEmpty()) << i << read[i].Notes.join("; ").toStdString();
        BrushDataStruct target;
        target.EngineSlot = i;
        // Reading the set filled nine Records without naming a target; each is put into its own
        // slot here and compared straight away.
        read[i].ApplyTo(&target);
        BrushDataStruct keep;
        keep.BrushType = TkreBrushType(types[i]);
        keep.ClassName = QLatin1String(TBrushPresetFiles::ClassNames[types[i]]);
        keep.BrushCommon = &expected[i]->Common;
        keep.BrushSpecific[KeeperIndex[types[i]]] = expected[i]->Specific(types[i]);
        keep.SizeEnvelope = texts[i][0];
        keep.CapacityEnvelope = texts[i][1];
        keep.TextureFile = texts[i][2];
        keep.TileFile = texts[i][3];
        keep.PolyTextureFile = texts[i][4];
        keep.PalettePath = texts[i][5];
        keep.StampFile = texts[i][6];
        keep.PumpFile = texts[i][7];
        expectSameFileFields(keep, target, "slot " + std::to_string(i + 1));
        // As in the single-brush test, the pointers belong to expected and are let go before keep
        // ends.
        keep.BrushCommon = nullptr;
        for (void*& p : keep.BrushSpecific) p = nullptr;
    }
}

// A valid single-brush file to start the bad ones from.
QByteArray goodBrush(const QString& className = "BrushSpray", const QString& extra = QString()) {
    // The extra elements land among the common ones, ahead of SpecificParams. Both markers are
    // filled in a single arg call, so a percent sign in the inserted text is not expanded again.
    // Several cases replace exact pieces such as "<Size>40</Size>", so changing the numbers here
    // would leave those replacements without effect.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Body>\n <Description>Test</Description>\n"
                          " <ClassName>%1</ClassName>\n <Size>40</Size>\n <Capacity>70</Capacity>\n%2"
                          " <SpecificParams>\n  <Thickness>5</Thickness>\n  <Density>30</Density>\n </SpecificParams>\n"
                          "</Body>\n")
        .arg(className, extra)
        .toUtf8();
}

TEST_F(PresetFilesTest, BadPresetsAreRefusedOrMended) {
    // Slot 3 holds a known brush; the other slots hold whatever they hold.
    BrushDataStruct slot;
    // The slot has the same type as most of the files below, so its values are the ones expected
    // wherever a file is silent or unreadable.
    setUpSlot(slot, 3, kbtSpray);
    fillRecords(slot, 77);
    // Plain copies, because the struct's pointer shows the engine's live values and would follow a
    // change instead of revealing it.
    const int sizeBefore = slot.BrushCommon->Size;
    const int stepBefore = slot.BrushCommon->Step;
    const QByteArray good = goodBrush();
    enum Outcome { Error, Read };
    struct Case {
        const char* name;
        QByteArray bytes;
        Outcome outcome;
        // Runs only after a successful read, and is null for the cases that must fail. The lambdas
        // refer to locals of this test and to the fixture's folders, so the table must not outlive
        // them.
        std::function<void(const R&)> check;
    };
    const std::vector<Case> cases = {
        {"not XML", "this is not a brush", Error, nullptr},
        {"empty file", "", Error, nullptr},
        {"truncated", good.left(good.size() / 2), Error, nullptr},
        {"no description", "<Body><ClassName>BrushSpray</ClassName><Size>5</Size></Body>", Error, nullptr},
        {"two roots", good + good, Error, nullptr},
        {"missing elements keep the slot's values", goodBrush("BrushSpray"), Read,
         [&](const R& r) {
             // Size and Thickness come from the file while Step keeps the slot's value; a missing
             // element is normal and earns no note.
             EXPECT_EQ(r.Common.Size, 40);
             EXPECT_EQ(r.Common.Step, stepBefore);   // not in the file
             EXPECT_EQ(r.Spray.Thickness, 5);
             EXPECT_TRUE(r.Notes.isEmpty());
         }},
        {"unknown class reads a Solid brush", goodBrush("BrushWobble"), Read,
         [&](const R& r) {
             // The file still loads, but the replacement is reported in one note that quotes the
             // class name it could not find.
             EXPECT_EQ(r.BrushType, kbtSolid);
             EXPECT_EQ(r.ClassName, "BrushSolid");
             ASSERT_EQ(r.Notes.size(), 1);
             EXPECT_TRUE(r.Notes[0].contains("BrushWobble"));
         }},
        {"out of range values are clamped",
         goodBrush("BrushSpray", " <Step>0</Step>\n <BlurValue>99</BlurValue>\n <BumpScaleValue>1e9</BumpScaleValue>\n")
             .replace("<Size>40</Size>", "<Size>99999</Size>")
             .replace("<Density>30</Density>", "<Density>-4</Density>"),
         Read,
         [&](const R& r) {
             // Size 99999 becomes 300, Step 0 becomes 1, BlurValue 99 becomes 15, BumpScaleValue
             // 1e9 becomes 8 and Density -4 becomes 1. Each correction adds one note, which makes
             // the five expected below.
             EXPECT_EQ(r.Common.Size, 300);
             EXPECT_EQ(r.Common.Step, 1);
             EXPECT_EQ(r.Common.BlurValue, 15);
             EXPECT_FLOAT_EQ(r.Common.BumpScaleValue, 8.0f);
             EXPECT_EQ(r.Spray.Density, 1);
             EXPECT_EQ(r.Notes.size(), 5);
         }},
        {"unreadable number keeps the value", goodBrush("BrushSpray").replace("<Size>40</Size>", "<Size>big</Size>"),
         Read, [&](const R& r) { EXPECT_EQ(r.Common.Size, sizeBefore); }},
        {"missing picture is named",
         goodBrush("BrushSpray", " <TextureFile>/gone/machine/nowhere.jpg</TextureFile>\n"), Read,
         [&](const R& r) {
             // The path stays as the file gave it even though nothing is there; the note is what
             // tells the user.
             EXPECT_EQ(r.TextureFile, "/gone/machine/nowhere.jpg");
             ASSERT_EQ(r.Notes.size(), 1);
             EXPECT_TRUE(r.Notes[0].contains("nowhere.jpg"));
         }},
        {"moved pictures are found in their folders",
         goodBrush("BrushSpray", " <TextureFile>/old/home/textures/weave.jpg</TextureFile>\n"
                                 " <BackgroundTileFile>C:\\Program Files\\X\\tiles\\ROUGH.JPG</BackgroundTileFile>\n"
                                 " <PolyTextureFile>wood.jpg</PolyTextureFile>\n"
                                 " <PalattePath>/elsewhere/Sea.qlp</PalattePath>\n"),
         Read,
         [&](const R& r) {
             // Only the last part of a stored path matters once the path itself leads nowhere.
             // Both kinds of slash separate it, a bare name works too, and letter case is ignored:
             // "ROUGH.JPG" is found as "rough.jpg" and takes the spelling on disk. Each kind of
             // file is looked up in its own folder.
             EXPECT_EQ(r.TextureFile, folders.TexturesDir + "weave.jpg");
             EXPECT_EQ(r.TileFile, folders.TilesDir + "rough.jpg");
             EXPECT_EQ(r.PolyTextureFile, folders.TexturesDir + "wood.jpg");
             // The element is spelled PalattePath in the file, unlike the field it fills. A reader
             // that accepted only the usual spelling would fail here.
             EXPECT_EQ(r.PalettePath, folders.UserDefDir + "Sea.qlp");
             EXPECT_TRUE(r.Notes.isEmpty()) << r.Notes.join("; ").toStdString();
         }},
        {"stamp file found by name",
         QByteArray("<Body><Description>s</Description><ClassName>BrushStamp</ClassName>"
                    "<SpecificParams><AngleMode>9</AngleMode><StampFile>D:\\stamps\\leaf.png</StampFile>"
                    "</SpecificParams></Body>"),
         Read,
         [&](const R& r) {
             // The file's class wins over the slot's spray type, and the common elements may be
             // absent altogether. AngleMode 9 is clamped to 4, the top of its range.
             EXPECT_EQ(r.BrushType, kbtStamp);
             EXPECT_EQ(r.StampFile, folders.StampBrushDir + "leaf.png");
             EXPECT_EQ(r.Stamp.AngleMode, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = user("bad.brs");
        write(path, c.bytes);
        // Taken anew for each case, after the file is written and just before the read, so a
        // difference can only come from ReadSingle.
        const std::vector<char> before = engineSnapshot();
        R r;
        QString error, description;
        const bool ok = TBrushPresetFiles::ReadSingle(path, 3, 0, folders, r, &description, &error);
        // Reading never changes the engine, whatever the file holds.
        EXPECT_TRUE(before == engineSnapshot());
        // Looks at the same slot through the pointer obtained at the start, which must still lead
        // to the known value.
        EXPECT_EQ(slot.BrushCommon->Size, sizeBefore);
        if (c.outcome == Error) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(error.isEmpty());
        } else {
            // A fatal failure in the test body ends the whole test, so the cases after it are not
            // run.
            ASSERT_TRUE(ok) << error.toStdString();
            if (c.check) c.check(r);
        }
    }
}

TEST_F(PresetFilesTest, BadSetsChangeNothing) {
    BrushDataStruct* ptrs[9];
    std::unique_ptr<BrushDataStruct> brush[9];
    for (int i = 0; i < 9; ++i) {
        brush[i] = std::make_unique<BrushDataStruct>();
        ptrs[i] = brush[i].get();
        // Slot number and type are the same here, which puts a Cml brush in slot 8. The case
        // without a class relies on finding that brush's ClassName element in the file.
        setUpSlot(*brush[i], i, i);
    }
    const QString path = user("good.bss");
    QString error;
    ASSERT_TRUE(TBrushPresetFiles::WriteSet(path, "good", ptrs, &error));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    // Each case damages a copy, since replace works in place and good is needed again. Matching a
    // tag name together with its closing bracket catches the opening and the closing tag alike, so
    // the XML stays well formed and the refusal is about the content. Only the truncated case
    // breaks the syntax.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"truncated", good.left(good.size() * 2 / 3)},
        {"a slot missing", QByteArray(good).replace("Brush_5>", "Brush_X>")},
        {"a slot without class", QByteArray(good).replace("<ClassName>BrushCml</ClassName>", "")},
        {"no description", QByteArray(good).replace("Description>", "Remark>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(user("bad.bss"), c.bytes);
        const std::vector<char> before = engineSnapshot();
        R read[9];
        // One unusable slot is enough to refuse the whole set. The description is optional for the
        // caller, hence the null pointer.
        EXPECT_FALSE(TBrushPresetFiles::ReadSet(user("bad.bss"), 0, folders, read, nullptr, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(before == engineSnapshot());
    }
}

// Covers three saves onto disk that matter for existing files: one that replaces, one refused
// because of its content, and one that cannot be written.
TEST_F(PresetFilesTest, ReplacingKeepsTheOldFileWhenTheSaveIsRefused) {
    BrushDataStruct slot;
    setUpSlot(slot, 0, kbtNeon);
    const QString path = user("keep.brs");
    QString error;
    ASSERT_TRUE(TBrushPresetFiles::WriteSingle(path, "first", &slot, &error));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray first = f.readAll();
    f.close();
    // Replacing is silent and complete.
    slot.BrushCommon->Size = 123;
    ASSERT_TRUE(TBrushPresetFiles::WriteSingle(path, "second", &slot, &error));
    R r;
    QString description;
    ASSERT_TRUE(TBrushPresetFiles::ReadSingle(path, 0, 0, folders, r, &description, &error));
    EXPECT_EQ(description, "second");
    EXPECT_EQ(r.Common.Size, 123);
    // A set with an unset slot is refused before the file is touched.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The reference for the refused save below, read after the replacement so that it holds the
    // newer content.
    const QByteArray second = f.readAll();
    f.close();
    BrushDataStruct empty;
    // The fourth entry was never given a type or records, and that alone must make the save fail.
    // The same struct may stand for several slots, as it is only read.
    BrushDataStruct* ptrs[9] = {&slot, &slot, &slot, &empty, &slot, &slot, &slot, &slot, &slot};
    EXPECT_FALSE(TBrushPresetFiles::WriteSet(path, "set", ptrs, &error));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compares the full bytes, so a file that was truncated or partly rewritten before the refusal
    // would be noticed.
    EXPECT_EQ(f.readAll(), second);
    f.close();
    // A folder that does not exist: an error, nothing written, no temporary file left.
    EXPECT_FALSE(TBrushPresetFiles::WriteSingle(dir.path() + "/missing/x.brs", "x", &slot, &error));
    EXPECT_FALSE(error.isEmpty());
    // Counts the names containing "keep", hidden ones included, so a leftover temporary file named
    // after the target would raise the count above one.
    EXPECT_EQ(QDir(folders.UserDefDir).entryList(QDir::Files | QDir::Hidden).filter("keep").size(), 1);
    EXPECT_NE(first, second);
}

TEST_F(PresetFilesTest, PaletteRoundTripAndBadPalettes) {
    TColor colours[256];
    // Gives 256 different colours, because the multiplier is odd and the lowest byte alone already
    // differs for each i. Entry 1 is 0x010203; entry 255 overflows 24 bits and is masked to
    // 0x0100FD.
    for (int i = 0; i < 256; ++i) colours[i] = TColor((i * 0x010203u) & 0xFFFFFF);
    QString error;
    ASSERT_TRUE(TBrushPresetFiles::WritePalette(user("Dusk.qlp"), "Dusk", colours, &error));
    // Starts out black, so entries the reader skipped would differ from the colours written.
    TColor back[256] = {};
    ASSERT_TRUE(TBrushPresetFiles::ReadPalette(user("Dusk.qlp"), back, &error));
    EXPECT_EQ(0, std::memcmp(colours, back, sizeof(back)));
    // A broken palette leaves the colours as they were.
    write(user("Broken.qlp"), "<Body><Description>b</Description><_0>5</_0>");
    EXPECT_FALSE(TBrushPresetFiles::ReadPalette(user("Broken.qlp"), back, &error));
    EXPECT_EQ(0, std::memcmp(colours, back, sizeof(back)));
    EXPECT_FALSE(TBrushPresetFiles::ReadPalette(user("None.qlp"), back, &error));
}

}  // namespace

namespace {

// The presets and palettes the program ships: each reads completely and finds every picture
// it names in the program's own folders.
class ShippedPresets : public EngineGuard {};

TEST_F(ShippedPresets, EveryPresetAndPaletteReads) {
    structCommonBlock folders;
    // The build must define the macro as a string literal, because QStringLiteral accepts nothing
    // else. The slash is added for the same concatenation as in the fixture above.
    folders.SetFolders(QStringLiteral(QUILLMOOR_DATA_DIR) + "/");
    const QDir user(folders.UserDefDir);
    const QStringList singles = user.entryList({"*.brs"}, QDir::Files);
    const QStringList sets = user.entryList({"*.bss"}, QDir::Files);
    const QStringList palettes = user.entryList({"*.qlp"}, QDir::Files);
    // Without these minimums a wrong or empty folder would pass, as the loops below would have
    // nothing to check. They are lower bounds, so presets can be added freely.
    EXPECT_GE(singles.size(), 5);
    EXPECT_GE(sets.size(), 1);
    EXPECT_GE(palettes.size(), 4);
    for (const QString& name : singles) {
        TBrushPresetFiles::Record r;
        QString description, error;
        // Slot 4 merely supplies values for elements a preset leaves out; the record is never
        // applied.
        ASSERT_TRUE(TBrushPresetFiles::ReadSingle(folders.UserDefDir + name, 4, 0, folders, r, &description, &error))
            << name.toStdString() << ": " << error.toStdString();
        // An empty list means that no value had to be clamped, no class was unknown and no named
        // picture was missing.
        EXPECT_TRUE(r.Notes.isEmpty()) << name.toStdString() << ": " << r.Notes.join("; ").toStdString();
        EXPECT_FALSE(description.isEmpty());
        for (const QString* f : {&r.TextureFile, &r.TileFile, &r.PalettePath}) {
            // An empty path is valid and means the preset uses no such file.
            if (!f->isEmpty()) {
                EXPECT_TRUE(QFileInfo(*f).isFile()) << f->toStdString();
            }
        }
    }
    for (const QString& name : sets) {
        TBrushPresetFiles::Record r[9];
        QString description, error;
        // A set that cannot be read ends the test here, while notes on single slots below are
        // collected and the loop goes on.
        ASSERT_TRUE(TBrushPresetFiles::ReadSet(folders.UserDefDir + name, 0, folders, r, &description, &error))
            << name.toStdString() << ": " << error.toStdString();
        for (int i = 0; i < 9; ++i)
            EXPECT_TRUE(r[i].Notes.isEmpty()) << name.toStdString() << " " << i << ": "
                                              << r[i].Notes.join("; ").toStdString();
    }
    for (const QString& name : palettes) {
        TColor colours[256] = {};
        QString error;
        EXPECT_TRUE(TBrushPresetFiles::ReadPalette(folders.UserDefDir + name, colours, &error)) << name.toStdString();
    }
    // The pictures the browser lists: colour textures and grey paper grains.
    for (const QString& f : QDir(folders.TexturesDir).entryList({"*.jpg"}, QDir::Files)) {
        const QImage img(folders.TexturesDir + f);
        // A null image means the file could not be decoded, in which case asking about its colours
        // would say nothing.
        ASSERT_FALSE(img.isNull()) << f.toStdString();
        // A texture has to contain some real colour; a picture whose pixels are all grey belongs
        // with the tiles.
        EXPECT_FALSE(img.isGrayscale()) << f.toStdString();
    }
    const QStringList tiles = QDir(folders.TilesDir).entryList({"*.jpg"}, QDir::Files);
    // Guards the loop below against an empty or misplaced folder.
    EXPECT_GE(tiles.size(), 4);
    for (const QString& f : tiles) {
        const QImage img(folders.TilesDir + f);
        ASSERT_FALSE(img.isNull()) << f.toStdString();
        // The opposite demand to that on textures: a coloured picture among the paper grains
        // fails.
        EXPECT_TRUE(img.isGrayscale()) << f.toStdString();
    }
}

}  // namespace
