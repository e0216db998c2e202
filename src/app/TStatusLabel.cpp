/*
 * Paints a rich text cheaply when only its numbers change. paintEvent() drives it all:
 * paintsItself() decides whether the label's set-up allows this path, then markupOf() splits a new
 * text into markup and numbers. Known markup is redrawn through renumber(); otherwise the text
 * goes into m_doc, and learn() tries to turn that layout into a skeleton for later texts. shape()
 * serves both from one cache of shaped runs. m_drawn points into what m_learned owns, so code that
 * drops a skeleton must see to m_drawn as well.
 */
#include "TStatusLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGlyphRun>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace {

constexpr std::size_t kSkeletonsKept = 4;   // the bar's texts: pointer up, button held, colour
constexpr qsizetype kShapedKept = 2048;

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The markup of a rich text with each run of digits outside its tags and entities taken out
// (a mark left in its place) and put into `numbers`, in order.
QString markupOf(const QString& html, QStringList* numbers) {
    // A run leaves one mark whatever its length, so "X: 7" and "X: 1234" give the same markup,
    // with the numbers 7 and 1234.
    QString markup;
    markup.reserve(html.size());
    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = html[i];
        if (c == QLatin1Char('<') || c == QLatin1Char('&')) {
            // A tag up to its '>', an entity up to its ';' (or what ends its name), as written.
            const QChar close = c == QLatin1Char('<') ? QLatin1Char('>') : QLatin1Char(';');
            qsizetype j = i + 1;
            while (j < n && html[j] != close) {
                // A bare ampersand ends at the first character that cannot belong to an entity's
                // name: in "& 5" only the ampersand is copied and the 5 still counts as a number.
                // The digits of "&#160;" stay in the markup.
                if (c == QLatin1Char('&') && !html[j].isLetterOrNumber() && html[j] != QLatin1Char('#')) break;
                ++j;
            }
            if (j < n && html[j] == close) ++j;
            markup += QStringView(html).mid(i, j - i);
            i = j;
        } else if (isDigit(c)) {
            qsizetype j = i + 1;
            while (j < n && isDigit(html[j])) ++j;
            numbers->append(html.mid(i, j - i));
            markup += QChar(0x1A);
            i = j;
        } else {
            markup += c;
            ++i;
        }
    }
    return markup;
}

// A character format whose text the document paints with nothing but its font and colour.
bool plainFormat(const QTextCharFormat& f) {
    // A kept run is drawn with a font and a pen alone, so a format that needs anything more would
    // lose it; such a text has to stay with the document.
    const QBrush fg = f.foreground();
    return (fg.style() == Qt::NoBrush || fg.style() == Qt::SolidPattern) && f.background().style() == Qt::NoBrush &&
           !f.isAnchor() && f.underlineStyle() == QTextCharFormat::NoUnderline && !f.fontOverline() &&
           !f.fontStrikeOut() && f.verticalAlignment() == QTextCharFormat::AlignNormal &&
           f.textOutline().style() == Qt::NoPen && !f.isImageFormat() && f.toolTip().isEmpty();
}

// `offset` leads from the run's own origin to its place in the document's layout. Both lists must
// match in order, glyph for glyph; right-to-left runs are refused because renumber() lays the runs
// side by side from left to right.
bool sameGlyphs(const QList<QGlyphRun>& doc, const QList<QGlyphRun>& own, QPointF offset) {
    if (doc.size() != own.size()) return false;
    for (qsizetype k = 0; k < doc.size(); ++k) {
        const QGlyphRun &a = doc[k], &b = own[k];
        if (a.rawFont() != b.rawFont() || a.flags() != b.flags() || a.glyphIndexes() != b.glyphIndexes()) return false;
        if (a.flags() & QGlyphRun::RightToLeft) return false;
        const QList<QPointF> pa = a.positions(), pb = b.positions();
        if (pa.size() != pb.size()) return false;
        for (qsizetype i = 0; i < pa.size(); ++i)
            if (pa[i] != pb[i] + offset) return false;
    }
    return true;
}

}  // namespace

