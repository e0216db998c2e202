#pragma once
#include "TParseXML.h"

// Palette files (".qlp"): "Description", "ClassName" and the 256 colours as
// elements "_0" to "_255" in index order.
class TParseXMLPalette : public TParseXML {
public:
    static constexpr int EntryCount = 256;

    // `colors` is the caller's 256-entry array (may be null for header reading).
    TParseXMLPalette(QObject* owner, const QString& path, unsigned* colors);

    bool parseElements(QDomElement node, bool save) override;
    QString ClassName() const override;
    QString Load() override;
    bool Save(const QString& description, const QString& className) override;

    unsigned* Colors = nullptr;
};
