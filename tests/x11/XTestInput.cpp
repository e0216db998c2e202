/*
 * Makes pointer and key input over an X connection of its own, then waits for the program's Qt
 * connection to catch up. Open loads libXtst, connects and installs the object as a native event
 * filter; it must succeed before any other input call, because those use m_x and its display
 * unchecked. Requests end in Sync, which changes a mark property on the main window and runs Qt's
 * events until nativeEventFilter has counted the change. The counters m_sent and m_seen carry that
 * handshake between the two.
 */
#include "XTestInput.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <xcb/xcb.h>

// The XTEST calls come from libXtst at run time: its headers need not be installed.
struct XTestInput::Calls {
    void* library = nullptr;
    Display* display = nullptr;
    Atom mark = 0;
    // The last argument of these three calls is a delay in milliseconds before the server makes
    // the event; the calls here pass 0.
    int (*motion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*button)(Display*, unsigned, Bool, unsigned long) = nullptr;
    int (*key)(Display*, unsigned, Bool, unsigned long) = nullptr;
};

namespace {

// A key outside this table gives NoSymbol, for which XKeysymToKeycode returns 0; Key, KeyDown and
// KeyUp then press nothing.
KeySym keySym(Qt::Key key) {
    // Letters map to the lower-case keysym, Key_C to XK_a + 2 = XK_c; a capital needs Shift from
    // Modifiers.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return XK_a + (key - Qt::Key_A);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return XK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Tab: return XK_Tab;
    default: return NoSymbol;
    }
}

bool fail(QString* why, const QString& text) {
    if (why) *why = text;
    return false;
}

}  // namespace

XTestInput::~XTestInput() {
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance()) d->removeNativeEventFilter(this);
    if (m_x) {
        // The display is closed before the library is unloaded, since libXtst hooks its own code
        // into the closing of a display it was used on. After a failed Open either pointer may
        // still be null.
        if (m_x->display) XCloseDisplay(m_x->display);
        if (m_x->library) dlclose(m_x->library);
        delete m_x;
    }
}

// Call it once per object, after the application object exists. On failure m_x keeps what was
// reached and the destructor frees it.
bool XTestInput::Open(QString* why) {
    m_x = new Calls;
    m_x->library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!m_x->library) return fail(why, QStringLiteral("libXtst.so.6 is missing (the libxtst6 package)"));
    m_x->motion = reinterpret_cast<decltype(m_x->motion)>(dlsym(m_x->library, "XTestFakeMotionEvent"));
    m_x->button = reinterpret_cast<decltype(m_x->button)>(dlsym(m_x->library, "XTestFakeButtonEvent"));
    m_x->key = reinterpret_cast<decltype(m_x->key)>(dlsym(m_x->library, "XTestFakeKeyEvent"));
    auto query = reinterpret_cast<Bool (*)(Display*, int*, int*, int*, int*)>(dlsym(m_x->library, "XTestQueryExtension"));
    if (!m_x->motion || !m_x->button || !m_x->key || !query)
        return fail(why, QStringLiteral("libXtst.so.6 lacks the XTEST calls"));
    m_x->display = XOpenDisplay(nullptr);
    if (!m_x->display) return fail(why, QStringLiteral("cannot connect to the display ") + qEnvironmentVariable("DISPLAY"));
    int event = 0, error = 0, major = 0, minor = 0;
    // The library can be present while the server lacks the extension, so the server is asked
    // separately.
    if (!query(m_x->display, &event, &error, &major, &minor))
        return fail(why, QStringLiteral("the X server has no XTEST extension"));
    m_x->mark = XInternAtom(m_x->display, "QUILLMOOR_TEST_MARK", False);
    QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
    return true;
}

void XTestInput::MoveTo(QPoint global) {
    // Screen -1 means the one the pointer is on. Qt's global coordinates go out unscaled, so they
    // fit a device pixel ratio of 1.
    m_x->motion(m_x->display, -1, global.x(), global.y(), 0);
    Sync();
}

void XTestInput::MoveTo(QWidget* w, QPoint local) { MoveTo(w->mapToGlobal(local)); }

void XTestInput::Button(unsigned button, bool down) {
    m_x->button(m_x->display, button, down ? True : False, 0);
    Sync();
}

