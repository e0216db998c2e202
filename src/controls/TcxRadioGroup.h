#pragma once
#include "ControlEvents.h"
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

// A captioned group of radio buttons in one or more columns. Exactly one item is
// checked once an index is set; ItemIndex is -1 before. A click on an item raises
// OnPropertiesChange; setting the index from code raises nothing.
class TcxRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TcxRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr,
                           int columns = 1);

    int Count() const;
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;

    TNotifyEvent OnPropertiesChange;

private:
    QButtonGroup* m_group = nullptr;
    QGridLayout* m_grid = nullptr;
};
