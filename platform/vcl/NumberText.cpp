#include "NumberText.h"
#include <QLocale>
#include <cmath>
#include <limits>

namespace NumberText {

QString fromDouble(double v, int decimals) {
    // The shortest text that reads back to the same double.
    if (decimals < 0) return QString::number(v, 'g', QLocale::FloatingPointShortest);
    return QString::number(v, 'f', decimals);   // QString::number never uses the locale
}

QString fromInt(long long v) { return QString::number(v); }

bool toDouble(const QString& text, double* out) {
    QString t = text.trimmed();
    if (t.isEmpty()) return false;
    // One comma with no dot is a decimal comma; anything else with commas is not a number.
    if (t.contains(',')) {
        if (t.count(',') != 1 || t.contains('.')) return false;
        t.replace(',', '.');
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool toFloat(const QString& text, float* out) {
    double d = 0;
    if (!toDouble(text, &d)) return false;
    if (std::fabs(d) > double(std::numeric_limits<float>::max())) return false;
    *out = float(d);
    return true;
}

bool toInt(const QString& text, int* out) {
    bool ok = false;
    const QString t = text.trimmed();
    int v = t.toInt(&ok, 10);
    if (!ok && (t.startsWith("0x", Qt::CaseInsensitive) || t.startsWith("-0x", Qt::CaseInsensitive))) {
        // Colours are often written as hexadecimal; accept the full 32 bits
        // ("0xFF000000" is the int -16777216). A negative hexadecimal text
        // must fit an int as it stands.
        const bool negative = t.startsWith('-');
        const QString digits = t.mid(negative ? 3 : 2);
        const bool plainDigits = !digits.isEmpty() && digits.front().isLetterOrNumber();
        const unsigned u = digits.toUInt(&ok, 16);
        if (!plainDigits || (negative && u > 0x80000000u)) ok = false;
        v = negative ? int(0u - u) : int(u);
    }
    if (!ok) return false;
    *out = v;
    return true;
}

bool toUInt(const QString& text, unsigned* out) {
    bool ok = false;
    const QString t = text.trimmed();
    unsigned v = t.toUInt(&ok, 10);
    if (!ok) {
        // Unsigned values are stored as the signed decimal of their 32 bits.
        const int s = t.toInt(&ok, 10);
        v = unsigned(s);
    }
    if (!ok && t.startsWith("0x", Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        if (!digits.isEmpty() && digits.front().isLetterOrNumber()) v = digits.toUInt(&ok, 16);
    }
    if (!ok) return false;
    *out = v;
    return true;
}

}  // namespace NumberText
