// Filter code (the language of the 3x3 filters, colour twists and convolutions) through
// its three parsers.
#include "FuzzSupport.h"
#include "document/TDataKeeper.h"
#include "document/TFilterControl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ensureApplication();
    static TDataKeeper* keeper = new TDataKeeper();
    const QString code = QString::fromUtf8(fuzz::bytes(data, size));
    TFilterControl control(keeper);
    if (control.SetFilter33Code(code)) control.CodeText();
    if (control.SetColorTwistCode(code)) control.CodeText();
    if (control.SetConvolutionCode(code)) control.CodeText();
    return 0;
}
