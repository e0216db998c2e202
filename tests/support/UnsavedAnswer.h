#pragma once
// Answers the questions about unsaved changes asked while it lives with one button, and keeps
// the text of the last one. It stops with its scope, so it never answers a later question.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

class UnsavedAnswer {
public:
    explicit UnsavedAnswer(QMessageBox::StandardButton button) {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QStringLiteral("unsavedQuestion")) return;
            ++Asked;
            Text = box->text();
            box->button(button)->click();
        });
        m_poll.start();
    }
    int Asked = 0;
    QString Text;

private:
    QTimer m_poll;
};
