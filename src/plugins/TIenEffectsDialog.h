#pragma once
#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QSlider;
class TIEBitmap;

// A small effects dialog over one bitmap: brightness, contrast, blur and sharpen with a
// live preview. OK writes the effects into the bitmap; Cancel leaves it untouched.
class TIenEffectsDialog : public QDialog {
    Q_OBJECT
public:
    TIenEffectsDialog(QWidget* owner, TIEBitmap* bitmap);
    ~TIenEffectsDialog() override;

    // Brightness and contrast -100..100, blur radius and sharpen amount 0..10 (tenths).
    QSlider* sliderBrightness = nullptr;
    QSlider* sliderContrast = nullptr;
    QSlider* sliderBlur = nullptr;
    QSlider* sliderSharpen = nullptr;
    QLabel* labPreview = nullptr;
    QDialogButtonBox* buttons = nullptr;

    // The effects of the sliders applied to a copy of source, into out.
    static void ApplyEffects(const TIEBitmap& source, TIEBitmap& out, int brightness, int contrast, double blur,
                             double sharpen);

    void accept() override;

private:
    void preview();
    TIEBitmap* m_bitmap;
};
