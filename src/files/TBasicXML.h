#pragma once
#include <QDomDocument>
#include <QDomElement>
#include <QString>

// A thin XML document: loads and saves a file, finds and adds elements, and
// reads and writes an element's text as a string, integer, float or boolean.
// Numbers are written with "." and read with "." or ",", so a file written on
// one machine reads on any other. Errors are raised as EXMLError.
class TBasicXML {
public:
    // A document for reading; it takes whatever encoding the loaded file declares.
    TBasicXML();
    // An empty document for writing that declares the given encoding ("UTF-8")
    // and indents child elements one level per depth.
    explicit TBasicXML(const QString& encoding);
    virtual ~TBasicXML();

    TBasicXML(const TBasicXML&) = delete;
    TBasicXML& operator=(const TBasicXML&) = delete;

    // Settings and preset files are a few kilobytes and nest a few levels; these limits are
    // far above any real file and keep a damaged or hostile one cheap to refuse.
    static constexpr qint64 MaxFileSize = qint64(4) << 20;
    static constexpr int MaxDepth = 256;

    // Raises EXMLError for a file that cannot be read, is not XML, is larger than MaxFileSize
    // or nests deeper than MaxDepth; the document is then left as it was.
    void LoadFromFile(const QString& path);
    // Replaces the file; an existing file is left untouched when writing fails.
    void SaveToFile(const QString& path);

    QDomElement getRoot() const;
    // The first child element named `name` of `parent`; a null parent means the
    // document element. A null element when there is none.
    QDomElement ChildByName(const QDomElement& parent, const QString& name) const;
    // Appends a child element; a null parent creates the document element.
    QDomElement AddNode(const QDomElement& parent, const QString& name);

    static QString GetString(const QDomElement& node);
    static void PutString(QDomElement& node, const QString& text);
    static int GetInteger(const QDomElement& node);
    static void PutInteger(QDomElement& node, int value);
    static float GetFloat(const QDomElement& node);
    static void PutFloat(QDomElement& node, float value);
    static bool GetBool(const QDomElement& node);
    static void PutBool(QDomElement& node, bool value);

    QDomDocument Document;
};
