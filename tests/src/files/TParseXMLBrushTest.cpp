/*
 * Saves brush slots as XML through TParseXMLBrush, reads them back and compares the memory of both
 * sides. Single brushes go through Save and Load; sets of nine go through BeginSave, then Set and
 * AddSave for each slot, then CloseSave, and come back through BeginLoad, AddLoad, LoadObject and
 * CloseLoad. The tests share a slot type that owns zeroed records, and a function that fills them
 * with known values. Because a round trip can't notice a name that is wrong on both sides, some
 * tests also parse the XML and compare its elements with written-out lists. Others feed partial,
 * cut or older files and check which slot values stay as they were.
 */
#include "XmlTestFiles.h"
#include "document/BrushDataStruct.h"
#include "files/EXMLError.h"
#include "files/TParseXMLBrush.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <QDomDocument>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// A brush slot with its own engine records, as the brush panel wires them.
struct Slot {
    // Zeroing covers padding and the unused tail of each record, which the tests compare with
    // memcmp; without it equal slots could differ in bytes nobody wrote. The data member points
    // into this same object, so a copied Slot would still refer to the records of its source.
    Slot() {
        std::memset(&common, 0, sizeof common);
        std::memset(records, 0, sizeof records);
        data.BrushCommon = &common;
        for (int i = 0; i < BrushDataStruct::bsCount; ++i) data.BrushSpecific[i] = records[i];
    }
    // The caller must pair T with the index that belongs to it, since the cast checks nothing.
    template <class T> T* rec(BrushDataStruct::SpecificIndex i) { return reinterpret_cast<T*>(records[i]); }
    TkreBrushCommon common;
    // Each kind gets the same 256 bytes, aligned to 8, so one memcmp length fits them all. A
    // record type that grows beyond this would run into its neighbour.
    alignas(8) unsigned char records[BrushDataStruct::bsCount][256];
    BrushDataStruct data;
};

