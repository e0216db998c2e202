#pragma once
#include <QIODevice>
#include <QString>

// Checks a Windows bitmap before it is decoded. Qt's reader fills the rows a cut-off file
// lacks with black and reports success, so a damaged picture could be saved over the
// original; and a header alone can promise a picture of hundreds of megabytes.
class TIEBmpFile {
public:
    // True when the file (of fileSize bytes, read from the start of file) holds every pixel
    // row its header promises: for uncompressed pixels the rows themselves (the last row's
    // padding may be missing), for run-length encoded pixels a stream that reaches its end
    // mark or its last row before the file ends. False with the reason in error otherwise.
    // Headers this check does not know are left to the decoder.
    static bool CheckComplete(QIODevice& file, qint64 fileSize, QString& error);
};
