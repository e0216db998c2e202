// The status bar's pointer labels paint from a document of their own, laid out once per new
// text: they show the same pixels as a plain rich-text label given the same text, in the
// same place, font and palette, enabled or not; a label set up otherwise paints as a plain one.
#include "QuillmoorTestSupport.h"
#include "app/TStatusLabel.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/structPaintData.h"
#include <QLabel>
#include <QPalette>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A plain label and a status label side by side on one parent, set up the same.
struct Pair {
    QWidget parent;
    QLabel* plain = new QLabel(&parent);
    TStatusLabel* status = new TStatusLabel(&parent);
    explicit Pair(QSize size) {
        parent.resize(2 * size.width() + 20, size.height() + 10);
        plain->setGeometry(QRect(QPoint(2, 3), size));
        status->setGeometry(QRect(QPoint(size.width() + 12, 3), size));
        for (QLabel* l : {plain, static_cast<QLabel*>(status)}) l->setTextFormat(Qt::RichText);
        parent.show();
        QApplication::processEvents();
    }
    void setText(const QString& t) {
        plain->setText(t);
        status->setText(t);
    }
    void expectSamePixels(const std::string& when) {
        QApplication::processEvents();
        const QImage a = plain->grab().toImage(), b = status->grab().toImage();
        ASSERT_FALSE(a.isNull());
        EXPECT_TRUE(a == b) << when;
    }
};

const QString kTexts[] = {
    QStringLiteral("<B>X:</B> 12<BR><B>Y:</B> 34"),
    QStringLiteral("<B>Xd:</B> 5 <B>X:</B> 1204<BR><B>Yd:</B> 6 <B>Y:</B> 3499"),
    QStringLiteral("<B>Xd:</B> -40 <B>X:</B> 5999<BR><B>Yd:</B> 3999 <B>Y:</B> -17"),
    QStringLiteral("<B><FONT color =\"#FF0000\"> 255<B><FONT color =\"#008000\"> 0<B><FONT color =\"#0000FF\"> 7</FONT></B>"),
    QStringLiteral("<B><FONT color =\"#FF0000\"> 32<B><FONT color =\"#008000\"> 64<B><FONT color =\"#0000FF\"> 192</FONT></B>"),
    // Wider than the label: clipped the same.
    QStringLiteral("<B>Xd:</B> 123456789 <B>X:</B> 123456789 123456789<BR><B>Yd:</B> 1 <B>Y:</B> 2"),
    QString(),
};

}  // namespace

TEST(StatusLabel, PaintsTheSamePixelsAsAPlainRichTextLabel) {
    struct Setup {
        const char* name;
        std::function<void(QLabel*)> apply;
    };
    const Setup setups[] = {
        {"as in the bar", [](QLabel*) {}},
        {"bold font", [](QLabel* l) {
             QFont f = l->font();
             f.setPointSize(f.pointSize() + 3);
             f.setBold(true);
             l->setFont(f);
         }},
        {"another palette", [](QLabel* l) {
             QPalette p = l->palette();
             p.setColor(QPalette::WindowText, QColor(120, 20, 90));
             p.setColor(QPalette::Window, QColor(230, 240, 200));
             l->setPalette(p);
             l->setAutoFillBackground(true);
         }},
        {"disabled", [](QLabel* l) { l->setEnabled(false); }},
        // Set up otherwise than the bar's labels: painted as a plain label paints.
        {"margin", [](QLabel* l) { l->setMargin(3); }},
        {"frame", [](QLabel* l) { l->setFrameStyle(QFrame::Box | QFrame::Plain); }},
        {"top aligned", [](QLabel* l) { l->setAlignment(Qt::AlignLeft | Qt::AlignTop); }},
    };
    for (const QSize size : {QSize(150, 36), QSize(90, 32)})
        for (const Setup& s : setups) {
            Pair pair(size);
            for (QLabel* l : {pair.plain, static_cast<QLabel*>(pair.status)}) s.apply(l);
            for (const QString& t : kTexts) {
                pair.setText(t);
                pair.expectSamePixels(std::string(s.name) + " " + std::to_string(size.width()) + ": " + t.toStdString());
            }
            // Cleared, then the first text again.
            pair.plain->clear();
            pair.status->clear();
            pair.expectSamePixels(std::string(s.name) + " cleared");
            pair.setText(kTexts[0]);
            pair.expectSamePixels(std::string(s.name) + " after clear");
        }
}

