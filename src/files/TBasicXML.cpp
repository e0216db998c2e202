#include "TBasicXML.h"
#include "EXMLError.h"
#include "vcl/NumberText.h"
#include <QFile>
#include "vcl/TSafeFile.h"
#include "vcl/TRegularFile.h"
#include <QXmlStreamReader>

#include <new>

TBasicXML::TBasicXML() = default;

TBasicXML::TBasicXML(const QString& encoding) {
    Document.appendChild(Document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"%1\"").arg(encoding)));
}

TBasicXML::~TBasicXML() = default;

namespace {

// A streaming pass before the document is built: the document's own parser and its tree
// recurse once per level, so deep nesting is refused here, where it costs nothing.
void checkNesting(const QString& path, const QByteArray& bytes) {
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > TBasicXML::MaxDepth)
            throw EXMLError(QStringLiteral("\"%1\" nests its elements more than %2 levels deep").arg(path).arg(TBasicXML::MaxDepth));
        if (token == QXmlStreamReader::EndElement) --depth;
    }
    // Errors are left to the document parser, which reports them with line and column.
}

}  // namespace

void TBasicXML::LoadFromFile(const QString& path) {
    try {
        // Only a regular file, and within the bound (the size on disk is a hint only).
        QByteArray bytes;
        QString error;
        switch (TRegularFile::Read(path, MaxFileSize, bytes, &error)) {
        case TRegularFile::Ok: break;
        case TRegularFile::TooLarge:
            throw EXMLError(QStringLiteral("\"%1\" is too large for a settings or preset file").arg(path));
        default: throw EXMLError(error);
        }
        checkNesting(path, bytes);
        QDomDocument doc;
        QString message;
        int line = 0, column = 0;
        if (!doc.setContent(bytes, &message, &line, &column))
            throw EXMLError(QStringLiteral("\"%1\" is not a valid XML file (line %2, column %3: %4)")
                                .arg(path).arg(line).arg(column).arg(message));
        if (doc.documentElement().isNull())
            throw EXMLError(QStringLiteral("\"%1\" has no document element").arg(path));
        Document = doc;
    } catch (const std::bad_alloc&) {
        throw EXMLError(QStringLiteral("Not enough memory to read \"%1\"").arg(path));
    }
}

void TBasicXML::SaveToFile(const QString& path) {
    // QDomDocument writes UTF-8 whatever the declaration says; this program declares only UTF-8.
    QString error;
    if (!TSafeFile::WriteFile(path, Document.toByteArray(2), &error)) throw EXMLError(error);
}

QDomElement TBasicXML::getRoot() const { return Document.documentElement(); }

QDomElement TBasicXML::ChildByName(const QDomElement& parent, const QString& name) const {
    const QDomElement from = parent.isNull() ? Document.documentElement() : parent;
    if (from.isNull()) return {};
    return from.firstChildElement(name);
}

QDomElement TBasicXML::AddNode(const QDomElement& parent, const QString& name) {
    QDomElement e = Document.createElement(name);
    if (parent.isNull()) {
        const QDomElement old = Document.documentElement();
        if (!old.isNull()) Document.removeChild(old);
        Document.appendChild(e);
    } else {
        QDomElement p = parent;
        p.appendChild(e);
    }
    return e;
}

QString TBasicXML::GetString(const QDomElement& node) {
    if (node.isNull()) throw EXMLError(QStringLiteral("No such element"));
    return node.text();
}

namespace {
// XML cannot hold control characters (other than tab and line breaks), U+FFFE, U+FFFF or
// unpaired surrogates, not even as references: written as they are they make the whole
// file unreadable, so they are left out.
QString xmlSafe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF) continue;
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') continue;
        out.append(c);
    }
    return out;
}
}  // namespace

void TBasicXML::PutString(QDomElement& node, const QString& text) {
    if (node.isNull()) throw EXMLError(QStringLiteral("No such element"));
    while (!node.firstChild().isNull()) node.removeChild(node.firstChild());
    const QString safe = xmlSafe(text);
    if (!safe.isEmpty()) node.appendChild(node.ownerDocument().createTextNode(safe));
}

int TBasicXML::GetInteger(const QDomElement& node) {
    const QString text = GetString(node);
    int v = 0;
    if (!NumberText::toInt(text, &v))
        throw EXMLError(QStringLiteral("\"%1\" is not an integer").arg(text));
    return v;
}

void TBasicXML::PutInteger(QDomElement& node, int value) { PutString(node, NumberText::fromInt(value)); }

float TBasicXML::GetFloat(const QDomElement& node) {
    const QString text = GetString(node);
    float v = 0;
    if (!NumberText::toFloat(text, &v))
        throw EXMLError(QStringLiteral("\"%1\" is not a number").arg(text));
    return v;
}

void TBasicXML::PutFloat(QDomElement& node, float value) {
    // Widened to double, general form with up to 15 significant digits (always with
    // "."); that is enough for every float to read back to the same bits.
    PutString(node, QString::number(double(value), 'g', 15));
}

bool TBasicXML::GetBool(const QDomElement& node) {
    const QString text = GetString(node).trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    double v = 0;
    if (!NumberText::toDouble(text, &v))
        throw EXMLError(QStringLiteral("\"%1\" is not a boolean").arg(text));
    return v != 0.0;
}

void TBasicXML::PutBool(QDomElement& node, bool value) {
    PutString(node, value ? QStringLiteral("-1") : QStringLiteral("0"));
}
