/*
 * Builds a dark palette and a short style sheet, and installs both on the application with a
 * widget style and a default font. Only Apply changes the application; the other two methods just
 * return values. The style sheet spells its colours out as text, so it doesn't follow the
 * constants used by the palette.
 */
#include "DarkTheme.h"
#include <QApplication>
#include <QFont>
#include <QStyleFactory>

namespace {
const QColor windowColor(0x2B, 0x2D, 0x31);
const QColor baseColor(0x1F, 0x21, 0x24);
const QColor alternateColor(0x33, 0x36, 0x3A);
const QColor buttonColor(0x38, 0x3B, 0x40);
const QColor textColor(0xDC, 0xDC, 0xDC);
const QColor disabledTextColor(0x80, 0x80, 0x80);
const QColor highlightColor(0x3D, 0x7E, 0xC8);
const QColor linkColor(0x6C, 0xB4, 0xFF);
}  // namespace

QPalette DarkTheme::Palette() {
    QPalette p;
    p.setColor(QPalette::Window, windowColor);
    p.setColor(QPalette::WindowText, textColor);
    p.setColor(QPalette::Base, baseColor);
    p.setColor(QPalette::AlternateBase, alternateColor);
    p.setColor(QPalette::ToolTipBase, alternateColor);
    p.setColor(QPalette::ToolTipText, textColor);
    p.setColor(QPalette::PlaceholderText, disabledTextColor);
    p.setColor(QPalette::Text, textColor);
    p.setColor(QPalette::Button, buttonColor);
    p.setColor(QPalette::ButtonText, textColor);
    p.setColor(QPalette::BrightText, Qt::white);
    // The bevel shades scale the button colour's brightness, here 0x40 = 64: lighter(150) gives 96
    // and darker(160) gives 40.
    p.setColor(QPalette::Light, buttonColor.lighter(150));
    p.setColor(QPalette::Midlight, buttonColor.lighter(120));
    p.setColor(QPalette::Mid, buttonColor.darker(130));
    p.setColor(QPalette::Dark, buttonColor.darker(160));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlightColor);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, linkColor);
    p.setColor(QPalette::LinkVisited, linkColor.darker(120));
    // The calls above set a role for all colour groups at once, so these overrides must come after
    // them.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledTextColor);
    p.setColor(QPalette::Disabled, QPalette::Highlight, buttonColor);
    return p;
}

QString DarkTheme::StyleSheet() {
    // #DCDCDC and #33363A repeat textColor and alternateColor; change them together.
    return QStringLiteral(
        "QToolTip { color: #DCDCDC; background-color: #33363A; border: 1px solid #5A5E64; }"
        "QGroupBox { border: 1px solid #45484D; margin-top: 6px; }");
}

void DarkTheme::Apply(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(Palette());
    app.setStyleSheet(StyleSheet());
    // The substitutes count only where Tahoma isn't installed.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Sans Serif")});
    QFont font(QStringLiteral("Tahoma"), app.font().pointSize());
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
}
