#pragma once
// Drives the data dialog in its tests: a button clicked as the mouse clicks it, and the
// dialog run modally with a script that works it once it shows.
#include "controls/TqlButton.h"
#include "dialogs/TfrmDialogData.h"

#include <QTest>
#include <QTimer>
#include <functional>

namespace datadialog {

inline void click(TqlButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5)); }

// Runs the dialog modally; `script` drives it once it is shown, then the close box ends the
// run if the script left it open.
inline int runModal(TfrmDialogData& d, const std::function<void()>& script) {
    QTimer::singleShot(0, &d, [&d, script] {
        script();
        if (d.isVisible()) d.close();
    });
    return d.exec();
}

}  // namespace datadialog
