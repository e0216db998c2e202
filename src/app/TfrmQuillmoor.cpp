#include "TfrmQuillmoor.h"
#include "BusSignals.h"
#include "document/NameTables.h"
#include "engine/KREngine.h"
#include "engine/VeskEngineLibrary.h"
#include "sigbus.h"
#include <QFont>
#include <QGuiApplication>
#include <QScreen>

TfrmQuillmoor* frmQuillmoor = nullptr;

TfrmQuillmoor::TfrmQuillmoor(QWidget* owner) : QMainWindow(owner) {
    setObjectName(QStringLiteral("frmQuillmoor"));
    QFont tahoma(QStringLiteral("Tahoma"), font().pointSize());
    tahoma.setStyleHint(QFont::SansSerif);
    setFont(tahoma);
    resize(1252, 712);
    // Centred, for a desktop that does not maximise the window.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    sigbus::Open();
    for (int signal : {BUS_SIGNAL_GLOBAL, BUS_SIGNAL_KEYSTROKE, BUS_SIGNAL_ASSISTOR, BUS_SIGNAL_UPDATE_IMAGE,
                       BUS_SIGNAL_LAYERS})
        sigbus::RegisterSignal(signal);
    sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(this, &TfrmQuillmoor::mainGlobalSlot));

    panMain = new QWidget(this);
    panMain->setObjectName(QStringLiteral("panMain"));
    setCentralWidget(panMain);

    // The caption names the engine features found at start-up; the first call
    // to the scripting engine binds its library.
    const bool ocvInstalled = veskOcvInstalled() && veskOcvInitialized();
    setWindowTitle(CaptionFor(ippIsInstalled(), ocvInstalled));
}

TfrmQuillmoor::~TfrmQuillmoor() {
    sigbus::Close();
}

void* TfrmQuillmoor::mainGlobalSlot(int, void*) {
    return nullptr;
}

QString TfrmQuillmoor::CaptionFor(bool ippInstalled, bool ocvInstalled) {
    const char* edition = ippInstalled ? (ocvInstalled ? "KQ" : "QW") : (ocvInstalled ? "JQ" : "JV");
    return QStringLiteral("  Quillmoor ") + QLatin1String(edition) + QStringLiteral("64") +
           QLatin1String(ql_PRODVERSION);
}