// Fills every written field with a distinct value.
void fill(Slot& s, const QString& className, int seed) {
    // The seed shifts only numbers in the common part. All specific records are filled with the
    // same values whatever the class name, so a writer that picks the wrong record, or more than
    // one, gives a visible difference.
    s.data.ClassName = className;
    TkreBrushCommon& c = s.common;
    // Neighbouring numbers differ by one, so two swapped fields show up. With seed 3, Size is 4,
    // Capacity 5 and ColorVary 6.
    c.Size = seed + 1; c.Capacity = seed + 2; c.ColorVary = seed + 3; c.SizeVary = seed + 4; c.CapVary = seed + 5;
    c.Step = seed + 6; c.ChalkOn = true; c.InvertOn = true; c.InvertValue = seed + 7; c.BlurOn = true;
    c.BlurValue = seed + 8; c.MedianOn = true; c.MedianValue = seed + 9; c.BumpOn = true; c.BumpSoft = true;
    // 2.7 has no exact float form, so this value also tests that the decimal text in the file
    // brings back the same float bits.
    c.BumpInvertThreshold = true; c.BumpScaleValue = 2.7f + seed; c.BumpThresholdValue = seed + 10;
    c.BumpRoughnessValue = seed + 11; c.BumpYoffsetValue = -seed - 12; c.BumpXoffsetValue = seed + 13;
    c.EnvelopeSizeOn = true; c.EnvelopeCapacityOn = true; c.EnvelopeSizeRepeat = true;
    c.EnvelopeCapacityRepeat = true; c.EnvelopeResolution = seed + 14; c.EnvelopeResolutionManual = true;
    c.PolyFillOver = true; c.PolyExcludeFilters = true; c.PolyExcludeBump = true; c.PolyOverrideCapacityOn = true;
    c.PolyCapacityValue = seed + 15; c.PolyBlurOn = true; c.PolyBlurValue = seed + 16; c.PolyColorIndex = 1;
    // The top byte is set, so as a signed 32-bit number this is negative and appears in the file
    // as -16711936.
    c.PolyColor = TColor(0xFF00FF00u); c.PrimaryColor = 0x0080FF + seed; c.SecondaryColor = 0x123456;
    // Must not be 0: the round-trip test expects 12 in the file and 0 in the loaded slot.
    c.SchemeIndex = 12;
    c.JitterOn = true; c.JitterConnected = true; c.JitterRange = seed + 20; c.JitterLoop = seed + 21;
    c.ScratchStyle = 2; c.ScratchThickness = seed + 22; c.ScratchNumber = seed + 23; c.GradientStep = 0.375f;
    c.GradientAuto = true;
    s.data.SizeEnvelope = "10,40,80,100";
    s.data.CapacityEnvelope = "100,50";
    // The umlaut makes the path depend on a correct text encoding in both directions.
    s.data.PolyTextureFile = "/tex/poly ü.jpg";
    s.data.TextureFile = "/tex/canvas.jpg";
    s.data.TileFile = "/tiles/paper.jpg";
    s.data.PalettePath = "/pal/warm.qlp";
    s.data.StampFile = "/stamps/leaf.png";
    s.data.PumpFile = "/pumps/grass.pbr";
    auto* cml = s.rec<TkreBrushCml>(BrushDataStruct::bsCml);
    // The second pattern is the first shifted by two, so exchanged matrices are noticed: creation
    // runs 0,1,2,3,4,0,1,2,3 and destruction 2,3,4,0,1,2,3,4,0.
    for (int k = 0; k < 9; ++k) { cml->CreationMatrix[k] = k % 5; cml->DestructionMatrix[k] = (k + 2) % 5; }
    cml->MinIntensity = 10; cml->MaxIntensity = 250; cml->SeedIntensity = 30; cml->LatticeType = 3;
    cml->EpsilonGrow = 0.01f; cml->EpsilonDecay = 0.3f; cml->Iterations = 4; cml->CreatProbability = 7;
    cml->DecayProbability = 8; cml->GrowProbability = 9; cml->Reborn = true; cml->SequentialScan = true;
    cml->GrowFunc = 2; cml->DecayFunc = 3; cml->EpsilonWeight = 0.125f; cml->CreationMutation = 1;
    cml->DestructionMutation = 2;
    auto* stamp = s.rec<TkreBrushStamp>(BrushDataStruct::bsStamp);
    stamp->AngleMode = 4; stamp->AngleValue = 90;
    auto* solid = s.rec<TkreBrushSolid>(BrushDataStruct::bsSolid);
    solid->Shape = 2; solid->Thickness = 5; solid->Filled = true; solid->Angle = 33.5f; solid->RandomAngle = true;
    solid->BlurRadius = 3;
    auto* par = s.rec<TkreBrushParallel>(BrushDataStruct::bsParallel);
    par->Thickness = 6; par->IntVary = 7; par->Spacing = 8; par->Angle = 45; par->BlurRadius = 2; par->Shape = 2;
    auto* spray = s.rec<TkreBrushSpray>(BrushDataStruct::bsSpray);
    spray->Thickness = 3; spray->Density = 40; spray->Gravity = 2.5f; spray->IntVary = 12;
    auto* star = s.rec<TkreBrushStar>(BrushDataStruct::bsStar);
    star->Thickness = 4; star->IntVary = 5; star->Density = 6;
    auto* neon = s.rec<TkreBrushNeon>(BrushDataStruct::bsNeon);
    neon->FallofIndex = 2; neon->LinearValue = 70; neon->TrigonometricValue = 20;
    auto* hair = s.rec<TkreBrushHair>(BrushDataStruct::bsHair);
    hair->Thickness = 2; hair->IntVary = 3; hair->Density = 25; hair->BlurRadius = 1;
    auto* mesh = s.rec<TkreBrushMesh>(BrushDataStruct::bsMesh);
    mesh->Thickness = 9; mesh->IntVary = 8; mesh->Density = 7;
    auto* pump = s.rec<TkreBrushPump>(BrushDataStruct::bsPump);
    pump->Mode = 3; pump->Index = 5; pump->ResetIndex = true;
}

// The bytes of the record a class name selects, and of the common record without
// the colour-scheme index, which files never take over.
const struct { const char* name; BrushDataStruct::SpecificIndex index; } Kinds[] = {
    {"BrushNeon", BrushDataStruct::bsNeon},   {"BrushSolid", BrushDataStruct::bsSolid},
    {"BrushSpray", BrushDataStruct::bsSpray}, {"BrushStar", BrushDataStruct::bsStar},
    {"BrushHair", BrushDataStruct::bsHair},   {"BrushMesh", BrushDataStruct::bsMesh},
    {"BrushParallel", BrushDataStruct::bsParallel}, {"BrushStamp", BrushDataStruct::bsStamp},
    {"BrushCml", BrushDataStruct::bsCml},     {"BrushPump", BrushDataStruct::bsPump},
};

