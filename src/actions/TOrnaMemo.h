#pragma once
#include "imaging/view/TIEViewOverlay.h"
#include "vcl/TPoint.h"

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

class TImageEnView;

// The few lines of text the ornament action shows beside the pointer while a stroke is in
// hand (what the keys do, the tree's depth, notices). Drawn over the view at one size on the
// screen whatever the zoom, with its top left corner at a point of the picture, and moved as
// far as it must to lie wholly in the part of the picture the view shows.
class TOrnaMemo : public TIEViewOverlay {
public:
    explicit TOrnaMemo(TImageEnView* view);
    ~TOrnaMemo() override;
    TOrnaMemo(const TOrnaMemo&) = delete;
    TOrnaMemo& operator=(const TOrnaMemo&) = delete;

    // Lines end at "\r\n" or "\n".
    void SetText(const QString& text);
    QString Text() const { return m_text; }
    QStringList Lines() const { return m_lines; }
    // Where the memo's top left corner goes (picture pixels) when it fits there.
    void PlaceAt(TPoint at);
    TPoint PlacedAt() const { return m_at; }

    QFont Font() const { return m_font; }
    // The client pixels the memo covers in the view as it stands now.
    QRect ClientRect() const;

    void Paint(QPainter& painter, TImageEnView& view) override;

private:
    // Repaints where the memo was and where it is now.
    void changed();

    QPointer<TImageEnView> m_view;
    QString m_text;
    QStringList m_lines;
    TPoint m_at;
    QFont m_font;
    QRect m_shown;   // where it was last painted
};
