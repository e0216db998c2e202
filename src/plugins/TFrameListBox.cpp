/*
 * Builds a fixed-height titled box filled by an empty list; the rows and the real title are
 * supplied through the public members. At most one row can be selected at a time.
 */
#include "TFrameListBox.h"

#include "gui/TcxGroupBox.h"

#include <QListWidget>
#include <QVBoxLayout>

TFrameListBox::TFrameListBox(QWidget* owner) : QWidget(owner) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box = new TcxGroupBox(QStringLiteral("Listbox parameter"), this);
    box->setObjectName(QStringLiteral("box"));
    box->setFixedHeight(192);
    outer->addWidget(box);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(4, 16, 4, 4);
    list = new QListWidget(box);
    list->setObjectName(QStringLiteral("list"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tells the view that all rows have the same size, so it need not measure each one; rows of
    // differing heights would break this.
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    inner->addWidget(list);
    setFixedHeight(192);
}
