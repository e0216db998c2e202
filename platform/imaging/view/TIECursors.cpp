/*
 * Looks a cursor id up in a table filled at run time and falls back on a fixed switch over Qt's
 * standard shapes, so CursorFor gives a cursor for every id.
 */
#include "imaging/view/TIECursors.h"

#include <QHash>

namespace {
// Built on the first call, so Register works even when called while other files' static objects
// are still being constructed.
QHash<int, QCursor>& registry() {
    static QHash<int, QCursor> cursors;
    return cursors;
}
}  // namespace

void TIECursors::Register(int id, const QCursor& cursor) { registry().insert(id, cursor); }

QCursor TIECursors::CursorFor(int id) {
    const auto it = registry().constFind(id);
    // Registered cursors are tried first, so registering -21 replaces the built-in hand;
    // registering an id again replaces its earlier cursor.
    if (it != registry().constEnd()) return *it;
    switch (id) {
    case -1: return QCursor(Qt::BlankCursor);
    case -2: return QCursor(Qt::ArrowCursor);
    case -3: return QCursor(Qt::CrossCursor);
    case -4: return QCursor(Qt::IBeamCursor);
    case -6: return QCursor(Qt::SizeBDiagCursor);
    case -7: return QCursor(Qt::SizeVerCursor);
    case -8: return QCursor(Qt::SizeFDiagCursor);
    case -9: return QCursor(Qt::SizeHorCursor);
    case -11: return QCursor(Qt::WaitCursor);
    case -18: return QCursor(Qt::ForbiddenCursor);
    case -21: return QCursor(Qt::PointingHandCursor);
    case -22: return QCursor(Qt::SizeAllCursor);
    // The view's own grip cursors.
    case 1784: return QCursor(Qt::CrossCursor);       // no grip under the pointer
    case 1785: return QCursor(Qt::CrossCursor);
    case 1786: return QCursor(Qt::SizeAllCursor);     // move
    case 1787: return QCursor(Qt::SizeFDiagCursor);
    case 1788: return QCursor(Qt::SizeBDiagCursor);
    case 1789: return QCursor(Qt::SizeHorCursor);
    case 1790: return QCursor(Qt::SizeVerCursor);
    default: return QCursor(Qt::ArrowCursor);
    }
}
