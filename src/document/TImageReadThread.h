#pragma once
#include "imaging/TIEBitmap.h"
#include "vcl/TThread.h"

#include <QString>
#include <atomic>

// Reads one image file into a bitmap of its own on a worker thread, so that the window
// stays up and answers while a large picture is decoded. The page is made from the
// bitmap on the user-interface thread once Finished() is true. Terminate() stops the read
// (at once for a JPEG and the formats Qt reads): it then ends with Ok false.
class TImageReadThread : public TThread {
public:
    explicit TImageReadThread(const QString& file);
    ~TImageReadThread() override;

    const QString File;
    // How far the decoder has come (0-100), or -1 while it cannot say.
    std::atomic<int> Progress{-1};
    // Valid once Finished(): the image, or false with the reason.
    bool Ok = false;
    QString Error;
    TIEBitmap Image;

protected:
    void Execute() override;
};
