/*
 * Builds a clickable caption above a content widget and keeps the arrow, the content's visibility
 * and the expanded flag in step. Clicks and callers both go through SetExpanded, which refuses a
 * group that isn't collapsible. ExpandedChanged is sent only when the state really changes, after
 * the content has been shown or hidden.
 */
#include "CollapsibleGroup.h"

#include <QToolButton>
#include <QVBoxLayout>

CollapsibleGroup::CollapsibleGroup(const QString& caption, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_caption = new QToolButton(this);
    m_caption->setText(caption);
    m_caption->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_caption->setAutoRaise(true);
    m_caption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = m_caption->font();
    f.setBold(true);
    m_caption->setFont(f);
    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(4, 2, 4, 4);
    m_contentLayout->setSpacing(3);
    layout->addWidget(m_caption);
    layout->addWidget(m_content);
    connect(m_caption, &QToolButton::clicked, this, [this] { SetExpanded(!m_expanded); });
    updateArrow();
}

QString CollapsibleGroup::Caption() const { return m_caption->text(); }
void CollapsibleGroup::SetCaption(const QString& caption) { m_caption->setText(caption); }

void CollapsibleGroup::SetCollapsible(bool collapsible) {
    m_collapsible = collapsible;
    // A folded group would have no way left to open, so it is unfolded here. SetExpanded can't do
    // this, because it returns at once when m_collapsible is false.
    if (!collapsible && !m_expanded) {
        m_expanded = true;
        m_content->setVisible(true);
        emit ExpandedChanged(true);
    }
    updateArrow();
}

void CollapsibleGroup::SetExpanded(bool expanded) {
    if (!m_collapsible || expanded == m_expanded) return;
    m_expanded = expanded;
    m_content->setVisible(expanded);
    updateArrow();
    emit ExpandedChanged(expanded);
}

void CollapsibleGroup::updateArrow() {
    m_caption->setArrowType(!m_collapsible ? Qt::NoArrow : m_expanded ? Qt::DownArrow : Qt::RightArrow);
}
