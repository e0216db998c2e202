// The text chunks of PNG files (the image nozzle keeps its settings there): read, and
// replaced with the keys read plus one of the nozzle's own.
#include "FuzzSupport.h"
#include "imaging/io/TIEPngText.h"
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ensureApplication();
    const QByteArray png = fuzz::bytes(data, size);
    QStringList keys, values;
    QString error;
    TIEPngText::Read(png, keys, values, &error);
    keys << QStringLiteral("Nozzle");
    values << QStringLiteral("cells=4");
    const QByteArray replaced = TIEPngText::Replace(png, keys, values);
    if (!replaced.isEmpty()) {
        QStringList keys2, values2;
        TIEPngText::Read(replaced, keys2, values2, &error);
    }
    return 0;
}
