/*
 * Keeps the settings of one brush slot: a common record, one record for each brush type, and the
 * images, envelopes and palette that go with them. A reset fills the records of all types, while a
 * change of type only moves the selector, so each type's settings survive switching back and
 * forth. The selector type_ decides which record specific() hands out, and refreshReadOnlyFields
 * copies it and the loaded states into the records the program reads. The free functions turn
 * envelope text into numbers and spread a few colours over a 256-entry palette.
 */
#include "BrushSlot.h"

#include <algorithm>
#include <cmath>

namespace kre {

void BrushSlot::reset() {
    type_ = kbtNeon;
    // Each record is first assigned from empty braces, so fields not listed below return to their
    // initial values instead of keeping old settings.
    common = TkreBrushCommon{};
    common.BrushType = type_;
    common.Size = 20;
    common.Capacity = 100;
    common.Step = 1;
    common.InvertValue = 16;
    common.BlurValue = 1;
    common.MedianValue = 1;
    common.BumpScaleValue = 1.0f;
    common.EnvelopeResolution = 10;
    common.JitterConnected = true;
    common.JitterRange = 1;
    common.JitterLoop = 1;
    common.PolyExcludeFilters = true;
    common.PolyCapacityValue = 100;
    common.PolyBlurValue = 1;
    common.ScratchThickness = 1;
    common.ScratchNumber = 20;
    common.GradientStep = 1.0f;
    common.GradientAuto = true;
    common.PrimaryColor = 0x000000;
    common.SecondaryColor = 0xFFFFFF;
    common.PolyColor = 0x008000;
    common.SchemeIndex = 0;

    neon = TkreBrushNeon{};
    // A glow as delivered: a full core fading out along a cosine shoulder.
    neon.FallofIndex = 2;
    neon.LinearValue = 50;
    neon.TrigonometricValue = 25;

    solid = TkreBrushSolid{};
    solid.Thickness = 1;
    solid.Filled = true;

    spray = TkreBrushSpray{};
    spray.Thickness = 1;
    spray.Density = 30;
    spray.Gravity = 1.0f;

    star = TkreBrushStar{};
    star.Thickness = 1;
    star.Density = 12;

    hair = TkreBrushHair{};
    hair.Thickness = 1;
    hair.Density = 20;

    meshRecord = TkreBrushMesh{};
    meshRecord.Thickness = 1;
    meshRecord.Density = 8;

    parallel = TkreBrushParallel{};
    parallel.Thickness = 1;
    parallel.Spacing = 4;
    parallel.Angle = 45;

    stamp = TkreBrushStamp{};
    stamp.AngleValue = 5;

    cml = TkreBrushCml{};
    cml.MinIntensity = 10;
    cml.SeedIntensity = 30;
    cml.MaxIntensity = 255;
    for (int i = 0; i < 9; ++i) {
        cml.CreationMatrix[i] = 0;
        cml.DestructionMatrix[i] = 1;
    }
    cml.EpsilonGrow = 0.01f;
    cml.EpsilonDecay = 0.01f;
    cml.Iterations = 1;
    cml.CreatProbability = 1;
    cml.DecayProbability = 1;
    cml.GrowProbability = 1;
    cml.EpsilonWeight = 0.01f;

    pump = TkreBrushPump{};

    texture.clear();
    tile.clear();
    polyTexture.clear();
    stampImage.clear();
    pumpFrames.clear();
    pumpSelection.clear();
    sizeEnvelope.clear();
    capacityEnvelope.clear();
    paletteFrom3(palette, 0xFF0000, 0x00FF00, 0x0000FF);
}

bool BrushSlot::setType(int type) {
    // The range test relies on the type constants being consecutive from kbtNeon to kbtPump. A
    // refused type leaves the slot as it was.
    if (type < kbtNeon || type > kbtPump) return false;
    type_ = type;
    common.BrushType = type;
    return true;
}

// The pointer is untyped: the caller must cast it to the record that belongs to the same type. An
// unknown type gives null.
void* BrushSlot::specificOf(int type) {
    switch (type) {
    case kbtNeon: return &neon;
    case kbtSolid: return &solid;
    case kbtSpray: return &spray;
    case kbtStar: return &star;
    case kbtHair: return &hair;
    case kbtMesh: return &meshRecord;
    case kbtParallel: return &parallel;
    case kbtStamp: return &stamp;
    case kbtCml: return &cml;
    case kbtPump: return &pump;
    default: return nullptr;
    }
}

void* BrushSlot::specific() { return specificOf(type_); }

void BrushSlot::refreshReadOnlyFields() {
    // type_ is the authority: a BrushType written directly into the common record is overwritten
    // here and does not switch the brush.
    common.BrushType = type_;
    stamp.StampLoaded = stampImage.empty() ? 0 : 1;
    pump.PumpLoaded = pumpFrames.empty() ? 0 : 1;
}

// Items are separated by commas or semicolons, and bad or empty ones are dropped without leaving a
// gap: "50, 120%;abc;;7" gives 50, 120, 7. A null text gives an empty list.
std::vector<int> parseEnvelope(const char16_t* text) {
    std::vector<int> values;
    if (!text) return values;
    // Envelopes are short; a runaway text without its terminator stops here.
    constexpr int kMaxChars = 65536;
    long long value = 0;
    bool inNumber = false;
    bool skipItem = false;
    auto endItem = [&] {
        // Values above 1000 are stored as 1000. Spaces do not end an item, so "1 2" reads as 12.
        if (inNumber && !skipItem) values.push_back(static_cast<int>(std::min<long long>(value, 1000)));
        value = 0;
        inNumber = false;
        skipItem = false;
    };
    for (int i = 0; i < kMaxChars; ++i) {
        const char16_t c = text[i];
        if (c == 0) break;
        if (c == u',' || c == u';') {
            endItem();
        } else if (c >= u'0' && c <= u'9') {
            if (!skipItem) {
                // The cap keeps a long run of digits from overflowing, yet lies far enough above
                // 1000 that endItem still clamps the value correctly.
                value = std::min<long long>(value * 10 + (c - u'0'), 1000000);
                inNumber = true;
            }
        } else if (c == u' ' || c == u'\t' || c == u'%') {
            // spaces and percent signs around a value are allowed
        } else {
            skipItem = true; // "abc", "-5", "1.5": not a percentage
        }
    }
    // The last item has no separator after it, so it is closed here.
    endItem();
    return values;
}

namespace {
// Linear mix of two colours, f in [0, 1], each channel rounded.
TkreColor mix(TkreColor a, TkreColor b, double f) {
    auto ch = [&](int shift) {
        const double ca = (a >> shift) & 0xFF;
        const double cb = (b >> shift) & 0xFF;
        // Halfway from 0 to 255 is 127.5, which rounds to 128. Bits above the low 24 are dropped
        // from the result.
        return static_cast<int>(std::lround(ca + (cb - ca) * f)) & 0xFF;
    };
    return ch(0) | (ch(8) << 8) | (ch(16) << 16);
}
} // namespace

void paletteFrom3(std::array<TkreColor, 256>& out, TkreColor c0, TkreColor c1, TkreColor c2) {
    // Each half runs over its full range: entry 0 is c0, entries 127 and 128 are both c1, and
    // entry 255 is c2.
    for (int i = 0; i < 128; ++i) out[i] = mix(c0, c1, i / 127.0);
    for (int i = 128; i < 256; ++i) out[i] = mix(c1, c2, (i - 128) / 127.0);
}

void paletteFromList(std::array<TkreColor, 256>& out, const TkreColor* colours, int count) {
    // Without colours the palette keeps its previous content.
    if (!colours || count <= 0) return;
    count = std::min(count, 256);
    // A single colour has no neighbour to mix with; below, count - 2 would give segment -1.
    if (count == 1) {
        out.fill(colours[0] & 0xFFFFFF);
        return;
    }
    // The colours are spread evenly over 0-255, linear between neighbours.
    for (int i = 0; i < 256; ++i) {
        const double pos = i * (count - 1) / 255.0;
        // At i = 255 the position is exactly count - 1, which has no right-hand neighbour. With
        // three colours it is 2.0; the clamp gives segment 1 with a fraction of 1, which is the
        // last colour.
        const int seg = std::min(static_cast<int>(pos), count - 2);
        out[i] = mix(colours[seg], colours[seg + 1], pos - seg);
    }
}

} // namespace kre
