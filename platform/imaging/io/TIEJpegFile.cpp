#include "TIEJpegFile.h"

#include "vcl/TJpegScans.h"

#include <QFile>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void errorExit(j_common_ptr info) {
    auto* e = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(e->jump, 1);
}

// Warnings are counted by the library (num_warnings); nothing is printed.
void outputMessage(j_common_ptr) {}

// Why the decode jumped back, when it was not the library's own error.
enum class Ended { Error, TooManyScans, Stopped };

// Called by the library before each block row of input it takes in and each call for rows:
// the scans it has begun are counted here too, and the reader may stop it.
struct Monitor {
    jpeg_progress_mgr base;
    const std::function<bool()>* stop;
    Ended ended;
};

void monitorDecode(j_common_ptr info) {
    auto* m = reinterpret_cast<Monitor*>(info->progress);
    const auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > TJpegScans::MaxScans) m->ended = Ended::TooManyScans;
    else if (m->stop && *m->stop && (*m->stop)()) m->ended = Ended::Stopped;
    else return;
    errorExit(info);
}

// Everything that must outlive a jump back into decode(): plain data only.
struct Decoder {
    jpeg_decompress_struct info{};
    ErrorManager error{};
    Monitor monitor{};
    bool created = false;
};

// The part that may jump: no object with a destructor lives in this frame.
// Rows handed to the watcher at a time: a band small enough to be still in the cache.
constexpr int WatchBand = 32;

bool decode(Decoder& d, const unsigned char* bytes, unsigned long size, TIEBitmap& out, bool& taken,
            const std::function<void(int)>* progress, const TIEJpegFile::Watch* watch) {
    taken = false;
    d.info.err = jpeg_std_error(&d.error.base);
    d.error.base.error_exit = errorExit;
    d.error.base.output_message = outputMessage;
    if (setjmp(d.error.jump)) return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.monitor.base.progress_monitor = monitorDecode;
    d.info.progress = &d.monitor.base;
    jpeg_mem_src(&d.info, bytes, size);
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return false;
    if (d.info.num_components != 3 || d.info.data_precision != 8 ||
        (d.info.jpeg_color_space != JCS_YCbCr && d.info.jpeg_color_space != JCS_RGB))
        return false;
    // Qt's reader at its default quality: the accurate integer transform with smooth
    // upsampling (the library's defaults), output at full size.
    d.info.out_color_space = JCS_EXT_BGR;
    d.info.dct_method = JDCT_ISLOW;
    d.info.do_fancy_upsampling = TRUE;
    d.info.scale_num = d.info.scale_denom = 1;
    if (!jpeg_start_decompress(&d.info)) return false;
    const int w = int(d.info.output_width), h = int(d.info.output_height);
    if (d.info.output_components != 3 || w <= 0 || h <= 0 || w > TIEBitmap::MaxSide || h > TIEBitmap::MaxSide ||
        std::int64_t(w) * h > TIEBitmap::MaxPixels)
        return false;
    if (!out.Allocate(w, h, ie24RGB)) return false;
    taken = true;   // out has changed from here on
    if (watch && watch->Allocated) watch->Allocated(out);
    const bool watchRows = watch && watch->Rows;
    int reported = 0;   // rows before this one were handed to the watcher
    JSAMPROW rows[16];
    while (d.info.output_scanline < d.info.output_height) {
        const int first = int(d.info.output_scanline);
        const int n = std::min(16, h - first);
        for (int i = 0; i < n; ++i) rows[i] = out.ScanLine(first + i);
        if (jpeg_read_scanlines(&d.info, rows, JDIMENSION(n)) == 0) return false;
        const int done = int(d.info.output_scanline);
        if (watchRows && (done - reported >= WatchBand || done == h)) {
            watch->Rows(reported, done);
            reported = done;
        }
        if (progress && *progress && (first / 16) % 32 == 0) (*progress)(int(std::int64_t(first + n) * 100 / h));
    }
    if (!jpeg_finish_decompress(&d.info)) return false;
    return d.error.base.num_warnings == 0;
}

} // namespace

TIEJpegFile::Result TIEJpegFile::Read(const QString& path, TIEBitmap& out, const std::function<void(int)>& progress,
                                      const Watch* watch, const std::function<bool()>& stop, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0) return Result::NotTaken;
    // Read, not mapped: a file cut short by another program while mapped would end the process.
    const QByteArray data = file.readAll();
    if (data.isEmpty()) return Result::NotTaken;
    if (!TJpegScans::Fit(data, why)) return Result::Refused;
    TIEBitmap decoded;
    Decoder d;
    d.monitor.stop = &stop;
    d.monitor.ended = Ended::Error;
    bool taken = false;
    const bool ok = decode(d, reinterpret_cast<const unsigned char*>(data.constData()),
                           static_cast<unsigned long>(data.size()), decoded, taken, &progress, watch);
    if (d.created) jpeg_destroy_decompress(&d.info);
    if (!ok) {
        if (taken && watch && watch->Dropped) watch->Dropped();
        if (d.monitor.ended == Ended::Stopped) return Result::Stopped;
        if (d.monitor.ended == Ended::TooManyScans) {
            // The library counted more scans than the markers showed: it is the one to go by.
            if (why)
                *why = QStringLiteral("The JPEG file holds more than %1 scans, far more than a picture needs")
                           .arg(TJpegScans::MaxScans);
            return Result::Refused;
        }
        return Result::NotTaken;
    }
    out = std::move(decoded);
    return Result::Read;
}
