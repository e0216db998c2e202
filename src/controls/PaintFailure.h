#pragma once
#include <QString>
#include <functional>

class QWidget;
class Tgdp;

// No exception may leave a Qt paint event. A control's paint catches what its
// drawing raises, draws nothing more and reports the failure here, once per
// control (*reported remembers it), so a failure that repeats at every paint
// does not flood the log.
void ReportPaintFailure(const QWidget* control, bool* reported, const QString& message);

// Runs one paint of a control drawn through gdp: whatever the paint raises is
// reported as above and goes no further, and the drawing surface is released
// in every case.
void PaintGuarded(const QWidget* control, bool* reported, Tgdp& gdp, const std::function<void()>& paint);
