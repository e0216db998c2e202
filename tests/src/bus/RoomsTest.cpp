// The program's rooms stand on floors: a room may use the rooms on its own floor and below,
// never one above it. The main window's room (app/) is the top floor: it knows every other
// room and none of them knows it.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

namespace {

const QMap<QString, int>& floors() {
    static const QMap<QString, int> table{
        {"engine", 0},  {"controls", 0}, {"bus", 1},     {"document", 2}, {"files", 3},
        {"actions", 4}, {"dialogs", 5},  {"forms", 6},   {"plugins", 7},  {"app", 8},
    };
    return table;
}

TEST(Rooms, NoRoomIncludesARoomAboveIt) {
    const QDir src(QStringLiteral(QUILLMOOR_SOURCE_DIR "/src"));
    ASSERT_TRUE(src.exists());
    const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s+"([a-z]+)/)re"));
    QStringList wrong;
    int files = 0;
    QDirIterator it(src.path(), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = src.relativeFilePath(path);
        const QString room = rel.section('/', 0, 0);
        if (!floors().contains(room)) continue; // main.cpp and the build files
        ++files;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
        QTextStream in(&f);
        int line = 0;
        while (!in.atEnd()) {
            const QString text = in.readLine();
            ++line;
            const auto m = include.match(text);
            if (!m.hasMatch()) continue;
            const QString target = m.captured(1);
            if (!floors().contains(target)) continue; // platform libraries
            if (floors().value(target) > floors().value(room))
                wrong << QStringLiteral("%1:%2 includes %3/").arg(rel).arg(line).arg(target);
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
}

} // namespace
