#pragma once
// A progressive JPEG of a flat picture with empty refinement scans added before its end: each
// scan costs a decoder a pass over every block of the picture and the file only ten bytes or
// so, so thousands of them make a small file that keeps a decoder busy for minutes.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

// Grey pictures have one component, colour ones three (identified 1, 2, 3 as the JPEG
// library writes them). Each added scan refines the DC coefficients of every component by one
// bit, with no coded data: the library only warns that the progression is odd and the data
// short, and goes on.
inline QByteArray JpegWithEmptyScans(int width, int height, int scans, bool grey = false) {
    QImage flat(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    flat.fill(grey ? QColor(90, 90, 90) : QColor(200, 120, 40));
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.setQuality(50);
        if (!writer.write(flat)) return {};
    }
    if (!bytes.endsWith("\xFF\xD9")) return {};
    const int components = grey ? 1 : 3;
    QByteArray scan("\xFF\xDA", 2);
    scan.append(char(0)).append(char(6 + 2 * components)).append(char(components));
    for (int c = 1; c <= components; ++c) scan.append(char(c)).append(char(0));
    scan.append(char(0)).append(char(0)).append(char(0x10));   // Ss 0, Se 0, Ah 1, Al 0
    QByteArray added;
    added.reserve(qsizetype(scan.size()) * scans);
    for (int i = 0; i < scans; ++i) added += scan;
    bytes.insert(bytes.size() - 2, added);
    return bytes;
}
