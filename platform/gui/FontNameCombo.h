#pragma once
#include <QWidget>
#include <functional>

class QFontComboBox;
class QLabel;
class QToolButton;

// A font-name combo with a style preview: the combo lists the outline fonts (only they give
// a glyph outline to paint through), four checkable buttons hold bold, italic, underline
// and strike-out, and a sample line shows the chosen font in those styles.
//
// A name the machine lacks is kept as given (FontName) while the combo shows the family
// that stands in for it, which is what gets drawn. Only the user's own choice in the combo
// replaces the name and raises OnChange; the style buttons raise OnPreviewButtonClick.
class FontNameCombo : public QWidget {
    Q_OBJECT
public:
    enum Style : unsigned { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };

    explicit FontNameCombo(QWidget* parent = nullptr);

    QString FontName() const { return m_name; }
    // Shows name, or the family that stands in for it; raises nothing.
    void SetFontName(const QString& name);
    // The family the combo shows.
    QString ShownFamily() const;

    unsigned Styles() const;
    // Sets one style of the preview; raises nothing.
    void SetStyle(Style style, bool on);

    QFontComboBox* Combo() const { return m_combo; }
    QToolButton* StyleButton(Style style) const;
    QLabel* Preview() const { return m_preview; }

    std::function<void(FontNameCombo*)> OnChange;
    std::function<void(FontNameCombo*)> OnPreviewButtonClick;

private:
    void updatePreview();
    QFontComboBox* m_combo = nullptr;
    QToolButton* m_buttons[4] = {};
    QLabel* m_preview = nullptr;
    QString m_name;
    bool m_setting = false;
};
