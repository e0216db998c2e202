#pragma once
#include <QBrush>
#include <QFont>
#include <QHash>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTextDocument>

#include <memory>
#include <vector>

class QTextLayout;

// A rich-text label of the status bar whose text changes up to once a frame (the pointer's
// position and the colour under it). It paints what a rich-text label paints, from a text
// document of its own that it lays out once per new text: a plain label lays a new text out
// three times (read, margin set, width set) and asks for a second paint of itself and of what
// lies under it when it does so while painting. The text is still set and read as any label's
// (setText, text, clear); the label's own document is not laid out for painting.
// A label set up other than the status bar's (a frame, margin, indent, word wrap, another
// alignment or format, a style sheet) paints as a plain label.
//
// The bar's texts keep their markup and change only their numbers. Once a text has been laid
// out, its runs of one format on one line are kept, each shaped on its own as the document
// shapes it (checked glyph by glyph against the document); a later text that differs from it
// only in its numbers is painted from those runs, with only the runs whose numbers are new
// shaped again, and no markup read.
class TStatusLabel : public QLabel {
public:
    explicit TStatusLabel(QWidget* parent);
    ~TStatusLabel() override;
    // How often a text was laid out for painting (for the tests).
    int Layouts() const { return m_layouts; }
    // How many of those came from the runs of an earlier text with other numbers (for the tests).
    int LayoutsFromRuns() const { return m_layoutsFromRuns; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // One run of text of one format on one line, shaped on its own.
    struct Shaped {
        std::unique_ptr<QTextLayout> Layout;
        qreal Width = 0;
        qreal Ascent = 0;
    };
    struct Run {
        int Line = 0;
        QFont Font;
        QString FontKey;
        bool Coloured = false;
        QBrush Foreground;
        QStringList Between;   // the text between its numbers (one more than its numbers)
        int FirstNumber = 0;
        std::shared_ptr<const Shaped> Text;
        qreal X = 0;
    };
    // The markup of a text (its numbers taken out) and how the document laid it out.
    struct Skeleton {
        QString Markup;
        std::vector<Run> Runs;
        std::vector<qreal> LineX, LineBaseline;
        qreal Height = 0;
    };

    bool paintsItself() const;
    // Reads the runs of the text just laid out into m_doc; null when they cannot stand for it.
    std::unique_ptr<Skeleton> learn(const QString& markup, const QStringList& numbers);
    // Gives the runs another text's numbers; false when a run could not be shaped alike.
    bool renumber(Skeleton& s, const QStringList& numbers);
    std::shared_ptr<const Shaped> shape(const QFont& font, const QString& fontKey, const QString& text);
    void dropLearned();

    QTextDocument m_doc;
    QString m_docText;
    bool m_docSet = false;
    int m_layouts = 0;
    int m_layoutsFromRuns = 0;
    // The texts' skeletons learned at the present font and width, the newest last.
    std::vector<std::unique_ptr<Skeleton>> m_learned;
    Skeleton* m_drawn = nullptr;   // painted from its runs; null: painted from m_doc
    QHash<QString, std::shared_ptr<Shaped>> m_shaped;
};
