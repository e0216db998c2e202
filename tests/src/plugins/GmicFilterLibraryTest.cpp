// The 8bf panel over the filter library we ship (G'MIC's filters): lists, a filter run
// with its defaults through the real panel, the same pixels as the gmic command line,
// the parameter dialog, Cancel and undo.
#include "PluginTestSupport.h"

#include "controls/TqlButton.h"
#include "gui/TAdvSmoothListBox.h"
#include "plugins/Tfrm8bfPlug.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <dlfcn.h>
#include <functional>

namespace {

QString shippedFolder() { return QCoreApplication::applicationDirPath(); }

struct Shipped {
    void* handle = dlopen((shippedFolder() + "/libvsrPp_sdk.so").toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    void autoAccept(bool on) const {
        reinterpret_cast<void (*)(int)>(dlsym(handle, "vsrPpSetAutoAccept"))(on ? 1 : 0);
    }
    QString commandLine(const char* category, const char* filter) const {
        return QString::fromUtf8(
            reinterpret_cast<const char* (*)(const char*, const char*)>(dlsym(handle, "vsrPpCommandLine"))(category, filter));
    }
};

// Runs `act` on the next modal dialog that opens (the library's parameter dialog or a box).
void onNextDialog(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// Runs `act` on the next message box that opens over the dialogs. The watch ends with the
// timer it gives back, or with the box.
QTimer* onNextBox(std::function<void(QMessageBox*)> act) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(box);
        }
    });
    timer->start();
    return timer;
}

// A G'MIC command as the character codes its math function run() takes.
QString charCodes(const QString& command) {
    QStringList codes;
    for (const char c : command.toUtf8()) codes << QString::number(int(static_cast<unsigned char>(c)));
    return "[" + codes.join(',') + "]";
}

class ShippedFilters : public testing::Test {
protected:
    PageStandIn page;
    Shipped lib;
    std::unique_ptr<Tfrm8bfPlug> panel;

    void SetUp() override {
        ASSERT_TRUE(lib.handle) << dlerror();
        lib.autoAccept(true);
        Tfrm8bfPlug::LibraryName = QStringLiteral("libvsrPp_sdk.so");
        Tfrm8bfPlug::LibraryFolders = QStringList{shippedFolder()};
        page.makeLayer(256, 256);
        panel = std::make_unique<Tfrm8bfPlug>(nullptr, &page.keeper);
        panel->show();
        panel->FormShow();
    }
    void TearDown() override {
        panel.reset();
        lib.autoAccept(false);
    }
    bool choose(TAdvSmoothListBox* box, const QString& name) {
        QListWidget* list = box->List();
        for (int i = 0; i < list->count(); ++i)
            if (box->Caption(i) == name) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
                return true;
            }
        return false;
    }
    QStringList captions(TAdvSmoothListBox* box) {
        QStringList out;
        for (int i = 0; i < box->List()->count(); ++i) out << box->Caption(i);
        return out;
    }
    void execute() { QTest::mouseClick(panel->btnPlugExecute, Qt::LeftButton); }
};

