/*
 * Keeps a list of paths beside a slider of pictures, where entry i of one belongs to item i of the
 * other. Add and Clear change both together, and SelectedImage relies on that to turn the slider's
 * index into a path.
 */
#include "TFrameImageSlider.h"

#include "TImageSlider.h"
#include "gui/TcxGroupBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TFrameImageSlider::TFrameImageSlider(QWidget* owner) : QWidget(owner) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box = new TcxGroupBox(QStringLiteral("Image parameter"), this);
    box->setObjectName(QStringLiteral("box"));
    box->setFixedHeight(138);
    outer->addWidget(box);
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(8, 18, 8, 8);
    inner->addStretch(1);
    image = new TImageSlider(box);
    image->setObjectName(QStringLiteral("image"));
    image->setFixedSize(150, 100);
    inner->addWidget(image);
    inner->addStretch(1);
    setFixedHeight(138);
}

void TFrameImageSlider::Add(const QString& path) {
    Paths.append(path);
    TIEBitmap picture;
    TImageEnIO io(&picture);
    QImage shown;
    // Scaled to fit 300 x 200, twice the control's size, with proportions kept: 1200 x 400 becomes
    // 300 x 100.
    if (io.LoadFromFile(path) && !picture.IsEmpty())
        shown = picture.CopyToQImage().scaled(300, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Added even when null, since skipping a failed picture would shift later items against Paths.
    image->Add(shown);
}

void TFrameImageSlider::Clear() {
    Paths.clear();
    image->Clear();
}

QString TFrameImageSlider::SelectedImage() const {
    const int i = image->ItemIndex();
    return i >= 0 && i < Paths.size() ? Paths[i] : QString();
}
