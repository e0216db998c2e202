#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QProgressDialog;
class QTimer;
class TImageReadThread;
class TPaintBook;
class TfrmPaint;

// Opens the images named on the command line as pages, in their order. Small images open
// at once, while the main window is being shown; from the first large image on, the
// window is already up: each large image is read on a worker thread with a progress
// window over the main window, and its page is made when it is ready. A file already open
// (or named twice) shows its page rather than make a second. The progress window's Cancel
// stops that read: it makes no page and no message, and the files after it still open.
class TCommandLineOpen : public QObject {
public:
    TCommandLineOpen(TPaintBook* book, QWidget* window, const QStringList& files);
    ~TCommandLineOpen() override;

    // A page was made (on the user-interface thread).
    std::function<void(TfrmPaint* page)> OnPageOpened;
    // A file gave no page (null page for the page-opened message too).
    std::function<void(const QString& file)> OnFailed;

    // Opens the files up to the first large one; the rest follow behind the shown window.
    void Start();
    // True while files are still to be opened.
    bool Busy() const { return m_next < m_files.size() || m_reader; }

    // An image of at least this many pixels, or a file of at least this many bytes, is
    // read behind the shown window.
    static constexpr qint64 LargePixels = 4'000'000;
    static constexpr qint64 LargeBytes = 16 * 1024 * 1024;
    static bool IsLarge(const QString& file);

private:
    void openNext();
    void openHere(const QString& file);
    // A file already open shows its page instead of making a second one.
    bool showIfOpen(const QString& file);
    void poll();
    void finishRead();
    void cancelRead();

    QPointer<TPaintBook> m_book;
    QPointer<QWidget> m_window;
    QStringList m_files;
    qsizetype m_next = 0;
    std::unique_ptr<TImageReadThread> m_reader;
    QTimer* m_poll = nullptr;
    QProgressDialog* m_progress = nullptr;
    int m_polls = 0;
    // The read running was cancelled: its image, if it still comes, is dropped.
    bool m_cancelled = false;
};
