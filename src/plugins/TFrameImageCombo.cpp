/*
 * Fills a picture picker from a folder and keeps the path of the picked picture. Add sets Folder,
 * and the picker's SelectImage signal later joins it with the picked file's name into
 * SelectedPath, which stays empty until the first pick.
 */
#include "TFrameImageCombo.h"

#include "TImagePicker.h"
#include "gui/TcxGroupBox.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

TFrameImageCombo::TFrameImageCombo(QWidget* owner) : QWidget(owner) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box = new TcxGroupBox(QStringLiteral("Image parameter"), this);
    box->setObjectName(QStringLiteral("box"));
    box->setFixedHeight(60);
    outer->addWidget(box);
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(8, 18, 8, 8);
    image = new TImagePicker(box);
    image->setObjectName(QStringLiteral("image"));
    image->setFixedSize(193, 21);
    inner->addWidget(image);
    inner->addStretch(1);
    connect(image, &TImagePicker::SelectImage, this, &TFrameImageCombo::imageSelectImage);
    setFixedHeight(60);
}

void TFrameImageCombo::Add(const QString& folder, const QString& mask) {
    Folder = folder;
    if (!Folder.endsWith(u'/')) Folder += u'/';
    image->AddImagesFromFolder(Folder + mask);
    // Runs from the end because a deletion shifts only the items behind it, which were already
    // checked.
    for (int i = image->Count() - 1; i >= 0; --i)
        if (image->At(i).Thumb.isNull()) image->Delete(i);
    image->FooterCaption = folder;
}

void TFrameImageCombo::imageSelectImage(int index) {
    // An index outside the list leaves the previous pick in place.
    if (index < 0 || index >= image->Count()) return;
    SelectedPath = Folder + QFileInfo(image->At(index).Path).fileName();
}
