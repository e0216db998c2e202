/*
 * Checks a dialog that offers the preset files of one kind in a folder, shows the description
 * stored in the chosen file, and asks for a name and a description. The fixture points the data
 * keeper at a temporary folder, and the tests write small files there before LoadFileList reads
 * it. The dialog's own loop is driven by a timer queued before exec(), since exec() doesn't return
 * until the dialog closes. Its result is 1 for an accepted entry and 2 for every other way out.
 */
#include "document/TDataKeeper.h"
#include "document/structCommonBlock.h"
#include "files/TParseXMLPalette.h"
#include "forms/tools/TfrmLoadSaveXML.h"
#include "controls/TqlButton.h"

#include <QComboBox>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class ChooserTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The folder is stored with its closing slash; the list's full paths are later compared
        // with dir.filePath().
        keeper.CommonBlock->UserDefDir = dir.path() + "/";
    }
    // A preset file with a description (any preset kind carries one in its header).
    void preset(const QString& name, const QString& description) {
        unsigned colours[256] = {};
        ASSERT_TRUE(TParseXMLPalette(nullptr, dir.filePath(name), colours).Save(description, QStringLiteral("Palette")));
    }
    QTemporaryDir dir;
    TDataKeeper keeper;
};

}  // namespace

TEST_F(ChooserTest, ListsFilesOfTheKindByNameAndShowsTheirDescription) {
    preset(QStringLiteral("soft.brs"), QStringLiteral("Soft round"));
    preset(QStringLiteral("a.b.brs"), QStringLiteral("Two dots"));
    preset(QStringLiteral("LOUD.BRS"), QStringLiteral("Upper case"));
    preset(QStringLiteral("set.bss"), QStringLiteral("A set"));
    {
        // XML cut off in the middle of a tag: the file must still be listed, with "?" in place of
        // its description.
        QFile broken(dir.filePath(QStringLiteral("broken.brs")));
        broken.open(QIODevice::WriteOnly);
        broken.write("<Body><Descr");
    }
    TfrmLoadSaveXML chooser(nullptr, &keeper);
    chooser.LoadFileList(QStringLiteral("brs"));
    QStringList names;
    for (int i = 0; i < chooser.comboFileName->count(); ++i) names << chooser.comboFileName->itemText(i);
    // Sorted here so that the check doesn't depend on the order of the combo. The comparison is
    // case sensitive, which puts "LOUD" before "a.b". Only the last extension is cut off, "BRS"
    // counts as "brs", and the .bss file stays out.
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("LOUD"), QStringLiteral("a.b"), QStringLiteral("broken"),
                                  QStringLiteral("soft")}));
    EXPECT_EQ(chooser.PathList.size(), 4);
    EXPECT_TRUE(chooser.comboFileName->currentText().isEmpty());   // never the layout text
    const int soft = chooser.comboFileName->findText(QStringLiteral("soft"));
    // Selecting an entry is what fills in the description; loading the list alone leaves the name
    // field empty.
    chooser.comboFileName->setCurrentIndex(soft);
    EXPECT_EQ(chooser.edDescription->text(), QStringLiteral("Soft round"));
    EXPECT_EQ(chooser.PathList[soft], dir.filePath(QStringLiteral("soft.brs")));
    chooser.comboFileName->setCurrentIndex(chooser.comboFileName->findText(QStringLiteral("broken")));
    EXPECT_EQ(chooser.edDescription->text(), QStringLiteral("?"));
    // Typing a new name keeps the description shown.
    chooser.comboFileName->setEditText(QStringLiteral("new one"));
    EXPECT_EQ(chooser.edDescription->text(), QStringLiteral("?"));
    // An empty folder gives an empty list.
    keeper.CommonBlock->UserDefDir = dir.filePath(QStringLiteral("nowhere")) + "/";
    chooser.LoadFileList(QStringLiteral("brs"));
    EXPECT_EQ(chooser.comboFileName->count(), 0);
}

TEST_F(ChooserTest, AcceptNeedsANameAndADescription) {
    // Blanks count as empty in both fields. The name is looked at in the first two rows and the
    // description in the next two, and the message must hold the word for the field that is
    // missing.
    struct Case {
        const char* name;
        const char* description;
        int result;
        const char* says;   // the word the refusal's text holds
    } cases[] = {{"", "text", 2, "name"},        {"  ", "text", 2, "name"}, {"name", "", 2, "description"},
                 {"name", "   ", 2, "description"}, {"name", "text", 1, nullptr}};
    for (const Case& c : cases) {
        TfrmLoadSaveXML chooser(nullptr, &keeper);
        chooser.comboFileName->setEditText(QLatin1String(c.name));
        chooser.edDescription->setText(QLatin1String(c.description));
        int result = -1;
        bool toldWhy = false;
        QString why;
        // Queued before exec() and run by the dialog's own event loop. The locals are held by
        // reference, which works because exec() returns before they go out of scope.
        QTimer::singleShot(0, [&] {
            QTest::mouseClick(chooser.btnAccept, Qt::LeftButton, {}, QPoint(5, 5));
            // A refused Accept keeps the dialog open and says why beside the fields: leave it with Discard.
            if (chooser.isVisible()) {
                // Read before the text is changed below, because typing hides the message again.
                toldWhy = chooser.lblMissing->isVisible();
                why = chooser.lblMissing->text();
                // Typing again takes the message away.
                chooser.edDescription->setText(QStringLiteral("x"));
                EXPECT_FALSE(chooser.lblMissing->isVisible());
                QTest::mouseClick(chooser.btnDiscard, Qt::LeftButton, {}, QPoint(5, 5));
            }
        });
        result = chooser.exec();
        EXPECT_EQ(result, c.result) << c.name << "/" << c.description;
        // An accepted entry closes the dialog, so the visible branch is skipped and toldWhy stays
        // false, as the null in its row demands.
        EXPECT_EQ(toldWhy, c.says != nullptr) << c.name << "/" << c.description;
        if (c.says) {
            EXPECT_TRUE(why.contains(QLatin1String(c.says))) << why.toStdString();
        }
    }
    // Closed by the window's own button: 2.
    TfrmLoadSaveXML chooser(nullptr, &keeper);
    QTimer::singleShot(0, [&] { chooser.close(); });
    EXPECT_EQ(chooser.exec(), 2);
}
