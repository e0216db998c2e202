#pragma once
#include "ControlEvents.h"
#include "SystemColors.h"
#include "Tgdp.h"
#include "vcl/TColor.h"
#include <QMetaObject>
#include <QWidget>
#include <memory>

class QLineEdit;
class TqlButton;
class TqlCheckLabel;
class TqlSlider;

// The numeric editor of the parameter forms: a caption with an optional check
// box, an edit in a pill-shaped frame, two repeating step buttons and a slider.
// It keeps an integer and a float value, each clamped to its own range;
// EditMode picks the one the edit shows and the buttons step.
//
// Every user change (typing, stepping, dragging) ends in OnValueChange; a value typed
// out of range is held clamped at once and shown clamped when the edit ends. Forms
// load the control with setIntValue and setFloatValue, which raise nothing.
//
// Numbers are shown with "." and read with "." or ",", whatever the locale.
// The slider maps MinInt..MaxInt onto MinFloat..MaxFloat, so both ends of
// every float range can be reached.
class TqlSpinSlider : public QWidget {
    Q_OBJECT
public:
    enum lyStyle : std::int32_t { lyStandard = 0, lyQuillmoor = 1 };
    enum teMode : std::int32_t { teFloat = 0, teInt = 1 };

    explicit TqlSpinSlider(QWidget* owner = nullptr);
    // A named 40-pixel-high integer or real slider whose caption stands without a check box,
    // ready to be laid out.
    static TqlSpinSlider* NewInt(QWidget* parent, const char* name, const QString& caption, int lo, int hi, int value);
    static TqlSpinSlider* NewFloat(QWidget* parent, const char* name, const QString& caption, double lo, double hi,
                                   double value, int decimals);
    ~TqlSpinSlider() override;

    // The first name given becomes the caption, once.
    void SetName(const QString& name);
    // Lays the parts out for the current size and check-label width. A form
    // calls it once it has set the control up (the check label's width
    // included), as after loading a layout.
    void Loaded();

    lyStyle LayoutStyle() const { return m_layoutStyle; }
    void setFLayoutStyle(lyStyle style);
    int SliderThickness = 9;
    int SliderLength() const { return m_sliderLength; }
    void SetSliderWidth(int v);

    int MaxInt() const { return m_maxInt; }
    void setIntMaxValue(int v);
    int MinInt() const { return m_minInt; }
    void setIntMinValue(int v);
    double MaxFloat() const { return m_maxFloat; }
    void setFloatMaxValue(double v);
    double MinFloat() const { return m_minFloat; }
    void setFloatMinValue(double v);
    double FloatIncrementSmall = 0.2;
    double FloatIncrementLarge = 10.0;
    int IntIncrementSmall = 1;
    int IntIncrementLarge = 10;

    double FloatValue() const { return m_floatValue; }
    void setFloatValue(double x);
    int FloatDecimals() const { return m_floatDecimals; }
    void SetFloatDecimals(int v) { m_floatDecimals = v; }
    int IntValue() const { return m_intValue; }
    void setIntValue(int v);
    teMode EditMode() const { return m_editMode; }
    void setEditMode(teMode mode) { m_editMode = mode; }

    TqlCheckLabel* CheckLabel() const { return m_checkLabel; }
    int PenWidth() const { return m_penWidth; }
    void SetPenWidth(int v);
    TColor ColorEdit() const { return m_colorEdit; }
    void SetEditColor(TColor c);
    TColor ColorPen() const { return m_colorPen; }
    void SetPenColor(TColor c);
    TColor ColorSlider() const { return m_colorSlider; }
    void setSliderColor(TColor c);

    TNotifyEvent OnValueChange;

    // Steps the value of the current mode: mode +1 up or -1 down, type 0 small or 1 large.
    void IncrementValue(int incMode, int incType);
    void UpTrigger(QObject* sender);
    void DownTrigger(QObject* sender);

    // The slider position that shows a float value (before the slider clamps it).
    int FloatPosition(double x) const;
    // The float value a slider position stands for.
    double FloatAtPosition(int p) const;

    QLineEdit* Edit() const { return m_edit; }
    TqlSlider* Slider() const { return m_slider; }
    TqlButton* UpButton() const { return m_upButton; }
    TqlButton* DownButton() const { return m_downButton; }
    int HalfHeight() const { return m_halfHeight; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetLayout(int left, int top, int width, int height);
    bool ValidateMinMax();
    void ResetValues(double f, int i);
    void SetEditText();
    bool GetEditText();
    void FEditChange();
    void EditFinished();
    void OnSliderChange(QObject* sender);
    void setSliderPositionSilently(int p);
    QString textOf(double f, int i) const;
    void paintFrame(QPainter& painter);

    std::unique_ptr<Tgdp> m_gdp;
    bool m_paintFailureReported = false;
    bool m_nameTakesCaption = true;
    int m_halfHeight = 0;
    lyStyle m_layoutStyle = lyStandard;
    TColor m_colorSlider = SystemColors::clHighlight;
    TColor m_colorEdit = clWhite;
    TColor m_colorPen = clBlack;
    QLineEdit* m_edit = nullptr;
    TqlSlider* m_slider = nullptr;
    TqlButton* m_upButton = nullptr;
    TqlButton* m_downButton = nullptr;
    TqlCheckLabel* m_checkLabel = nullptr;
    QMetaObject::Connection m_editConnection;
    double m_floatValue = 0.0;
    double m_maxFloat = 100.0;
    double m_minFloat = 0.0;
    int m_intValue = 0;
    int m_maxInt = 100;
    int m_minInt = 0;
    int m_floatDecimals = 2;
    teMode m_editMode = teInt;
    int m_sliderLength = 121;
    int m_penWidth = 2;
};
