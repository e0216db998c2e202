/*
 * Keeps exceptions of a control's drawing inside its paint and logs the first one; the caller owns
 * the flag that silences later ones.
 */
#include "PaintFailure.h"
#include "Tgdp.h"
#include <QDebug>
#include <QWidget>
#include <exception>

void ReportPaintFailure(const QWidget* control, bool* reported, const QString& message) {
    if (*reported) return;
    *reported = true;
    qWarning().noquote() << "Drawing" << (control ? control->metaObject()->className() : "control")
                         << (control ? control->objectName() : QString()) << "failed:" << message;
}

void PaintGuarded(const QWidget* control, bool* reported, Tgdp& gdp, const std::function<void()>& paint) {
    try {
        paint();
    } catch (const std::exception& e) {
        ReportPaintFailure(control, reported, QString::fromUtf8(e.what()));
    } catch (...) {
        ReportPaintFailure(control, reported, QStringLiteral("unknown error"));
    }
    // Reached after a failed paint too, since both handlers swallow the exception.
    gdp.ReleaseGraphics();
}
