/*
 * Shows and hides a form's groups by keeping the box layout and m_attached in step: both hold the
 * attached groups in the same order. The layout has one extra item, the stretch added by the
 * constructor, which stays last and pushes the groups to the top.
 */
#include "TFormLayout.h"
#include "gui/CollapsibleGroup.h"
#include <QVBoxLayout>
#include <algorithm>

TFormLayout::TFormLayout(QWidget* parent) : QWidget(parent) {
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(2, 2, 2, 2);
    m_root->setSpacing(4);
    m_root->addStretch(1);
}

TFormLayout* TFormLayout::FillForm(QWidget* form) {
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    auto* layout = new TFormLayout(form);
    column->addWidget(layout);
    return layout;
}

CollapsibleGroup* TFormLayout::NewGroup(const QString& caption, bool collapsible) {
    auto* g = new CollapsibleGroup(caption, this);
    g->SetCollapsible(collapsible);
    g->hide();
    return g;
}

void TFormLayout::Attach(CollapsibleGroup* group) {
    if (!group) return;
    // Detaching first turns a second Attach into a move and keeps a group from being listed twice.
    Detach(group);
    // Before the closing stretch.
    m_root->insertWidget(m_root->count() - 1, group);
    m_attached.push_back(group);
    group->show();
}

void TFormLayout::Detach(CollapsibleGroup* group) {
    auto it = std::find(m_attached.begin(), m_attached.end(), group);
    if (it == m_attached.end()) return;
    m_attached.erase(it);
    // The group leaves the box layout but remains a child widget, ready for another Attach.
    m_root->removeWidget(group);
    group->hide();
}

void TFormLayout::DetachAll() {
    while (!m_attached.empty()) Detach(m_attached.front());
}

bool TFormLayout::IsAttached(CollapsibleGroup* group) const {
    return std::find(m_attached.begin(), m_attached.end(), group) != m_attached.end();
}

QStringList TFormLayout::AttachedCaptions() const {
    QStringList out;
    for (CollapsibleGroup* g : m_attached) out << g->Caption();
    return out;
}
