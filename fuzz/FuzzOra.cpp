// OpenRaster files through their reader.
#include "FuzzSupport.h"
#include "imaging/io/TIEOraFile.h"
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ensureApplication();
    const QString path = fuzz::writeInput(fuzz::bytes(data, size), QStringLiteral("input.ora"));
    int width = 0, height = 0;
    std::vector<TIEOraLayer> layers;
    QString error;
    // IsOpenRaster acts as the gate: input it turns down never reaches Read. The result and the
    // error text are dropped, since only the parsing matters here.
    if (TIEOraFile::IsOpenRaster(path)) TIEOraFile::Read(path, width, height, layers, error);
    return 0;
}
