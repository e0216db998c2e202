// User filter files (".flt"): the XML around the filter code, read as the code lists do.
#include "FuzzSupport.h"
#include "files/TParseXMLFilter.h"
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ensureApplication();
    const QString path = fuzz::writeInput(fuzz::bytes(data, size), QStringLiteral("input.flt"));
    QString code;
    try {
        TParseXMLFilter reader(nullptr, path, &code);
        reader.ReadHeader();
        reader.Load();
    } catch (const std::exception&) {
        // The code list leaves the file out and says why.
    }
    return 0;
}
