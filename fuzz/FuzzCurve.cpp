// Curve files (".acv") through the curve dialog's reader, drawn afterwards as the dialog does.
#include "FuzzSupport.h"
#include "document/TColorCurve.h"
#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ensureApplication();
    const QString path = fuzz::writeInput(fuzz::bytes(data, size), QStringLiteral("input.acv"));
    TColorCurve curve;
    if (curve.LoadCurve(path)) {
        QImage canvas(285, 285, QImage::Format_RGB32);
        for (int channel = 0; channel < 4; ++channel) curve.DrawCurve(&canvas, channel);
        curve.CurveBytes();
    }
    return 0;
}
