#pragma once
#include <QLabel>
#include <QString>
#include <QTextDocument>

// A rich-text label of the status bar whose text changes up to once a frame (the pointer's
// position and the colour under it). It paints what a rich-text label paints, from a text
// document of its own that it lays out once per new text: a plain label lays a new text out
// three times (read, margin set, width set) and asks for a second paint of itself and of what
// lies under it when it does so while painting. The text is still set and read as any label's
// (setText, text, clear); the label's own document is not laid out for painting.
// A label set up other than the status bar's (a frame, margin, indent, word wrap, another
// alignment or format, a style sheet) paints as a plain label.
class TStatusLabel : public QLabel {
public:
    explicit TStatusLabel(QWidget* parent);
    // How often a text was laid out for painting (for the tests).
    int Layouts() const { return m_layouts; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool paintsItself() const;

    QTextDocument m_doc;
    QString m_docText;
    bool m_docSet = false;
    int m_layouts = 0;
};
