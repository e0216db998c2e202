#pragma once
#include "TParseXML.h"

struct BrushDataStruct;

// Brush files: one brush (".brs") or a set of nine ("Brush_1" to "Brush_9", ".bss").
// The elements come from the slot record and from the engine's common and
// type-specific records of the slot; the class name picks the type-specific part.
class TParseXMLBrush : public TParseXML {
public:
    TParseXMLBrush(QObject* owner, const QString& path, BrushDataStruct* slot);

    bool parseElements(QDomElement node, bool save) override;
    QString ClassName() const override;
    QString Load() override;
    // The class name is not written (callers pass "obsolete"); the brush's own
    // "ClassName" element follows "Description".
    bool Save(const QString& description, const QString& className) override;
    void Set(void* target) override;

    QString BeginLoad() override;
    xmlUserDefData AddLoad(const QString& name) override;
    bool LoadObject(void* target) override;
    void CloseLoad() override;
    bool BeginSave(const QString& description) override;
    bool AddSave(const QString& name) override;
    bool CloseSave() override;

    BrushDataStruct* BrushData = nullptr;

private:
    void parseCommon(QDomElement node, bool save);
    void parseSpecific(const QString& className, QDomElement node, bool save);
};
