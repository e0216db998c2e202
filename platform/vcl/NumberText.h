#pragma once
#include <QString>

// Numbers in settings, presets and script parameters are locale-free: written
// with "." and read with either "." or "," as the decimal separator, so a file
// written on one machine reads on any other.
namespace NumberText {
QString fromDouble(double v, int decimals = -1);   // -1: shortest exact text
QString fromInt(long long v);
// Each returns false and leaves *out unchanged when the text is not a number.
bool toDouble(const QString& text, double* out);
bool toFloat(const QString& text, float* out);
bool toInt(const QString& text, int* out);            // also "0x" hexadecimal
bool toUInt(const QString& text, unsigned* out);
}
