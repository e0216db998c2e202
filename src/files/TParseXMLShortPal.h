#pragma once
#include "TParseXML.h"
#include "vcl/TColor.h"

// Short palettes (".spa"): "Description", "ClassName", "Colors" (the entry count,
// at most 16), "Type" ("hexRGB", "hexBGR" or decimal) and the entries "_0"...
class TParseXMLShortPal : public TParseXML {
public:
    static constexpr int MaxColors = 16;

    // `colors` is the caller's 16-entry array.
    TParseXMLShortPal(QObject* owner, const QString& path, TColor* colors);

    bool parseElements(QDomElement node, bool save) override;
    QString ClassName() const override;
    QString Load() override;
    // Writes `Count` decimal entries with "Type" "uint".
    bool Save(const QString& description, const QString& className) override;

    QString TypeText;
    int Format = 0;       // 0 decimal, 1 "hexRGB", 2 "hexBGR"
    TColor* Colors = nullptr;
    int Count = 0;        // number of colours read
};
