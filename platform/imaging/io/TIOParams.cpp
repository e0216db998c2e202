/*
 * Maps a file suffix or a Qt format name to the program's file type number by comparing the
 * lower-cased text with fixed spellings, so "JPG" and "jpeg" both give ioJPEG. The text must come
 * without a leading dot; an empty or unlisted one gives ioUnknown, which callers have to expect.
 */
#include "imaging/io/TIOParams.h"

TIOFileType TIOParams::FileTypeFromFormat(const QString& formatOrSuffix) {
    const QString f = formatOrSuffix.toLower();
    if (f == "tif" || f == "tiff") return ioTIFF;
    if (f == "gif") return ioGIF;
    if (f == "jpg" || f == "jpeg" || f == "jpe" || f == "jfif") return ioJPEG;
    if (f == "pcx") return ioPCX;
    if (f == "bmp" || f == "dib") return ioBMP;
    if (f == "ico") return ioICO;
    if (f == "cur") return ioCUR;
    if (f == "png") return ioPNG;
    if (f == "tga") return ioTGA;
    if (f == "ppm" || f == "pgm" || f == "pbm" || f == "pnm") return ioPXM;
    if (f == "jp2" || f == "j2k") return ioJP2;
    if (f == "avi") return ioAVI;
    if (f == "wbmp") return ioWBMP;
    if (f == "wmv") return ioWMV;
    if (f == "mpg" || f == "mpeg" || f == "mp4") return ioMPEG;
    if (f == "psd" || f == "psb") return ioPSD;
    if (f == "ora") return ioLYR;
    if (f == "webp") return ioWEBP;
    if (f == "icns") return ioICNS;
    if (f == "xbm") return ioXBM;
    if (f == "xpm") return ioXPM;
    if (f == "mng") return ioMNG;
    return ioUnknown;
}