// Works on copies, so clearing the scheme index leaves the slots themselves alone. StampFile and
// PumpFile are not compared here because they are stored only with BrushStamp and BrushPump;
// callers check them where they apply.
void expectSameCommon(Slot& a, Slot& b) {
    TkreBrushCommon x = a.common, y = b.common;
    x.SchemeIndex = y.SchemeIndex = 0;
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0);
    EXPECT_EQ(a.data.SizeEnvelope, b.data.SizeEnvelope);
    EXPECT_EQ(a.data.CapacityEnvelope, b.data.CapacityEnvelope);
    EXPECT_EQ(a.data.PolyTextureFile, b.data.PolyTextureFile);
    EXPECT_EQ(a.data.TextureFile, b.data.TextureFile);
    EXPECT_EQ(a.data.TileFile, b.data.TileFile);
    EXPECT_EQ(a.data.PalettePath, b.data.PalettePath);
}

TEST(ParseXMLBrush, EveryBrushKindRoundTripsThroughBrs) {
    QTemporaryDir dir;
    // Both slots are new for each kind, so nothing loaded for one kind can hide a missing value in
    // the next.
    for (const auto& kind : Kinds) {
        Slot out, in;
        fill(out, kind.name, 3);
        in.data.ClassName = kind.name;   // set from the header by the brush panel
        const QString file = dir.filePath(QString(kind.name) + ".brs");
        // The second argument has no effect on the stored class: the header read next returns the
        // class name from the slot's data, not "obsolete".
        ASSERT_TRUE(TParseXMLBrush(nullptr, file, &out.data).Save("My brush", "obsolete"));
        // The header can be read with no slot attached, which is how a caller learns the class
        // before it prepares one.
        EXPECT_EQ(TParseXMLBrush(nullptr, file, nullptr).ReadHeader().ClassName, kind.name);
        EXPECT_EQ(TParseXMLBrush(nullptr, file, &in.data).Load(), "My brush");
        expectSameCommon(out, in);
        // All 256 bytes can be compared, whatever the size of the record, because the rest of the
        // buffer is zero on both sides.
        EXPECT_EQ(std::memcmp(out.records[kind.index], in.records[kind.index], 256), 0) << kind.name;
        for (const auto& other : Kinds)
            if (other.index != kind.index) {
                // Loading must touch only the record of the brush's own kind; the other nine have
                // to be as the constructor left them.
                const unsigned char zero[256] = {};
                EXPECT_EQ(std::memcmp(in.records[other.index], zero, 256), 0) << kind.name << " " << other.name;
            }
        if (kind.index == BrushDataStruct::bsStamp) {
            EXPECT_EQ(in.data.StampFile, out.data.StampFile);
        }
        if (kind.index == BrushDataStruct::bsPump) {
            EXPECT_EQ(in.data.PumpFile, out.data.PumpFile);
        }
        EXPECT_EQ(in.common.SchemeIndex, 0);   // written, never taken over
        EXPECT_TRUE(readTextFile(file).contains("<SchemeIndex>12</SchemeIndex>"));
    }
}

TEST(ParseXMLBrush, FileClassNameChoosesTheRecordNotTheSlot) {
    QTemporaryDir dir;
    Slot out, in;
    fill(out, "BrushStar", 1);
    TParseXMLBrush(nullptr, dir.filePath("star.brs"), &out.data).Save("Star", "obsolete");
    // The slot claims another class than the file. Load must follow the file when it picks the
    // record, yet leave the slot's own class name alone.
    in.data.ClassName = "BrushSpray";
    TParseXMLBrush(nullptr, dir.filePath("star.brs"), &in.data).Load();
    EXPECT_EQ(in.data.ClassName, "BrushSpray");
    auto* star = in.rec<TkreBrushStar>(BrushDataStruct::bsStar);
    EXPECT_EQ(star->Thickness, 4);
    EXPECT_EQ(star->IntVary, 5);
    EXPECT_EQ(star->Density, 6);
    // The spray record stays zero although the slot is named BrushSpray, so no star values were
    // read into it.
    EXPECT_EQ(in.rec<TkreBrushSpray>(BrushDataStruct::bsSpray)->Density, 0);
}

