#pragma once
#include <array>

// Channel names of the decomposition into colour spaces: seven groups of
// three, one group per colour space. The layer of channel c of colour space s
// is named by entry s * 3 + c.
inline constexpr std::array<const char*, 21> ql_DECOMPOSITION_CHANNELS = {
    "Red", "Green", "Blue",             // RGB
    "Hue", "Lightness", "Saturation",   // HLS
    "X", "Y", "Z",                      // XYZ
    "Y", "Cb", "Cr",                    // YCbCr
    "Hue", "Saturation", "Value",       // HSV
    "Y", "U", "V",                      // YUV
    "L", "a", "b"};                     // Lab

constexpr const char* DecompositionChannelName(int colorSpace, int channel) {
    if (colorSpace < 0 || colorSpace >= 7 || channel < 0 || channel >= 3) return "";
    return ql_DECOMPOSITION_CHANNELS[std::size_t(colorSpace * 3 + channel)];
}
