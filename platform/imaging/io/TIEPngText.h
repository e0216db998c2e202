#pragma once
#include <QByteArray>
#include <QStringList>

// PNG text chunks in file order. Qt keeps PNG text in a sorted map, but the order of the
// keys is part of what a file says (readers stop at the first bad value), so the chunks
// are read and written here directly.
class TIEPngText {
public:
    // Keys and values of the tEXt, zTXt and iTXt chunks of PNG data, in file order.
    // False when the data is not a PNG stream.
    static bool Read(const QByteArray& png, QStringList& keys, QStringList& values);
    // The PNG data with every text chunk replaced by tEXt chunks (iTXt for text outside
    // Latin-1) holding keys and values in this order, placed before the first IDAT.
    // Returns an empty array when the data is not a PNG stream.
    static QByteArray Replace(const QByteArray& png, const QStringList& keys, const QStringList& values);
};
