#pragma once
#include "TBasicXML.h"
#include "document/xmlUserDefData.h"
#include "vcl/TColor.h"
#include <QDomElement>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Base of the preset and settings file classes. A file is a "Body" element whose
// first child is "Description"; each file class reads and writes its elements in
// parseElements through the field routines, with one code path for both directions.
// One object serves one file and one operation (or one set protocol).
class TParseXML {
public:
    TParseXML(QObject* owner, const QString& path, void* target);
    virtual ~TParseXML();

    TParseXML(const TParseXML&) = delete;
    TParseXML& operator=(const TParseXML&) = delete;

    // Reads (save false) or writes (save true) the file class's elements under `node`.
    // False means the element set cannot be handled; the file is then not written.
    virtual bool parseElements(QDomElement node, bool save);
    virtual QString ClassName() const;

    // The two header texts; "?" for what cannot be read. Never raises.
    xmlUserDefData ReadHeader();

    // The whole-file and set protocols; the base class does nothing. Errors raise EXMLError.
    virtual QString Load();
    virtual QString BeginLoad();
    virtual xmlUserDefData AddLoad(const QString& name);
    virtual bool LoadObject(void* target);
    virtual void CloseLoad();
    virtual bool Save(const QString& description, const QString& className);
    virtual bool BeginSave(const QString& description);
    virtual bool AddSave(const QString& name);
    virtual bool CloseSave();
    virtual void Set(void* target);

    // Full paths of the ordinary files that match FilePath (a folder plus a wildcard
    // pattern), in the order the file system gives them. A missing folder gives an empty list.
    QStringList LoadFileList() const;

    // Lets the data keeper read preset headers and list files through this class
    // (TDataKeeper::ReadHeader and ListFiles).
    static void Register();

    // Field routines. With save false they read the child `name` of `parent` into *value;
    // with save true they append that child holding *value. Any failure returns false
    // and leaves *value as it was.
    bool parseString(QString* value, QDomElement parent, const QString& name, bool save);
    bool parseInteger(int* value, QDomElement parent, const QString& name, bool save);
    bool parseUint(unsigned* value, QDomElement parent, const QString& name, bool save);
    bool parseUnsignedInteger(unsigned* value, QDomElement parent, const QString& name, bool save);
    bool parseColor(TColor* value, QDomElement parent, const QString& name, bool save);
    bool parseFloat(float* value, QDomElement parent, const QString& name, bool save);
    bool parseBool(bool* value, QDomElement parent, const QString& name, bool save);
    // The settings records keep their switches as bytes (0 or 1).
    bool parseBool(unsigned char* value, QDomElement parent, const QString& name, bool save);

    QObject* Owner = nullptr;
    std::unique_ptr<TBasicXML> Document;
    QString FilePath;
    QString FileName;
    QString FileExt;
    void* Target = nullptr;
    QDomElement CurrentNode;
    QDomElement BodyNode;

protected:
    // The whole-file load and save the file classes build on. readHead, when given, reads
    // the body's own header elements after "Description" and before the elements. A
    // non-null className is written as "ClassName" right after "Description".
    QString loadWhole(const std::function<void(const QDomElement& body)>& readHead = {});
    bool saveWhole(const QString& description, const QString* className);
    // The child element, or EXMLError naming the missing element.
    QDomElement requireChild(const QDomElement& parent, const QString& name) const;

private:
    QDomElement nodeFor(QDomElement parent, const QString& name, bool save);
};
