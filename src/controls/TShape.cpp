/*
 * A widget that is both drag source and drop target. A left press packs the shape's identity into
 * MIME data; the enter, move and drop events turn that data back into a shape through SourceOf and
 * put it to the two callbacks. Both ends rely on the process-wide set of live shapes, which
 * constructor and destructor keep current: an address from a payload is only compared with its
 * members.
 */
#include "TShape.h"
#include "SystemColors.h"
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>

const char* const TShape::MimeType = "application/x-quillmoor-shape";

namespace {

// Shapes alive in this process: a drag names its source by address, and the address is
// only followed while the shape exists.
QSet<const TShape*>& liveShapes() {
    static QSet<const TShape*> shapes;
    return shapes;
}

}  // namespace

TShape::TShape(QWidget* parent) : ElevatorShape(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAcceptDrops(true);
    SetShape(stRoundRect);
    liveShapes().insert(this);
}

TShape::~TShape() { liveShapes().remove(this); }

bool TShape::DragOver(QObject* source) { return source && OnDragOver && OnDragOver(this, source); }

bool TShape::DragDrop(QObject* source) {
    if (!DragOver(source)) return false;
    if (OnDragDrop) OnDragDrop(this, source);
    return true;
}

QMimeData* TShape::makeDragData() const {
    auto* data = new QMimeData();
    // Four fields parted by newlines: class name, Tag, process id, address. SourceOf splits on the
    // same character and insists on four parts, so a change here has to be made there too.
    const QByteArray payload = QByteArray(metaObject()->className()) + '\n' + QByteArray::number(Tag) + '\n' +
                               QByteArray::number(QApplication::applicationPid()) + '\n' +
                               QByteArray::number(quint64(quintptr(this)));
    data->setData(QLatin1String(MimeType), payload);
    data->setColorData(SystemColors::ToQColor(ShapeBrush().Color));
    return data;
}

QObject* TShape::SourceOf(const QMimeData* data) {
    if (!data || !data->hasFormat(QLatin1String(MimeType))) return nullptr;
    const QList<QByteArray> parts = data->data(QLatin1String(MimeType)).split('\n');
    // An address has meaning only in the process that wrote it, so the process id is checked
    // first.
    if (parts.size() != 4 || parts[2].toLongLong() != QApplication::applicationPid()) return nullptr;
    bool ok = false;
    const quint64 address = parts[3].toULongLong(&ok);
    if (!ok) return nullptr;
    for (const TShape* s : liveShapes())
        if (quint64(quintptr(s)) == address) return const_cast<TShape*>(s);
    return nullptr;
}

void TShape::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !DragSource) {
        ElevatorShape::mousePressEvent(event);
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData());
    drag->exec(Qt::CopyAction);
}

void TShape::dragEnterEvent(QDragEnterEvent* event) {
    if (DragOver(SourceOf(event->mimeData()))) event->acceptProposedAction();
    else event->ignore();
}

void TShape::dragMoveEvent(QDragMoveEvent* event) {
    // Asked again on each move and at the drop, so the handler's answer may change during a drag.
    if (DragOver(SourceOf(event->mimeData()))) event->acceptProposedAction();
    else event->ignore();
}

void TShape::dropEvent(QDropEvent* event) {
    if (DragDrop(SourceOf(event->mimeData()))) event->acceptProposedAction();
    else event->ignore();
}
