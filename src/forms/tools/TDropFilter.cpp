/*
 * Answers the drag and drop events of a watched widget through two callbacks and consumes them, so
 * the widget's own handlers never see them.
 */
#include "TDropFilter.h"

#include <QDropEvent>
#include <utility>

TDropFilter::TDropFilter(QObject* parent, TMimeTest takes, TMimeTest drop)
    : QObject(parent), m_takes(std::move(takes)), m_drop(std::move(drop)) {}

bool TDropFilter::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDropEvent*>(event);
        if (m_takes(e->mimeData())) e->acceptProposedAction();
        else e->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        // The drop callback runs only after takes has agreed again, now with the dropped data.
        if (m_takes(e->mimeData()) && m_drop(e->mimeData())) e->acceptProposedAction();
        else e->ignore();
        return true;
    }
    default: return false;
    }
}