TEST(ParseXMLBrush, WithoutSpecificParamsOnlyTheCommonPartIsRead) {
    QTemporaryDir dir;
    // The file gives a class but no SpecificParams element, and only two common values. One of
    // them uses a decimal comma, which must read as 1.5.
    writeTextFile(dir.filePath("b.brs"),
                  "<Body><Description>d</Description><ClassName>BrushSolid</ClassName><Size>42</Size>"
                  "<BumpScaleValue>1,5</BumpScaleValue></Body>");
    Slot in;
    // Markers: 9 and 77 are in neither element of the file, so they survive only if a missing
    // element leaves its field alone instead of resetting it to 0.
    in.rec<TkreBrushSolid>(BrushDataStruct::bsSolid)->Thickness = 9;
    in.common.Capacity = 77;
    TParseXMLBrush(nullptr, dir.filePath("b.brs"), &in.data).Load();
    EXPECT_EQ(in.common.Size, 42);
    EXPECT_EQ(in.common.BumpScaleValue, 1.5f);
    EXPECT_EQ(in.common.Capacity, 77);
    EXPECT_EQ(in.rec<TkreBrushSolid>(BrushDataStruct::bsSolid)->Thickness, 9);
}

TEST(ParseXMLBrush, UnknownClassWritesEmptySpecificParams) {
    QTemporaryDir dir;
    Slot out;
    // BrushNone is not among the known kinds. Saving still works and writes an empty
    // SpecificParams element, even though all specific records hold values.
    fill(out, "BrushNone", 0);
    TParseXMLBrush(nullptr, dir.filePath("x.brs"), &out.data).Save("x", "obsolete");
    const QByteArray text = readTextFile(dir.filePath("x.brs"));
    EXPECT_TRUE(text.contains("<SpecificParams/>"));
    EXPECT_LT(text.indexOf("<Description>"), text.indexOf("<ClassName>"));
}

TEST(ParseXMLBrush, BrushSetRoundTripsNineSlots) {
    QTemporaryDir dir;
    const QString file = dir.filePath("set.bss");
    Slot out[9], in[9];
    // Takes the first nine entries of Kinds, so BrushPump is not part of the set. Seeds 0, 10, up
    // to 80 give each slot its own common values, and a slot read from the wrong node is noticed.
    for (int i = 0; i < 9; ++i) fill(out[i], Kinds[i].name, i * 10);
    TParseXMLBrush writer(nullptr, file, nullptr);
    ASSERT_TRUE(writer.BeginSave("Nine brushes"));
    for (int i = 0; i < 9; ++i) {
        // The writer is built without data; Set attaches the slot that the following AddSave
        // writes, so it has to come first on each turn.
        writer.Set(&out[i].data);
        EXPECT_TRUE(writer.AddSave(QStringLiteral("Brush_%1").arg(i + 1)));
    }
    ASSERT_TRUE(writer.CloseSave());

    TParseXMLBrush reader(nullptr, file, nullptr);
    EXPECT_EQ(reader.BeginLoad(), "Nine brushes");
    for (int i = 0; i < 9; ++i) {
        const xmlUserDefData h = reader.AddLoad(QStringLiteral("Brush_%1").arg(i + 1));
        // Inside a set only the file as a whole has a description, and a slot's header reports a
        // question mark in its place.
        EXPECT_EQ(h.Description, "?");
        EXPECT_EQ(h.ClassName, Kinds[i].name);
        // AddLoad moves the reader to the node and returns its header; LoadObject then fills the
        // slot from that node. Swapping the two calls would read from the wrong place.
        in[i].data.ClassName = h.ClassName;
        EXPECT_TRUE(reader.LoadObject(&in[i].data));
    }
    reader.CloseLoad();
    // Compared only after CloseLoad, so the slots must own their values and not lean on the open
    // document.
    for (int i = 0; i < 9; ++i) {
        expectSameCommon(out[i], in[i]);
        EXPECT_EQ(std::memcmp(out[i].records[Kinds[i].index], in[i].records[Kinds[i].index], 256), 0) << i;
    }
}

