#include "TFormRIBBasic.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "gui/DockScroller.h"
#include "gui/TcxGroupBox.h"

#include <QCursor>
#include <QMainWindow>

TFormRIBBasic::TFormRIBBasic(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : QDockWidget(owner), DataKeeper(keeper), HostControl(host), DockParent(owner) {
    // Only the caption double-click docks and floats; the user cannot drag the panel
    // out or close it from a title bar.
    setFeatures(QDockWidget::NoDockWidgetFeatures);
    setAllowedAreas(Qt::RightDockWidgetArea);
    m_emptyTitle = new QWidget(this);
    setTitleBarWidget(m_emptyTitle);
    setWidget(new QWidget(this));
    if (auto* window = qobject_cast<QMainWindow*>(owner)) window->addDockWidget(Qt::RightDockWidgetArea, this);
    hide();
    connect(this, &QDockWidget::topLevelChanged, this,
            [] { sigbus::Emit(BUS_SIGNAL_GLOBAL, SyncToolPanelsCode, nullptr); });
}

TFormRIBBasic::~TFormRIBBasic() = default;

QWidget* TFormRIBBasic::Body() const {
    if (auto* scroller = qobject_cast<DockScroller*>(widget())) return scroller->Body();
    return widget();
}

void TFormRIBBasic::FormShow() {
    if (!Docked()) return;
    auto* window = qobject_cast<QMainWindow*>(DockParent);
    if (!window || !isVisible()) return;
    // Back from floating, the panel takes the width it had before; otherwise its own.
    const int w = m_dockedWidth > 0 ? m_dockedWidth : width();
    m_dockedWidth = -1;
    window->resizeDocks({this}, {w}, Qt::Horizontal);
}

void TFormRIBBasic::Reset() { FormShow(); }

void TFormRIBBasic::setVisible(bool visible) {
    // The panel's body scrolls inside the dock, so a tall panel never makes the main
    // window taller than its screen. Panels build their body in their constructors; it
    // goes into the scroller before the panel is first shown, ahead of any layout pass.
    if (visible && widget() && !qobject_cast<DockScroller*>(widget())) {
        QWidget* body = widget();
        auto* scroller = new DockScroller(this);
        scroller->SetBody(body);
        setWidget(scroller);
    }
    QDockWidget::setVisible(visible);
}

void TFormRIBBasic::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    FormShow();
}

void TFormRIBBasic::setPanelWidth(int width, int moveLeft) {
    // The minimum width follows the browser being shown or hidden at once.
    if (Body() && Body()->layout()) Body()->layout()->activate();
    if (Docked()) {
        if (auto* window = qobject_cast<QMainWindow*>(DockParent)) {
            setMinimumWidth(width);
            window->resizeDocks({this}, {width}, Qt::Horizontal);
            setMinimumWidth(0);
            return;
        }
    }
    QRect r = geometry();
    r.setLeft(r.left() - moveLeft);
    r.setWidth(width);
    setGeometry(r);
}

void TFormRIBBasic::StickUnstick(TcxGroupBox* box) {
    if (!box || !box->CaptionContains(box->mapFromGlobal(QCursor::pos()))) return;
    setDocked(!Docked());
}

void TFormRIBBasic::setDocked(bool docked) {
    const QSize size = this->size();
    if (!docked) {
        m_dockedWidth = size.width();
        const QPoint at = mapToGlobal(QPoint(0, 0));
        // Native decorations while floating: a tool window without a close button.
        setTitleBarWidget(nullptr);
        setFloating(true);
        setGeometry(QRect(at, size));
    } else {
        setTitleBarWidget(m_emptyTitle);
        setFloating(false);
        FormShow();
    }
}
