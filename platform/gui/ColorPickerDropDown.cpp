/*
 * Draws a colour box that opens a popup with four interchangeable ways to choose a colour. The
 * popup is built on the first DropDown and reused; its panels sit in a stack whose index is the
 * selection style. Swatches, list items and the spectrum field all end in PickColor, which closes
 * the popup, stores the colour and calls OnSelect. Setters called before the popup exists just
 * keep their values, which buildPopup reads later.
 */
#include "ColorPickerDropDown.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A square swatch that picks its colour when clicked.
QToolButton* swatch(ColorPickerDropDown* owner, TColor c, const QString& tip, int side) {
    auto* b = new QToolButton;
    b->setFixedSize(side, side);
    b->setToolTip(tip);
    b->setAutoRaise(false);
    const QColor q = TColorToQColor(c);
    b->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:1px solid #202020;}"
                                    "QToolButton:hover{border:2px solid #6CD0FF;}")
                         .arg(q.name()));
    b->setProperty("pickerColor", int(c));
    // The owner is the connection's context, so Qt drops the connection if the owner is destroyed
    // first.
    QObject::connect(b, &QToolButton::clicked, owner, [owner, c] { owner->PickColor(c); });
    return b;
}

// The hue/brightness field of the spectrum style: a click picks the colour under the mouse.
class SpectrumField : public QWidget {
public:
    explicit SpectrumField(ColorPickerDropDown* owner) : m_owner(owner) { setMinimumSize(120, 80); }
    // fx is the hue and fy the height, both clamped because a drag or rounding can leave 0 to 1.
    // The halves meet at the pure hue: fy 0.25 gives saturation 0.5 at full brightness, fy 0.75
    // full saturation at brightness 0.5. The 0.999 limit keeps the hue short of a full turn.
    static QColor colourAt(double fx, double fy) {
        fx = std::clamp(fx, 0.0, 1.0);
        fy = std::clamp(fy, 0.0, 1.0);
        // Top half: full saturation, brightening to white at the top; bottom: darkening to black.
        if (fy < 0.5) return QColor::fromHsvF(std::min(fx, 0.999), fy * 2.0, 1.0);
        return QColor::fromHsvF(std::min(fx, 0.999), 1.0, 1.0 - (fy - 0.5) * 2.0);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // At least one pixel each way, as a QImage of zero size would be null.
        QImage img(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixelColor(x, y, colourAt(double(x) / std::max(1, img.width() - 1),
                                                 double(y) / std::max(1, img.height() - 1)));
        QPainter(this).drawImage(0, 0, img);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Uses the same scaling as paintEvent, so the picked colour is the one drawn under the
        // mouse.
        const QColor c = colourAt(e->position().x() / std::max(1, width() - 1),
                                  e->position().y() / std::max(1, height() - 1));
        m_owner->PickColor(QColorToTColor(c));
    }

private:
    ColorPickerDropDown* m_owner;
};

} // namespace

const std::vector<ColorPickerDropDown::NamedColor>& ColorPickerDropDown::StandardColors() {
    // TColor keeps red in the low byte and blue in the high one, so Maroon is 0x000080 and Navy
    // 0x800000.
    static const std::vector<NamedColor> colours = {
        {"Black", TColor(0x000000)},  {"Maroon", TColor(0x000080)}, {"Green", TColor(0x008000)},
        {"Olive", TColor(0x008080)},  {"Navy", TColor(0x800000)},   {"Purple", TColor(0x800080)},
        {"Teal", TColor(0x808000)},   {"Gray", TColor(0x808080)},   {"Silver", TColor(0xC0C0C0)},
        {"Red", TColor(0x0000FF)},    {"Lime", TColor(0x00FF00)},   {"Yellow", TColor(0x00FFFF)},
        {"Blue", TColor(0xFF0000)},   {"Fuchsia", TColor(0xFF00FF)}, {"Aqua", TColor(0xFFFF00)},
        {"White", TColor(0xFFFFFF)},
    };
    return colours;
}

ColorPickerDropDown::ColorPickerDropDown(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// The popup is a window without a parent, so Qt won't delete it along with this widget.
ColorPickerDropDown::~ColorPickerDropDown() { delete m_popup; }

// Doesn't call OnSelect, so setting the colour from code isn't reported as a choice; PickColor
// does that.
void ColorPickerDropDown::SetSelectedColor(TColor c) {
    m_selected = c;
    update();
}

void ColorPickerDropDown::SetSelectionStyle(int style) {
    // Styles outside 0 to 3 are ignored, since the style is used directly as the panel index.
    if (style < 0 || style > 3) return;
    m_style = style;
    if (m_panels) m_panels->setCurrentIndex(style);
}

void ColorPickerDropDown::SetDropDownHeight(int h) { m_dropDownHeight = std::clamp(h, 60, 2000); }

void ColorPickerDropDown::SetFooterCaption(const QString& caption) {
    m_footerCaption = caption;
    if (m_footer) {
        m_footer->setText(caption);
        m_footer->setVisible(!caption.isEmpty());
    }
}

QSize ColorPickerDropDown::sizeHint() const { return QSize(140, 22); }

void ColorPickerDropDown::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // One pixel less each way, because drawRect with a one-pixel pen draws its right and bottom
    // edges just outside the rectangle.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(palette().base());
    p.drawRect(r);
    // At a height of 22 the swatch is 24 by 16.
    const int side = std::max(4, height() - 6);
    const QRect sw(3, 3, side + 8, side);
    p.setPen(Qt::black);
    p.setBrush(TColorToQColor(m_selected));
    p.drawRect(sw);
    // The drop-down arrow.
    const int ax = width() - 12, ay = height() / 2 - 2;
    p.setPen(Qt::NoPen);
    p.setBrush(palette().text());
    const QPoint arrow[3] = {QPoint(ax, ay), QPoint(ax + 7, ay), QPoint(ax + 3, ay + 4)};
    p.drawPolygon(arrow, 3);
    if (m_showRgb && isEnabled()) {
        const unsigned v = unsigned(m_selected);
        p.setPen(palette().text().color());
        // The text fills the gap between swatch and arrow: at 140 by 22 it starts at 32 and is 94
        // wide, ending two pixels before the arrow.
        p.drawText(QRect(sw.right() + 6, 0, ax - sw.right() - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("%1,%2,%3").arg(v & 0xFF).arg((v >> 8) & 0xFF).arg((v >> 16) & 0xFF));
    }
}

void ColorPickerDropDown::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && isEnabled()) {
        if (IsDroppedDown()) CloseDropDown();
        else DropDown();
    }
}

