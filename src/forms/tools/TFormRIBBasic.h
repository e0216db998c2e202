#pragma once
#include <QDockWidget>

class TDataKeeper;
class TcxGroupBox;

// Base of the tool panels at the right edge of the main window. A panel is docked in
// the main window's right dock area, beside the right bar, with no title bar of its
// own; or it floats as a tool window without a close button. A double-click on the
// caption of the panel's top group box switches between the two (StickUnstick).
// Every change between docked and floating sends signal 0 code 75 once, so that the
// main window can set the right-bar buttons and the one visible docked panel again.
// A panel builds its controls in its own constructor and styles them there
// (TQilHelper::Styler(this)) once they exist.
class TFormRIBBasic : public QDockWidget {
    Q_OBJECT
public:
    // Bus code of the main window's signal for a docked or floated panel.
    static constexpr int SyncToolPanelsCode = 75;

    // owner: the main window (a QMainWindow gets the panel in its right dock area);
    // host: the right bar the docked panel sits beside. The panel starts docked and hidden.
    TFormRIBBasic(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormRIBBasic() override;

    // The panel's own controls: the body given to setWidget, also once the first show
    // has put it into the dock's scroller.
    QWidget* Body() const;

    // Docked: not floating (the one test; there is no separate flag).
    bool Docked() const { return !isFloating(); }

    // Docked panels keep the width their layout gives them beside the bar; a floating
    // panel is never moved by these.
    void FormShow();
    void Reset();

    // Docks a floating panel or floats a docked one, when the mouse cursor lies on the
    // caption of `box`; a double-click on the body of the box does nothing.
    void StickUnstick(TcxGroupBox* box);

    TDataKeeper* DataKeeper = nullptr;
    QWidget* HostControl = nullptr;
    QWidget* DockParent = nullptr;

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Makes the panel `width` wide, as a browser beside its body is shown or hidden: docked,
    // through the main window's dock area; floating, its left edge moves by `moveLeft` and
    // its right edge stays where it is.
    void setPanelWidth(int width, int moveLeft);

private:
    void setDocked(bool docked);
    QWidget* m_emptyTitle = nullptr;
    int m_dockedWidth = -1;
};
