#pragma once
#include "TqlHeaderBar.h"

// The header whose lock docks its form into a given control (the form
// becomes the control's child with a given alignment, kept as the control is
// resized) and floats it out again at the same place on the screen.
class TqlFormHeader : public TqlHeaderBar {
    Q_OBJECT
public:
    explicit TqlFormHeader(QWidget* owner = nullptr);
    ~TqlFormHeader() override;

    bool Docked() const { return m_docked; }
    QWidget* DockControl() const { return m_dockControl; }
    TAlign DockAlign() const { return m_dockAlign; }
    // Store, then dock the form when a dock control is set.
    void SetFDockControl(QWidget* control);
    void SetFDockAlign(TAlign align);
    // The alignment the form has in its dock, alNone while floating.
    TAlign FormAlign() const { return m_formAlign; }

    TNotifyEvent OnDockUndock;

    void OnLockUnlockClick() override;
    bool Attached() const override { return m_docked; }
    void dockOwnerForm();
    // The place the form floats out to: its alignment, width and height.
    TAlign RememberedAlign() const { return m_savedAlign; }
    QSize RememberedSize() const { return QSize(m_savedWidth, m_savedHeight); }

protected:
    void saveFormParams() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeInDock();

    QPointer<QWidget> m_dockControl;
    TAlign m_dockAlign = alNone;
    bool m_docked = false;
    TAlign m_formAlign = alNone;
    TAlign m_savedAlign = alNone;
    int m_savedWidth = 0, m_savedHeight = 0;
};