void ColorPickerDropDown::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Down || e->key() == Qt::Key_F4) DropDown();
    else QWidget::keyPressEvent(e);
}

// Returns a panel without a parent; the stack in buildPopup takes ownership.
QWidget* ColorPickerDropDown::buildPanel(int style) {
    auto* panel = new QWidget;
    const auto& named = StandardColors();
    if (style == 0) {
        auto* lay = new QVBoxLayout(panel);
        lay->setContentsMargins(2, 2, 2, 2);
        auto* list = new QListWidget;
        for (const NamedColor& n : named) {
            QPixmap pm(14, 14);
            pm.fill(TColorToQColor(n.color));
            auto* item = new QListWidgetItem(QIcon(pm), n.name, list);
            // The colour travels with the item as an int and is read back on click, so the name is
            // for display only.
            item->setData(Qt::UserRole, int(n.color));
        }
        connect(list, &QListWidget::itemClicked, this,
                [this](QListWidgetItem* item) { PickColor(TColor(item->data(Qt::UserRole).toInt())); });
        lay->addWidget(list);
    } else if (style == 1) {
        auto* grid = new QGridLayout(panel);
        grid->setSpacing(3);
        for (int i = 0; i < int(named.size()); ++i) grid->addWidget(swatch(this, named[i].color, named[i].name, 22), i / 4, i % 4);
    } else if (style == 2) {
        // Six levels per channel, the red-green planes side by side for each blue level.
        auto* grid = new QGridLayout(panel);
        grid->setSpacing(1);
        for (int b = 0; b < 6; ++b)
            for (int g = 0; g < 6; ++g)
                for (int r = 0; r < 6; ++r) {
                    // Steps of 51 take each channel from 0 to 255 in six levels.
                    const TColor c = TColor((b * 51) << 16 | (g * 51) << 8 | (r * 51));
                    // Three blue planes per row of blocks, 18 columns by 12 rows. For b = 4, g =
                    // 2, r = 3 the colour is 0xCC6699 at row 8, column 9.
                    grid->addWidget(swatch(this, c, QString(), 12), (b / 3) * 6 + g, (b % 3) * 6 + r);
                }
    } else {
        auto* lay = new QVBoxLayout(panel);
        lay->setContentsMargins(2, 2, 2, 2);
        lay->addWidget(new SpectrumField(this), 1);
        auto* row = new QHBoxLayout;
        for (const NamedColor& n : named) row->addWidget(swatch(this, n.color, n.name, 12));
        lay->addLayout(row);
    }
    return panel;
}

void ColorPickerDropDown::buildPopup() {
    // Qt::Popup makes the window close by itself on a click outside it.
    m_popup = new QFrame(nullptr, Qt::Popup);
    m_popup->setFrameShape(QFrame::Box);
    auto* lay = new QVBoxLayout(m_popup);
    lay->setContentsMargins(3, 3, 3, 3);
    m_panels = new QStackedWidget;
    // The panels must be added in style order, since the style serves as the stack index.
    for (int s = 0; s < 4; ++s) m_panels->addWidget(buildPanel(s));
    m_panels->setCurrentIndex(m_style);
    lay->addWidget(m_panels, 1);
    m_footer = new QPushButton(m_footerCaption);
    m_footer->setVisible(!m_footerCaption.isEmpty());
    // The handler is looked up at click time, so it may be set after the popup is built. Nothing
    // here closes the popup.
    connect(m_footer, &QPushButton::clicked, this, [this] {
        if (OnDropDownFooterButtonClick) OnDropDownFooterButtonClick(this);
    });
    lay->addWidget(m_footer);
}

void ColorPickerDropDown::DropDown() {
    if (!m_popup) buildPopup();
    m_panels->setCurrentIndex(m_style);
    const int w = m_autoWidth ? std::max(width(), m_panels->currentWidget()->sizeHint().width() + 8) : width();
    // Keeps the height between half and all of m_dropDownHeight: with 300, a hint of 100 gives
    // 150, 200 stays and 500 gives 300. The list and spectrum styles take the half directly.
    const int h = std::max(m_dropDownHeight / 2, std::min(m_dropDownHeight, m_popup->sizeHint().height()));
    m_popup->resize(w, m_style == 3 || m_style == 0 ? m_dropDownHeight / 2 : h);
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
}

void ColorPickerDropDown::CloseDropDown() {
    if (m_popup) m_popup->hide();
}

bool ColorPickerDropDown::IsDroppedDown() const { return m_popup && m_popup->isVisible(); }

void ColorPickerDropDown::PickColor(TColor c) {
    // The popup is closed and the colour stored before OnSelect runs, so the handler sees the new
    // colour.
    CloseDropDown();
    SetSelectedColor(c);
    if (OnSelect) OnSelect(this);
}
