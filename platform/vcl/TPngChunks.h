#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QString>

// The chunk lengths of a PNG stream, checked before a decoder sees it. A decoder takes a
// chunk's length as it stands: a file of a few hundred bytes whose text chunk claims two
// gigabytes makes it allocate and clear that much and then wait on the missing bytes.
// Every chunk up to the end chunk must fit in what is left of the data. Only the eight
// bytes in front of each chunk are read.
class TPngChunks {
public:
    // Whether data starts with the PNG signature.
    static bool IsPng(const QByteArray& head);
    // False, with the reason in whyOrNull, when the data is a PNG stream and a chunk's
    // length (with its checksum) runs past the end of the data or beyond the format's
    // 2^31 - 1. True for anything else, including a stream that ends at a chunk boundary
    // before its end chunk (a decoder stops there on its own). The device's position is
    // kept.
    static bool Fit(QIODevice& device, QString* whyOrNull = nullptr);
    static bool Fit(const QByteArray& data, QString* whyOrNull = nullptr);
    // The same for a file; a file that cannot be opened passes (its reader says why).
    static bool FileFits(const QString& path, QString* whyOrNull = nullptr);
};
