#pragma once
#include "ControlEvents.h"
#include "ElevatorShape.h"
#include "vcl/TColor.h"
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class ElevatorImage;
class QEvent;
class QLabel;
class QMimeData;

// A toggle button built from parts: an inner shape whose brush and pen show
// the state (up, under the mouse, down), up to two pictures and a caption
// label. Elevator buttons of one owner with the same non-zero GroupIndex form
// a radio group. The status bar marks the selected button of a group by
// moving its shape between the top and the bottom of the button.
class TqlElevatorButton : public QWidget {
    Q_OBJECT
public:
    using TShapeType = ElevatorShape::ShapeType;
    using TBrush = ElevatorShape::Brush;
    using TPen = ElevatorShape::Pen;
    enum enImageLayout : std::int32_t { imgSingle = 0, imgLeftRight = 1, imgUpDown = 2 };
    enum enShapePosition : std::int32_t { shClient = 0, shCenter = 1, shLeft = 2, shRight = 3, shTop = 4, shBottom = 5 };

    // The drag format of a colour dragged off a short-palette button: the colour as
    // the text of a TColor number. Only these drags are taken by the colour pickers.
    static constexpr const char* ColorDragMimeType = "application/x-quillmoor-elevator-color";
    // The colour such a drag carries; false for any other drag.
    static bool DroppedColor(const QMimeData* mime, TColor& color);
    // Answers a drag-enter, drag-move or drop of such a colour on a colour picker: taken when
    // `drop` takes the colour. False for any other event, which the caller passes on.
    static bool HandleColorDrop(QEvent* event, const std::function<bool(TColor)>& drop);

    explicit TqlElevatorButton(QWidget* owner = nullptr);
    ~TqlElevatorButton() override;

    QWidget* Owner() const { return m_owner; }

    const TBrush& InactiveBrush() const { return m_inactiveBrush; }
    void SetFInactiveBrush(const TBrush& b);
    const TBrush& HoverBrush() const { return m_hoverBrush; }
    void SetFHoverBrush(const TBrush& b);
    const TBrush& DownBrush() const { return m_downBrush; }
    void SetFDownBrush(const TBrush& b);
    const TPen& InactivePen() const { return m_inactivePen; }
    void SetFInactivePen(const TPen& p);
    const TPen& HoverPen() const { return m_hoverPen; }
    void SetFHoverPen(const TPen& p);
    const TPen& DownPen() const { return m_downPen; }
    void SetFDownPen(const TPen& p);

    TShapeType Shape() const { return m_shapeType; }
    void SetFShapeType(TShapeType s);
    enImageLayout Layout() const { return m_layout; }
    void SetFLayout(enImageLayout layout);
    const QImage& Picture1() const { return m_picture1; }
    void SetFPicture1(const QImage& picture);
    const QImage& Picture2() const { return m_picture2; }
    void SetFPicture2(const QImage& picture);
    enShapePosition ShapePosition() const { return m_shapePosition; }
    void SetFShapePosition(enShapePosition position);
    int ShapeWidth() const { return m_shapeWidth; }
    void SetFShapeWidth(int w);
    int ShapeHeight() const { return m_shapeHeight; }
    void SetFShapeHeight(int h);
    // clNone takes the parent's colour.
    TColor Color() const { return m_color; }
    void SetColor(TColor c);
    int GroupIndex() const { return m_groupIndex; }
    void SetFGroupIndex(int v) { m_groupIndex = v; }
    bool Down() const { return m_down; }
    // Ungrouped buttons stay up; grouped ones apply the group rule.
    void SetFDown(bool v);
    QLabel* Label() const { return m_label; }

    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseEvent Image1OnMouseDown;
    TMouseEvent Image1OnMouseUp;
    TMouseEvent Image2OnMouseDown;
    TMouseEvent Image2OnMouseUp;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    // Sender: the picture that was clicked.
    TNotifyEvent OnClick;

    // Sets Down without any group rule and shows the state colours.
    void ExternalForceState(bool down);
    void SetButtonState();
    int CountSiblings() const;
    void SetCurrentBP();
    // Lays the parts out again: pictures, label, shape position and layout.
    void Loaded();
    void MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y);
    void MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y);

    // The parts, for the window that arranges the status bar and for tests.
    ElevatorShape* InnerShape() const { return m_shape; }
    ElevatorImage* FirstImage() const { return m_image1; }
    ElevatorImage* SecondImage() const { return m_image2; }
    bool Hovering() const { return m_hover; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeShape();
    void placeImages();
    void MouseClick(ElevatorImage* image);
    void wireImage(ElevatorImage* image, TMouseEvent TqlElevatorButton::*onDown, TMouseEvent TqlElevatorButton::*onUp);

    QPointer<QWidget> m_owner;
    TBrush m_inactiveBrush, m_hoverBrush, m_downBrush;
    TPen m_inactivePen, m_hoverPen, m_downPen;
    ElevatorImage* m_image1 = nullptr;
    ElevatorImage* m_image2 = nullptr;
    QImage m_picture1, m_picture2;
    TShapeType m_shapeType = ElevatorShape::stRectangle;
    enImageLayout m_layout = imgSingle;
    enShapePosition m_shapePosition = shClient;
    int m_shapeWidth = 20, m_shapeHeight = 20;
    TColor m_color = clNone;
    int m_groupIndex = 0;
    bool m_hover = false;
    bool m_down = false;
    bool m_laidOut = false;
    ElevatorShape* m_shape = nullptr;
    QLabel* m_label = nullptr;
};
