#pragma once
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMultiBitmap.h"
#include "imaging/io/TIOParams.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <QStringList>

class QPrinter;
class QWidget;
class TIESaneScanner;
struct TIESaneDevice;
class TImageEnView;

// Reads and writes image files for a bitmap or a view. The format of a file being read
// comes from its content (the extension only when the content says nothing; OpenCV's
// readers cover formats Qt has no plug-in for); the format
// of a file being written from its extension. Every call that fails returns false with a
// message in LastError() that can be shown as it is, and leaves the bitmap, the view and
// the file on disk as they were. Files whose pixels would need more than
// TIEBitmap::MaxPixels are refused before any pixel is read.
class TImageEnIO {
public:
    explicit TImageEnIO(TIEBitmap* bitmapOrNull = nullptr);
    // Attached to a view: reads into the view's current bitmap, writes it, and reads and
    // writes the view's layers.
    explicit TImageEnIO(TImageEnView* view);

    void AttachBitmap(TIEBitmap* bitmapOrNull) { m_bitmap = bitmapOrNull; m_view = nullptr; }
    TIEBitmap* AttachedBitmap() const;

    TIOParams Params;
    // Told how far a read has come (0-100) where the decoder can say; called on the
    // thread that reads.
    std::function<void(int percent)> OnProgress;
    // Asked on the reading thread while a file is read; true ends the read: LoadFromFile
    // then fails ("Reading stopped") and the target stays as it was. A JPEG's decode and
    // Qt's readers (through their file) end at once; other readers finish first.
    std::function<bool()> StopRequested;
    // For a decoder that fills the bitmap in place (a plain colour JPEG), on the reading
    // thread: the bitmap once it is allocated and every byte of it is still zero (a large
    // one's memory never written); each band of finished rows [top, bottom), in order; and the end of that
    // bitmap when the decoder gives up on it (other readers may then still read the file).
    // When the read succeeds, that bitmap's pixel memory becomes the target's, unmoved.
    std::function<void(TIEBitmap&)> OnBitmapAllocated;
    std::function<void(int top, int bottom)> OnRowsDecoded;
    std::function<void()> OnBitmapDropped;
    const QString& LastError() const { return m_error; }

    // Reads frame imageIndex of a file (of a video file for the video types). The bitmap becomes 24-bit (with an alpha channel
    // when the file has one) or 8-bit grey for grey files. Params get the file's values and
    // PNG text keys.
    bool LoadFromFile(const QString& path, int imageIndex = 0);
    // Reads the header only: size, bits per sample, samples per pixel, frame count and PNG
    // text keys into Params.
    bool ParamsFromFile(const QString& path);
    // Writes the bitmap in the format the extension names (".ora" writes the layers of an
    // attached view; the other formats a view's visible layers merged as it composes them),
    // with Params' quality, compression and PNG text keys.
    bool SaveToFile(const QString& path);

    // Every frame of a multi-image file, appended to frames.
    bool LoadAllFrames(const QString& path, TIEMultiBitmap& frames);
    // Every frame as one page of a multi-page TIFF, deflate-compressed, whatever the file's
    // extension (pump brushes use ".pbr"); 8-bit grey frames stay 8-bit grey pages.
    bool SaveFramesToTIFF(const QString& path, TIEMultiBitmap& frames);

    // The attached view's layers as an OpenRaster file, and back. Loading replaces every
    // layer of the view; layer 0 is the canvas, transparent where no layer of the file covers it.
    // Loading also takes the layers of a Photoshop file (as LoadFromFile does with
    // Params.PSD_LoadLayers).
    bool LayersSaveToFile(const QString& path);
    bool LayersLoadFromFile(const QString& path);

    // The print preview: the attached bitmap (a view's visible layers merged), fitted
    // and centred on the page. False when there is nothing to print or printing fails.
    bool DoPrintPreviewDialog(TIEDialogType type = iedtDialog, const QString& title = QString());
    // Prints the same picture on printer.
    bool PrintImage(QPrinter& printer);

    // Suffixes (lower case, no dot) that LoadFromFile and SaveToFile handle.
    // ---- scanning (SANE). One command: AcquireSourceCount starts SANE and lists the devices,
    // SelectAcquireSource lets the painter choose among several, Acquire opens the chosen one,
    // shows the options dialog (when AcquireVisibleDialog) and reads the picture into the
    // attached bitmap or view behind a progress box whose Cancel stops the scanner;
    // AcquireClose (also the destructor) closes the device and ends SANE.
    int AcquireSourceCount();
    bool SelectAcquireSource();
    bool Acquire();
    void AcquireClose();
    // True after an Acquire the painter cancelled (no message is due then).
    bool AcquireCancelled() const { return m_acquireCancelled; }
    QString AcquireProductName;
    bool AcquireVisibleDialog = true;
    QWidget* AcquireParent = nullptr;
    // Replaceable: the chooser (the index of the chosen device, -1 when cancelled) and the
    // options dialog (false when cancelled), both modal.
    static std::function<int(QWidget* parent, const QList<TIESaneDevice>& devices)> ChooseAcquireSource;
    static std::function<bool(QWidget* parent, TIESaneScanner& scanner)> AcquireOptionsDialog;

    static QStringList ReadableSuffixes();
    static QStringList WritableSuffixes();

private:
    bool fail(const QString& message);
    // Called in a catch block: the exception becomes a failure with a message.
    bool failOnException(const QString& path);
    // Runs decodeFile; any exception it lets out becomes a failure with a message.
    bool readImage(const QString& path, int imageIndex, TIEBitmap& out);
    bool decodeFile(const QString& path, int imageIndex, TIEBitmap& out);
    bool readParams(const QString& path);
    bool loadAllFrames(const QString& path, TIEMultiBitmap& frames);
    bool readWithOpenCV(const QString& path, TIEBitmap& out);
    bool readVideoFrame(const QString& path, int frame, TIEBitmap& out);
    bool loadPsdLayers(const QString& path);
    std::shared_ptr<TIESaneScanner> m_scanner;
    std::shared_ptr<QList<TIESaneDevice>> m_devices;
    int m_source = -1;
    bool m_acquireCancelled = false;
    TIEBitmap* m_bitmap = nullptr;
    TImageEnView* m_view = nullptr;
    QString m_error;
};
