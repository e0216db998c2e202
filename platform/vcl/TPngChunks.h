#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QString>

// The chunk lengths of PNG streams, checked before a decoder sees them. A decoder takes a
// chunk's length as it stands: a file of a few hundred bytes whose text chunk claims two
// gigabytes makes it allocate and clear that much and then wait on the missing bytes.
// Every chunk up to the end chunk must fit in what is left of the data. Only the eight
// bytes in front of each chunk are read.
//
// A PNG stream may also sit inside another picture whose reader hands it to the same
// decoder: the icon formats (ICO, CUR, ICNS) keep each of their pictures as a PNG stream or
// as plain pixels. In data of those formats every place that starts with the PNG signature
// and a header chunk is checked the same way, up to the end of the data, whatever the
// format's own directory says about it (a decoder given a part of the data can then reach
// for no more than the data holds). An SVG document's image elements bring pictures of any
// format, as data inside the document or as files beside it: each is checked as a picture
// of its own (one that is a pipe or a device, not a file, is refused).
class TPngChunks {
public:
    // Whether data starts with the PNG signature.
    static bool IsPng(const QByteArray& head);
    // Whether data starts like an icon file (ICO, CUR or ICNS) that may hold PNG streams.
    static bool IsIconContainer(const QByteArray& head);
    // False, with the reason in whyOrNull, when the data is a PNG stream, or an icon file
    // or SVG document holding one, and a chunk's length (with its checksum) runs past the end of the data or
    // beyond the format's 2^31 - 1. True for anything else, including a stream that ends at
    // a chunk boundary before its end chunk (a decoder stops there on its own). The
    // device's position is kept. An SVG document read from a file names its pictures
    // relative to the file's folder.
    static bool Fit(QIODevice& device, QString* whyOrNull = nullptr);
    static bool Fit(const QByteArray& data, QString* whyOrNull = nullptr);
    // The same for a file; a file that cannot be opened passes (its reader says why).
    static bool FileFits(const QString& path, QString* whyOrNull = nullptr);
};
