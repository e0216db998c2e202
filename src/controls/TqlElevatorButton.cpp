/*
 * Builds a button out of child widgets, a shape behind and a label and up to two pictures above,
 * and keeps their looks and places in step with its state. Presses on the button or on a picture
 * both go through MouseDown and MouseUp, where the group rules settle m_down and SetCurrentBP
 * passes the matching brush and pen to the shape. Layout setters go through Loaded, placeShape and
 * placeImages. Grouped buttons find each other through a shared list of live ones.
 */
#include "TqlElevatorButton.h"
#include "AccessibleControls.h"
#include "ElevatorImage.h"
#include "SystemColors.h"
#include <QDropEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <cstring>

namespace {
// Every live elevator button, in creation order: the owner's components of this class.
QList<TqlElevatorButton*>& allElevatorButtons() {
    static QList<TqlElevatorButton*> buttons;
    return buttons;
}

bool isElevatorButtonClass(const TqlElevatorButton* b) {
    // Compares the name in the meta object, so a subclass that declares its own Q_OBJECT is not
    // counted as a member.
    return std::strcmp(b->metaObject()->className(), "TqlElevatorButton") == 0;
}

TShiftState shiftOf(const QMouseEvent* e) {
    return TShiftState::fromQt(e->modifiers(), e->buttons(), e->type() == QEvent::MouseButtonDblClick);
}
}  // namespace

TqlElevatorButton::TqlElevatorButton(QWidget* owner) : QWidget(owner), m_owner(owner) {
    AccessibleControls::Install();
    allElevatorButtons().append(this);
    resize(32, 32);

    // Created first, so the label and the pictures made after it are stacked above it.
    m_shape = new ElevatorShape(this);
    m_shape->setGeometry(rect());

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("qlLabel"));
    m_label->setText(QStringLiteral("qlLabel"));   // named before any caption is set
    // Presses on the caption go to whatever lies beneath it, so the label needs no wiring like
    // that of the pictures.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->adjustSize();

    m_image1 = new ElevatorImage(this);
    m_image2 = new ElevatorImage(this);
    // Both stay hidden until Loaded decides which of them the layout uses.
    m_image1->hide();
    m_image2->hide();
    wireImage(m_image1, &TqlElevatorButton::Image1OnMouseDown, &TqlElevatorButton::Image1OnMouseUp);
    wireImage(m_image2, &TqlElevatorButton::Image2OnMouseDown, &TqlElevatorButton::Image2OnMouseUp);

    SetCurrentBP();
}

// A press or release on a picture is the button's own, then the picture's event.
void TqlElevatorButton::wireImage(ElevatorImage* image, TMouseEvent TqlElevatorButton::*onDown,
                                  TMouseEvent TqlElevatorButton::*onUp) {
    // The button's own handling comes first, so the picture's handler sees the state that it left.
    // The coordinates are passed on as the picture's event gives them, without mapping to the
    // button.
    image->onPress = [this, onDown](QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        MouseDown(e->button(), shiftOf(e), p.x(), p.y());
        if (this->*onDown) (this->*onDown)(this, e->button(), shiftOf(e), p.x(), p.y());
    };
    image->onRelease = [this, onUp](QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        MouseUp(e->button(), shiftOf(e), p.x(), p.y());
        if (this->*onUp) (this->*onUp)(this, e->button(), shiftOf(e), p.x(), p.y());
    };
    image->onClick = [this, image] { MouseClick(image); };
}

TqlElevatorButton::~TqlElevatorButton() {
    // SetButtonState and CountSiblings dereference the listed pointers, so none may outlive its
    // button.
    allElevatorButtons().removeAll(this);
}

// ---- Brushes and pens --------------------------------------------------------

void TqlElevatorButton::SetFInactiveBrush(const TBrush& b) {
    m_inactiveBrush = b;
    m_shape->SetBrush(b);   // the inactive look shows at once, whatever the state
    update();
}

void TqlElevatorButton::SetFInactivePen(const TPen& p) {
    m_inactivePen = p;
    m_shape->SetPen(p);
    update();
}

// The hover and down setters only store; the shape receives the new look at the next SetCurrentBP.
void TqlElevatorButton::SetFHoverBrush(const TBrush& b) { m_hoverBrush = b; update(); }
void TqlElevatorButton::SetFDownBrush(const TBrush& b) { m_downBrush = b; update(); }
void TqlElevatorButton::SetFHoverPen(const TPen& p) { m_hoverPen = p; update(); }
void TqlElevatorButton::SetFDownPen(const TPen& p) { m_downPen = p; update(); }

