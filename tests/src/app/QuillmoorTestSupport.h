#pragma once
// Helpers shared by the main-window tests: a program folder of its own for each test,
// a spy on the main window's channel and modal answers.
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

// A program folder with a settings file and the user-definition folder, and a home of
// its own: the user's configuration and data folders (made by the program on first use)
// are below "home/" for the folder's life.
struct ProgramFolder {
    QTemporaryDir dir;
    QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    QByteArray oldData = qgetenv("XDG_DATA_HOME");
    explicit ProgramFolder(const QByteArray& settings = defaultSettings()) {
        QDir(dir.path()).mkpath(QStringLiteral("userdef_xml"));
        if (!settings.isNull()) write(QStringLiteral("Quillmoor.cfg"), settings);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/home/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/home/data")));
    }
    ~ProgramFolder() {
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("XDG_DATA_HOME", oldData);
    }
    // The settings file the program writes: in the user's configuration folder.
    static QString userSettingsFile() {
        return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/Quillmoor.cfg");
    }
    static QByteArray readUserSettings() {
        QFile f(userSettingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString path() const { return dir.path() + QLatin1Char('/'); }
    void write(const QString& name, const QByteArray& bytes) const {
        QFile f(path() + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    QByteArray read(const QString& name) const {
        QFile f(path() + name);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    static QByteArray defaultSettings() {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Body><Description>Config-Settings</Description>"
               "<CenterImage>0</CenterImage><CloseImageWW>-1</CloseImageWW><TexturesDir>mytextures/</TexturesDir></Body>";
    }
};

// Records what reaches the main window's channel, after the main window has answered:
// it passes the main window's answer on, so senders see no difference.
struct BusSpy {
    std::vector<std::pair<int, long long>> messages;   // code and, for int data, the value
    std::vector<std::pair<int, int>> keystrokes;        // signal 1: code and key
    BusSpy() {
        sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(this, &BusSpy::onGlobal));
        sigbus::Connect(BUS_SIGNAL_KEYSTROKE, sigbus::TSlotMethod(this, &BusSpy::onKey));
    }
    ~BusSpy() {
        while (sigbus::DeleteSlot(sigbus::TSlotMethod(this, &BusSpy::onGlobal))) {}
        while (sigbus::DeleteSlot(sigbus::TSlotMethod(this, &BusSpy::onKey))) {}
    }
    bool intData = false;
    void* onGlobal(int code, void* data) {
        messages.emplace_back(code, intData && data ? *static_cast<int*>(data) : 0);
        // The main window's record, when it is connected, holds the answer.
        if (sigbus::slotList)
            for (auto& r : *sigbus::slotList)
                if (r->signal == BUS_SIGNAL_GLOBAL && r->handler.Object() != this) return r->lastResult;
        return nullptr;
    }
    void* onKey(int code, void* data) {
        keystrokes.emplace_back(code, data ? *static_cast<std::uint16_t*>(data) : 0);
        return nullptr;
    }
    std::vector<int> codes() const {
        std::vector<int> c;
        for (auto& m : messages) c.push_back(m.first);
        return c;
    }
    int count(int code) const {
        int n = 0;
        for (auto& m : messages) n += m.first == code;
        return n;
    }
};

// Runs `open`, which shows a modal dialog of type D and returns when it closes, with `drive`
// working the dialog once it shows (looked for every 5 ms, 400 times at most); Discard ends
// the run if drive left the dialog open. True when the dialog showed.
template <class D>
bool driveNextModal(const std::function<void()>& open, const std::function<void(D*)>& drive) {
    bool ran = false;
    std::function<void(int)> poll = [&](int tries) {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!d) {
            if (tries > 0) QTimer::singleShot(5, [&, tries] { poll(tries - 1); });
            return;
        }
        ran = true;
        drive(d);
        if (d->isVisible()) d->btnDiscardClick();
    };
    QTimer::singleShot(0, [&] { poll(400); });
    open();
    return ran;
}

// Answers the next modal message box with accept (true) or discard.
inline void answerNextDialog(bool accept, int tries = 400) {
    QTimer::singleShot(5, [accept, tries] {
        if (qilDialog && qilDialog->isVisible()) {
            if (accept) qilDialog->btnAcceptClick();
            else qilDialog->btnDiscardClick();
        } else if (tries > 0) {
            answerNextDialog(accept, tries - 1);
        }
    });
}