TEST_F(ShippedFilters, EveryFilterOfThreeCategoriesRunsWithItsDefaults) {
    ASSERT_TRUE(panel->Available);
    const QStringList categories = captions(panel->listBoxCategory);
    ASSERT_GE(categories.size(), 10);
    EXPECT_FALSE(categories.contains("Layers"));
    // Filters that give back a picture of another size are refused, the layer untouched;
    // a band pass over the whole band with its defaults changes nothing, but runs (and leaves
    // no step that changed nothing).
    struct Case {
        const char* category;
        int filters;
        QStringList refused, unchanged;
    } cases[] = {
        {"Nature", 2, {}, {}},
        {"Others", 1, {}, {}},
        {"Frequencies", 4, {"Fourier Transform"}, {"Bandpass"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        ASSERT_TRUE(choose(panel->listBoxCategory, c.category));
        const QStringList filters = captions(panel->listBoxName);
        EXPECT_EQ(filters.size(), c.filters);
        for (const QString& f : filters) {
            SCOPED_TRACE(f.toStdString());
            page.makeLayer(256, 256);
            const auto before = page.pixels();
            const int undo = page.container.UndoCount();
            ASSERT_TRUE(choose(panel->listBoxName, f));
            execute();
            const bool refused = c.refused.contains(f);
            EXPECT_EQ(page.container.UndoCount(), undo + (refused || c.unchanged.contains(f) ? 0 : 1));
            if (refused || c.unchanged.contains(f)) EXPECT_EQ(page.pixels(), before);
            else EXPECT_NE(page.pixels(), before);
        }
    }
}

TEST_F(ShippedFilters, TheResultIsTheCommandLinesResult) {
    const QString gmic = QStandardPaths::findExecutable(QStringLiteral("gmic"));
    if (gmic.isEmpty()) GTEST_SKIP() << "the gmic command is not installed";
    QTemporaryDir dir;
    const QString in = dir.filePath("in.png"), out = dir.filePath("out.png");
    const TIEBitmap& b = *page.container.Bitmap;
    QImage source(b.Width(), b.Height(), QImage::Format_RGB888);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TColor c = b.Pixel(x, y);
            source.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
    ASSERT_TRUE(source.save(in));

    ASSERT_TRUE(choose(panel->listBoxCategory, "Black & White"));
    ASSERT_TRUE(choose(panel->listBoxName, "Black & White"));
    const QString line = lib.commandLine("Black & White", "Black & White");
    ASSERT_TRUE(line.startsWith("fx_blackandwhite ")) << line.toStdString();
    execute();

    QProcess p;
    p.start(gmic, QStringList{"-v", "-1", in} + QProcess::splitCommand(line) + QStringList{"-o", out});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QImage expected(out);
    ASSERT_FALSE(expected.isNull());
    expected = expected.convertToFormat(QImage::Format_RGB888);
    int worst = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TColor c = b.Pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            worst = std::max({worst, std::abs(int(c & 0xFF) - qRed(e)), std::abs(int((c >> 8) & 0xFF) - qGreen(e)),
                              std::abs(int((c >> 16) & 0xFF) - qBlue(e))});
        }
    EXPECT_LE(worst, 1);
}

TEST_F(ShippedFilters, TheDialogsValuesReachTheFilterAndCancelChangesNothing) {
    lib.autoAccept(false);
    const QString defaults = lib.commandLine("Frequencies", "Bandpass");
    ASSERT_TRUE(choose(panel->listBoxCategory, "Frequencies"));
    ASSERT_TRUE(choose(panel->listBoxName, "Bandpass"));
    const auto before = page.pixels();
    const int undo = page.container.UndoCount();

    onNextDialog([](QWidget* d) { QTest::mouseClick(d->findChild<QPushButton*>("Cancel"), Qt::LeftButton); });
    execute();
    EXPECT_EQ(page.pixels(), before);
    EXPECT_EQ(page.container.UndoCount(), undo);

    // Its defaults pass the whole band: the picture stays; a low frequency of 20 takes the
    // coarse shapes out, in one undo step, and the choice is kept for the next run.
    onNextDialog([](QWidget* d) {
        auto* low = d->findChild<QDoubleSpinBox*>("Low Frequency");
        ASSERT_NE(low, nullptr);
        EXPECT_EQ(low->value(), 0);
        low->setValue(20);
        QTest::mouseClick(d->findChild<QPushButton*>("Apply"), Qt::LeftButton);
    });
    execute();
    EXPECT_NE(page.pixels(), before);
    EXPECT_EQ(page.container.UndoCount(), undo + 1);
    EXPECT_TRUE(lib.commandLine("Frequencies", "Bandpass").startsWith("fx_bandpass 20,"))
        << lib.commandLine("Frequencies", "Bandpass").toStdString();
    page.container.Undo();
    EXPECT_EQ(page.pixels(), before);

    onNextDialog([](QWidget* d) {
        auto* low = d->findChild<QDoubleSpinBox*>("Low Frequency");
        ASSERT_NE(low, nullptr);
        EXPECT_EQ(low->value(), 20);
        QTest::mouseClick(d->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
    });
    execute();
    EXPECT_EQ(page.pixels(), before);

    // The library keeps the choice for the rest of the process: the defaults are chosen
    // again, for the tests after this one.
    onNextDialog([](QWidget* d) {
        auto* low = d->findChild<QDoubleSpinBox*>("Low Frequency");
        ASSERT_NE(low, nullptr);
        low->setValue(0);
        QTest::mouseClick(d->findChild<QPushButton*>("Apply"), Qt::LeftButton);
    });
    execute();
    page.container.Undo();
    EXPECT_EQ(page.pixels(), before);
    EXPECT_EQ(lib.commandLine("Frequencies", "Bandpass"), defaults);
}

TEST_F(ShippedFilters, NoTextSettingRunsACommand) {
    lib.autoAccept(false);
    page.makeLayer(6, 4); // a formula runs at every pixel
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString hostile = "run(" + charCodes("exec 0,\"touch " + dir.filePath("pwned") + "\"") + ")";
    struct Case {
        const char *category, *filter, *setting;
        QString text;
    } cases[] = {
        {"Colors", "User-Defined", "Red - Green - Blue", hostile},
        {"Colors", "User-Defined", "Red", "i + " + hostile},
        {"Colors", "User-Defined", "Red - Green - Blue - Alpha", "i*run (" + charCodes("x 0") + ")"},
        // G'MIC passes over control characters between the name and the bracket, as it does spaces.
        {"Colors", "User-Defined", "Red", QStringLiteral("i+run\x01") + hostile.mid(3)},
        {"Colors", "User-Defined", "Red - Green - Blue", QStringLiteral("ext\x1f \x0b(") + charCodes("x 0") + ")"},
        // Checked as G'MIC reads it: quoted, where a quote or a brace before the bracket is a space.
        {"Colors", "User-Defined", "Red", "i+run'" + hostile.mid(3)},
        {"Colors", "User-Defined", "Red - Green - Blue", "run{" + hostile.mid(3)},
        // A formula built from character codes and read as one.
        {"Colors", "User-Defined", "Red", "1+expr(" + charCodes(hostile) + ")"},
        {"Deformations", "Polar Transform", "Angle", hostile},
        {"Rendering", "Newton Fractal", "P'(z)", hostile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_TRUE(choose(panel->listBoxCategory, c.category));
        ASSERT_TRUE(choose(panel->listBoxName, c.filter));
        const auto before = page.pixels();
        const int undo = page.container.UndoCount();
        QString told;
        bool stillAsking = false;
        QPointer<QTimer> afterwards;
        onNextDialog([&](QWidget* d) {
            auto* edit = d->findChild<QLineEdit*>(c.setting);
            if (!edit) {
                ADD_FAILURE() << "no setting " << c.setting;
                QTest::mouseClick(d->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
                return;
            }
            edit->setText(c.text);
            QPointer<QTimer> refusal = onNextBox([&](QMessageBox* box) {
                told = box->text();
                box->button(QMessageBox::Ok)->click();
            });
            QTest::mouseClick(d->findChild<QPushButton*>("Apply"), Qt::LeftButton);
            delete refusal.data();
            stillAsking = d->isVisible() && edit->text() == c.text;
            if (stillAsking) QTest::mouseClick(d->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
            // A text let through runs the filter, which may tell of its failure: answered, so
            // that the case fails rather than waits.
            afterwards = onNextBox([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
        });
        execute();
        delete afterwards.data();
        EXPECT_TRUE(told.contains(c.setting)) << told.toStdString();
        EXPECT_TRUE(stillAsking);
        EXPECT_EQ(page.pixels(), before);
        EXPECT_EQ(page.container.UndoCount(), undo);
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << QDir(dir.path()).entryList().join(' ').toStdString();
    }

    // A formula that only computes still applies: each channel inverted.
    ASSERT_TRUE(choose(panel->listBoxCategory, "Colors"));
    ASSERT_TRUE(choose(panel->listBoxName, "User-Defined"));
    const auto before = page.pixels();
    onNextDialog([](QWidget* d) {
        auto* edit = d->findChild<QLineEdit*>("Red - Green - Blue");
        if (edit) edit->setText("255 - i");
        QTest::mouseClick(d->findChild<QPushButton*>("Apply"), Qt::LeftButton);
    });
    execute();
    const auto after = page.pixels();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(after[i], 255 - before[i]) << i;
}

} // namespace
