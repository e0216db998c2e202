/*
 * Reads and writes brush presets as XML, either one brush per file or a set of brushes in one
 * document. Both directions run through parseElements, which handles the class name, then the
 * common fields, then a "SpecificParams" child whose layout depends on the class name. A set is
 * saved with BeginSave, then Set and AddSave for each brush, then CloseSave. It is loaded with
 * BeginLoad, then AddLoad and LoadObject for each brush, then CloseLoad. Between those calls
 * Document, BodyNode and CurrentNode hold the open set, and BrushData points to the slot being
 * filled or written.
 */
#include "TParseXMLBrush.h"
#include "EXMLError.h"
#include "document/BrushDataStruct.h"
#include <cstdint>

namespace {
// One element of an engine record, read or written through the field routines.
// The records are packed, so values go through a local copy.
class RecordFields {
public:
    // The node is held by value, but copies of a QDomElement refer to the same underlying element,
    // so children appended through this copy land in the caller's document.
    RecordFields(TParseXML& p, QDomElement node, bool save) : P(p), Node(node), Save(save) {}

    // The member pointer lets one routine serve any record type. When loading, the member is
    // assigned only after a successful parse: with Size at 12, an element holding 40 makes it 40,
    // while a missing or unreadable element leaves 12. When saving, the record is only read.
    template <class R>
    void i(R* r, std::int32_t R::*m, const char* name) {
        int v = r->*m;
        if (P.parseInteger(&v, Node, name, Save) && !Save) r->*m = v;
    }
    template <class R>
    void b(R* r, bool R::*m, const char* name) {
        // The local must be a bool so that the bool overload of parseBool is chosen and not the
        // one for byte switches.
        bool v = r->*m;
        if (P.parseBool(&v, Node, name, Save) && !Save) r->*m = v;
    }
    template <class R>
    void f(R* r, float R::*m, const char* name) {
        float v = r->*m;
        if (P.parseFloat(&v, Node, name, Save) && !Save) r->*m = v;
    }
    // For 32-bit values that the record keeps signed but the file keeps unsigned, such as the
    // colours. A member holding -1 is written as 4294967295, and reading that text gives -1 again.
    template <class R>
    void u(R* r, std::int32_t R::*m, const char* name) {
        unsigned v = unsigned(r->*m);
        if (P.parseUnsignedInteger(&v, Node, name, Save) && !Save) r->*m = std::int32_t(v);
    }
    // Texts belong to the slot and not to a packed engine record, so the field routine can work on
    // them directly. It leaves the text as it was on failure.
    void text(QString* s, const char* name) { P.parseString(s, Node, name, Save); }
    // The index is not checked here, so the caller must keep it within the array.
    void cell(std::int32_t* cells, int index, const QString& name) {
        int v = cells[index];
        if (P.parseInteger(&v, Node, name, Save) && !Save) cells[index] = v;
    }

private:
    // Held by reference: a RecordFields is meant to live only within one call of the parser that
    // made it.
    TParseXML& P;
    QDomElement Node;
    bool Save;
};
}  // namespace

// The slot is borrowed and is not deleted here. It may be null for a set, since parseElements
// refuses to run until Set has supplied one.
TParseXMLBrush::TParseXMLBrush(QObject* owner, const QString& path, BrushDataStruct* slot)
    : TParseXML(owner, path, slot), BrushData(slot) {}

QString TParseXMLBrush::ClassName() const { return QStringLiteral("TParseXMLBrush"); }

// BrushData is the typed twin of the target and has to change together with it. The cast is
// unchecked, so the pointer must have come from a BrushDataStruct.
void TParseXMLBrush::Set(void* target) {
    TParseXML::Set(target);
    BrushData = static_cast<BrushDataStruct*>(target);
}

// Fails only without a slot or a node. The results of the individual fields are ignored on purpose
// of tolerance: a file lacking some elements still loads, and those fields keep the slot's values.
bool TParseXMLBrush::parseElements(QDomElement node, bool save) {
    if (!BrushData || node.isNull()) return false;
    // The slot's class and type are set from the header by the caller; here the file's
    // class name only chooses which type-specific record is read.
    QString className = BrushData->ClassName;
    // When loading, a missing element leaves the local at the slot's own class name, which then
    // picks the branch in parseSpecific.
    parseString(&className, node, "ClassName", save);
    parseCommon(node, save);
    QDomElement specific;
    if (save) {
        // The new element is made by the document that owns the node, so this works the same for a
        // single file and for a brush within a set. It is appended even if parseSpecific then adds
        // nothing to it.
        specific = node.ownerDocument().createElement("SpecificParams");
        node.appendChild(specific);
    } else {
        // A file without this child gives a null element, and the type-specific record is then
        // left untouched.
        specific = node.firstChildElement("SpecificParams");
    }
    if (!specific.isNull()) parseSpecific(className, specific, save);
    return true;
}

