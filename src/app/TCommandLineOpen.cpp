#include "TCommandLineOpen.h"

#include "document/TImageReadThread.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "vcl/TPngChunks.h"
#include "vcl/TRegularFile.h"

#include <QFileInfo>
#include <QImageReader>
#include <QProgressDialog>
#include <QTimer>

#include <utility>

TCommandLineOpen::TCommandLineOpen(TPaintBook* book, QWidget* window, const QStringList& files)
    : QObject(window), m_book(book), m_window(window), m_files(files) {
    m_poll = new QTimer(this);
    m_poll->setInterval(40);
    connect(m_poll, &QTimer::timeout, this, [this] { poll(); });
}

TCommandLineOpen::~TCommandLineOpen() {
    // A read still running is waited for; its image is dropped.
    m_reader.reset();
    delete m_progress;
}

bool TCommandLineOpen::IsLarge(const QString& file) {
    const QFileInfo info(file);
    const QString suffix = info.suffix().toLower();
    // Layered files are read into the page's view itself, on this thread.
    if (suffix == QLatin1String("ora") || suffix == QLatin1String("psd") || suffix == QLatin1String("psb")) return false;
    if (info.size() >= LargeBytes) return true;
    // A pipe or a device is no image: its read fails at once with a message.
    if (!TRegularFile::IsRegular(file)) return false;
    // Nor is a PNG whose chunks claim more than the file holds: its read fails at once too.
    if (!TPngChunks::FileFits(file)) return false;
    QImageReader reader(file);
    const QSize size = reader.size();
    return size.isValid() && qint64(size.width()) * size.height() >= LargePixels;
}

void TCommandLineOpen::Start() {
    // In order, up to the first large image: those open before the window is first drawn.
    while (m_next < m_files.size() && !IsLarge(m_files[m_next])) openHere(m_files[m_next++]);
    // The rest once the window is up.
    if (m_next < m_files.size()) QTimer::singleShot(0, this, [this] { openNext(); });
}

bool TCommandLineOpen::showIfOpen(const QString& file) {
    TfrmPaint* open = m_book ? m_book->FormOfFile(file, 0) : nullptr;
    if (open) m_book->ShowForm(open);
    return open;
}

void TCommandLineOpen::openHere(const QString& file) {
    if (showIfOpen(file)) return;
    TfrmPaint* form = m_book ? m_book->AddImage(file, 0) : nullptr;
    if (form && OnPageOpened) OnPageOpened(form);
    if (!form && OnFailed) OnFailed(file);
}

void TCommandLineOpen::openNext() {
    while (m_next < m_files.size()) {
        const QString file = m_files[m_next++];
        if (showIfOpen(file)) continue;
        if (!IsLarge(file)) {
            openHere(file);
            continue;
        }
        m_reader = std::make_unique<TImageReadThread>(file);
        m_cancelled = false;
        m_reader->Start();
        m_polls = 0;
        m_poll->start();
        return;
    }
}

void TCommandLineOpen::poll() {
    if (!m_reader) return;
    ++m_polls;
    if (m_reader->Finished()) {
        finishRead();
        return;
    }
    // A cancelled read is waited for without its window.
    if (m_cancelled) return;
    // Shown once the read has taken a moment, over the main window.
    if (!m_progress && m_polls >= 3 && m_window) {
        m_progress = new QProgressDialog(QString(), QStringLiteral("Cancel"), 0, 100, m_window);
        m_progress->setObjectName(QStringLiteral("readingProgress"));
        m_progress->setWindowTitle(QStringLiteral("Quillmoor"));
        m_progress->setWindowModality(Qt::NonModal);
        m_progress->setMinimumDuration(0);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        // The button, Escape and closing the window all cancel.
        connect(m_progress, &QProgressDialog::canceled, this, [this] { cancelRead(); });
    }
    if (m_progress) {
        m_progress->setLabelText(QStringLiteral("Reading %1").arg(QFileInfo(m_reader->File).fileName()));
        const int p = m_reader->Progress.load();
        if (p < 0) {
            m_progress->setRange(0, 0);   // the reader cannot say how far it is
        } else {
            m_progress->setRange(0, 100);
            m_progress->setValue(p);
        }
        m_progress->show();
    }
}

void TCommandLineOpen::cancelRead() {
    if (!m_reader || m_cancelled) return;
    m_cancelled = true;
    m_reader->Terminate();
    if (m_progress) m_progress->hide();
}

void TCommandLineOpen::finishRead() {
    m_poll->stop();
    std::unique_ptr<TImageReadThread> reader = std::move(m_reader);
    if (m_progress) {
        m_progress->hide();
        m_progress->reset();   // the next file's window is not cancelled
    }
    reader->WaitFor();
    if (std::exchange(m_cancelled, false)) {
        // The painter asked: no page, no message.
    } else if (reader->Ok && m_book && showIfOpen(reader->File)) {
        // Opened another way while it was read.
    } else if (reader->Ok && m_book) {
        TfrmPaint* form = m_book->AddImage(reader->File, std::move(reader->Image));
        if (form && OnPageOpened) OnPageOpened(form);
        if (!form && OnFailed) OnFailed(reader->File);
    } else if (OnFailed) {
        OnFailed(reader->File);
    }
    reader.reset();
    if (m_next < m_files.size()) {
        openNext();
    } else {
        delete m_progress;
        m_progress = nullptr;
    }
}
