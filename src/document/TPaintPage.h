#pragma once
#include <QWidget>

class QAction;
class QMenu;
class TfrmPaint;

// One page of the paint book: holds one paint form that fills it, and the page menu
// (image modes, rulers, copy to clipboard).
class TPaintPage : public QWidget {
    Q_OBJECT
public:
    explicit TPaintPage(QWidget* owner = nullptr);
    // Tells the main window the page is closing, then frees the page and its form.
    ~TPaintPage() override;

    // The page's form (its first child), null when it has none.
    TfrmPaint* Form() const;
    void SetForm(TfrmPaint* form);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption) { m_caption = caption; }

    void itemClick(QAction* item);

    QMenu* PopupMenu = nullptr;
    QAction* itemStandard = nullptr;
    QAction* itemMasterSlave = nullptr;
    QAction* itemDecomposition = nullptr;
    QAction* itemRulers = nullptr;
    QAction* itemCopy = nullptr;

private:
    TfrmPaint* m_form = nullptr;
    QString m_caption;
};