TStatusLabel::TStatusLabel(QWidget* parent) : QLabel(parent) {
    m_doc.setUndoRedoEnabled(false);
    // A label's root frame has no margin: a document that starts with none keeps none each
    // time a text replaces the last.
    m_doc.setDocumentMargin(0);
    // A label aligns its text left and in the middle, tabs expanded, and never wraps it.
    QTextOption option = m_doc.defaultTextOption();
    option.setAlignment(Qt::Alignment(int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs)));
    option.setWrapMode(QTextOption::ManualWrap);
    m_doc.setDefaultTextOption(option);
}

TStatusLabel::~TStatusLabel() = default;

// Asked at each paint, so a label whose set-up changes moves to the other path at its next paint.
// An indent of -1, the default, passes, as does 0.
bool TStatusLabel::paintsItself() const {
    if (textFormat() != Qt::RichText || frameWidth() != 0 || margin() != 0 || indent() > 0 || wordWrap() ||
        alignment() != (Qt::AlignLeft | Qt::AlignVCenter) || layoutDirection() != Qt::LeftToRight ||
        textInteractionFlags() != Qt::LinksAccessibleByMouse || !qApp->styleSheet().isEmpty())
        return false;
    for (const QWidget* w = this; w; w = w->parentWidget())
        if (!w->styleSheet().isEmpty()) return false;
    return true;
}

// m_drawn points into m_learned and must go with it. m_shaped may stay: its keys hold the font,
// and its runs do not depend on the label's width.
void TStatusLabel::dropLearned() {
    m_learned.clear();
    m_drawn = nullptr;
}

std::shared_ptr<const TStatusLabel::Shaped> TStatusLabel::shape(const QFont& font, const QString& fontKey,
                                                               const QString& text) {
    const QString key = fontKey + QChar(0x1F) + text;
    if (const auto found = m_shaped.constFind(key); found != m_shaped.cend()) return *found;
    auto shaped = std::make_shared<Shaped>();
    shaped->Layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option = m_doc.defaultTextOption();
    option.setAlignment(Qt::AlignLeft);
    option.setTextDirection(Qt::LeftToRight);
    shaped->Layout->setTextOption(option);
    // Kept shaped, so that painting it shapes nothing again.
    shaped->Layout->setCacheEnabled(true);
    shaped->Layout->beginLayout();
    QTextLine line = shaped->Layout->createLine();
    line.setLineWidth(1e6);
    line.setPosition(QPointF(0, 0));
    shaped->Layout->endLayout();
    shaped->Width = line.cursorToX(int(text.size()));
    shaped->Ascent = line.ascent();
    if (m_shaped.size() >= kShapedKept) m_shaped.clear();
    m_shaped.insert(key, shaped);
    return shaped;
}

