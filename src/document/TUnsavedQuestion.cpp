/*
 * Asks a modal warning question that lists the unsaved pages and maps the clicked button to an
 * answer; it saves and discards nothing itself.
 */
#include "TUnsavedQuestion.h"

#include <QMessageBox>
#include <QPushButton>

TUnsavedQuestion::Answer TUnsavedQuestion::Ask(QWidget* parent, const QString& text, const QStringList& pages) {
    QStringList names;
    // Escaped because the box renders rich text: a page named a<b must not open a tag.
    for (const QString& p : pages) names << QStringLiteral("<b>%1</b>").arg(p.toHtmlEscaped());
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("unsavedQuestion"));
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Warning"));
    box.setTextFormat(Qt::RichText);
    box.setText(text + QStringLiteral("<br><br>Unsaved changes: ") + names.join(QStringLiteral(", ")));
    QPushButton* save = box.addButton(QMessageBox::Save);
    QPushButton* discard = box.addButton(QMessageBox::Discard);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) return Save;
    if (box.clickedButton() == discard) return Discard;
    // Escape or closing the box also ends here, through the escape button.
    return Cancel;
}