TEST(ParseXMLBrush, SetWithoutSlotFourFailsThere) {
    QTemporaryDir dir;
    const QString file = dir.filePath("set.bss");
    Slot out[9], in[9];
    TParseXMLBrush writer(nullptr, file, nullptr);
    writer.BeginSave("d");
    for (int i = 0; i < 9; ++i) {
        fill(out[i], "BrushStar", i);
        // Index 3 is the node Brush_4, because node names count from 1. The five slots after it
        // are still written, so the reader meets a gap and not just an early end.
        if (i == 3) continue;
        writer.Set(&out[i].data);
        writer.AddSave(QStringLiteral("Brush_%1").arg(i + 1));
    }
    writer.CloseSave();

    TParseXMLBrush reader(nullptr, file, nullptr);
    reader.BeginLoad();
    int loaded = 0;
    // The try block surrounds the whole loop, so the first failure ends loading. The counter rises
    // only after a slot is complete: slots 0, 1 and 2 give 3.
    try {
        for (int i = 0; i < 9; ++i) {
            reader.AddLoad(QStringLiteral("Brush_%1").arg(i + 1));
            reader.LoadObject(&in[i].data);
            ++loaded;
        }
    } catch (const EXMLError&) {
    }
    reader.CloseLoad();
    EXPECT_EQ(loaded, 3);
    EXPECT_EQ(in[2].common.Size, out[2].common.Size);
    // The slot at the gap keeps its zero, and the slots before it keep what they had already
    // received.
    EXPECT_EQ(in[3].common.Size, 0);
}

TEST(ParseXMLBrush, TruncatedBrushFileFailsAndChangesNothing) {
    QTemporaryDir dir;
    Slot out, in;
    fill(out, "BrushHair", 5);
    const QString file = dir.filePath("hair.brs");
    TParseXMLBrush(nullptr, file, &out.data).Save("Hair", "obsolete");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Half the file has lost its closing tags, so it is no longer well-formed XML, although the
    // first elements in it are still complete.
    f.resize(f.size() / 2);
    f.close();
    in.data.ClassName = "BrushHair";
    EXPECT_THROW(TParseXMLBrush(nullptr, file, &in.data).Load(), EXMLError);
    // Size stands near the start of the file, in the part that was kept. That it is still 0 shows
    // that the file is parsed as a whole before any field is taken over.
    EXPECT_EQ(in.common.Size, 0);
    EXPECT_TRUE(in.data.SizeEnvelope.isEmpty());
}

TEST(ParseXMLBrush, BrokenSetFileFailsCleanly) {
    QTemporaryDir dir;
    // The text breaks off inside a class name, after the description, so BeginLoad fails although
    // the description itself could be read.
    writeTextFile(dir.filePath("cut.bss"), "<Body><Description>d</Description><Brush_1><ClassName>Brus");
    TParseXMLBrush reader(nullptr, dir.filePath("cut.bss"), nullptr);
    EXPECT_THROW(reader.BeginLoad(), EXMLError);
    // A failed BeginLoad must leave no document behind. A later AddLoad then raises the same error
    // type instead of working on half a tree.
    EXPECT_EQ(reader.Document, nullptr);
    EXPECT_THROW(reader.AddLoad("Brush_1"), EXMLError);
}

}  // namespace