// Walks the blocks, their lines and their fragments of one format, and turns each piece on one
// line into a Run. Anything found that the runs could not reproduce gives null, and the text is
// then painted from m_doc. m_doc must already hold the text that `markup` and `numbers` came from.
std::unique_ptr<TStatusLabel::Skeleton> TStatusLabel::learn(const QString& markup, const QStringList& numbers) {
    // Only a flow of plain blocks that never wrap: no tables, lists, images, tabs or backgrounds.
    const QTextOption::WrapMode wrap = m_doc.defaultTextOption().wrapMode();
    if ((wrap != QTextOption::ManualWrap && wrap != QTextOption::NoWrap) || !m_doc.rootFrame()->childFrames().isEmpty())
        return nullptr;
    auto s = std::make_unique<Skeleton>();
    s->Markup = markup;
    s->Height = m_doc.documentLayout()->documentSize().height();
    int number = 0;
    for (QTextBlock b = m_doc.begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        const QTextBlockFormat bf = b.blockFormat();
        if (!layout || b.textList() || bf.background().style() != Qt::NoBrush || b.textDirection() != Qt::LeftToRight ||
            bf.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth) ||
            (bf.hasProperty(QTextFormat::BlockNonBreakableLines) && bf.nonBreakableLines()))
            return nullptr;
        const QPointF at = layout->position();
        const int firstLine = int(s->LineX.size());
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            s->LineX.push_back(at.x() + line.x());
            s->LineBaseline.push_back(at.y() + line.y() + line.ascent());
        }
        // Where the next run on each line must start. renumber() places runs by adding up widths,
        // so a gap or overlap in the document's layout rules the text out.
        std::vector<qreal> lineEnd(s->LineX.begin() + firstLine, s->LineX.end());
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            const QString text = f.text();
            if (!plainFormat(format) || text.contains(QChar::ObjectReplacementCharacter) ||
                text.contains(QLatin1Char('\t')))
                return nullptr;
            // A fragment can hold line breaks: "X: 12", a separator and "Y: 5" give one piece from
            // 0 to 5 and one from 6 to 10.
            for (qsizetype from = 0; from < text.size();) {
                const qsizetype sep = text.indexOf(QChar::LineSeparator, from);
                const qsizetype end = sep < 0 ? text.size() : sep;
                if (end > from) {
                    const QString piece = text.mid(from, end - from);
                    const int pos = f.position() - b.position() + int(from);
                    const QTextLine line = layout->lineForTextPosition(pos);
                    if (!line.isValid() || layout->lineForTextPosition(pos + int(piece.size()) - 1).lineNumber() !=
                                               line.lineNumber())
                        return nullptr;
                    Run r;
                    r.Line = firstLine + line.lineNumber();
                    r.Font = format.font();
                    r.FontKey = r.Font.key();
                    r.Foreground = format.foreground();
                    r.Coloured = r.Foreground.style() != Qt::NoBrush;
                    r.FirstNumber = number;
                    // Its numbers must be the text's, in order.
                    qsizetype last = 0;
                    // "X: 12, Y: 5" gives Between "X: ", ", Y: " and an empty end, with the
                    // numbers 12 and 5. A digit that came from an entity such as "&#49;" is
                    // missing from `numbers`, so the text is not learned.
                    for (qsizetype i = 0; i < piece.size();) {
                        if (!isDigit(piece[i])) { ++i; continue; }
                        qsizetype j = i + 1;
                        while (j < piece.size() && isDigit(piece[j])) ++j;
                        if (number >= numbers.size() || numbers[number] != QStringView(piece).mid(i, j - i))
                            return nullptr;
                        ++number;
                        r.Between.append(piece.mid(last, i - last));
                        last = i = j;
                    }
                    r.Between.append(piece.mid(last));
                    r.Text = shape(r.Font, r.FontKey, piece);
                    // Shaped alone as the document shaped it, and placed after the run before it.
                    r.X = at.x() + line.cursorToX(pos);
                    // The offset aligns the baselines: where a larger font raises the line's
                    // ascent, the smaller run sits lower by the difference.
                    const qreal baseline = s->LineBaseline[std::size_t(r.Line)];
                    if (r.X != lineEnd[std::size_t(line.lineNumber())] ||
                        !sameGlyphs(layout->glyphRuns(pos, int(piece.size())), r.Text->Layout->glyphRuns(),
                                    QPointF(r.X - at.x(), baseline - at.y() - r.Text->Ascent)))
                        return nullptr;
                    lineEnd[std::size_t(line.lineNumber())] = r.X + r.Text->Width;
                    s->Runs.push_back(std::move(r));
                }
                if (sep < 0) break;
                from = sep + 1;
            }
        }
    }
    // A number left over stands in the markup but not in the laid-out text, so later values could
    // not be matched to runs.
    if (number != numbers.size()) return nullptr;
    return s;
}

// Runs sit in text order, so each line's x moves on as widths are added: when the first run grows
// from 40 to 47, the second starts at 47. Runs without numbers keep their shape but still move. On
// false the runs may be half changed; paintEvent() then leaves m_drawn null and paints from the
// document.
bool TStatusLabel::renumber(Skeleton& s, const QStringList& numbers) {
    std::vector<qreal> x = s.LineX;
    for (Run& r : s.Runs) {
        const qsizetype count = r.Between.size() - 1;
        if (count > 0) {
            if (r.FirstNumber + count > numbers.size()) return false;
            QString text = r.Between[0];
            for (qsizetype k = 0; k < count; ++k) text += numbers[r.FirstNumber + k] + r.Between[k + 1];
            r.Text = shape(r.Font, r.FontKey, text);
        }
        r.X = x[std::size_t(r.Line)];
        x[std::size_t(r.Line)] += r.Text->Width;
    }
    return true;
}

