/*
 * Drives a ColorPickerDropDown through mouse clicks and the widgets found inside its drop-down
 * frame, then checks the selected colour, the callbacks and the footer button. Colours are TColor
 * values with red in the low byte, so 0x0000FF is red and 0x800000 is navy. One picker goes
 * through several selection styles in turn, so its colour has to be reset between them.
 */
#include "gui/ColorPickerDropDown.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The first swatch in the shown panel whose colour is c.
QToolButton* swatchOf(ColorPickerDropDown& p, TColor c) {
    // Only the current page is searched, so a swatch of the same colour on another page cannot be
    // returned.
    auto* stack = p.DropDownFrame()->findChild<QStackedWidget*>();
    for (QToolButton* b : stack->currentWidget()->findChildren<QToolButton*>())
        if (b->property("pickerColor").toInt() == int(c)) return b;
    return nullptr;
}

} // namespace

TEST(ColorPickerDropDown, ClickOpensThePanelAndASwatchPicksItsColour) {
    ColorPickerDropDown p;
    p.resize(140, 22);
    p.show();
    int selects = 0;
    p.OnSelect = [&](ColorPickerDropDown*) { ++selects; };
    p.SetSelectedColor(clWhite);
    EXPECT_EQ(selects, 0);   // setting the colour raises nothing

    for (int style : {1, 2, 3}) {
        p.SetSelectionStyle(style);
        QTest::mouseClick(&p, Qt::LeftButton);
        ASSERT_TRUE(p.IsDroppedDown()) << style;
        QToolButton* red = swatchOf(p, TColor(0x0000FF));
        ASSERT_NE(red, nullptr) << style;
        red->click();
        EXPECT_FALSE(p.IsDroppedDown());
        EXPECT_EQ(p.SelectedColor(), TColor(0x0000FF));
        // Without this the next pass could succeed on the red left by this one. It raises no
        // OnSelect, so three clicks give a count of 3.
        p.SetSelectedColor(clWhite);
    }
    EXPECT_EQ(selects, 3);

    p.SetSelectionStyle(0);
    QTest::mouseClick(&p, Qt::LeftButton);
    auto* list = p.DropDownFrame()->findChild<QStackedWidget*>()->currentWidget()->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 16);
    EXPECT_EQ(list->item(11)->text(), "Yellow");
    emit list->itemClicked(list->item(11));
    EXPECT_EQ(p.SelectedColor(), TColor(0x00FFFF));
}

TEST(ColorPickerDropDown, FooterButtonAndStyles) {
    ColorPickerDropDown p;
    p.show();
    // The 1 read back is the style a new picker starts with.
    p.SetSelectionStyle(7);   // not a style: kept
    EXPECT_EQ(p.SelectionStyle(), 1);
    int footer = 0;
    p.OnDropDownFooterButtonClick = [&](ColorPickerDropDown*) { ++footer; };
    p.DropDown();
    // isVisibleTo leaves out whether the frame itself is on screen.
    EXPECT_FALSE(p.FooterButton()->isVisibleTo(p.DropDownFrame()));
    p.CloseDropDown();
    p.SetFooterCaption("Color dialog...");
    p.DropDown();
    EXPECT_TRUE(p.FooterButton()->isVisibleTo(p.DropDownFrame()));
    p.FooterButton()->click();
    EXPECT_EQ(footer, 1);
    EXPECT_EQ(ColorPickerDropDown::StandardColors().size(), 16u);
    EXPECT_EQ(ColorPickerDropDown::StandardColors()[4].name, "Navy");
    EXPECT_EQ(ColorPickerDropDown::StandardColors()[4].color, TColor(0x800000));
}
