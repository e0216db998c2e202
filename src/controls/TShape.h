#pragma once
#include "ElevatorShape.h"
#include <functional>

class QMimeData;

// A filled shape that can be dragged onto another shape and take drops: the colour
// markers of the data dialog's palette page. A left press starts the drag at once,
// without a drag threshold. The drag carries this program's own MIME type with the
// source's class name and Tag and, inside this process, the source itself.
//
// Whether a drop is taken and what it does are the plain functions DragOver and
// DragDrop, so they can be driven without a running drag.
class TShape : public ElevatorShape {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent = nullptr);
    ~TShape() override;

    static const char* const MimeType;

    int Tag = 0;
    // Lets a drag leave this shape (on by default).
    bool DragSource = true;
    // Asked while a drag is over this shape: may source be dropped here? Without it
    // nothing is accepted.
    std::function<bool(TShape* target, QObject* source)> OnDragOver;
    // The drop of an accepted source.
    std::function<void(TShape* target, QObject* source)> OnDragDrop;

    // The answer of OnDragOver for source (false without a handler or source).
    bool DragOver(QObject* source);
    // Runs OnDragDrop when DragOver accepts source; false when it was refused.
    bool DragDrop(QObject* source);

    // The drag data a drag from this shape carries, and the source shape it names (null
    // when the data is not a shape drag of this process or the shape is gone).
    QMimeData* makeDragData() const;
    static QObject* SourceOf(const QMimeData* data);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
