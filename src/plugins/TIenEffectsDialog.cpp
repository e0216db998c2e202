/*
 * Lets the user tune brightness, contrast, blur and sharpening with a live preview, and writes the
 * result into the caller's bitmap on OK. Preview and accept both run ApplyEffects with the same
 * slider scaling from the untouched bitmap into a fresh copy, so slider moves don't pile up and
 * what is shown matches what is stored. The bitmap isn't owned and must outlive the dialog.
 */
#include "TIenEffectsDialog.h"

#include "imaging/TIEBitmap.h"
#include "imaging/proc/TIEFilters.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
QSlider* makeSlider(QWidget* parent, int lo, int hi) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(lo, hi);
    s->setValue(0);
    return s;
}
} // namespace

TIenEffectsDialog::TIenEffectsDialog(QWidget* owner, TIEBitmap* bitmap) : QDialog(owner), m_bitmap(bitmap) {
    setWindowTitle(QStringLiteral("Effects"));
    auto* v = new QVBoxLayout(this);
    labPreview = new QLabel(this);
    labPreview->setFixedSize(240, 160);
    labPreview->setAlignment(Qt::AlignCenter);
    v->addWidget(labPreview, 0, Qt::AlignHCenter);
    auto* form = new QFormLayout();
    sliderBrightness = makeSlider(this, -100, 100);
    sliderContrast = makeSlider(this, -100, 100);
    sliderBlur = makeSlider(this, 0, 100);
    sliderSharpen = makeSlider(this, 0, 100);
    form->addRow(QStringLiteral("Brightness"), sliderBrightness);
    form->addRow(QStringLiteral("Contrast"), sliderContrast);
    form->addRow(QStringLiteral("Blur"), sliderBlur);
    form->addRow(QStringLiteral("Sharpen"), sliderSharpen);
    v->addLayout(form);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TIenEffectsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TIenEffectsDialog::reject);
    // Connected after the sliders got their starting values, so building them triggers no preview;
    // the call below draws the first one.
    for (QSlider* s : {sliderBrightness, sliderContrast, sliderBlur, sliderSharpen})
        connect(s, &QSlider::valueChanged, this, &TIenEffectsDialog::preview);
    preview();
}

TIenEffectsDialog::~TIenEffectsDialog() = default;

// The order is fixed: tone first, then blur, then sharpening of the blurred result. Zero settings
// skip their step, so all zeros give a plain copy.
void TIenEffectsDialog::ApplyEffects(const TIEBitmap& source, TIEBitmap& out, int brightness, int contrast,
                                     double blur, double sharpen) {
    out.Assign(source);
    if (out.IsEmpty()) return;
    if (brightness != 0 || contrast != 0) {
        // Contrast scales the distance from mid-grey 128 and brightness shifts by up to 255. With
        // contrast 50 and brightness 20, c is 1.5 and b is 51, so 100 becomes 137, and 200 would
        // become 287 and is held at 255.
        const double c = (100.0 + std::clamp(contrast, -100, 100)) / 100.0;
        const double b = std::clamp(brightness, -100, 100) * 2.55;
        std::uint8_t table[256];
        for (int i = 0; i < 256; ++i)
            table[i] = std::uint8_t(std::clamp(std::lrint((i - 128.0) * c + 128.0 + b), 0L, 255L));
        // Counts bytes rather than pixels, so the one table is applied to each channel alike.
        const int bytes = out.Width() * out.ChannelCount();
        for (int y = 0; y < out.Height(); ++y) {
            std::uint8_t* p = out.ScanLine(y);
            for (int x = 0; x < bytes; ++x) p[x] = table[p[x]];
        }
    }
    if (blur > 0.0) TIEFilters::Blur(out, blur);
    if (sharpen > 0.0) {
        // Unsharp mask: the difference to a blurred copy, added back.
        TIEBitmap soft;
        // Copied after the blur step, and kept apart so that the loop can overwrite out while
        // reading its soft neighbour. With sharpen 1.5, a value of 120 over a soft 100 becomes
        // 150; flat areas, where both are equal, stay as they are.
        soft.Assign(out);
        TIEFilters::Blur(soft, 1.5);
        const int bytes = out.Width() * out.ChannelCount();
        for (int y = 0; y < out.Height(); ++y) {
            std::uint8_t* p = out.ScanLine(y);
            const std::uint8_t* s = soft.ScanLine(y);
            for (int x = 0; x < bytes; ++x)
                p[x] = std::uint8_t(std::clamp(std::lrint(p[x] + sharpen * (p[x] - s[x])), 0L, 255L));
        }
    }
}

void TIenEffectsDialog::preview() {
    if (!m_bitmap || m_bitmap->IsEmpty()) return;
    TIEBitmap out;
    // The blur and sharpen sliders count tenths, so position 15 means 1.5. Effects run at full
    // size and only the result is shrunk, which keeps the blur in proportion to the final picture.
    ApplyEffects(*m_bitmap, out, sliderBrightness->value(), sliderContrast->value(), sliderBlur->value() / 10.0,
                 sliderSharpen->value() / 10.0);
    labPreview->setPixmap(QPixmap::fromImage(
        out.CopyToQImage().scaled(labPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// The only place that changes the caller's bitmap; cancelling goes through reject and leaves it
// alone. With no picture the dialog still closes as accepted.
void TIenEffectsDialog::accept() {
    if (m_bitmap && !m_bitmap->IsEmpty()) {
        TIEBitmap out;
        ApplyEffects(*m_bitmap, out, sliderBrightness->value(), sliderContrast->value(), sliderBlur->value() / 10.0,
                     sliderSharpen->value() / 10.0);
        m_bitmap->Assign(out);
    }
    QDialog::accept();
}