void TParseXMLBrush::parseCommon(QDomElement node, bool save) {
    RecordFields e(*this, node, save);
    BrushDataStruct& s = *BrushData;
    TkreBrushCommon* c = s.BrushCommon;
    using C = TkreBrushCommon;
    // The engine's common record may be absent, while the slot's texts are handled either way. The
    // record's fields are split into several blocks around those texts because saving appends
    // elements in the order of these calls.
    if (c) {
        e.i(c, &C::Size, "Size");
        e.i(c, &C::Capacity, "Capacity");
        e.i(c, &C::ColorVary, "ColorVary");
        e.i(c, &C::SizeVary, "SizeVary");
        e.i(c, &C::CapVary, "CapVary");
        e.i(c, &C::Step, "Step");
        e.b(c, &C::ChalkOn, "ChalkOn");
        e.b(c, &C::InvertOn, "InvertOn");
        e.i(c, &C::InvertValue, "InvertValue");
        e.b(c, &C::BlurOn, "BlurOn");
        e.i(c, &C::BlurValue, "BlurValue");
        e.b(c, &C::MedianOn, "MedianOn");
        e.i(c, &C::MedianValue, "MedianValue");
        e.b(c, &C::BumpOn, "BumpOn");
        e.b(c, &C::BumpSoft, "BumpSoft");
        e.b(c, &C::BumpInvertThreshold, "BumpInvertThreshold");
        e.f(c, &C::BumpScaleValue, "BumpScaleValue");
        e.i(c, &C::BumpThresholdValue, "BumpThresholdValue");
        e.i(c, &C::BumpRoughnessValue, "BumpRoughnessValue");
        e.i(c, &C::BumpYoffsetValue, "BumpYoffsetValue");
        e.i(c, &C::BumpXoffsetValue, "BumpXoffsetValue");
        e.b(c, &C::EnvelopeSizeOn, "EnvelopeSizeOn");
        e.b(c, &C::EnvelopeCapacityOn, "EnvelopeCapacityOn");
        e.b(c, &C::EnvelopeSizeRepeat, "EnvelopeSizeRepeat");
        e.b(c, &C::EnvelopeCapacityRepeat, "EnvelopeCapacityRepeat");
        e.i(c, &C::EnvelopeResolution, "EnvelopeResolution");
        e.b(c, &C::EnvelopeResolutionManual, "EnvelopeResolutionManual");
    }
    e.text(&s.SizeEnvelope, "EnvelopeSize");
    e.text(&s.CapacityEnvelope, "EnvelopeCapacity");
    if (c) {
        e.b(c, &C::PolyFillOver, "PolyFillOver");
        e.b(c, &C::PolyExcludeFilters, "PolyExcludeFilters");
        e.b(c, &C::PolyExcludeBump, "PolyExcludeBump");
        e.b(c, &C::PolyOverrideCapacityOn, "PolyOverrideCapacityOn");
        e.i(c, &C::PolyCapacityValue, "PolyCapacityValue");
        e.b(c, &C::PolyBlurOn, "PolyBlurOn");
        e.i(c, &C::PolyBlurValue, "PolyBlurValue");
        e.i(c, &C::PolyColorIndex, "PolyColorIndex");
        e.u(c, &C::PolyColor, "PolyColor");
    }
    e.text(&s.PolyTextureFile, "PolyTextureFile");
    if (c) {
        e.u(c, &C::PrimaryColor, "PrimaryColor");
        e.u(c, &C::SecondaryColor, "SecondaryColor");
    }
    e.text(&s.TextureFile, "TextureFile");
    // This element and the palette path below have names that differ from their members. Reading
    // looks for exactly these spellings, so changing one would make existing files lose that
    // value.
    e.text(&s.TileFile, "BackgroundTileFile");
    e.text(&s.PalettePath, "PalattePath");
    // The colour-scheme index is stored for reference; reading does not take it over.
    int scheme = c ? int(c->SchemeIndex) : 0;
    // Without a common record, 0 is written. When loading, the parsed number stays in the local
    // and is dropped.
    parseInteger(&scheme, node, "SchemeIndex", save);
    // Later elements: files written before them lack them and keep the slot's values.
    if (c) {
        e.b(c, &C::JitterOn, "JitterOn");
        e.b(c, &C::JitterConnected, "JitterConnected");
        e.i(c, &C::JitterRange, "JitterRange");
        e.i(c, &C::JitterLoop, "JitterLoop");
        e.i(c, &C::ScratchStyle, "ScratchStyle");
        e.i(c, &C::ScratchThickness, "ScratchThickness");
        e.i(c, &C::ScratchNumber, "ScratchNumber");
        e.f(c, &C::GradientStep, "GradientStep");
        e.b(c, &C::GradientAuto, "GradientAuto");
    }
}

