#pragma once
#include <QWidget>

class QToolButton;
class QVBoxLayout;

// A layout group of a form: a caption bar and a content area below it. A collapsible
// group folds its content away when its caption is clicked; a plain one keeps it shown.
// Forms put their controls into ContentLayout() and show or hide whole groups per mode.
class CollapsibleGroup : public QWidget {
    Q_OBJECT
public:
    explicit CollapsibleGroup(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const;
    void SetCaption(const QString& caption);

    bool Collapsible() const { return m_collapsible; }
    void SetCollapsible(bool collapsible);

    bool Expanded() const { return m_expanded; }
    // Folding a group that is not collapsible does nothing.
    void SetExpanded(bool expanded);

    QWidget* Content() const { return m_content; }
    QVBoxLayout* ContentLayout() const { return m_contentLayout; }
    QToolButton* CaptionButton() const { return m_caption; }

signals:
    void ExpandedChanged(bool expanded);

private:
    void updateArrow();
    QToolButton* m_caption = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    bool m_collapsible = true;
    bool m_expanded = true;
};
