/*
 * Reads and writes one filter file through the base class's loadWhole and saveWhole, with
 * parseElements moving the single Code string in the direction that save selects.
 */
#include "TParseXMLFilter.h"

TParseXMLFilter::TParseXMLFilter(QObject* owner, const QString& path, QString* code)
    : TParseXML(owner, path, code), Code(code) {}

bool TParseXMLFilter::parseElements(QDomElement node, bool save) {
    parseString(Code, node, QStringLiteral("Code"), save);
    return true;
}

QString TParseXMLFilter::ClassName() const { return QStringLiteral("TParseXMLFilter"); }

QString TParseXMLFilter::Load() { return loadWhole(); }

bool TParseXMLFilter::Save(const QString& description, const QString& className) {
    return saveWhole(description, &className);
}