void TqlElevatorButton::SetCurrentBP() {
    // Down is tested before hover, so a button that is down keeps its down look under the mouse.
    if (m_down) {
        m_shape->SetBrush(m_downBrush);
        m_shape->SetPen(m_downPen);
    } else if (m_hover) {
        m_shape->SetBrush(m_hoverBrush);
        m_shape->SetPen(m_hoverPen);
    } else {
        m_shape->SetBrush(m_inactiveBrush);
        m_shape->SetPen(m_inactivePen);
    }
}

// ---- Layout --------------------------------------------------------------------

void TqlElevatorButton::SetFShapeType(TShapeType s) {
    m_shapeType = s;
    m_shape->SetShape(s);
}

void TqlElevatorButton::SetFShapePosition(enShapePosition position) {
    m_shapePosition = position;
    Loaded();
}

void TqlElevatorButton::SetFShapeWidth(int w) {
    m_shapeWidth = w;
    placeShape();
}

void TqlElevatorButton::SetFShapeHeight(int h) {
    m_shapeHeight = h;
    placeShape();
}

void TqlElevatorButton::SetFLayout(enImageLayout layout) {
    m_layout = layout;
    Loaded();
    placeImages();
}

void TqlElevatorButton::SetFPicture1(const QImage& picture) {
    m_picture1 = picture;
    Loaded();
    placeImages();
}

void TqlElevatorButton::SetFPicture2(const QImage& picture) {
    m_picture2 = picture;
    Loaded();
    placeImages();
}

void TqlElevatorButton::SetColor(TColor c) {
    m_color = c;
    // clNone is not a paintable colour here but means no background at all.
    if (c == clNone) {
        setAutoFillBackground(false);   // the parent's colour shows through
    } else {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, SystemColors::ToQColor(c));
        setPalette(pal);
        setAutoFillBackground(true);
    }
    update();
}

// Hands the pictures to their widgets again and decides what is visible: a blank caption hides the
// label, and the second picture shows only in the layouts with two. It does not place the
// pictures, so setters that change them or the layout call placeImages afterwards.
void TqlElevatorButton::Loaded() {
    m_laidOut = true;
    m_image1->hide();
    m_image2->hide();
    m_image1->SetPicture(m_picture1);
    m_image2->SetPicture(m_picture2);
    m_label->setVisible(!m_label->text().trimmed().isEmpty());
    placeShape();
    m_image1->show();
    if (m_layout != imgSingle) m_image2->show();
    // Raised in this order, the second picture ends on top, and both lie over the label.
    m_image1->raise();
    m_image2->raise();
}

void TqlElevatorButton::placeShape() {
    const int W = width(), H = height();
    const int sw = m_shapeWidth, sh = m_shapeHeight;
    switch (m_shapePosition) {
    case shClient: m_shape->setGeometry(0, 0, W, H); break;
    // Each half is rounded by itself: width 32 with a shape of 21 gives 16 - 10 = 6, not the 5 of
    // (32 - 21) / 2. The other positions ignore the shape size along the sides that they fill.
    case shCenter: m_shape->setGeometry(W / 2 - sw / 2, H / 2 - sh / 2, sw, sh); break;
    case shLeft: m_shape->setGeometry(0, 0, sw, H); break;
    case shRight: m_shape->setGeometry(W - sw, 0, sw, H); break;
    case shTop: m_shape->setGeometry(0, 0, W, sh); break;
    case shBottom: m_shape->setGeometry(0, H - sh, W, sh); break;
    }
}

void TqlElevatorButton::placeImages() {
    const int W = width(), H = height();
    switch (m_layout) {
    case imgSingle: m_image1->setGeometry(0, 0, W, H); break;
    case imgUpDown:
        m_image1->setGeometry(0, 0, W, H / 2);
        // The second half takes the remainder, so no row is lost: height 33 splits into 16 and 17.
        m_image2->setGeometry(0, H / 2, W, H - H / 2);
        break;
    case imgLeftRight:
        m_image1->setGeometry(0, 0, W / 2, H);
        m_image2->setGeometry(W / 2, 0, W - W / 2, H);
        break;
    }
}

void TqlElevatorButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeShape();
    placeImages();
}

// ---- Group and state -------------------------------------------------------------

void TqlElevatorButton::SetFDown(bool v) {
    // An ungrouped button cannot be set down from code; it is down only during a press.
    if (m_groupIndex == 0) {
        m_down = false;
    } else {
        m_down = v;
        SetButtonState();
    }
    // The shape shows the new state at once rather than at the next mouse event.
    SetCurrentBP();
}