namespace {

// The (element, text) pairs under an element, in file order.
std::vector<std::pair<QString, QString>> children(const QDomElement& parent) {
    // An element that has children is given as the marker "<element>", because QDomElement::text()
    // would join the texts of everything below it.
    std::vector<std::pair<QString, QString>> out;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        out.emplace_back(e.tagName(), e.firstChildElement().isNull() ? e.text() : QString("<element>"));
    return out;
}

using Pairs = std::vector<std::pair<QString, QString>>;

// The brush file's elements by name, order and the field each is written from. Names
// are the stored format, spelling included; a renamed or swapped element would still
// read back in a round trip, so they are spelled out here.
TEST(ParseXMLBrush, ElementNamesOrderAndFields) {
    QTemporaryDir dir;
    Slot out;
    fill(out, "BrushCml", 3);
    // All switches come out of fill as true, so two exchanged ones would look alike. Turning some
    // off makes neighbours differ: ChalkOn is -1, InvertOn 0, BlurOn -1, MedianOn 0.
    out.common.InvertOn = false;
    out.common.MedianOn = false;
    out.common.BumpSoft = false;
    out.common.EnvelopeCapacityOn = false;
    out.common.EnvelopeCapacityRepeat = false;
    out.common.PolyExcludeFilters = false;
    out.common.PolyOverrideCapacityOn = false;
    const QString file = dir.filePath("cml.brs");
    ASSERT_TRUE(TParseXMLBrush(nullptr, file, &out.data).Save("Lattice", "obsolete"));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(readTextFile(file)));
    // Values follow from seed 3: Size 3 + 1 = 4, BumpYoffsetValue -3 - 12 = -15, PrimaryColor
    // 33023 + 3 = 33026. True is stored as -1 and false as 0, and a float is written with up to 15
    // significant digits. Element names need not match the field names: TileFile is stored as
    // BackgroundTileFile and PalettePath as PalattePath.
    const Pairs common = {
        {"Description", "Lattice"}, {"ClassName", "BrushCml"}, {"Size", "4"}, {"Capacity", "5"},
        {"ColorVary", "6"}, {"SizeVary", "7"}, {"CapVary", "8"}, {"Step", "9"}, {"ChalkOn", "-1"},
        {"InvertOn", "0"}, {"InvertValue", "10"}, {"BlurOn", "-1"}, {"BlurValue", "11"}, {"MedianOn", "0"},
        {"MedianValue", "12"}, {"BumpOn", "-1"}, {"BumpSoft", "0"}, {"BumpInvertThreshold", "-1"},
        {"BumpScaleValue", "5.69999980926514"}, {"BumpThresholdValue", "13"}, {"BumpRoughnessValue", "14"},
        {"BumpYoffsetValue", "-15"}, {"BumpXoffsetValue", "16"}, {"EnvelopeSizeOn", "-1"},
        {"EnvelopeCapacityOn", "0"}, {"EnvelopeSizeRepeat", "-1"}, {"EnvelopeCapacityRepeat", "0"},
        {"EnvelopeResolution", "17"}, {"EnvelopeResolutionManual", "-1"}, {"EnvelopeSize", "10,40,80,100"},
        {"EnvelopeCapacity", "100,50"}, {"PolyFillOver", "-1"}, {"PolyExcludeFilters", "0"},
        {"PolyExcludeBump", "-1"}, {"PolyOverrideCapacityOn", "0"}, {"PolyCapacityValue", "18"},
        {"PolyBlurOn", "-1"}, {"PolyBlurValue", "19"}, {"PolyColorIndex", "1"}, {"PolyColor", "-16711936"},
        {"PolyTextureFile", "/tex/poly ü.jpg"}, {"PrimaryColor", "33026"}, {"SecondaryColor", "1193046"},
        {"TextureFile", "/tex/canvas.jpg"}, {"BackgroundTileFile", "/tiles/paper.jpg"},
        {"PalattePath", "/pal/warm.qlp"}, {"SchemeIndex", "12"}, {"JitterOn", "-1"}, {"JitterConnected", "-1"},
        {"JitterRange", "23"}, {"JitterLoop", "24"}, {"ScratchStyle", "2"}, {"ScratchThickness", "25"},
        {"ScratchNumber", "26"}, {"GradientStep", "0.375"}, {"GradientAuto", "-1"}, {"SpecificParams", "<element>"}};
    // Comparing whole lists catches a missing, extra, renamed or moved element at once.
    EXPECT_EQ(children(doc.documentElement()), common);
    EXPECT_EQ(doc.documentElement().tagName(), "Body");

    // MatrixMes, DelayCreation and RandomSplat are 0 because fill never sets them and the slot
    // starts zeroed. The writer must still store them.
    Pairs cml = {{"MinIntensity", "10"}, {"MaxIntensity", "250"}, {"SeedIntensity", "30"}, {"LatticeType", "3"},
                 {"EpsilonGrow", "0.00999999977648258"}, {"EpsilonDecay", "0.300000011920929"},
                 {"Iterations", "4"}, {"CreatProbability", "7"}, {"DecayProbability", "8"},
                 {"GrowProbability", "9"}, {"Reborn", "-1"}, {"MatrixMes", "0"}, {"DelayCreation", "0"},
                 {"RandomSplat", "0"}, {"SequentialScan", "-1"}, {"GrowFunc", "2"}, {"DecayFunc", "3"},
                 {"EpsilonWeight", "0.125"}, {"CreationMutation", "1"}, {"DestructionMutation", "2"}};
    // Each matrix cell has its own element, numbered from 0 to 8 after the single values, with the
    // whole creation matrix ahead of the destruction matrix.
    for (int k = 0; k < 9; ++k) cml.emplace_back(QString("CreationMatrix_%1").arg(k), QString::number(k % 5));
    for (int k = 0; k < 9; ++k) cml.emplace_back(QString("DestructionMatrix_%1").arg(k), QString::number((k + 2) % 5));
    EXPECT_EQ(children(doc.documentElement().firstChildElement("SpecificParams")), cml);
}

