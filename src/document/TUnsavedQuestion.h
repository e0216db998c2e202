#pragma once
#include <QString>
#include <QStringList>

class QWidget;

// The question asked before pages with unsaved changes close: the program's words, the
// names of those pages, and Save, Discard or Cancel.
class TUnsavedQuestion {
public:
    enum Answer { Save, Discard, Cancel };
    static Answer Ask(QWidget* parent, const QString& text, const QStringList& pages);
};
