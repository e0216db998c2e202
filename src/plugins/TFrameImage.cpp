/*
 * Shows a picture in a view and lets the user change it in place, either through the effects
 * dialog or by one option of a drop-down list. Both buttons work on the view's own bitmap, so
 * changes add up until the input or a loaded picture replaces it. SourceBitmap and ImageType are
 * set from outside and steer what the apply button does.
 */
#include "TFrameImage.h"

#include "TIenEffectsDialog.h"
#include "gui/TcxGroupBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/proc/TIEFilters.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnView.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

TFrameImage::TFrameImage(QWidget* owner) : QWidget(owner) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box = new TcxGroupBox(QStringLiteral("Image parameter"), this);
    box->setObjectName(QStringLiteral("box"));
    box->setFixedHeight(204);
    outer->addWidget(box);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(3, 16, 3, 4);
    ieView = new TImageEnView(box);
    ieView->setObjectName(QStringLiteral("ieView"));
    ieView->setFixedHeight(146);
    ieView->AutoFit = true;
    inner->addWidget(ieView);
    auto* row = new QHBoxLayout();
    btnIen = new QToolButton(box);
    btnIen->setObjectName(QStringLiteral("btnIen"));
    btnIen->setText(QStringLiteral("Ien"));
    btnApply = new QToolButton(box);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnApply->setText(QStringLiteral("AppSel"));
    comboOptions = new QComboBox(box);
    comboOptions->setObjectName(QStringLiteral("comboOptions"));
    // The order is tied to the case numbers in btnApplyClick, which switches on the index, not the
    // text. The empty last entry has no case and runs no option.
    comboOptions->addItems({QStringLiteral("Input image"), QStringLiteral("Load image"), QStringLiteral("SC edges"),
                            QStringLiteral("Sobel edges"), QStringLiteral("Invert"), QStringLiteral("Blur r = 1"),
                            QStringLiteral("Blur r = 2"), QStringLiteral("Blur r = 3"), QString()});
    // Adding items to an empty combo box selects the first one; -1 takes that back, so nothing is
    // chosen until the user picks.
    comboOptions->setCurrentIndex(-1);
    row->addWidget(btnIen);
    row->addWidget(comboOptions, 1);
    row->addWidget(btnApply);
    inner->addLayout(row);
    connect(btnIen, &QToolButton::clicked, this, &TFrameImage::btnIenClick);
    connect(btnApply, &QToolButton::clicked, this, &TFrameImage::btnApplyClick);
    setFixedHeight(204);
}

void TFrameImage::btnIenClick() {
    TIEBitmap* bitmap = ieView->IEBitmap();
    if (!bitmap || bitmap->IsEmpty()) return;
    TIenEffectsDialog dialog(this, bitmap);
    // The dialog writes into the bitmap itself when accepted, so only a repaint is left to do
    // here; after a cancel the bitmap is unchanged.
    if (dialog.exec() == QDialog::Accepted) ieView->Update();
}

// Without a SourceBitmap no option runs, not even loading a file. The filters start from the
// picture now shown, so applying "Invert" twice gives the first picture back, while "Input image"
// starts over from the source.
void TFrameImage::btnApplyClick() {
    if (!SourceBitmap) return;
    TIEBitmap* image = ieView->IEBitmap();
    switch (comboOptions->currentIndex()) {
    case 0:
        image->Assign(*SourceBitmap);
        break;
    case 1: {
        QString file = openDialogFileName;
        if (file.isEmpty())
            file = QFileDialog::getOpenFileName(this, QStringLiteral("Load image"), QString(),
                                                QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.tif *.tiff *.gif *.webp);;All files (*)"));
        if (file.isEmpty()) return;
        // Loaded into a separate bitmap, so a cancelled or failed load returns with the shown
        // picture intact.
        TIEBitmap loaded;
        TImageEnIO io(&loaded);
        if (!io.LoadFromFile(file) || loaded.IsEmpty()) return;
        TImageEnProc(&loaded).ConvertTo24Bit();
        image->Assign(loaded);
        break;
    }
    case 2: TIEFilters::ShenCastan(*image, 0.99, 0.9, 7, 0.0, true); break;
    case 3: TIEFilters::Sobel(*image); break;
    case 4: TIEFilters::Negative(*image); break;
    case 5: TIEFilters::Blur(*image, 1.0); break;
    case 6: TIEFilters::Blur(*image, 2.0); break;
    case 7: TIEFilters::Blur(*image, 3.0); break;
    default: break;
    }
    // Runs after every option that reaches this point, because a copied or loaded picture may
    // bring colour back into a grayscale parameter.
    if (ImageType == QLatin1String("grayscale")) TImageEnProc(image).ConvertToGray();
    ieView->Update();
}
