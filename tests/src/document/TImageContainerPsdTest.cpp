#include "document/TImageContainer.h"
#include "imaging/view/TImageEnVect.h"

#include <QFile>
#include <gtest/gtest.h>

// A layered Photoshop file loaded into a page's view brings its layers; the container
// binds the bottom one.
TEST(ImageContainerPsd, LoadGivesTheViewTheFilesLayers) {
    const QString path = QStringLiteral(QUILLMOOR_INTEROP_DIR) + "/psd/krita_layers.psd";
    if (!QFile::exists(path)) GTEST_SKIP() << "interop files are not here";
    TImageEnVect view;
    TImageContainer c;
    ASSERT_EQ(c.LoadQuillmoorImage(path, &view, 0), 0);
    ASSERT_EQ(view.LayersCount(), 7);
    EXPECT_EQ(view.Layers(0)->Name, "Background");
    EXPECT_EQ(view.Layers(6)->Name, "Soft circle");
    EXPECT_EQ(c.Bitmap, view.Layers(0)->Bitmap());
    EXPECT_EQ(c.Width, 320);
    EXPECT_EQ(c.Height, 240);
    EXPECT_EQ(c.Bitmap->Pixel(5, 5), RGB(200, 220, 240));

    // Without a view there are no layers to fill: the merged picture is loaded.
    TImageContainer flat;
    ASSERT_EQ(flat.LoadQuillmoorImage(path, nullptr, 0), 0);
    EXPECT_EQ(flat.Width, 320);
    const TColor red = flat.Bitmap->Pixel(50, 40);  // red at half opacity over the background
    EXPECT_NEAR(red & 0xFF, 228, 2);
    EXPECT_NEAR((red >> 8) & 0xFF, 110, 2);
    EXPECT_NEAR((red >> 16) & 0xFF, 120, 2);
}