// In the window, each new position is laid out once, where the label paints it; the same
// text again lays nothing out.
TEST(StatusLabel, TheWindowsPointerLabelsLayEachNewTextOutOnce) {
    ProgramFolder folder;
    TfrmQuillmoor w(nullptr, folder.path());
    w.resize(1300, 800);
    w.show();
    QApplication::processEvents();
    auto* position = dynamic_cast<TStatusLabel*>(w.htmlMousePos);
    auto* colour = dynamic_cast<TStatusLabel*>(w.htmlMouseColor);
    ASSERT_NE(position, nullptr);
    ASSERT_NE(colour, nullptr);
    structPaintData d;
    d.Color = RGB(10, 200, 30);
    d.ButtonDown = 1;
    d.PressX = 5, d.PressY = 6;
    const int before = position->Layouts(), colourBefore = colour->Layouts();
    for (int i = 0; i < 8; ++i) {
        d.X = 100 + 7 * (i / 2), d.Y = 40 + 3 * (i / 2);   // each position twice
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_MOUSE_MOVE_DATA, &d);
        QApplication::processEvents();
    }
    EXPECT_EQ(position->Layouts() - before, 4);
    EXPECT_LE(colour->Layouts() - colourBefore, 1);
    EXPECT_EQ(w.htmlMousePos->text(), QStringLiteral("<B>Xd:</B> 5 <B>X:</B> 121<BR><B>Yd:</B> 6 <B>Y:</B> 49"));
}

// A text that differs from one laid out before only in its numbers is painted from that
// text's runs, each shaped on its own: the pixels stay those of a plain rich-text label for
// numbers of any width, in a sweep that keeps coming back to the texts seen before (the
// pointer up and held, the colour), at two fonts and widths and after a font change.
TEST(StatusLabel, TextsWithOtherNumbersPaintTheSamePixelsFromTheRunsOfAnEarlierOne) {
    auto position = [](int i) {
        const int x = (i * 7919) % 6000 - (i % 5 == 0 ? 40 : 0), y = (i * 104729) % 4000;
        if (i % 3 == 0) return QStringLiteral("<B>X:</B> %1<BR><B>Y:</B> %2").arg(x).arg(y);
        return QStringLiteral("<B>Xd:</B> %1 <B>X:</B> %2<BR><B>Yd:</B> %3 <B>Y:</B> %4")
            .arg(i % 11 ? 100 : 5)
            .arg(x)
            .arg(300)
            .arg(y);
    };
    auto colour = [](int i) {
        return QStringLiteral("<B><FONT color =\"#FF0000\"> %1<B><FONT color =\"#008000\"> %2"
                              "<B><FONT color =\"#0000FF\"> %3</FONT></B>")
            .arg((i * 37) % 256)
            .arg(i % 2 ? 255 : i % 10)
            .arg((i * 101) % 256);
    };
    for (const QSize size : {QSize(150, 36), QSize(90, 32)}) {
        Pair pair(size);
        int fromRuns = 0;
        for (int i = 0; i < 40; ++i) {
            if (i == 25) {
                // Another font: the runs learned before no longer hold.
                for (QLabel* l : {pair.plain, static_cast<QLabel*>(pair.status)}) {
                    QFont f = l->font();
                    f.setPointSize(f.pointSize() + 2);
                    l->setFont(f);
                }
            }
            const QString t = i % 4 == 3 ? colour(i) : position(i);
            const int before = pair.status->LayoutsFromRuns();
            pair.setText(t);
            pair.expectSamePixels(std::to_string(size.width()) + " #" + std::to_string(i) + ": " + t.toStdString());
            fromRuns += pair.status->LayoutsFromRuns() - before;
            EXPECT_EQ(pair.status->text(), t);
        }
        // Most of the sweep's texts come from runs (each markup is laid out by the document
        // once per font).
        EXPECT_GE(fromRuns, 30) << size.width();
    }
}

// Markup the runs cannot stand for is laid out by the document for every text, and still
// paints as a plain label does: numbers inside tags and entities, a tab, a list, a link.
TEST(StatusLabel, MarkupOutsideTheBarsIsLaidOutWholeAndPaintsTheSame) {
    const QString texts[] = {
        QStringLiteral("<FONT size=\"%1\">%2</FONT> mm"),
        QStringLiteral("A&#%1;%2 &amp; <B>3</B>"),
        QStringLiteral("<pre>%1\t%2</pre>"),
        QStringLiteral("<ul><li>%1</li><li>%2</li></ul>"),
        QStringLiteral("<a href=\"x\">%1</a> <span style=\"background:#ff0\">%2</span>"),
        QStringLiteral("<table><tr><td>%1</td><td>%2</td></tr></table>"),
        QStringLiteral("<u>%1</u><s>%2</s>"),
    };
    Pair pair(QSize(150, 36));
    for (const QString& t : texts)
        for (int i = 1; i < 5; ++i) {
            const QString text = t.arg(i + 1).arg(i * 1234);
            pair.setText(text);
            pair.expectSamePixels(text.toStdString());
        }
}
