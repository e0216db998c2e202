#pragma once
#include "TParseXML.h"

// User filter files (".flt"): "Description", "ClassName" (the filter kind) and
// "Code", the filter code with each line break "\r\n" stored as "|".
class TParseXMLFilter : public TParseXML {
public:
    TParseXMLFilter(QObject* owner, const QString& path, QString* code);

    bool parseElements(QDomElement node, bool save) override;
    QString ClassName() const override;
    QString Load() override;
    bool Save(const QString& description, const QString& className) override;

    QString* Code = nullptr;
};
