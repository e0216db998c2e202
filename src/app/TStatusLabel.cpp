#include "TStatusLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QTextFrame>
#include <QTextOption>

TStatusLabel::TStatusLabel(QWidget* parent) : QLabel(parent) {
    m_doc.setUndoRedoEnabled(false);
    // A label's root frame has no margin: a document that starts with none keeps none each
    // time a text replaces the last.
    m_doc.setDocumentMargin(0);
    // A label aligns its text left and in the middle, tabs expanded, and never wraps it.
    QTextOption option = m_doc.defaultTextOption();
    option.setAlignment(Qt::Alignment(int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs)));
    option.setWrapMode(QTextOption::ManualWrap);
    m_doc.setDefaultTextOption(option);
}

bool TStatusLabel::paintsItself() const {
    if (textFormat() != Qt::RichText || frameWidth() != 0 || margin() != 0 || indent() > 0 || wordWrap() ||
        alignment() != (Qt::AlignLeft | Qt::AlignVCenter) || layoutDirection() != Qt::LeftToRight ||
        textInteractionFlags() != Qt::LinksAccessibleByMouse || !qApp->styleSheet().isEmpty())
        return false;
    for (const QWidget* w = this; w; w = w->parentWidget())
        if (!w->styleSheet().isEmpty()) return false;
    return true;
}

void TStatusLabel::paintEvent(QPaintEvent* event) {
    if (!paintsItself()) {
        // The label's text control asks the label to repaint when it lays a new text out; while
        // the label paints, that paint is the one that shows it.
        QObject* control = nullptr;
        for (QObject* c : children())
            if (qstrcmp(c->metaObject()->className(), "QWidgetTextControl") == 0) {
                control = c;
                break;
            }
        const QSignalBlocker quiet(control);
        QLabel::paintEvent(event);
        return;
    }
    // Laid out at the width the label gives its text, in the label's font, once per change.
    const QRect cr = contentsRect();
    if (m_doc.defaultFont() != font()) {
        m_doc.setDefaultFont(font());
        m_docSet = false;
    }
    if (m_doc.textWidth() != cr.width()) {
        m_doc.setTextWidth(cr.width());
        m_docSet = false;
    }
    if (!m_docSet || m_docText != text()) {
        m_docText = text();
        m_doc.setHtml(m_docText);
        m_docSet = true;
        ++m_layouts;
    }
    QPainter painter(this);
    drawFrame(&painter);
    if (m_docText.isEmpty()) return;
    // In the middle of the label's height, as a label places its text.
    const qreal height = m_doc.documentLayout()->documentSize().height();
    const qreal top = std::max((cr.height() - height) / 2, qreal(0));
    const QRectF laid = QRectF(cr.x(), top + cr.y(), cr.width(), cr.height()).toAlignedRect();
    QStyleOption option;
    option.initFrom(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    painter.save();
    painter.translate(laid.topLeft());
    painter.setClipRect(laid.translated(-laid.x(), -laid.y()));
    painter.save();
    m_doc.documentLayout()->draw(&painter, context);
    painter.restore();
    painter.restore();
}
