#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// PNG text chunks in file order. Qt keeps PNG text in a sorted map, but the order of the
// keys is part of what a file says (readers stop at the first bad value), so the chunks
// are read and written here directly.
class TIEPngText {
public:
    // Compressed text is inflated to at most MaxChunkText bytes per chunk and MaxFileText
    // bytes per file. libpng itself refuses a chunk above 8 MB; real text (comments,
    // parameters, even large XMP packets) stays far below.
    static constexpr qint64 MaxChunkText = qint64(8) << 20;
    static constexpr qint64 MaxFileText = qint64(16) << 20;

    // Keys and values of the tEXt, zTXt and iTXt chunks of PNG data, in file order.
    // False when the data is not a PNG stream, or (with the reason in error, keys and
    // values empty) when compressed text would inflate beyond the limits above or the
    // stream is damaged: it ends, or a chunk runs past its end, before the end chunk.
    // Damaged compressed text reads as an empty value.
    static bool Read(const QByteArray& png, QStringList& keys, QStringList& values, QString* errorOrNull = nullptr);
    // The PNG data with every text chunk replaced by tEXt chunks (iTXt for text outside
    // Latin-1) holding keys and values in this order, placed before the first IDAT.
    // Returns an empty array when the data is not a whole PNG stream with picture data
    // (as Read refuses it).
    static QByteArray Replace(const QByteArray& png, const QStringList& keys, const QStringList& values);
};