// The class name must match a branch exactly, including case; with any other name nothing is read
// or written. Each branch asks the slot for the record of its type and skips the record's fields
// when it gets null. Names such as "Thickness" recur across types, which is harmless because a
// node holds the fields of one type only.
void TParseXMLBrush::parseSpecific(const QString& className, QDomElement node, bool save) {
    RecordFields e(*this, node, save);
    BrushDataStruct& s = *BrushData;
    using B = BrushDataStruct;
    if (className == "BrushNeon") {
        if (auto* r = s.Specific<TkreBrushNeon>(B::bsNeon)) {
            e.i(r, &TkreBrushNeon::FallofIndex, "FallofIndex");
            e.i(r, &TkreBrushNeon::LinearValue, "LinearValue");
            e.i(r, &TkreBrushNeon::TrigonometricValue, "TrigonometricValue");
        }
    } else if (className == "BrushSpray") {
        if (auto* r = s.Specific<TkreBrushSpray>(B::bsSpray)) {
            e.i(r, &TkreBrushSpray::Thickness, "Thickness");
            e.i(r, &TkreBrushSpray::Density, "Density");
            e.f(r, &TkreBrushSpray::Gravity, "Gravity");
            e.i(r, &TkreBrushSpray::IntVary, "IntVary");
        }
    } else if (className == "BrushStar") {
        if (auto* r = s.Specific<TkreBrushStar>(B::bsStar)) {
            e.i(r, &TkreBrushStar::Thickness, "Thickness");
            e.i(r, &TkreBrushStar::IntVary, "IntVary");
            e.i(r, &TkreBrushStar::Density, "Density");
        }
    } else if (className == "BrushHair") {
        if (auto* r = s.Specific<TkreBrushHair>(B::bsHair)) {
            e.i(r, &TkreBrushHair::Thickness, "Thickness");
            e.i(r, &TkreBrushHair::IntVary, "IntVary");
            e.i(r, &TkreBrushHair::Density, "Density");
            e.i(r, &TkreBrushHair::BlurRadius, "BlurRadius");
        }
    } else if (className == "BrushMesh") {
        if (auto* r = s.Specific<TkreBrushMesh>(B::bsMesh)) {
            e.i(r, &TkreBrushMesh::Thickness, "Thickness");
            e.i(r, &TkreBrushMesh::IntVary, "IntVary");
            e.i(r, &TkreBrushMesh::Density, "Density");
        }
    } else if (className == "BrushParallel") {
        if (auto* r = s.Specific<TkreBrushParallel>(B::bsParallel)) {
            e.i(r, &TkreBrushParallel::Thickness, "Thickness");
            e.i(r, &TkreBrushParallel::IntVary, "IntVary");
            e.i(r, &TkreBrushParallel::Spacing, "Spacing");
            e.i(r, &TkreBrushParallel::Angle, "Angle");
            e.i(r, &TkreBrushParallel::BlurRadius, "BlurRadius");
            e.i(r, &TkreBrushParallel::Shape, "Shape");   // a later element
        }
    } else if (className == "BrushCml") {
        if (auto* r = s.Specific<TkreBrushCml>(B::bsCml)) {
            using M = TkreBrushCml;
            e.i(r, &M::MinIntensity, "MinIntensity");
            e.i(r, &M::MaxIntensity, "MaxIntensity");
            e.i(r, &M::SeedIntensity, "SeedIntensity");
            e.i(r, &M::LatticeType, "LatticeType");
            e.f(r, &M::EpsilonGrow, "EpsilonGrow");
            e.f(r, &M::EpsilonDecay, "EpsilonDecay");
            e.i(r, &M::Iterations, "Iterations");
            e.i(r, &M::CreatProbability, "CreatProbability");
            e.i(r, &M::DecayProbability, "DecayProbability");
            e.i(r, &M::GrowProbability, "GrowProbability");
            e.b(r, &M::Reborn, "Reborn");
            e.b(r, &M::MatrixMes, "MatrixMes");
            e.b(r, &M::DelayCreation, "DelayCreation");
            e.b(r, &M::RandomSplat, "RandomSplat");
            e.b(r, &M::SequentialScan, "SequentialScan");
            e.i(r, &M::GrowFunc, "GrowFunc");
            e.i(r, &M::DecayFunc, "DecayFunc");
            e.f(r, &M::EpsilonWeight, "EpsilonWeight");
            e.i(r, &M::CreationMutation, "CreationMutation");
            e.i(r, &M::DestructionMutation, "DestructionMutation");
            // The matrices are stored as nine numbered elements counted from 0, so cell 4 is
            // "CreationMatrix_4" and the last is "CreationMatrix_8".
            for (int k = 0; k < 9; ++k) e.cell(r->CreationMatrix, k, QStringLiteral("CreationMatrix_%1").arg(k));
            for (int k = 0; k < 9; ++k)
                e.cell(r->DestructionMatrix, k, QStringLiteral("DestructionMatrix_%1").arg(k));
        }
    } else if (className == "BrushStamp") {
        if (auto* r = s.Specific<TkreBrushStamp>(B::bsStamp)) {
            e.i(r, &TkreBrushStamp::AngleMode, "AngleMode");
            e.i(r, &TkreBrushStamp::AngleValue, "AngleValue");
        }
        // Outside the record check, so the file name is kept even when the slot has no stamp
        // record. PumpFile below is treated the same way.
        e.text(&s.StampFile, "StampFile");
    } else if (className == "BrushSolid") {
        if (auto* r = s.Specific<TkreBrushSolid>(B::bsSolid)) {
            e.i(r, &TkreBrushSolid::Shape, "Shape");
            e.i(r, &TkreBrushSolid::Thickness, "Thickness");
            e.b(r, &TkreBrushSolid::Filled, "Filled");
            e.f(r, &TkreBrushSolid::Angle, "Angle");
            e.b(r, &TkreBrushSolid::RandomAngle, "RandomAngle");
            e.i(r, &TkreBrushSolid::BlurRadius, "BlurRadius");
        }
    } else if (className == "BrushPump") {
        if (auto* r = s.Specific<TkreBrushPump>(B::bsPump)) {
            e.i(r, &TkreBrushPump::Mode, "Mode");
            e.i(r, &TkreBrushPump::Index, "Index");
            e.b(r, &TkreBrushPump::ResetIndex, "ResetIndex");
        }
        e.text(&s.PumpFile, "PumpFile");
    }
}