// Covers the nine kinds other than BrushCml, which has its own list above. The order of elements
// differs between kinds even where the names agree: Density comes before IntVary for BrushSpray
// and after it for BrushStar.
TEST(ParseXMLBrush, SpecificElementNamesOrderAndFields) {
    struct Case { const char* className; Pairs specific; };
    const Case cases[] = {
        {"BrushNeon", {{"FallofIndex", "2"}, {"LinearValue", "70"}, {"TrigonometricValue", "20"}}},
        {"BrushSpray", {{"Thickness", "3"}, {"Density", "40"}, {"Gravity", "2.5"}, {"IntVary", "12"}}},
        {"BrushStar", {{"Thickness", "4"}, {"IntVary", "5"}, {"Density", "6"}}},
        {"BrushHair", {{"Thickness", "2"}, {"IntVary", "3"}, {"Density", "25"}, {"BlurRadius", "1"}}},
        {"BrushMesh", {{"Thickness", "9"}, {"IntVary", "8"}, {"Density", "7"}}},
        {"BrushParallel",
         {{"Thickness", "6"}, {"IntVary", "7"}, {"Spacing", "8"}, {"Angle", "45"}, {"BlurRadius", "2"}, {"Shape", "2"}}},
        {"BrushStamp", {{"AngleMode", "4"}, {"AngleValue", "90"}, {"StampFile", "/stamps/leaf.png"}}},
        {"BrushSolid",
         {{"Shape", "2"}, {"Thickness", "5"}, {"Filled", "-1"}, {"Angle", "33.5"}, {"RandomAngle", "-1"},
          {"BlurRadius", "3"}}},
        {"BrushPump", {{"Mode", "3"}, {"Index", "5"}, {"ResetIndex", "-1"}, {"PumpFile", "/pumps/grass.pbr"}}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        Slot out;
        // The seed does not matter here, since the specific records are filled with fixed values.
        fill(out, c.className, 0);
        const QString file = dir.filePath(QString(c.className) + ".brs");
        ASSERT_TRUE(TParseXMLBrush(nullptr, file, &out.data).Save("d", "obsolete"));
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(readTextFile(file)));
        EXPECT_EQ(children(doc.documentElement().firstChildElement("SpecificParams")), c.specific) << c.className;
    }
}

