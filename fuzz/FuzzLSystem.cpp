// L-system grammars of the ornament action: built and walked by the plant turtle. The
// first byte chooses the number of rewriting passes and the turtle's start.
#include "FuzzSupport.h"
#include "actions/TLSystem.h"
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz::ensureApplication();
    const unsigned iterations = 1 + data[0] % 10;   // what the ornament form offers
    const char modes[] = {'L', 'R', 'T'};
    const char mode = modes[(data[0] >> 4) % 3];
    const QString grammar = QString::fromUtf8(fuzz::bytes(data + 1, size - 1));
    TLSystem::Seed(1);
    TLSystem turtle;
    TLSystem::TParams params;
    params.Length = 20.0f;
    params.LengthFactor = 0.8f;
    params.WidthFactor = 0.7f;
    params.RandAngle = 0.2f;
    params.ApplyLengthFactor = params.ApplyWidthFactor = params.ApplyCapacityFactor = true;
    params.RandomAngles = true;
    turtle.setParams(params);
    int error = 0;
    const std::string word = turtle.build(grammar, iterations, error);
    const std::vector<TPoint> guide = {TPoint(100, 100), TPoint(100, 80), TPoint(104, 60)};
    turtle.initParser(word, mode, &guide);
    while (turtle.goParser()) {
    }
    return 0;
}
