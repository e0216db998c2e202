#include "imaging/io/TIECompleteness.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cstdint>

namespace {

// Skips data sub-blocks up to and including their empty terminator.
bool skipSubBlocks(QIODevice& f) {
    for (;;) {
        char size = 0;
        if (!f.getChar(&size)) return false;
        const int n = std::uint8_t(size);
        if (n == 0) return true;
        if (f.skip(n) != n) return false;
    }
}

// XBM bitmaps above this are not XBM files anyone uses; they are left to the decoder.
constexpr qint64 MaxXbmText = qint64(64) << 20;

}  // namespace

bool TIECompleteness::Gif(QIODevice& f) {
    const QByteArray head = f.read(13);
    if (head.size() < 13 || !head.startsWith("GIF")) return false;
    const int flags = std::uint8_t(head[10]);
    if ((flags & 0x80) && f.skip(3 << ((flags & 7) + 1)) != (3 << ((flags & 7) + 1))) return false;
    bool frames = false;
    for (;;) {
        char kind = 0;
        // The end of the data right after a whole block is accepted in place of the trailer.
        if (!f.getChar(&kind)) return frames;
        if (kind == 0x3B) return frames;
        if (kind == 0x21) {
            if (f.skip(1) != 1 || !skipSubBlocks(f)) return false;
        } else if (kind == 0x2C) {
            const QByteArray d = f.read(9);
            if (d.size() < 9) return false;
            const int local = std::uint8_t(d[8]);
            if ((local & 0x80) && f.skip(3 << ((local & 7) + 1)) != (3 << ((local & 7) + 1))) return false;
            if (f.skip(1) != 1 || !skipSubBlocks(f)) return false;  // code size, then the pixels
            frames = true;
        } else {
            return false;
        }
    }
}

bool TIECompleteness::Xbm(QIODevice& f) {
    const QByteArray text = f.read(MaxXbmText + 1);
    if (text.size() > MaxXbmText) return true;
    static const QRegularExpression width(QStringLiteral("#define\\s+\\S*width\\s+(\\d+)"));
    static const QRegularExpression height(QStringLiteral("#define\\s+\\S*height\\s+(\\d+)"));
    const QString s = QString::fromLatin1(text);
    const QRegularExpressionMatch w = width.match(s), h = height.match(s);
    if (!w.hasMatch() || !h.hasMatch()) return true;  // not ours to judge: the decoder refuses it
    const qint64 needed = (w.captured(1).toLongLong() + 7) / 8 * h.captured(1).toLongLong();
    const qsizetype open = text.indexOf('{');
    const qsizetype close = open < 0 ? -1 : text.indexOf('}', open);
    if (close < 0) return false;
    qint64 values = 0;
    for (qsizetype i = open; i + 1 < close; ++i)
        if (text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) ++values;
    return values >= needed;
}
