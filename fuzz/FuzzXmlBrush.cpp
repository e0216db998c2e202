// Brush presets: a file read as a single brush (".brs") and as a set of nine (".bss").
#include "FuzzSupport.h"
#include "document/structCommonBlock.h"
#include "forms/tools/TBrushPresetFiles.h"
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ensureApplication();
    const QByteArray bytes = fuzz::bytes(data, size);
    // Made on the first input and kept for the life of the process, so later inputs share the same
    // folders object.
    static structCommonBlock* folders = [] {
        auto* f = new structCommonBlock();
        f->SetFolders(QString());
        return f;
    }();
    QString description, error;
    {
        TBrushPresetFiles::Record single;
        TBrushPresetFiles::ReadSingle(fuzz::writeInput(bytes, QStringLiteral("input.brs")), 0, 0, *folders, single,
                                      &description, &error);
    }
    // SlotCount records are allocated on the heap and released after each input. The same bytes
    // are written again under the other suffix, so one input exercises both readers.
    auto set = std::make_unique<TBrushPresetFiles::Record[]>(TBrushPresetFiles::SlotCount);
    TBrushPresetFiles::ReadSet(fuzz::writeInput(bytes, QStringLiteral("input.bss")), 0, *folders, set.get(),
                               &description, &error);
    return 0;
}
