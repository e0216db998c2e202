// A picture pasted from another program on the real X11 platform: the clipboard belongs to
// an X client of its own (a connection and window of this test's), which offers the bytes
// of a file under one image type, as an image viewer or a browser does. Qt decodes such
// bytes by their content whatever type they come as, so a PNG, or an icon holding a PNG,
// is checked before it is decoded: one whose text chunk claims 2 GB is refused at once with the reason, a good one
// is pasted.
#include "IconPngBomb.h"
#include "X11Session.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

// Another program that owns the clipboard and offers `bytes` as `type` (and the list of
// its types), answering from a thread of its own until it goes.
class ForeignClipboard {
public:
    ForeignClipboard(const char* type, QByteArray bytes) : m_bytes(std::move(bytes)) {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
        m_clipboard = atomNamed(m_c, "CLIPBOARD");
        m_targets = atomNamed(m_c, "TARGETS");
        m_type = atomNamed(m_c, type);
        xcb_set_selection_owner(m_c, m_window, m_clipboard, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_clipboard), nullptr);
        m_owns = owner && owner->owner == m_window;
        std::free(owner);
        m_thread = std::thread([this] { serve(); });
    }
    ~ForeignClipboard() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        xcb_disconnect(m_c);
    }
    bool Owns() const { return m_owns; }

private:
    void serve() {
        while (!m_stop) {
            xcb_generic_event_t* e = xcb_poll_for_event(m_c);
            if (!e) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if ((e->response_type & 0x7F) == XCB_SELECTION_REQUEST) answer(*reinterpret_cast<xcb_selection_request_event_t*>(e));
            std::free(e);
        }
    }
    void answer(const xcb_selection_request_event_t& r) {
        xcb_atom_t property = r.property == XCB_ATOM_NONE ? r.target : r.property;
        if (r.target == m_targets) {
            const std::vector<xcb_atom_t> list{m_targets, m_type};
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(list.size()), list.data());
        } else if (r.target == m_type) {
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, r.requestor, property, m_type, 8, uint32_t(m_bytes.size()),
                                m_bytes.constData());
        } else {
            property = XCB_ATOM_NONE;
        }
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = r.time;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.property = property;
        xcb_send_event(m_c, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(m_c);
    }

    QByteArray m_bytes;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0, m_targets = 0, m_type = 0;
    bool m_owns = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

TEST(PasteOnX11, PicturesFromAnotherProgramAreCheckedBeforeTheyAreDecoded) {
    QUILLMOOR_NEED_X11();
    struct Case { const char* type; QByteArray bytes; bool pasted; };
    const Case cases[] = {
        {"image/png", IconPngBomb::Png(), false},
        {"image/ico", IconPngBomb::Ico(), false},
        {"image/bmp", IconPngBomb::Ico(), false},
        {"image/png", IconPngBomb::PlainPng(5, 3), true},
        {"image/ico", IconPngBomb::IcoOf(IconPngBomb::PlainPng(5, 3)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ForeignClipboard other(c.type, c.bytes);
        ASSERT_TRUE(other.Owns());
        QClipboard* clipboard = QGuiApplication::clipboard();
        // The news of the new owner arrives as an event; the types it offers are asked once.
        QTest::qWait(300);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard->ownsClipboard() && TImageEnProc::IsClipboardAvailable(); }, 5000));
        TIEBitmap pasted(2, 2);
        pasted.Fill(RGB(1, 2, 3));
        TImageEnProc proc(&pasted);
        QString refused;
        EXPECT_EQ(proc.PasteFromClipboard(iecpAuto, &refused), c.pasted) << refused.toStdString();
        if (c.pasted) {
            EXPECT_TRUE(refused.isEmpty());
            EXPECT_EQ(pasted.Width(), 5);
            EXPECT_EQ(pasted.Height(), 3);
        } else {
            EXPECT_TRUE(refused.contains(QLatin1String(c.type)) && refused.contains(QLatin1String("claims 2147483632")))
                << refused.toStdString();
            EXPECT_EQ(pasted.Width(), 2);
            EXPECT_EQ(pasted.Pixel(1, 1), RGB(1, 2, 3));
        }
    }
}
