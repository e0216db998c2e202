#pragma once
// Scanners through SANE: the devices SANE finds, one opened device with its scan mode and
// resolution, and a picture read from it into a 24-bit bitmap. SANE is started by the
// constructor and ended by the destructor (one start and end a command), the device is
// closed on every exit. Everything the device reports is checked before it is used.
#include "imaging/TIEBitmap.h"

#include <QString>
#include <QStringList>
#include <atomic>

struct TIESaneDevice {
    QString Name;    // SANE's name, to open it
    QString Vendor;
    QString Model;
    QString Type;
    QString Caption() const;   // vendor and model, as the chooser lists them
};

class TIESaneScanner {
public:
    TIESaneScanner();
    ~TIESaneScanner();
    TIESaneScanner(const TIESaneScanner&) = delete;
    TIESaneScanner& operator=(const TIESaneScanner&) = delete;

    bool Started() const { return m_started; }
    QList<TIESaneDevice> Devices();

    bool Open(const QString& name, QString* error);
    bool IsOpen() const { return m_handle != nullptr; }
    void Close();

    // The device's scan modes and resolution range; empty or 0 when it has none.
    QStringList Modes() const;
    QString Mode() const;
    bool SetMode(const QString& mode);
    int Resolution() const;
    void ResolutionRange(int& min, int& max) const;
    // The resolution to offer first: the device's own when it is one the device takes,
    // else the one it takes nearest 300 dpi; 0 when it has no resolution.
    int ProposedResolution() const;
    bool SetResolution(int dpi);

    enum TReadResult { rrOk, rrCancelled, rrFailed };
    // Reads one picture (all frames of a three-pass scan) into `out` as 24-bit RGB. Blocks:
    // call it off the interface thread. `progress` (0..1, or negative while the height is
    // unknown) is updated as lines come. On failure `error` holds SANE's reason.
    TReadResult Read(TIEBitmap& out, QString* error, std::atomic<double>* progress = nullptr);
    // Stops a Read running on another thread; it then answers rrCancelled.
    void Cancel();

private:
    int findOption(const char* name) const;
    // The resolutions of a device that lists them (empty for a range).
    QList<int> resolutionList() const;
    void* m_handle = nullptr;
    bool m_started = false;
    std::atomic<bool> m_cancelled{false};
};
