#pragma once
#include "TqlBrushPanel.h"
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>

class TqlButton;

// What the form header and the sticky header share: a bar along the top of
// the form that owns it, replacing the window frame, with a grip that moves
// the form and lock, minimise, maximise and close buttons at the right. The
// two headers differ in what the lock does.
//
// The owning form calls Loaded once it has its size: from then on the form
// has no frame and the buttons act on it. A header without an owner form
// does nothing.
class TqlHeaderBar : public TqlBrushPanel {
    Q_OBJECT
public:
    ~TqlHeaderBar() override;

    // The 16 x 16 glyphs of the buttons: "MOVING_GRIP", "LOCK", "UNLOCK",
    // "MINIMIZE_BUTTON", "MAXIMIZE_BUTTON", "CLOSE_BUTTON".
    static QImage Glyph(const QString& name);

    QWidget* Form() const { return m_form; }
    bool BtnGripVisible() const { return m_gripOn; }
    bool BtnCloseVisible() const { return m_closeOn; }
    bool BtnLockUnlockVisible() const { return m_lockOn; }
    bool BtnMinimizeVisible() const { return m_minimizeOn; }
    bool BtnMaximizeVisible() const { return m_maximizeOn; }
    void SetFMovingGripOn(bool v);
    void SetFCloseOn(bool v);
    void SetFLockUnlockOn(bool v);
    void SetFMinimizeOn(bool v);
    void SetFMaximizeOn(bool v);

    // Takes the owner as the form, remembers its place and state, takes its
    // frame away and connects the buttons. Runs once; later calls do nothing.
    virtual void Loaded();
    bool IsLoaded() const { return m_loaded; }

    void OnGripMouseDown();
    void OnCloseClick();
    void OnMinimizeClick();
    void OnMaximizeClick();
    virtual void OnLockUnlockClick() = 0;
    // Docked or stuck: the grip does nothing then.
    virtual bool Attached() const = 0;

    TqlButton* GripButton() const { return m_grip; }
    TqlButton* LockButton() const { return m_lock; }
    TqlButton* MinimizeButton() const { return m_minimize; }
    TqlButton* MaximizeButton() const { return m_maximize; }
    TqlButton* CloseButton() const { return m_close; }
    bool LockShowsUnlock() const { return m_lockShowsUnlock; }
    // 2 after the header maximised the form, 0 after it restored it.
    int RememberedWindowState() const { return m_windowState; }
    QRect BoundsBeforeMaximize() const { return m_beforeMaximize; }

protected:
    explicit TqlHeaderBar(QWidget* owner);
    virtual void saveFormParams() = 0;
    void layoutButtons();
    void setLockGlyph(bool unlock);
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_form;

private:
    TqlButton* makeButton(const char* glyph);

    TqlButton* m_grip = nullptr;
    TqlButton* m_lock = nullptr;
    TqlButton* m_minimize = nullptr;
    TqlButton* m_maximize = nullptr;
    TqlButton* m_close = nullptr;
    bool m_gripOn = true, m_closeOn = true, m_lockOn = true, m_minimizeOn = true, m_maximizeOn = true;
    bool m_lockShowsUnlock = false;
    bool m_loaded = false;
    int m_windowState = 0;
    QRect m_beforeMaximize;
    // Moving the form by hand where the window system cannot move it.
    bool m_moving = false;
    QPoint m_moveStartGlobal;
    QPoint m_moveStartForm;
    QPoint m_pressGlobal;
};
