// Image files through the image library's reader, as the open dialog hands them over:
// the file's name ends with the suffix the target is built for (the reader goes by the
// content first and by the suffix when the content says nothing).
#include "FuzzSupport.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMultiBitmap.h"
#include "imaging/io/TImageEnIO.h"

#ifndef QUILLMOOR_FUZZ_SUFFIX
#error "QUILLMOOR_FUZZ_SUFFIX names the suffix of the input file"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ensureApplication();
    const QString path = fuzz::writeInput(fuzz::bytes(data, size), QStringLiteral("input." QUILLMOOR_FUZZ_SUFFIX));
    TIEBitmap bitmap;
    TImageEnIO io(&bitmap);
    if (io.ParamsFromFile(path)) {
        TImageEnIO header;
        header.ParamsFromFile(path);
    }
    io.LoadFromFile(path);
    TIEMultiBitmap frames;
    TImageEnIO all;
    all.LoadAllFrames(path, frames);
    return 0;
}
