#pragma once
#include "TParseXML.h"

class TDataKeeper;
struct structGeneralOptions;

// The settings file "Quillmoor.cfg": the saved general options and six folders of
// the keeper. Reading starts from the keeper's values; a missing or bad element
// keeps its value. A relative folder is taken below the program folder.
class TParseXMLConfig : public TParseXML {
public:
    TParseXMLConfig(QObject* owner, const QString& path, TDataKeeper* keeper);

    bool parseElements(QDomElement node, bool save) override;
    QString ClassName() const override;
    QString Load() override;
    bool Save(const QString& description, const QString& className) override;
    // Start-up reading: a missing or unreadable file leaves the keeper's defaults in
    // place and gives false with a message for the user (the program carries on).
    bool LoadSettings(QString* message);

    TDataKeeper* Keeper = nullptr;

private:
    void parseFolder(QString* folder, QDomElement node, const QString& name, bool save);
    // The undo memory of a page; `version` is the file's settings version.
    void parseUndoBufferSize(structGeneralOptions& g, QDomElement node, bool save, int version);
};
