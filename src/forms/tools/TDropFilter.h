#pragma once
#include <QObject>
#include <functional>

class QEvent;
class QMimeData;

// Makes the widget it is installed on a drop target for the panels' picture views: `takes`
// says whether the dragged data can be dropped there (the drag is accepted or refused as it
// enters and moves), `drop` takes it (the drop is accepted when both say yes).
class TDropFilter : public QObject {
public:
    using TMimeTest = std::function<bool(const QMimeData* data)>;

    TDropFilter(QObject* parent, TMimeTest takes, TMimeTest drop);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMimeTest m_takes;
    TMimeTest m_drop;
};