void TStatusLabel::paintEvent(QPaintEvent* event) {
    if (!paintsItself()) {
        // The label's text control asks the label to repaint when it lays a new text out; while
        // the label paints, that paint is the one that shows it.
        QObject* control = nullptr;
        for (QObject* c : children())
            if (qstrcmp(c->metaObject()->className(), "QWidgetTextControl") == 0) {
                control = c;
                break;
            }
        const QSignalBlocker quiet(control);
        QLabel::paintEvent(event);
        return;
    }
    // Laid out at the width the label gives its text, in the label's font, once per change.
    const QRect cr = contentsRect();
    // Kept positions hold only for one font and one width. Clearing m_docSet sends even an
    // unchanged text through the layout below.
    if (m_doc.defaultFont() != font()) {
        m_doc.setDefaultFont(font());
        m_docSet = false;
        dropLearned();
    }
    if (m_doc.textWidth() != cr.width()) {
        m_doc.setTextWidth(cr.width());
        m_docSet = false;
        dropLearned();
    }
    if (!m_docSet || m_docText != text()) {
        m_docText = text();
        QStringList numbers;
        const QString markup = markupOf(m_docText, &numbers);
        auto known = std::find_if(m_learned.begin(), m_learned.end(),
                                  [&markup](const std::unique_ptr<Skeleton>& s) { return s->Markup == markup; });
        m_drawn = nullptr;
        if (known != m_learned.end()) {
            // The newest last.
            std::rotate(known, known + 1, m_learned.end());
            if (renumber(*m_learned.back(), numbers)) {
                m_drawn = m_learned.back().get();
                ++m_layoutsFromRuns;
            }
        }
        // Reached for new markup, or when renumber() gave up. learn() reads the layout, so
        // setHtml() comes first. The text just learned is still painted from m_doc; the skeleton
        // serves from the next text of its kind.
        if (!m_drawn) {
            m_doc.setHtml(m_docText);
            m_docSet = true;
            if (known == m_learned.end()) {
                if (auto learned = learn(markup, numbers)) {
                    // The front is the one unused for longest, and m_drawn is null here, so no
                    // pointer to it is left.
                    if (m_learned.size() >= kSkeletonsKept) m_learned.erase(m_learned.begin());
                    m_learned.push_back(std::move(learned));
                }
            }
        }
        ++m_layouts;
    }
    QPainter painter(this);
    drawFrame(&painter);
    if (m_docText.isEmpty()) return;
    // In the middle of the label's height, as a label places its text.
    const qreal height = m_drawn ? m_drawn->Height : m_doc.documentLayout()->documentSize().height();
    // A label 22 high with a text 15 high gives 3.5, which toAlignedRect() below takes down to 3.
    // A text taller than the label starts at its top instead of above it.
    const qreal top = std::max((cr.height() - height) / 2, qreal(0));
    const QRectF laid = QRectF(cr.x(), top + cr.y(), cr.width(), cr.height()).toAlignedRect();
    QStyleOption option;
    option.initFrom(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    painter.save();
    painter.translate(laid.topLeft());
    painter.setClipRect(laid.translated(-laid.x(), -laid.y()));
    painter.save();
    if (m_drawn) {
        // Each run in its colour (the text's own where the document gives none), on its line's
        // baseline, as the document paints them.
        const QColor text = context.palette.color(QPalette::Text);
        for (const Run& r : m_drawn->Runs) {
            if (r.Coloured) painter.setPen(QPen(r.Foreground, 0));
            else painter.setPen(text);
            // draw() wants the run's top: baseline 13 less an ascent of 11 gives 2.
            r.Text->Layout->draw(&painter, QPointF(r.X, m_drawn->LineBaseline[std::size_t(r.Line)] - r.Text->Ascent));
        }
    } else {
        m_doc.documentLayout()->draw(&painter, context);
    }
    painter.restore();
    painter.restore();
}
