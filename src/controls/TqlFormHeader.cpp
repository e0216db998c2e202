/*
 * Moves the owner form between two places: inside a dock control as its child, or on the screen as
 * a frameless window. The setters dock it once a dock control is known, and the lock click
 * switches between the two. An event filter on the dock control repeats the placement after a
 * resize. Floating out uses the size and alignment last stored by saveFormParams; docking does not
 * refresh them.
 */
#include "TqlFormHeader.h"
#include <QEvent>

TqlFormHeader::TqlFormHeader(QWidget* owner) : TqlHeaderBar(owner) {
    m_form = owner;
    saveFormParams();
}

TqlFormHeader::~TqlFormHeader() {
    if (m_dockControl) m_dockControl->removeEventFilter(this);
}

void TqlFormHeader::saveFormParams() {
    if (!m_form) return;
    m_savedAlign = m_formAlign;
    m_savedWidth = m_form->width();
    m_savedHeight = m_form->height();
}

void TqlFormHeader::SetFDockControl(QWidget* control) {
    if (m_dockControl) m_dockControl->removeEventFilter(this);
    m_dockControl = control;
    if (m_dockControl) m_dockControl->installEventFilter(this);
    dockOwnerForm();
    layoutButtons();
}

void TqlFormHeader::SetFDockAlign(TAlign align) {
    m_dockAlign = align;
    dockOwnerForm();
    layoutButtons();
}

void TqlFormHeader::placeInDock() {
    if (!m_form || !m_dockControl || !m_docked) return;
    m_form->setGeometry(AlignedBounds(m_formAlign, m_dockControl->size(), m_form->geometry()));
}

void TqlFormHeader::dockOwnerForm() {
    if (!m_form || !m_dockControl) return;
    // Must come before placeInDock, because the bounds count in the dock control's coordinates.
    // setParent also hides the form, hence the show below.
    if (m_form->parentWidget() != m_dockControl) m_form->setParent(m_dockControl);
    m_formAlign = m_dockAlign;
    m_docked = true;
    placeInDock();
    m_form->show();
    SetFSpecialApply(false);
    setLockGlyph(true);
    if (OnDockUndock) OnDockUndock(this);
}

void TqlFormHeader::OnLockUnlockClick() {
    if (!m_form) return;
    if (m_form->parentWidget() && !m_form->isWindow()) {
        // Read while the form is still in its dock; once it has no parent, the mapping no longer
        // gives this place.
        const QPoint screenPos = m_form->mapToGlobal(QPoint(0, 0));
        m_form->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
        m_formAlign = m_savedAlign;
        m_form->setGeometry(screenPos.x(), screenPos.y(), m_savedWidth, m_savedHeight);
        m_form->show();
        SetFSpecialApply(true);
        setLockGlyph(false);
        m_docked = false;
        if (OnDockUndock) OnDockUndock(this);
    } else {
        dockOwnerForm();
    }
    layoutButtons();
}

bool TqlFormHeader::eventFilter(QObject* watched, QEvent* event) {
    // A docked form keeps its edge as the dock is resized.
    if (watched == m_dockControl && event->type() == QEvent::Resize) placeInDock();
    return TqlHeaderBar::eventFilter(watched, event);
}