QString TParseXMLBrush::Load() { return loadWhole(); }

bool TParseXMLBrush::Save(const QString& description, const QString&) { return saveWhole(description, nullptr); }

// Builds the document in memory only; the file is not touched before CloseSave. "Description" is
// added first because it has to be the first child of "Body".
bool TParseXMLBrush::BeginSave(const QString& description) {
    Document = std::make_unique<TBasicXML>(QStringLiteral("UTF-8"));
    BodyNode = Document->AddNode({}, QStringLiteral("Body"));
    QDomElement d = Document->AddNode(BodyNode, QStringLiteral("Description"));
    TBasicXML::PutString(d, description);
    return true;
}

// The name is the element's tag, and AddLoad must later be given the same one. The fields come
// from the current BrushData, so Set has to select the slot before each call.
bool TParseXMLBrush::AddSave(const QString& name) {
    if (!Document || BodyNode.isNull()) return false;
    CurrentNode = Document->AddNode(BodyNode, name);
    return parseElements(CurrentNode, true);
}

bool TParseXMLBrush::CloseSave() {
    if (!Document) return false;
    try {
        Document->SaveToFile(FilePath);
    } catch (...) {
        // A failed write ends the set as well: the state is cleared before the error is passed on,
        // so a later AddSave returns false until BeginSave runs again.
        Document.reset();
        BodyNode = CurrentNode = QDomElement();
        throw;
    }
    Document.reset();
    BodyNode = CurrentNode = QDomElement();
    return true;
}

// Returns the set's description and leaves the document open for AddLoad. If the file cannot be
// read or has no "Description", everything is closed again before the error reaches the caller.
QString TParseXMLBrush::BeginLoad() {
    Document = std::make_unique<TBasicXML>();
    try {
        Document->LoadFromFile(FilePath);
        BodyNode = Document->getRoot();
        return TBasicXML::GetString(requireChild(BodyNode, QStringLiteral("Description")));
    } catch (...) {
        CloseLoad();
        throw;
    }
}

// Selects a brush and reads nothing but its class name, so the caller can prepare the slot for
// that class before LoadObject fills it. A missing brush or class name raises EXMLError.
xmlUserDefData TParseXMLBrush::AddLoad(const QString& name) {
    if (!Document) throw EXMLError(QStringLiteral("No brush set is open"));
    CurrentNode = requireChild(BodyNode, name);
    xmlUserDefData result;
    result.ClassName = TBasicXML::GetString(requireChild(CurrentNode, QStringLiteral("ClassName")));
    return result;
}

// True means that a brush had been selected, not that every field was found. The target is
// switched even when the result is false.
bool TParseXMLBrush::LoadObject(void* target) {
    Set(target);
    if (CurrentNode.isNull()) return false;
    parseElements(CurrentNode, false);
    return true;
}

// Can be called repeatedly, and BeginLoad uses it for its own clean-up. The element handles are
// cleared along with the document so that LoadObject sees a null node afterwards.
void TParseXMLBrush::CloseLoad() {
    Document.reset();
    BodyNode = CurrentNode = QDomElement();
}
