#pragma once
#include "TqlHeaderBar.h"

// The header whose lock keeps its form a top-level window and glues it, in
// screen coordinates, over one edge of a given control or over all of it. It
// remembers the form's place when the form hides and puts it back there when
// it shows again.
class TqlStickyHeader : public TqlHeaderBar {
    Q_OBJECT
public:
    explicit TqlStickyHeader(QWidget* owner = nullptr);
    ~TqlStickyHeader() override;

    bool Sticky() const { return m_sticky; }
    QWidget* StickyControl() const { return m_stickyControl; }
    TAlign StickyAlign() const { return m_stickyAlign; }
    void SetFStickyControl(QWidget* control);
    void SetFStickyAlign(TAlign align);
    // Save the place when the form hides and restore its position when it shows.
    bool PlaceMemory = true;

    TNotifyEvent OnStickUnstick;

    void Loaded() override;
    void OnLockUnlockClick() override;
    bool Attached() const override { return m_sticky; }
    void stickOwnerForm();
    // Mode 0 restores the position, 1 the size, anything else both.
    void restoreFormParams(int mode);
    QRect RememberedPlace() const { return QRect(m_savedLeft, m_savedTop, m_savedWidth, m_savedHeight); }

protected:
    void saveFormParams() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_stickyControl;
    TAlign m_stickyAlign = alNone;
    bool m_sticky = false;
    bool m_placeSaved = false;   // the form has hidden since loading
    int m_savedLeft = 0, m_savedTop = 0, m_savedWidth = 0, m_savedHeight = 0;
};
