// Photoshop files (".psd" and ".psb") through their reader: the merged picture and the layers.
#include "FuzzSupport.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TIEPsdFile.h"
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ensureApplication();
    const QByteArray bytes = fuzz::bytes(data, size);
    QString error;
    {
        TIEBitmap merged;
        TIEPsdInfo info;
        TIEPsdFile::ReadMerged(bytes, QStringLiteral("input.psd"), merged, info, error);
    }
    {
        TIEPsdInfo info;
        std::vector<TIEPsdLayer> layers;
        TIEPsdFile::ReadLayers(bytes, QStringLiteral("input.psd"), info, layers, error);
    }
    return 0;
}
