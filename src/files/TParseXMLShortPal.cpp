/*
 * Reads and writes short palettes of up to 16 colours in the caller's array. Load's callback takes
 * the entry count and type text from the body, and parseElements uses the resulting Count and
 * Format to decide how many entries to read and how to decode them. Saving ignores Format and
 * writes the entries through parseColor.
 */
#include "TParseXMLShortPal.h"
#include "EXMLError.h"

TParseXMLShortPal::TParseXMLShortPal(QObject* owner, const QString& path, TColor* colors)
    : TParseXML(owner, path, colors), Colors(colors) {}

QString TParseXMLShortPal::ClassName() const { return QStringLiteral("TParseXMLShortPal"); }

bool TParseXMLShortPal::parseElements(QDomElement node, bool save) {
    if (!Colors) return false;
    if (save) {
        // The bound keeps the loop inside the 16-entry array: a Count of 20 writes 16 entries and
        // a negative one writes none.
        int count = qBound(0, Count, MaxColors);
        parseInteger(&count, node, QStringLiteral("Colors"), true);
        QString type = QStringLiteral("uint");
        parseString(&type, node, QStringLiteral("Type"), true);
        for (int i = 0; i < count; ++i) parseColor(&Colors[i], node, QStringLiteral("_%1").arg(i), true);
        return true;
    }
    for (int i = 0; i < Count; ++i) {
        const QString name = QStringLiteral("_%1").arg(i);
        if (Format == 0) {
            parseColor(&Colors[i], node, name, false);
            continue;
        }
        const QDomElement e = node.firstChildElement(name);
        if (e.isNull()) break;
        QString text = e.text().trimmed();
        // For "hexRGB" the text "FF8000" turns into "0080FF", the byte order of TColor.
        if (Format == 1) {
            // RRGGBB becomes BBGGRR.
            text = text.mid(4, 2) + text.mid(2, 2) + text.mid(0, 2);
        }
        bool ok = false;
        const unsigned v = text.toUInt(&ok, 16);
        if (!ok || text.isEmpty() || text.startsWith('+') || text.startsWith('-')) break;
        Colors[i] = static_cast<TColor>(v);
    }
    return true;
}

QString TParseXMLShortPal::Load() {
    return loadWhole([this](const QDomElement& body) {
        const QString countText = TBasicXML::GetString(requireChild(body, QStringLiteral("Colors"))).trimmed();
        bool ok = false;
        const int count = countText.toInt(&ok, 10);
        if (!ok) throw EXMLError(QStringLiteral("\"%1\": \"Colors\" is not a number").arg(FilePath));
        const QString typeText = TBasicXML::GetString(requireChild(body, QStringLiteral("Type")));
        // The members are set only after both elements have been read, so a throw above leaves the
        // earlier Count, TypeText and Format in place.
        Count = qBound(0, count, int(MaxColors));   // a negative count reads nothing
        TypeText = typeText;
        Format = TypeText == QLatin1String("hexRGB") ? 1 : TypeText == QLatin1String("hexBGR") ? 2 : 0;
    });
}

bool TParseXMLShortPal::Save(const QString& description, const QString& className) {
    return saveWhole(description, &className);
}
