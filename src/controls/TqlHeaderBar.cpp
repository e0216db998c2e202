/*
 * Builds the bar's five buttons, lays them out and carries out their actions on the form. The
 * constructor only makes and places the buttons; Loaded takes the form, removes its frame and
 * connects the handlers, so clicks reach the form only after that. Grip moves go to the window
 * system first, with the event filter as the fallback. Maximising is tracked in m_windowState and
 * m_beforeMaximize, because the header sizes the form itself and does not use Qt's maximised state
 * for it.
 */
#include "TqlHeaderBar.h"
#include "TqlButton.h"
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <cstdlib>

// Resources of a static library are registered by hand, outside any namespace.
static void initHeaderResources() {
    // The static local makes the registration run on the first call only. Glyph calls this before
    // each lookup, so the pictures are there when the constructor makes the first button.
    static const bool done = [] {
        Q_INIT_RESOURCE(headers);
        return true;
    }();
    (void)done;
}

namespace {
constexpr TColor clSkyBlue = TColor(0xF0CAA6);
constexpr TColor clMoneyGreen = TColor(0xC0DCC0);
}  // namespace

QImage TqlHeaderBar::Glyph(const QString& name) {
    initHeaderResources();
    return QImage(QStringLiteral(":/headers/") + name);
}

TqlHeaderBar::TqlHeaderBar(QWidget* owner) : TqlBrushPanel(owner), m_owner(owner) {
    resize(owner ? owner->width() : 200, 20);
    SetAlign(alTop);
    CaptionLeft = 20;
    CaptionTop = 4;
    TBrush b;
    b.Color = clSkyBlue;
    SetFInactiveBrush(b);
    b.Color = clMoneyGreen;
    SetFHoverBrush(b);
    b.Color = clWhite;
    SetFSpecialBrush(b);
    SetFSpecialApply(false);
    m_grip = makeButton("MOVING_GRIP");
    m_grip->SetStyle(TqlButton::btsImageStyle);
    m_grip->setCursor(Qt::SizeAllCursor);
    m_grip->installEventFilter(this);
    m_lock = makeButton("LOCK");
    m_minimize = makeButton("MINIMIZE_BUTTON");
    m_maximize = makeButton("MAXIMIZE_BUTTON");
    m_close = makeButton("CLOSE_BUTTON");
    // layoutButtons uses all five buttons without a null check, so it may run only after the last
    // one is made.
    layoutButtons();
}

TqlHeaderBar::~TqlHeaderBar() = default;

TqlButton* TqlHeaderBar::makeButton(const char* glyph) {
    auto* b = new TqlButton(this);
    b->SetColorDownPen(clNone);
    b->SetColorEnabledPen(clNone);
    b->HoverOn = false;
    b->SetGlyph(Glyph(QString::fromLatin1(glyph)), false);   // bitmap: its corner colour is transparent
    b->SetGlyphX(0);
    b->SetGlyphY(0);
    return b;
}

// Swaps the picture without moving the button; callers run layoutButtons afterwards, as the
// positions depend on the glyph widths.
void TqlHeaderBar::setLockGlyph(bool unlock) {
    m_lockShowsUnlock = unlock;
    m_lock->SetGlyph(Glyph(unlock ? QStringLiteral("UNLOCK") : QStringLiteral("LOCK")), false);
}

// ---- Buttons on and off --------------------------------------------------------

void TqlHeaderBar::SetFMovingGripOn(bool v) { m_gripOn = v; layoutButtons(); }
void TqlHeaderBar::SetFCloseOn(bool v) { m_closeOn = v; layoutButtons(); }
void TqlHeaderBar::SetFLockUnlockOn(bool v) { m_lockOn = v; layoutButtons(); }
void TqlHeaderBar::SetFMinimizeOn(bool v) { m_minimizeOn = v; layoutButtons(); }
void TqlHeaderBar::SetFMaximizeOn(bool v) { m_maximizeOn = v; layoutButtons(); }

void TqlHeaderBar::layoutButtons() {
    // In the header's own coordinates: the buttons are its children.
    const int p = std::max(0, CurrentPen().Width);
    const int h2 = height() / 2;
    auto place = [&](TqlButton* b, bool on, int x) {
        b->setVisible(on);
        const QSize g = b->Glyph().isNull() ? QSize(16, 16) : b->Glyph().size();
        // Centres the glyph: a bar 20 high and a glyph 16 high give y = 10 - 8 = 2.
        b->setGeometry(x, std::abs(h2 - g.height() / 2), g.width(), g.height());
    };
    place(m_grip, m_gripOn, p + 1);
    int x = width() - 1;
    for (auto [b, on] : {std::pair{m_close, m_closeOn}, std::pair{m_maximize, m_maximizeOn},
                         std::pair{m_minimize, m_minimizeOn}, std::pair{m_lock, m_lockOn}}) {
        if (!on) {
            b->setVisible(false);
            continue;
        }
        const int gw = b->Glyph().isNull() ? 16 : b->Glyph().width();
        // Works from right to left, so a button that is off leaves no gap. With width 200, pen
        // width 1 and glyphs 16 wide, x starts at 199 and close lands at 182, maximise at 165,
        // minimise at 148 and lock at 131. Without maximise, minimise moves up to 165.
        x -= gw + p;
        place(b, true, x);
    }
}