void TqlElevatorButton::ExternalForceState(bool down) {
    // Sets the state without the group rules, so releasing a mate does not start another round. A
    // grouped button comes to rest in the up state only this way.
    m_down = down;
    SetCurrentBP();
    update();
}

int TqlElevatorButton::CountSiblings() const {
    // Without an owner the button counts as alone. All groups of the owner are counted together,
    // as the group index is not compared.
    if (!m_owner) return 1;
    int n = 0;
    for (TqlElevatorButton* b : allElevatorButtons())
        if (b->m_owner == m_owner && isElevatorButtonClass(b)) ++n;
    return n;
}

void TqlElevatorButton::SetButtonState() {
    if (m_groupIndex == 0) {
        m_down = false;
        return;
    }
    const int count = CountSiblings();
    // A grouped button always ends down here. The incoming value only tells whether it has just
    // gone down, and only then are the mates released.
    const bool wasDown = m_down;
    m_down = true;
    if (count == 1 || !wasDown) return;
    // Walks a copy, so a change to the shared list during the loop cannot disturb it.
    const QList<TqlElevatorButton*> all = allElevatorButtons();
    for (TqlElevatorButton* b : all)
        if (b != this && b->m_owner == m_owner && isElevatorButtonClass(b) && b->m_groupIndex == m_groupIndex)
            b->ExternalForceState(false);
}

// ---- Mouse -------------------------------------------------------------------------

void TqlElevatorButton::MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) {
    const bool wasDown = m_down;
    m_down = true;
    SetCurrentBP();   // the pressed look
    // Painted at once, before m_down changes below and before a handler that may take long.
    repaint();
    // In a group this flips the state for MouseUp to settle. A button that was up arrives there as
    // true and releases its mates; one that was down arrives as false, is set down again and
    // leaves them alone.
    m_down = m_groupIndex != 0 ? !wasDown : true;
    update();
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TqlElevatorButton::MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) {
    // The rules run before the colours are chosen and before OnMouseUp, whose handler therefore
    // sees the final state.
    SetButtonState();
    SetCurrentBP();
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TqlElevatorButton::MouseClick(ElevatorImage* image) {
    if (!OnClick) return;
    // The press and release below are simulated for their effect on state and look. The handlers
    // are set aside meanwhile, so they do not report mouse events that never happened.
    TMouseEvent down = std::move(OnMouseDown);
    TMouseEvent up = std::move(OnMouseUp);
    OnMouseDown = nullptr;
    OnMouseUp = nullptr;
    MouseDown(Qt::LeftButton, TShiftState(), 0, 0);
    MouseUp(Qt::LeftButton, TShiftState(), 0, 0);
    // Put back before OnClick, so its handler finds them in place and nothing touches the button
    // after that call. OnClick receives the picture, not the button.
    OnMouseDown = std::move(down);
    OnMouseUp = std::move(up);
    OnClick(image);
}

void TqlElevatorButton::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), shiftOf(event), p.x(), p.y());
}

void TqlElevatorButton::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    MouseUp(event->button(), shiftOf(event), p.x(), p.y());
}

void TqlElevatorButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_hover = true;
    SetCurrentBP();
    if (OnMouseEnter) OnMouseEnter(this);
}

void TqlElevatorButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_hover = false;
    SetCurrentBP();
    if (OnMouseLeave) OnMouseLeave(this);
}

bool TqlElevatorButton::DroppedColor(const QMimeData* mime, TColor& color) {
    if (!mime || !mime->hasFormat(ColorDragMimeType)) return false;
    bool ok = false;
    // The data is a decimal number as text. It is read as 64 bits and checked before the
    // conversion: "255" is taken, while "-1", "16777216" and non-numeric text are refused and
    // leave color as it was.
    const qint64 v = mime->data(ColorDragMimeType).toLongLong(&ok);
    if (!ok || v < 0 || v > 0xFFFFFF) return false;
    color = TColor(v);
    return true;
}

bool TqlElevatorButton::HandleColorDrop(QEvent* event, const std::function<bool(TColor)>& drop) {
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    // Drag enter and drag move events derive from QDropEvent, so the cast holds for all three
    // types let through.
    auto* e = static_cast<QDropEvent*>(event);
    TColor c;
    // While dragging, a valid colour is enough to accept. The callback runs only at the drop
    // itself and may still refuse.
    const bool taken = DroppedColor(e->mimeData(), c) && (type != QEvent::Drop || drop(c));
    if (taken) e->acceptProposedAction();
    else e->ignore();
    // True means that the event was one of the three and has been dealt with, even when refused;
    // the accept flag carries the answer to the drag source.
    return true;
}
