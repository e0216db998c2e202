/*
 * Glues a form, in screen coordinates, over a control and switches it between the stuck and the
 * free state. Loaded hooks the owner's events; a hide then stores the form's geometry and a later
 * show puts its position back. The same saved numbers drive the docking: sticking to an edge and
 * letting go both read the saved size, so it must hold a real size by then.
 */
#include "TqlStickyHeader.h"
#include <QEvent>

TqlStickyHeader::TqlStickyHeader(QWidget* owner) : TqlHeaderBar(owner) {}

TqlStickyHeader::~TqlStickyHeader() {
    if (m_form) m_form->removeEventFilter(this);
}

void TqlStickyHeader::Loaded() {
    if (IsLoaded()) return;
    if (m_owner) m_owner->installEventFilter(this);
    TqlHeaderBar::Loaded();
}

void TqlStickyHeader::saveFormParams() {
    if (!m_form) return;
    const QRect g = m_form->geometry();
    m_savedLeft = g.x();
    m_savedTop = g.y();
    m_savedWidth = g.width();
    m_savedHeight = g.height();
}

void TqlStickyHeader::restoreFormParams(int mode) {
    if (!m_form) return;
    if (mode == 0) m_form->move(m_savedLeft, m_savedTop);
    else if (mode == 1) m_form->resize(m_savedWidth, m_savedHeight);
    else m_form->setGeometry(m_savedLeft, m_savedTop, m_savedWidth, m_savedHeight);
}

bool TqlStickyHeader::eventFilter(QObject* watched, QEvent* event) {
    // Only a form that was hidden is put back: its first show keeps the place
    // its owner gave it after loading.
    if (watched == m_form && PlaceMemory) {
        if (event->type() == QEvent::Hide) {
            saveFormParams();
            m_placeSaved = true;
        } else if (event->type() == QEvent::Show && m_placeSaved) {
            // Mode 0 moves the form only, so a size given to it while it was hidden is kept.
            restoreFormParams(0);
        }
    }
    return TqlHeaderBar::eventFilter(watched, event);
}

void TqlStickyHeader::SetFStickyControl(QWidget* control) {
    m_stickyControl = control;
    if (m_form) stickOwnerForm();
    layoutButtons();
}

void TqlStickyHeader::SetFStickyAlign(TAlign align) {
    m_stickyAlign = align;
    if (m_form) stickOwnerForm();
    layoutButtons();
}

// An edge alignment keeps the form's saved thickness and takes the control's length. With a
// control at (100, 50), 400 wide and 300 high, and a saved height of 40, alBottom gives y = 50 +
// 300 - 40 = 310 and a width of 400. Without a control the form stays where it is but still counts
// as stuck.
void TqlStickyHeader::stickOwnerForm() {
    if (!m_form) return;
    if (m_stickyControl) {
        const QPoint s = m_stickyControl->mapToGlobal(QPoint(0, 0));
        const int cw = m_stickyControl->width(), ch = m_stickyControl->height();
        switch (m_stickyAlign) {
        case alTop: m_form->setGeometry(s.x(), s.y(), cw, m_savedHeight); break;
        case alBottom: m_form->setGeometry(s.x(), s.y() + ch - m_savedHeight, cw, m_savedHeight); break;
        case alLeft: m_form->setGeometry(s.x(), s.y(), m_savedWidth, ch); break;
        case alRight: m_form->setGeometry(s.x() + cw - m_savedWidth, s.y(), m_savedWidth, ch); break;
        case alClient: m_form->setGeometry(s.x(), s.y(), cw, ch); break;
        case alNone: break;
        }
        // From here on the glued place is the remembered one, which an unlock reads.
        saveFormParams();
    }
    SetFSpecialApply(false);
    m_sticky = true;
    setLockGlyph(true);
    if (OnStickUnstick) OnStickUnstick(this);
}

void TqlStickyHeader::OnLockUnlockClick() {
    if (!m_form) return;
    if (m_sticky) {
        const QPoint p = m_form->mapToGlobal(QPoint(0, 0));
        m_form->setGeometry(p.x(), p.y(), m_savedWidth, m_savedHeight);
        SetFSpecialApply(true);
        setLockGlyph(false);
        m_sticky = false;
        // Raised after m_sticky has changed, so a handler reads the new state from Sticky().
        if (OnStickUnstick) OnStickUnstick(this);
    } else {
        stickOwnerForm();
    }
    layoutButtons();
}
