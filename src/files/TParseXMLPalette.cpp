/*
 * Reads and writes a palette file through the base class's loadWhole and saveWhole, with
 * parseElements moving the 256 colours between the caller's array and the XML.
 */
#include "TParseXMLPalette.h"

TParseXMLPalette::TParseXMLPalette(QObject* owner, const QString& path, unsigned* colors)
    : TParseXML(owner, path, colors), Colors(colors) {}

bool TParseXMLPalette::parseElements(QDomElement node, bool save) {
    // Without an array there are no entries to read or write.
    if (!Colors) return false;
    // A missing or bad entry keeps its value; the rest are still read.
    for (int i = 0; i < EntryCount; ++i)
        parseUnsignedInteger(&Colors[i], node, QStringLiteral("_%1").arg(i), save);
    return true;
}

QString TParseXMLPalette::ClassName() const { return QStringLiteral("TParseXMLPalette"); }

QString TParseXMLPalette::Load() { return loadWhole(); }

bool TParseXMLPalette::Save(const QString& description, const QString& className) {
    return saveWhole(description, &className);
}
