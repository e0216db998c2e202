#pragma once
#include <QStringList>
#include <QWidget>
#include <vector>

class CollapsibleGroup;
class QVBoxLayout;

// The layout of a parameter form: a column of captioned groups under a root. Groups
// are attached to the end of the root and detached from it at run time; a detached
// group is hidden and keeps its controls. No scroll bars: a form shows what fits.
class TFormLayout : public QWidget {
    Q_OBJECT
public:
    explicit TFormLayout(QWidget* parent = nullptr);
    // A form layout filling `form` edge to edge (the form's own layout holds only it).
    static TFormLayout* FillForm(QWidget* form);

    // A new detached group owned by the layout.
    CollapsibleGroup* NewGroup(const QString& caption, bool collapsible = false);
    // Appends the group at the end of the root (moving it there when attached).
    void Attach(CollapsibleGroup* group);
    void Detach(CollapsibleGroup* group);
    void DetachAll();
    bool IsAttached(CollapsibleGroup* group) const;
    // Captions of the attached groups, top to bottom.
    QStringList AttachedCaptions() const;

private:
    QVBoxLayout* m_root = nullptr;
    std::vector<CollapsibleGroup*> m_attached;
};