void TqlHeaderBar::resizeEvent(QResizeEvent* event) {
    TqlBrushPanel::resizeEvent(event);
    layoutButtons();
}

// ---- Loading ---------------------------------------------------------------------

void TqlHeaderBar::Loaded() {
    if (m_loaded) return;
    m_loaded = true;
    m_form = m_owner;
    if (!m_form) return;
    // Calls the derived header's own version, before the frame is taken away below.
    saveFormParams();
    if (m_form->isMaximized()) {
        // A form that comes maximised goes back to its normal place, or to a
        // sensible one when it never had one.
        m_windowState = 2;
        m_beforeMaximize = m_form->normalGeometry();
        if (!m_beforeMaximize.isValid() || m_beforeMaximize.isEmpty()) {
            const QScreen* s = m_form->screen() ? m_form->screen() : QGuiApplication::primaryScreen();
            const QRect wa = s ? s->availableGeometry() : QRect(0, 0, 800, 600);
            // Half the work area in each direction, centred: an area of 1600 x 800 at the origin
            // gives 800 x 400 at (400, 200).
            m_beforeMaximize = QRect(wa.x() + wa.width() / 4, wa.y() + wa.height() / 4, wa.width() / 2, wa.height() / 2);
        }
    } else {
        m_windowState = 0;
    }
    if (m_form->isWindow()) {
        // Changing the window flags hides a window, so its visibility is read first and a form
        // that was showing is shown again.
        const bool shown = m_form->isVisible();
        m_form->setWindowFlags(m_form->windowFlags() | Qt::FramelessWindowHint);
        if (shown) m_form->show();
    }
    m_grip->OnMouseDown = [this](QObject*, Qt::MouseButton, TShiftState, int x, int y) {
        // Kept in screen coordinates for the fallback move, since OnGripMouseDown takes no
        // position.
        m_pressGlobal = m_grip->mapToGlobal(QPoint(x, y));
        OnGripMouseDown();
    };
    m_close->OnClick = [this](QObject*) { OnCloseClick(); };
    m_minimize->OnClick = [this](QObject*) { OnMinimizeClick(); };
    m_maximize->OnClick = [this](QObject*) { OnMaximizeClick(); };
    m_lock->OnClick = [this](QObject*) { OnLockUnlockClick(); };
}

// ---- Button actions --------------------------------------------------------------

void TqlHeaderBar::OnGripMouseDown() {
    if (!m_form || Attached() || !m_form->isWindow()) return;
    m_grip->releaseMouse();
    // startSystemMove returns false where the platform has no such move; the code below then sets
    // up the move by hand.
    if (QWindow* w = m_form->windowHandle(); w && w->startSystemMove()) return;
    // The window system does not move windows for us: follow the pointer
    // until the button is released.
    m_moving = true;
    m_moveStartGlobal = m_pressGlobal;
    m_moveStartForm = m_form->pos();
}

bool TqlHeaderBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grip && m_moving && m_form) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // Computed from the start of the drag and not from the last event, so no error builds
            // up. A form at (50, 50), pressed at (60, 55) with the pointer now at (70, 65), moves
            // to (60, 60).
            m_form->move(m_moveStartForm + global - m_moveStartGlobal);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_moving = false;
        }
    }
    return TqlBrushPanel::eventFilter(watched, event);
}

void TqlHeaderBar::OnCloseClick() {
    if (m_form) m_form->close();
}

void TqlHeaderBar::OnMinimizeClick() {
    if (m_form) m_form->showMinimized();
}

void TqlHeaderBar::OnMaximizeClick() {
    if (!m_form) return;
    if (m_windowState == 2) {
        // True only when Qt itself holds the form maximised, as for one that was loaded that way.
        // That state must end before the remembered bounds are set.
        if (m_form->isMaximized()) m_form->showNormal();
        m_form->setGeometry(m_beforeMaximize);
        m_windowState = 0;
        return;
    }
    const QRect g = m_form->geometry();
    m_beforeMaximize = g;
    const QScreen* s = m_form->screen() ? m_form->screen() : QGuiApplication::primaryScreen();
    const QRect wa = s ? s->availableGeometry() : g;
    // A short animation: three steps of a quarter each, then the exact work area. A form 600 wide
    // in an area 1000 wide grows by 100 a step to 700, 800 and 900. The left and top steps head
    // for 0, so the final setGeometry also corrects for a work area that starts elsewhere.
    const float stepLeft = float(g.x()) * 0.25f, stepTop = float(g.y()) * 0.25f;
    const float stepWidth = float(wa.width() - g.width()) * 0.25f, stepHeight = float(wa.height() - g.height()) * 0.25f;
    for (int i = 0; i < 3; ++i) {
        const QRect c = m_form->geometry();
        m_form->setGeometry(int(float(c.x()) - stepLeft), int(float(c.y()) - stepTop), int(float(c.width()) + stepWidth),
                            int(float(c.height()) + stepHeight));
        // repaint draws at once; update would merge the steps into one paint after the loop.
        m_form->repaint();
    }
    m_form->setGeometry(wa);
    m_form->update();
    m_windowState = 2;
}
