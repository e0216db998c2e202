#pragma once
#include <QCursor>

// Cursors by the integer ids views are given: the program registers its own pictures
// (ids 2000 and up); the class library's ids (-21 hand point, -22 size all, ...) and the
// view's own grip cursors (1784-1790) are built in. An unknown id gives the arrow.
class TIECursors {
public:
    static void Register(int id, const QCursor& cursor);
    static QCursor CursorFor(int id);
};
