#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QString>

// The scans of a JPEG stream, counted before a decoder sees it. A progressive decoder goes
// over every block of the picture in each scan, even an empty one, so a file of a few hundred
// kilobytes holding thousands of empty refinement scans keeps it busy for minutes. Encoders
// write one scan (sequential) or about ten (progressive). The markers are read as the JPEG
// library reads them: every marker segment by its length, the coded data of a scan up to the
// next marker that is not a restart, up to the end-of-image marker.
class TJpegScans {
public:
    // More scans than this and the stream is refused: ten times what encoders write.
    static constexpr int MaxScans = 100;

    // Whether data starts with the JPEG start-of-image marker (as the library requires).
    static bool IsJpeg(const QByteArray& head);
    // The scans of the stream from the device's start, counted up to stopAt; 0 for data
    // that is no JPEG stream and for a sequential device. The device's position is kept.
    static int Count(QIODevice& device, int stopAt = MaxScans + 1);
    // False, with the reason in whyOrNull, when the data is a JPEG stream of more than
    // MaxScans scans. True for anything else. The device's position is kept.
    static bool Fit(QIODevice& device, QString* whyOrNull = nullptr);
    static bool Fit(const QByteArray& data, QString* whyOrNull = nullptr);
    // The same for a file; a file that cannot be opened passes (its reader says why).
    static bool FileFits(const QString& path, QString* whyOrNull = nullptr);
};
