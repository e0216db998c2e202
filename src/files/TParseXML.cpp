/*
 * Reads and writes preset files as XML, one field at a time, and lists the files that match a path
 * pattern. loadWhole and saveWhole hold Document for the length of one pass, handle the
 * description and pass the document element to parseElements. The parse functions serve both
 * directions through their save flag, so one sequence of calls can describe loading and saving.
 * They report a bad field as false, while a bad file or a missing required element is thrown as
 * EXMLError.
 */
#include "TParseXML.h"
#include "EXMLError.h"
#include "vcl/NumberText.h"
#include "vcl/TRegularFile.h"
#include <QDir>
#include <QFileInfo>
#include "document/TDataKeeper.h"
#include <QCoreApplication>

// The path is only taken apart here, so it need not exist and may be a pattern, as in Register.
TParseXML::TParseXML(QObject* owner, const QString& path, void* target)
    : Owner(owner), FilePath(path), Target(target) {
    const QFileInfo info(path);
    FileName = info.fileName();
    const QString suffix = info.suffix();
    // "a.tar.gz" gives ".gz"; a name without a suffix gives an empty string, not a lone dot.
    FileExt = suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

TParseXML::~TParseXML() = default;

bool TParseXML::parseElements(QDomElement, bool) { return true; }

QString TParseXML::ClassName() const { return QStringLiteral("TParseXML"); }

// Uses a document of its own and leaves Document alone. The description is stored first, so a file
// without a ClassName element still returns its description.
xmlUserDefData TParseXML::ReadHeader() {
    xmlUserDefData header;
    TBasicXML doc;
    try {
        doc.LoadFromFile(FilePath);
        header.Description = TBasicXML::GetString(doc.ChildByName({}, QStringLiteral("Description")));
        header.ClassName = TBasicXML::GetString(doc.ChildByName({}, QStringLiteral("ClassName")));
    } catch (const EXMLError&) {
        // What could not be read stays "?".
    }
    return header;
}

// These versions touch no file: the loads return "?" or an empty header, and true from the saves
// does not mean that something was written.
QString TParseXML::Load() { return QStringLiteral("?"); }
QString TParseXML::BeginLoad() { return QStringLiteral("?"); }
xmlUserDefData TParseXML::AddLoad(const QString&) { return {}; }
bool TParseXML::LoadObject(void*) { return true; }
void TParseXML::CloseLoad() {}
bool TParseXML::Save(const QString&, const QString&) { return true; }
bool TParseXML::BeginSave(const QString&) { return true; }
bool TParseXML::AddSave(const QString&) { return true; }
bool TParseXML::CloseSave() { return true; }
void TParseXML::Set(void* target) { Target = target; }

QStringList TParseXML::LoadFileList() const {
    QStringList result;
    const int cut = FilePath.lastIndexOf('/');
    const QString folder = cut >= 0 ? FilePath.left(cut) : QStringLiteral(".");
    const QString pattern = cut >= 0 ? FilePath.mid(cut + 1) : FilePath;
    if (pattern.isEmpty()) return result;
    const QDir dir(folder.isEmpty() ? QStringLiteral("/") : folder);
    if (!dir.exists()) return result;
    // Ordinary files only: no folders, no hidden files; patterns match in any letter case.
    const QStringList names = dir.entryList(QStringList{pattern}, QDir::Files | QDir::NoDotAndDotDot,
                                            QDir::Unsorted);
    // A link to a pipe or a device is listed as a file: it is left out.
    for (const QString& name : names)
        if (TRegularFile::IsRegular(folder + QLatin1Char('/') + name)) result.append(folder + QLatin1Char('/') + name);
    // The names come in no particular order; a caller that needs one has to sort them.
    return result;
}

// Document exists only while loadWhole or saveWhole runs; outside them this throws as for a
// missing element.
QDomElement TParseXML::requireChild(const QDomElement& parent, const QString& name) const {
    const QDomElement e = Document ? Document->ChildByName(parent, name) : QDomElement();
    if (e.isNull())
        throw EXMLError(QStringLiteral("\"%1\" has no element \"%2\"").arg(FilePath, name));
    return e;
}

QString TParseXML::loadWhole(const std::function<void(const QDomElement& body)>& readHead) {
    Document = std::make_unique<TBasicXML>();
    try {
        Document->LoadFromFile(FilePath);
        const QDomElement body = Document->getRoot();
        const QString description = TBasicXML::GetString(requireChild(body, QStringLiteral("Description")));
        if (readHead) readHead(body);
        // The result is not looked at, so a field that could not be read does not fail the load.
        parseElements(body, false);
        Document.reset();
        return description;
    } catch (...) {
        // Document is cleared on failure too, and the same exception goes on to the caller.
        Document.reset();
        throw;
    }
}

// A null className leaves the ClassName element out, while an empty string writes an empty one. A
// failed write leaves as EXMLError, not as a false result.
bool TParseXML::saveWhole(const QString& description, const QString* className) {
    Document = std::make_unique<TBasicXML>(QStringLiteral("UTF-8"));
    try {
        const QDomElement body = Document->AddNode({}, QStringLiteral("Body"));
        QDomElement d = Document->AddNode(body, QStringLiteral("Description"));
        TBasicXML::PutString(d, description);
        if (className) {
            QDomElement c = Document->AddNode(body, QStringLiteral("ClassName"));
            TBasicXML::PutString(c, *className);
        }
        if (parseElements(body, true)) Document->SaveToFile(FilePath);
        Document.reset();
        return true;
    } catch (...) {
        Document.reset();
        throw;
    }
}

// Saving appends a new element even if the name is already there, so elements stand in the file in
// the order of the calls. Loading takes the first of that name.
QDomElement TParseXML::nodeFor(QDomElement parent, const QString& name, bool save) {
    if (parent.isNull()) return {};
    if (!save) return parent.firstChildElement(name);
    QDomElement e = parent.ownerDocument().createElement(name);
    parent.appendChild(e);
    return e;
}

namespace {
// Runs one field conversion; every failure becomes false with the value untouched.
template <typename F>
bool guarded(F&& f) {
    // Only EXMLError becomes false; other exceptions, such as std::bad_alloc, pass through.
    try {
        return f();
    } catch (const EXMLError&) {
        return false;
    }
}
}  // namespace

// On loading, a missing element gives false and leaves the caller's default in place.
bool TParseXML::parseString(QString* value, QDomElement parent, const QString& name, bool save) {
    return guarded([&] {
        if (!value) return false;
        QDomElement e = nodeFor(parent, name, save);
        if (e.isNull()) return false;
        if (save) TBasicXML::PutString(e, *value);
        else *value = TBasicXML::GetString(e);
        return true;
    });
}

bool TParseXML::parseInteger(int* value, QDomElement parent, const QString& name, bool save) {
    return guarded([&] {
        if (!value) return false;
        QDomElement e = nodeFor(parent, name, save);
        if (e.isNull()) return false;
        if (save) TBasicXML::PutInteger(e, *value);
        else *value = TBasicXML::GetInteger(e);
        return true;
    });
}

// A value above the int range is stored as negative: 4294967295 becomes -1.
bool TParseXML::parseUint(unsigned* value, QDomElement parent, const QString& name, bool save) {
    return guarded([&] {
        if (!value) return false;
        QDomElement e = nodeFor(parent, name, save);
        if (e.isNull()) return false;
        if (save) {
            // The signed decimal of the same 32 bits.
            TBasicXML::PutInteger(e, static_cast<int>(*value));
            return true;
        }
        // Read into a local first, so text that does not convert leaves the caller's value alone.
        unsigned v = 0;
        if (!NumberText::toUInt(TBasicXML::GetString(e), &v)) return false;
        *value = v;
        return true;
    });
}

bool TParseXML::parseUnsignedInteger(unsigned* value, QDomElement parent, const QString& name, bool save) {
    return parseUint(value, parent, name, save);
}

// Stored as a decimal number: 0x00A5FF is written as 42495. On saving, the assignment back puts
// the same bits in place.
bool TParseXML::parseColor(TColor* value, QDomElement parent, const QString& name, bool save) {
    if (!value) return false;
    unsigned bits = static_cast<unsigned>(*value);
    if (!parseUint(&bits, parent, name, save)) return false;
    *value = static_cast<TColor>(bits);
    return true;
}

// A float is widened on saving, so 0.7f appears in the file as 0.699999988079071.
bool TParseXML::parseFloat(float* value, QDomElement parent, const QString& name, bool save) {
    return guarded([&] {
        if (!value) return false;
        QDomElement e = nodeFor(parent, name, save);
        if (e.isNull()) return false;
        if (save) TBasicXML::PutFloat(e, *value);
        else *value = TBasicXML::GetFloat(e);
        return true;
    });
}

bool TParseXML::parseBool(bool* value, QDomElement parent, const QString& name, bool save) {
    return guarded([&] {
        if (!value) return false;
        QDomElement e = nodeFor(parent, name, save);
        if (e.isNull()) return false;
        if (save) TBasicXML::PutBool(e, *value);
        else *value = TBasicXML::GetBool(e);
        return true;
    });
}

// Loading normalises the byte to 0 or 1. Saving leaves it alone, so a byte of 2 is written as true
// and stays 2.
bool TParseXML::parseBool(unsigned char* value, QDomElement parent, const QString& name, bool save) {
    if (!value) return false;
    bool b = *value != 0;
    if (!parseBool(&b, parent, name, save)) return false;
    if (!save) *value = b ? 1 : 0;
    return true;
}

// Each handler builds a short-lived parser with a null target, which reading a header and listing
// files do not use. The application object is looked up when a handler runs, not when it is
// registered.
void TParseXML::Register() {
    TDataKeeper::ReadHeader = [](const QString& path) {
        return TParseXML(QCoreApplication::instance(), path, nullptr).ReadHeader();
    };
    TDataKeeper::ListFiles = [](const QString& pattern) {
        return TParseXML(QCoreApplication::instance(), pattern, nullptr).LoadFileList();
    };
}
