/*
 * Offers a font family and four style toggles, and keeps a sample label in step with them. The
 * combo and the buttons hold the visible state, while m_name separately keeps the requested name.
 * User actions refresh the sample and then call the owner's callback; the setters refresh it
 * silently. Index i means the same style in the style table, the captions, the object names and
 * the button array, so their orders must match.
 */
#include "FontNameCombo.h"

#include <QFontComboBox>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr FontNameCombo::Style kStyles[4] = {FontNameCombo::Bold, FontNameCombo::Italic, FontNameCombo::Underline,
                                             FontNameCombo::StrikeOut};
// A value that isn't exactly one of the four flags, such as Bold | Italic = 3, yields 0, the bold
// button.
int indexOf(FontNameCombo::Style s) {
    for (int i = 0; i < 4; ++i)
        if (kStyles[i] == s) return i;
    return 0;
}
} // namespace

FontNameCombo::FontNameCombo(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_combo = new QFontComboBox(this);
    m_combo->setObjectName(QStringLiteral("fontNames"));
    m_combo->setFontFilters(QFontComboBox::ScalableFonts);
    m_combo->setEditable(false);
    column->addWidget(m_combo);
    auto* row = new QHBoxLayout();
    row->setSpacing(2);
    const char* const captions[4] = {"B", "I", "U", "S"};
    const char* const names[4] = {"bold", "italic", "underline", "strikeOut"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(names[i]));
        b->setText(QString::fromLatin1(captions[i]));
        b->setCheckable(true);
        // A dark palette draws a checked button barely darker than a raised one: a style
        // that is on shows in the highlight colour.
        b->setStyleSheet(QStringLiteral("QToolButton:checked { background-color: palette(highlight); "
                                        "color: palette(highlighted-text); border: 1px solid palette(shadow); "
                                        "border-radius: 2px; }"));
        QFont f = b->font();
        f.setBold(i == 0);
        f.setItalic(i == 1);
        f.setUnderline(i == 2);
        f.setStrikeOut(i == 3);
        b->setFont(f);
        row->addWidget(b);
        m_buttons[i] = b;
        // clicked isn't emitted by setChecked, so SetStyle doesn't reach this callback; toggled
        // would.
        connect(b, &QToolButton::clicked, this, [this] {
            updatePreview();
            if (OnPreviewButtonClick) OnPreviewButtonClick(this);
        });
    }
    m_preview = new QLabel(QStringLiteral("Lorem ipsum"), this);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setMinimumHeight(28);
    row->addWidget(m_preview, 1);
    column->addLayout(row);
    // Connected after the combo is set up, so filling it raises nothing. Until a name is set or
    // picked, m_name stays empty although the combo may show a family.
    connect(m_combo, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        if (m_setting) return;
        m_name = f.family();
        updatePreview();
        if (OnChange) OnChange(this);
    });
    updatePreview();
}

void FontNameCombo::SetFontName(const QString& name) {
    m_name = name;
    m_setting = true;
    // A family the machine lacks shows the one that stands in for it.
    m_combo->setCurrentFont(QFont(QFontInfo(QFont(name)).family()));
    m_setting = false;
    updatePreview();
}

QString FontNameCombo::ShownFamily() const { return m_combo->currentFont().family(); }

unsigned FontNameCombo::Styles() const {
    // Bold and underline checked give 1 | 4 = 5.
    unsigned s = 0;
    for (int i = 0; i < 4; ++i)
        if (m_buttons[i]->isChecked()) s |= kStyles[i];
    return s;
}

void FontNameCombo::SetStyle(Style style, bool on) {
    m_buttons[indexOf(style)]->setChecked(on);
    updatePreview();
}

QToolButton* FontNameCombo::StyleButton(Style style) const { return m_buttons[indexOf(style)]; }

void FontNameCombo::updatePreview() {
    // Uses the family shown and not m_name, so the sample agrees with the combo when the requested
    // font is missing.
    QFont f(ShownFamily());
    f.setPointSize(11);
    const unsigned s = Styles();
    f.setBold(s & Bold);
    f.setItalic(s & Italic);
    f.setUnderline(s & Underline);
    f.setStrikeOut(s & StrikeOut);
    m_preview->setFont(f);
}
