#pragma once
#include "vcl/TColor.h"

#include <QFrame>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QPushButton;
class QStackedWidget;

// A button showing a colour that drops down a panel to pick another: a list of the
// named standard colours (style 0), a grid of swatches (1), a colour cube (2) or a
// hue/brightness spectrum (3), with an optional footer button below the panel.
class ColorPickerDropDown : public QWidget {
    Q_OBJECT
public:
    explicit ColorPickerDropDown(QWidget* parent = nullptr);
    ~ColorPickerDropDown() override;

    struct NamedColor {
        QString name;
        TColor color;
    };
    // Black, Maroon, Green, Olive, Navy, Purple, Teal, Gray, Silver, Red, Lime, Yellow,
    // Blue, Fuchsia, Aqua, White.
    static const std::vector<NamedColor>& StandardColors();

    TColor SelectedColor() const { return m_selected; }
    // Sets the colour shown; raises no event.
    void SetSelectedColor(TColor c);

    int SelectionStyle() const { return m_style; }
    void SetSelectionStyle(int style);   // 0 list, 1 discrete, 2 cube, 3 spectrum; others ignored
    int DropDownHeight() const { return m_dropDownHeight; }
    void SetDropDownHeight(int h);
    bool AutoDropDownWidth() const { return m_autoWidth; }
    void SetAutoDropDownWidth(bool on) { m_autoWidth = on; }
    bool ShowRGBValue() const { return m_showRgb; }
    void SetShowRGBValue(bool on) { m_showRgb = on; update(); }
    // An empty caption hides the footer button.
    QString FooterCaption() const { return m_footerCaption; }
    void SetFooterCaption(const QString& caption);

    void DropDown();
    void CloseDropDown();
    bool IsDroppedDown() const;
    // The panel while dropped down (for the dialogs and the tests).
    QFrame* DropDownFrame() const { return m_popup; }
    QPushButton* FooterButton() const { return m_footer; }
    // Picks a colour as a click in the panel does: sets it, closes, raises OnSelect.
    void PickColor(TColor c);

    std::function<void(ColorPickerDropDown*)> OnSelect;
    std::function<void(ColorPickerDropDown*)> OnDropDownFooterButtonClick;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void buildPopup();
    QWidget* buildPanel(int style);

    TColor m_selected = clWhite;
    int m_style = 1;
    int m_dropDownHeight = 300;
    bool m_autoWidth = true;
    bool m_showRgb = true;
    QString m_footerCaption;
    QFrame* m_popup = nullptr;
    QStackedWidget* m_panels = nullptr;
    QPushButton* m_footer = nullptr;
};
