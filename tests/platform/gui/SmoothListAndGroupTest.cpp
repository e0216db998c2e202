/*
 * Drives three Qt widgets the way a user would, with real mouse and key events, and checks both
 * their state and the signals they send. Each test builds its own widget on the stack, so no state
 * passes from one test to the next. A QSignalSpy is attached before the actions it counts, and its
 * total runs on through the test, so later checks include earlier signals.
 */
#include "gui/CollapsibleGroup.h"
#include "gui/ShellFolderCombo.h"
#include "gui/TAdvSmoothListBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QDir>
#include <gtest/gtest.h>

namespace {

// The point is in the coordinates of the list's viewport, so clicks must be sent to
// List()->viewport() and not to the box itself.
QPoint itemCentre(TAdvSmoothListBox& box, int index) {
    return box.List()->visualItemRect(box.List()->item(index)).center();
}

TEST(SmoothListBox, ItemsCarryCategoryTagFontAndEnabledState) {
    TAdvSmoothListBox box;
    EXPECT_EQ(box.AddItem("Soften"), 0);
    EXPECT_EQ(box.AddItem("Mine", 0), 1);
    // Item 0 was added without a category and so reports -1, which keeps it distinct from item 1
    // in the real category 0.
    EXPECT_EQ(box.CategoryID(0), -1);
    EXPECT_EQ(box.CategoryID(1), 0);
    box.SetTag(1, 7);
    EXPECT_EQ(box.Tag(1), 7);
    EXPECT_EQ(box.Tag(0), 0);
    box.SetCaptionBoldItalic(1, true, true);
    EXPECT_TRUE(box.CaptionFont(1).bold() && box.CaptionFont(1).italic());
    EXPECT_FALSE(box.CaptionFont(0).bold());
    // Removing row 0 moves "Mine" from index 1 to 0, and its category must move with it.
    box.DeleteItem(0);
    EXPECT_EQ(box.Count(), 1);
    EXPECT_EQ(box.Caption(0), "Mine");
    EXPECT_EQ(box.CategoryID(0), 0);
    // Out of range: neutral answers, nothing changes.
    EXPECT_EQ(box.CategoryID(5), -1);
    EXPECT_EQ(box.Caption(-1), "");
    box.DeleteItem(5);
    EXPECT_EQ(box.Count(), 1);
}

TEST(SmoothListBox, ClicksSelectAndReportButCodeDoesNot) {
    TAdvSmoothListBox box;
    box.resize(200, 300);
    for (const char* c : {"a", "b", "c"}) box.AddItem(c);
    box.SetItemEnabled(2, false);
    box.show();
    QSignalSpy spy(&box, &TAdvSmoothListBox::ItemSelected);

    // Selecting from code moves the index but sends no ItemSelected, so the click below accounts
    // for the first signal.
    box.SetItemIndex(1);
    EXPECT_EQ(box.ItemIndex(), 1);
    EXPECT_EQ(spy.count(), 0);

    QTest::mouseClick(box.List()->viewport(), Qt::LeftButton, {}, itemCentre(box, 0));
    EXPECT_EQ(box.ItemIndex(), 0);
    // This must stop the test on failure, because spy.at(0) needs a recorded signal.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);

    // A disabled item cannot be chosen.
    QTest::mouseClick(box.List()->viewport(), Qt::LeftButton, {}, itemCentre(box, 2));
    EXPECT_EQ(box.ItemIndex(), 0);
    EXPECT_EQ(spy.count(), 1);

    // An index of -1 means no selection. Neither this nor Clear reports, so the count stays at the
    // 1 from the click.
    box.SetItemIndex(-1);
    EXPECT_EQ(box.ItemIndex(), -1);
    box.Clear();
    EXPECT_EQ(box.Count(), 0);
    EXPECT_EQ(spy.count(), 1);
}

TEST(SmoothListBox, HeaderAndFooterCaptions) {
    TAdvSmoothListBox box;
    box.SetHeaderCaption("Filters");
    box.SetFooterCaption("/tmp");
    box.SetFooterVisible(true);
    box.show();
    EXPECT_EQ(box.HeaderCaption(), "Filters");
    EXPECT_EQ(box.FooterCaption(), "/tmp");
    const QList<QLabel*> labels = box.findChildren<QLabel*>();
    int shown = 0;
    // Each visible label adds 1. The box has to be shown first, since isVisible() is false while a
    // parent is hidden.
    for (QLabel* l : labels) shown += l->isVisible();
    EXPECT_EQ(shown, 2);
}

TEST(CollapsibleGroup, CaptionClickFoldsTheContent) {
    CollapsibleGroup group("Mode");
    auto* label = new QLabel("inside");
    group.ContentLayout()->addWidget(label);
    group.show();
    QSignalSpy spy(&group, &CollapsibleGroup::ExpandedChanged);
    EXPECT_TRUE(group.Expanded());
    EXPECT_TRUE(label->isVisible());

    QTest::mouseClick(group.CaptionButton(), Qt::LeftButton);
    EXPECT_FALSE(group.Expanded());
    EXPECT_FALSE(label->isVisible());
    QTest::mouseClick(group.CaptionButton(), Qt::LeftButton);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(spy.count(), 2);

    // A plain group ignores the caption and unfolds when made plain.
    group.SetExpanded(false);
    // The group is folded just before this, so that unfolding can be seen as the effect of this
    // call.
    group.SetCollapsible(false);
    EXPECT_TRUE(group.Expanded());
    EXPECT_TRUE(label->isVisible());
    QTest::mouseClick(group.CaptionButton(), Qt::LeftButton);
    EXPECT_TRUE(group.Expanded());
    EXPECT_EQ(group.Caption(), "Mode");
}

TEST(ShellFolderCombo, FollowsExistingFoldersOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
    ShellFolderCombo combo;
    QSignalSpy spy(&combo, &ShellFolderCombo::FolderChanged);
    EXPECT_TRUE(combo.SetPath(dir.path()));
    EXPECT_TRUE(combo.SetPath(dir.path() + "/"));   // the same folder: no second change
    EXPECT_FALSE(combo.SetPath(dir.filePath("missing")));
    EXPECT_EQ(combo.Path(), QDir::cleanPath(dir.path()));
    // Three calls give one signal: the first changes the folder, the second repeats it and the
    // third is refused.
    ASSERT_EQ(spy.count(), 1);

    combo.show();
    combo.Edit()->lineEdit()->setText(dir.filePath("sub"));
    QTest::keyClick(combo.Edit()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(combo.Path(), dir.filePath("sub"));
    EXPECT_EQ(spy.count(), 2);
    combo.Edit()->lineEdit()->setText(dir.filePath("nothing"));
    QTest::keyClick(combo.Edit()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(combo.Path(), dir.filePath("sub"));
    // A refused entry also puts the last good folder back in the edit field, so text and Path()
    // agree.
    EXPECT_EQ(combo.Edit()->currentText(), dir.filePath("sub"));
}

}  // namespace
