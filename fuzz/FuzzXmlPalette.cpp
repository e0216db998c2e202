// Palettes: the 256-colour palette files (".qlp") and the short palettes (".spa").
#include "FuzzSupport.h"
#include "files/TParseXMLShortPal.h"
#include "forms/tools/TBrushPresetFiles.h"
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ensureApplication();
    const QByteArray bytes = fuzz::bytes(data, size);
    TColor palette[256] = {};
    QString error;
    TBrushPresetFiles::ReadPalette(fuzz::writeInput(bytes, QStringLiteral("input.qlp")), palette, &error);
    TColor shortPalette[TParseXMLShortPal::MaxColors] = {};
    try {
        TParseXMLShortPal reader(nullptr, fuzz::writeInput(bytes, QStringLiteral("input.spa")), shortPalette);
        reader.Load();
    } catch (const std::exception&) {
        // The main window tells the painter why the palette was not taken.
    }
    return 0;
}
