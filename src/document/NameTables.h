#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstddef>

// Display names shared by the forms, and the product's name and version text.
// Item i of a list filled from a table names value i of the image-library
// enumeration that the list selects, so the order is part of the contract.

// Resampling filters, values 0-11 of TResampleFilter.
inline constexpr std::array<const char*, 12> ql_IEN_RESAMPLEF = {
    "None", "Triangle", "Hermite", "Bell", "BSpline", "Lanczos3",
    "Mitchell", "Nearest", "Linear", "FastLinear", "Bilinear", "Bicubic"};

// Rotation qualities, values of TIEAntialiasMode.
inline constexpr std::array<const char*, 4> ql_IEN_ROTATEF = {"None", "Fast", "Bilinear", "Bicubic"};

// Layer blend operations, values of TIERenderOperation. Entries 3, 4, 8, 9 and
// 43 carry friendlier names than their values (ielDiv, ielMul, ielMAX, ielMIN,
// ielLuminosity2).
inline constexpr std::array<const char*, 44> ql_IEN_BLEND = {
    "Normal", "Add", "Sub", "Divide", "Multiply", "OR", "AND", "XOR",
    "Lighten", "Darken", "Average", "Screen", "Negation", "Exclusion", "Overlay", "HardLight",
    "SoftLight", "XFader", "ColorEdge", "ColorBurn", "InverseColorDodge", "InverseColorBurn", "SoftDodge", "SoftBurn",
    "Reflect", "Glow", "Freeze", "Eat", "Subtractive", "Interpolation", "Stamp", "Red",
    "Green", "Blue", "Hue", "Saturation", "Color", "Luminosity", "StereoBW", "StereoColor",
    "StereoColorDubois", "StereoEven", "StereoOdd", "Luminosity 2"};

// Logic operators of a binary-logic 3x3 filter code.
inline constexpr std::array<const char*, 6> ql_LOGIC33 = {"A", "R", "X", "!A", "!R", "!X"};

// The product name with its edition, as handed to the scanner interface.
inline constexpr const char* ql_PRODNAME = "Quillmoor KQ";
// The version text, one blank before and after; the last part of the caption.
inline constexpr const char* ql_PRODVERSION = " 2020.07 ";

// A table as combo-box items, in order.
template <std::size_t N>
QStringList ql_NameList(const std::array<const char*, N>& table) {
    QStringList names;
    names.reserve(qsizetype(N));
    for (const char* name : table) names.append(QString::fromLatin1(name));
    return names;
}

// The index of text in table, compared exactly (case-sensitive); -1 when absent.
template <std::size_t N>
int ql_NameIndex(const std::array<const char*, N>& table, QStringView text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == QLatin1String(table[i])) return int(i);
    return -1;
}