TEST(ParseXMLBrush, FilesWithoutTheLaterElementsKeepTheSlotsValues) {
    // A file written before the jitter, scratch, gradient and parallel-shape elements.
    QTemporaryDir dir;
    Slot out;
    fill(out, "BrushParallel", 3);
    const QString file = dir.filePath("old.brs");
    ASSERT_TRUE(TParseXMLBrush(nullptr, file, &out.data).Save("Old", "obsolete"));
    // QString decodes the bytes as UTF-8 and toUtf8 encodes them again below, so the umlaut in the
    // texture path is not damaged by the edit.
    QString text = readTextFile(file);
    for (const char* name : {"JitterOn", "JitterConnected", "JitterRange", "JitterLoop", "ScratchStyle",
                             "ScratchThickness", "ScratchNumber", "GradientStep", "GradientAuto", "Shape"}) {
        // Searching for the tag with its brackets matches the whole name only, so "JitterOn" can't
        // hit a longer one.
        const QString open = QString("<%1>").arg(name), close = QString("</%1>").arg(name);
        const int from = text.indexOf(open);
        // If the writer stopped storing one of these elements, the test would otherwise go on
        // without having removed anything.
        ASSERT_GE(from, 0) << name;
        // The length runs from the opening tag to the end of the closing one, so the element goes
        // together with its text.
        text.remove(from, text.indexOf(close, from) + close.size() - from);
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    f.close();
    Slot in;
    in.data.ClassName = "BrushParallel";
    // The presets differ both from zero and from what the full file held: 77 against 23, 1.5
    // against 0.375, and Shape 1 against 2. Only a field that is left alone can pass.
    in.common.JitterRange = 77;
    in.common.GradientStep = 1.5f;
    in.rec<TkreBrushParallel>(BrushDataStruct::bsParallel)->Shape = 1;
    EXPECT_EQ(TParseXMLBrush(nullptr, file, &in.data).Load(), "Old");
    EXPECT_EQ(in.common.Size, out.common.Size);
    EXPECT_EQ(in.common.JitterRange, 77);
    EXPECT_EQ(in.common.GradientStep, 1.5f);
    EXPECT_EQ(in.rec<TkreBrushParallel>(BrushDataStruct::bsParallel)->Shape, 1);
    // Spacing lies in the same record as the missing Shape, so the record was read and just that
    // one field was skipped.
    EXPECT_EQ(in.rec<TkreBrushParallel>(BrushDataStruct::bsParallel)->Spacing, 8);
}

TEST(ParseXMLBrush, EveryShippedPresetSurvivesSaveAndLoadUnchanged) {
    // Each brush of each shipped ".brs" and ".bss" file: read, written, read again.
    QTemporaryDir dir;
    const QDir shipped(QStringLiteral(QUILLMOOR_DATA_DIR "/userdef_xml"));
    int brushes = 0;
    // The trace names the current file in a failure message, which would otherwise not tell which
    // preset broke.
    for (const QString& name : shipped.entryList({"*.brs", "*.bss"}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        const QString path = shipped.filePath(name);
        const bool set = name.endsWith(".bss");
        TParseXMLBrush reader(nullptr, path, nullptr);
        const QString description = reader.BeginLoad();
        const int count = set ? 9 : 1;
        // The vectors get their final size at once and never grow. Moving a Slot would leave its
        // data pointing at the old records.
        std::vector<Slot> first(static_cast<std::size_t>(count)), second(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const QString node = set ? QStringLiteral("Brush_%1").arg(i + 1) : QString();
            // For a single brush this loop does nothing; BeginLoad above has only fetched the
            // description, and the slot is loaded further down.
            if (set) {
                first[std::size_t(i)].data.ClassName = reader.AddLoad(node).ClassName;
                ASSERT_TRUE(reader.LoadObject(&first[std::size_t(i)].data));
            }
        }
        reader.CloseLoad();
        if (!set) {
            // Load does not set the class name, so it is taken from the header first. Save needs
            // it later to pick the record to write.
            first[0].data.ClassName = TParseXMLBrush(nullptr, path, nullptr).ReadHeader().ClassName;
            EXPECT_EQ(TParseXMLBrush(nullptr, path, &first[0].data).Load(), description);
        }
        const QString copy = dir.filePath(name);
        if (set) {
            TParseXMLBrush writer(nullptr, copy, nullptr);
            ASSERT_TRUE(writer.BeginSave(description));
            for (int i = 0; i < count; ++i) {
                // From here the file is written only from what was read, so a value the reader
                // dropped or changed can't come back from the shipped file.
                writer.Set(&first[std::size_t(i)].data);
                ASSERT_TRUE(writer.AddSave(QStringLiteral("Brush_%1").arg(i + 1)));
            }
            ASSERT_TRUE(writer.CloseSave());
            TParseXMLBrush again(nullptr, copy, nullptr);
            EXPECT_EQ(again.BeginLoad(), description);
            for (int i = 0; i < count; ++i) {
                second[std::size_t(i)].data.ClassName = again.AddLoad(QStringLiteral("Brush_%1").arg(i + 1)).ClassName;
                ASSERT_TRUE(again.LoadObject(&second[std::size_t(i)].data));
            }
            again.CloseLoad();
        } else {
            ASSERT_TRUE(TParseXMLBrush(nullptr, copy, &first[0].data).Save(description, ""));
            // Load leaves the class name alone, so it is copied from the first slot; the
            // comparison below would fail on an empty one.
            second[0].data.ClassName = first[0].data.ClassName;
            EXPECT_EQ(TParseXMLBrush(nullptr, copy, &second[0].data).Load(), description);
        }
        for (int i = 0; i < count; ++i) {
            Slot& a = first[std::size_t(i)];
            Slot& b = second[std::size_t(i)];
            EXPECT_EQ(a.data.ClassName, b.data.ClassName);
            expectSameCommon(a, b);
            // Compares the records of all kinds in one go, so values that landed in a record of
            // another kind are noticed as well.
            EXPECT_EQ(std::memcmp(a.records, b.records, sizeof a.records), 0) << i;
            EXPECT_EQ(a.data.StampFile, b.data.StampFile);
            EXPECT_EQ(a.data.PumpFile, b.data.PumpFile);
            ++brushes;
        }
    }
    // With a wrong or empty data folder the loop would never run and the test would pass having
    // checked nothing. A set counts as nine brushes and a single file as one.
    EXPECT_GE(brushes, 15);
}

}  // namespace
