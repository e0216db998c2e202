// The settings file, read as at start-up.
#include "FuzzSupport.h"
#include "document/TDataKeeper.h"
#include "files/TParseXMLConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ensureApplication();
    const QString path = fuzz::writeInput(fuzz::bytes(data, size), QStringLiteral("Quillmoor.cfg"));
    // A new keeper for each input, so settings from one don't carry into the next. It is declared
    // before config, which holds a pointer to it.
    TDataKeeper keeper;
    QString message;
    TParseXMLConfig config(nullptr, path, &keeper);
    config.LoadSettings(&message);
    return 0;
}
