// The Draw form as the left bar makes it in the real main window.
#include "app/TDelegateLEB.h"
#include "app/TfrmQuillmoor.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "forms/actions/TFormActionDraw.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// The form is not built here but fetched from the bar's delegate, so the wiring of the whole
// window is under test. qobject_cast gives null when the current form is of another class, and the
// ASSERT then stops the test before the pointer is used.
TEST(DrawFormInWindow, MadeHiddenAtStartAndOpenedByTheDrawButton) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("userdef_xml"));
    TfrmQuillmoor w(nullptr, dir.path() + QLatin1Char('/'));
    w.resize(1200, 800);
    w.show();
    QApplication::processEvents();
    auto* form = qobject_cast<TFormActionDraw*>(w.delegateLEB->CurrentForm);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(w.ActionForm(), form);
    EXPECT_FALSE(form->isVisible());
    // In Qt a widget inside a hidden parent is not visible either, so form and panel are each
    // checked.
    EXPECT_FALSE(w.panActionForm->isVisible());
    EXPECT_EQ(w.dataKeeper->ActionType, 1);
    // The Draw button opens it beside the bar, a second press closes it.
    QTest::mousePress(w.lebDraw, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(w.lebDraw, Qt::LeftButton, {}, QPoint(10, 10));
    // Runs whatever the click posted to the event queue before visibility is read.
    QApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(w.panActionForm->isVisible());
    EXPECT_EQ(w.htmlActionName->text(), QStringLiteral("Draw"));
    QTest::mousePress(w.lebDraw, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(w.lebDraw, Qt::LeftButton, {}, QPoint(10, 10));
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(w.panActionForm->isVisible());
}
