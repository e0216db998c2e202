#include "PaintFailure.h"
#include <QDebug>
#include <QWidget>

void ReportPaintFailure(const QWidget* control, bool* reported, const QString& message) {
    if (*reported) return;
    *reported = true;
    qWarning().noquote() << "Drawing" << (control ? control->metaObject()->className() : "control")
                         << (control ? control->objectName() : QString()) << "failed:" << message;
}
