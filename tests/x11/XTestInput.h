#pragma once
// Real input on the X server the program runs on: pointer moves, button presses and keys made
// by the server's XTEST extension, exactly as a mouse and a keyboard make them (the server
// grabs the pointer on a press, moves the keyboard focus, ...). After each, Sync() waits
// until the program has read everything the server sent up to that point.
// Xlib's macros (None, KeyPress, Bool ...) stay in the .cpp.
#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QString>
#include <Qt>

#include <vector>

class QWidget;

class XTestInput : public QAbstractNativeEventFilter {
public:
    XTestInput() = default;
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;
    ~XTestInput() override;

    // Connects to the display the program uses; false with the reason when it cannot.
    bool Open(QString* why);

    // The pointer to a point of the screen, or of a widget.
    void MoveTo(QPoint global);
    void MoveTo(QWidget* w, QPoint local);
    // Button 1 is the left, 3 the right.
    void Button(unsigned button, bool down);
    void Click(QWidget* w, QPoint local, unsigned button = 1);
    void Click(QWidget* w);
    // A press at the first point, moves through the others, the release at the last.
    void Drag(QWidget* w, const std::vector<QPoint>& path, unsigned button = 1);
    // A key (Escape, Return, letters, F-keys, Delete), with Control or Shift held when asked.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {});

    // Only the press or only the release of a key on the server: a key pressed and never let
    // go stays down there and repeats to whichever window has the focus.
    void KeyDown(Qt::Key key);
    void KeyUp(Qt::Key key);
    // A key press sent straight to the window of `w` (XSendEvent), with no release after it;
    // the server's keyboard is left as it was.
    void SendKeyPress(QWidget* w, Qt::Key key);

    // Holds Control and Shift down (or lets them go) as asked.
    void Modifiers(Qt::KeyboardModifiers modifiers, bool down);
    // What a window manager's close box sends to the window of `w`.
    void CloseBox(QWidget* w);

    // Waits until the program has handled what the server sent before this call: a change of
    // a property of the main window comes back to the program after everything sent before.
    void Sync();
    // The window whose property carries the marks (the main window; until then Sync only
    // lets the program read what came).
    void SetSyncWindow(QWidget* w) { m_syncWindow = w; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    struct Calls;
    Calls* m_x = nullptr;
    long m_sent = 0;
    long m_seen = 0;
    QWidget* m_syncWindow = nullptr;
};
