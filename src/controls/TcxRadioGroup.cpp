/*
 * Builds one radio button per caption and uses the item index as its id in the button group, so
 * lookup, checked index and click signal all go through that group.
 */
#include "TcxRadioGroup.h"
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TcxRadioGroup::TcxRadioGroup(const QString& caption, const QStringList& items, QWidget* parent, int columns)
    : QGroupBox(caption, parent) {
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(6, 4, 6, 4);
    m_grid->setVerticalSpacing(2);
    // Keeps the division and remainder below from dividing by zero.
    columns = std::max(1, columns);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items.at(i), this);
        m_group->addButton(b, i);
        // Fills row by row: with 2 columns, item 3 lands in row 1, column 1.
        m_grid->addWidget(b, i / columns, i % columns);
    }
    // setChecked does not emit idClicked, which keeps SetItemIndex silent.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int) {
        if (OnPropertiesChange) OnPropertiesChange(this);
    });
}

int TcxRadioGroup::Count() const { return int(m_group->buttons().size()); }

int TcxRadioGroup::ItemIndex() const { return m_group->checkedId(); }

void TcxRadioGroup::SetItemIndex(int index) {
    QAbstractButton* b = m_group->button(index);
    if (b) {
        b->setChecked(true);
        return;
    }
    // No item: nothing checked.
    m_group->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, hence the switch around this loop.
    for (QAbstractButton* other : m_group->buttons()) other->setChecked(false);
    m_group->setExclusive(true);
}

QRadioButton* TcxRadioGroup::Button(int index) const {
    return qobject_cast<QRadioButton*>(m_group->button(index));
}
