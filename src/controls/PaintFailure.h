#pragma once
#include <QString>

class QWidget;

// No exception may leave a Qt paint event. A control's paint catches what its
// drawing raises, draws nothing more and reports the failure here, once per
// control (*reported remembers it), so a failure that repeats at every paint
// does not flood the log.
void ReportPaintFailure(const QWidget* control, bool* reported, const QString& message);