void XTestInput::Click(QWidget* w, QPoint local, unsigned button) {
    // Synced on its own, so the program has seen the pointer arrive before the press.
    MoveTo(w, local);
    // Both before the program reads them: a press that opens a modal dialog runs the
    // dialog's loop until it closes, and the release comes while it is up, as from a hand.
    m_x->button(m_x->display, button, True, 0);
    m_x->button(m_x->display, button, False, 0);
    Sync();
}

void XTestInput::Click(QWidget* w) { Click(w, w->rect().center()); }

void XTestInput::Drag(QWidget* w, const std::vector<QPoint>& path, unsigned button) {
    if (path.empty()) return;
    // Points on the screen first: the press may change what the widget is.
    std::vector<QPoint> global;
    for (const QPoint& p : path) global.push_back(w->mapToGlobal(p));
    MoveTo(global.front());
    Button(button, true);
    // Each move is synced, so the program reads it before the next one is made; in a burst Qt may
    // merge moves and the stroke would lose points.
    for (const QPoint& p : global) MoveTo(p);
    Button(button, false);
}

void XTestInput::Modifiers(Qt::KeyboardModifiers modifiers, bool down) {
    Display* d = m_x->display;
    if (modifiers & Qt::ControlModifier) m_x->key(d, XKeysymToKeycode(d, XK_Control_L), down ? True : False, 0);
    if (modifiers & Qt::ShiftModifier) m_x->key(d, XKeysymToKeycode(d, XK_Shift_L), down ? True : False, 0);
    Sync();
}

void XTestInput::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    Display* d = m_x->display;
    const unsigned code = XKeysymToKeycode(d, keySym(key));
    // Left before Modifiers presses anything, so no modifier stays down.
    if (code == 0) return;
    Modifiers(modifiers, true);
    // Press and release go out together, as in Click, because the press may open or close a modal
    // dialog. The Modifiers call after them does the Sync, even with no modifiers asked for.
    m_x->key(d, code, True, 0);
    m_x->key(d, code, False, 0);
    Modifiers(modifiers, false);
}

void XTestInput::KeyDown(Qt::Key key) {
    Display* d = m_x->display;
    if (const unsigned code = XKeysymToKeycode(d, keySym(key))) m_x->key(d, code, True, 0);
    Sync();
}

void XTestInput::KeyUp(Qt::Key key) {
    Display* d = m_x->display;
    if (const unsigned code = XKeysymToKeycode(d, keySym(key))) m_x->key(d, code, False, 0);
    Sync();
}

void XTestInput::SendKeyPress(QWidget* w, Qt::Key key) {
    Display* d = m_x->display;
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = d;
    e.xkey.window = Window(w->window()->winId());
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.subwindow = 0;
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(d, keySym(key));
    // The event's state field is zero, so the press carries no modifiers whatever is held on the
    // server.
    XSendEvent(d, e.xkey.window, True, KeyPressMask, &e);
    Sync();
}

void XTestInput::CloseBox(QWidget* w) {
    Display* d = m_x->display;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(w->window()->winId());
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the message to the client that created the window,
    // here the program itself.
    XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
    Sync();
}

void XTestInput::Sync() {
    XSync(m_x->display, False);
    if (!m_syncWindow) {
        QCoreApplication::processEvents();
        return;
    }
    // Syncs can nest: processEvents below may run a dialog's loop in which more input is made. If
    // this call holds n = 5 and inner ones send 6 and 7, m_seen is 7 on return; hence the test is
    // "less than", not "equal".
    const long n = ++m_sent;
    XChangeProperty(m_x->display, Window(m_syncWindow->winId()), m_x->mark, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&n), 1);
    XSync(m_x->display, False);
    QElapsedTimer t;
    t.start();
    // After five seconds the wait ends without reporting anything, so a stalled program shows up
    // as a failed check in the test.
    while (m_seen < n && t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (m_seen < n) QThread::usleep(200);
    }
    // The input ahead of the mark is queued by now: delivered here.
    QCoreApplication::processEvents();
}

bool XTestInput::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t" || !m_x) return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    // The mask drops the top bit, which only tells that an event came from XSendEvent. The result
    // stays false so that Qt handles each event as usual.
    if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
        static_cast<const xcb_property_notify_event_t*>(message)->atom == m_x->mark)
        ++m_seen;
    return false;
}
