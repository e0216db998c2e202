// "Acquire..." through SANE's test backend, never the machine's own scanners: each case
// writes a configuration folder of its own and points SANE_CONFIG_DIR at it.
#include "QuillmoorTestSupport.h"

#include "app/TDelegateTool.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "controls/TqlButton.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "imaging/io/TIESaneScanner.h"
#include "imaging/io/TImageEnIO.h"

#include <QElapsedTimer>
#include <QInputDialog>
#include <QSpinBox>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <memory>

namespace {

const int kDpi = 20;

// SANE reads its configuration once a process: the first scanner case of a process is the
// one that can run in it (ctest runs every case in a process of its own).
bool& saneUsed() {
    static bool used = false;
    return used;
}

#define SANE_CASE_OR_SKIP()                                                                                  \
    do {                                                                                                      \
        if (saneUsed()) GTEST_SKIP() << "SANE reads its configuration once a process: run this case alone"; \
        saneUsed() = true;                                                                                    \
    } while (0)

// SANE's test backend does not free its picture buffer (30 lines) when a scan is cancelled
// while its reader thread runs: the thread is cancelled before it gets there. That leak is
// the backend's; tests/lsan.supp names it. libsane unloads the backend at sane_exit, and a
// leak from an unloaded module cannot be told by its name, so the tests hold it loaded.
void holdTestBackend() {
    static void* const held = dlopen(QUILLMOOR_SANE_TEST_BACKEND, RTLD_NOW | RTLD_LOCAL);
    (void)held;
}

struct SaneFolder {
    QTemporaryDir dir;
    SaneFolder(bool withBackend, const QByteArray& testConf) {
        holdTestBackend();
        write("dll.conf", withBackend ? "test\n" : "");
        write("test.conf", testConf);
        qputenv("SANE_CONFIG_DIR", dir.path().toUtf8());
    }
    ~SaneFolder() { qunsetenv("SANE_CONFIG_DIR"); }
    void write(const char* name, const QByteArray& text) const {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
};

QByteArray conf(int devices, const QByteArray& extra = {}) {
    return "number_of_devices " + QByteArray::number(devices) + "\nmode Color\ntest-picture \"Color pattern\"\n" + extra;
}

// The picture scanimage gives on the same folder, as R, G, B rows.
QImage reference(const QByteArray& extra = {}) {
    const QString scanimage = QStandardPaths::findExecutable(QStringLiteral("scanimage"));
    if (scanimage.isEmpty()) return {};
    QProcess p;
    QStringList args{"-d", "test:0", "--format=pnm", "--resolution", QString::number(kDpi)};
    if (!extra.isEmpty()) args << QString::fromUtf8(extra).split(' ');
    p.start(scanimage, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    QImage img;
    img.loadFromData(p.readAllStandardOutput(), "PPM");
    return img.convertToFormat(QImage::Format_RGB888);
}

struct Scan {
    ProgramFolder folder;
    std::unique_ptr<TfrmQuillmoor> w;
    int chooserCalls = 0, optionCalls = 0;
    int choose = 0;            // the chooser's answer
    int dpi = kDpi;            // the resolution the options dialog sets
    bool scan = true;          // the options dialog's answer
    std::function<void()> duringScan;
    QString errorShown;
    // The program's own chooser and options dialog come back when the case ends.
    const decltype(TImageEnIO::ChooseAcquireSource) ownChooser = TImageEnIO::ChooseAcquireSource;
    const decltype(TImageEnIO::AcquireOptionsDialog) ownOptions = TImageEnIO::AcquireOptionsDialog;

    Scan() {
        w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
        new TfrmDialog(w.get());
        w->show();
        TImageEnIO::ChooseAcquireSource = [this](QWidget*, const QList<TIESaneDevice>& devices) {
            ++chooserCalls;
            EXPECT_GE(devices.size(), 2);
            return choose;
        };
        TImageEnIO::AcquireOptionsDialog = [this](QWidget*, TIESaneScanner& s) {
            ++optionCalls;
            EXPECT_TRUE(s.Modes().contains("Color"));
            s.SetResolution(dpi);
            if (duringScan) QTimer::singleShot(0, duringScan);
            return scan;
        };
    }
    ~Scan() {
        TImageEnIO::ChooseAcquireSource = ownChooser;
        TImageEnIO::AcquireOptionsDialog = ownOptions;
    }
    void acquire() {
        // Answers the message box the command may show, however long a loaded machine takes to
        // get there; the watch ends with the command, so it never reaches into a later test.
        auto tries = std::make_shared<int>(1);
        auto shown = std::make_shared<QString>();
        auto* poll = new QTimer(qApp);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [tries, shown, poll] {
            const auto finish = [poll] {
                poll->stop();
                poll->deleteLater();
            };
            if (*tries <= 0) return finish();
            if (qilDialog && qilDialog->isVisible()) {
                finish();
                *shown = qilDialog->htmlDialog->text();
                qilDialog->btnAcceptClick();
            }
        });
        poll->start();
        QTest::mouseClick(w->toolAcquire, Qt::LeftButton);
        *tries = 0;
        errorShown = *shown;
    }
    int pages() const { return w->paintBook->getPC(); }
    TIEBitmap* picture() const {
        TfrmPaint* p = w->paintBook->ActivePaintForm();
        return p && p->CurrentContainer ? p->CurrentContainer->Bitmap : nullptr;
    }
};

// Largest difference of any channel between the page and the reference.
int worstDifference(const TIEBitmap& b, const QImage& ref) {
    if (b.Width() != ref.width() || b.Height() != ref.height()) return 1000;
    int worst = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const std::uint8_t* p = b.ScanLine(y) + x * 3;
            const QRgb r = ref.pixel(x, y);
            worst = std::max({worst, std::abs(p[2] - qRed(r)), std::abs(p[1] - qGreen(r)), std::abs(p[0] - qBlue(r))});
        }
    return worst;
}

TEST(Acquire, NoScannerOpensAndShowsNothing) {
    SANE_CASE_OR_SKIP();
    SaneFolder sane(false, conf(1));
    Scan s;
    s.acquire();
    EXPECT_EQ(s.pages(), 0);
    EXPECT_EQ(s.chooserCalls + s.optionCalls, 0);
    EXPECT_TRUE(s.errorShown.isEmpty());
}

TEST(Acquire, OneScannerScansWithoutAChooserIntoANewPage) {
    SANE_CASE_OR_SKIP();
    SaneFolder sane(true, conf(1));
    const QImage ref = reference();
    if (ref.isNull()) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    Scan s;
    s.acquire();
    EXPECT_EQ(s.chooserCalls, 0);
    EXPECT_EQ(s.optionCalls, 1);
    ASSERT_EQ(s.pages(), 1) << s.errorShown.toStdString();
    ASSERT_NE(s.picture(), nullptr);
    EXPECT_EQ(s.picture()->PixelFormat(), ie24RGB);
    EXPECT_EQ(worstDifference(*s.picture(), ref), 0);
    EXPECT_EQ(s.w->paintBook->ActivePaintForm(), s.w->paintBook->GetFormW(0));
    // The scan exists nowhere else: the page counts as unsaved from the start.
    EXPECT_TRUE(s.w->paintBook->ActivePaintForm()->HasUnsavedChanges());
    s.w->paintBook->RefreshChangeMarks();
    EXPECT_TRUE(s.w->paintBook->tabText(0).endsWith(QStringLiteral(" *"))) << s.w->paintBook->tabText(0).toStdString();
}

TEST(Acquire, TwoScannersAskWhichAndACancelledChoiceDoesNothing) {
    SANE_CASE_OR_SKIP();
    SaneFolder sane(true, conf(2));
    Scan s;
    s.choose = -1;
    s.acquire();
    EXPECT_EQ(s.chooserCalls, 1);
    EXPECT_EQ(s.optionCalls, 0);
    EXPECT_EQ(s.pages(), 0);
    s.choose = 1;
    s.acquire();
    EXPECT_EQ(s.chooserCalls, 2);
    EXPECT_EQ(s.pages(), 1);
    // Cancel in the options dialog: nothing either, and nothing said.
    s.scan = false;
    s.acquire();
    EXPECT_EQ(s.pages(), 1);
    EXPECT_TRUE(s.errorShown.isEmpty());
}

// SANE reads its configuration once a process: each variant runs as a case of its own.
struct Variant {
    const char* conf;     // extra lines of test.conf
    const char* options;  // the same for scanimage
    int tolerance;
};

class AcquireVariant : public testing::TestWithParam<Variant> {};

TEST_P(AcquireVariant, GivesThePictureScanimageGives) {
    SANE_CASE_OR_SKIP();
    const Variant v = GetParam();
    SaneFolder sane(true, conf(1, v.conf));
    const QImage ref = reference(v.options);
    if (ref.isNull()) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    Scan s;
    s.acquire();
    ASSERT_EQ(s.pages(), 1) << s.errorShown.toStdString();
    EXPECT_LE(worstDifference(*s.picture(), ref), v.tolerance);
}

// A three-pass scan comes out as the single-pass picture, a 16-bit one as scanimage's 16-bit
// picture within rounding (the test backend draws another pattern at 16 bits); a hand scanner
// does not know its height, so the picture grows until the data ends.
// Names that stay the same from run to run (the variant's texts are pointers).
std::string variantName(const testing::TestParamInfo<Variant>& info) {
    static const char* const names[] = {"ThreePass", "Depth16", "ThreePassDepth16", "HandScanner"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Scanners, AcquireVariant,
                         testing::Values(Variant{"three-pass true\n", "--three-pass=no", 0},
                                         Variant{"depth 16\n", "", 1},
                                         Variant{"three-pass true\ndepth 16\n", "--three-pass=no", 1},
                                         Variant{"hand-scanner true\n", "", 0}),
                         variantName);

TEST(Acquire, AFailingScannerSaysWhyAndMakesNoPage) {
    SANE_CASE_OR_SKIP();
    SaneFolder sane(true, conf(1, "read-status-code \"SANE_STATUS_IO_ERROR\"\n"));
    Scan s;
    s.acquire();
    EXPECT_EQ(s.pages(), 0);
    EXPECT_TRUE(s.errorShown.contains("Error during device I/O")) << s.errorShown.toStdString();
}

TEST(Acquire, CancelDuringADelayedReadMakesNothing) {
    SANE_CASE_OR_SKIP();
    SaneFolder sane(true, conf(1, "read-delay true\nread-delay-duration 200000\nread-limit true\nread-limit-size 64\n"));
    Scan s;
    // The backend waits before each block of 30 lines, not before each read: at 20 dpi the
    // picture is three blocks, over in 0.6 s, which a slow build can finish before the
    // progress window shows. At 1200 dpi it is 158 blocks, half a minute.
    s.dpi = 1200;
    s.duringScan = [] {
        auto* poll = new QTimer(qApp);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, tries = 2000]() mutable {
            auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (box || --tries <= 0) {
                poll->stop();
                poll->deleteLater();
            }
            if (box) {
                QTest::qWait(100);
                box->cancel();
            }
        });
        poll->start();
    };
    QElapsedTimer t;
    t.start();
    s.acquire();
    EXPECT_EQ(s.pages(), 0);
    EXPECT_TRUE(s.errorShown.isEmpty()) << s.errorShown.toStdString();
    EXPECT_LT(t.elapsed(), 20000);
}

// Runs `ask` while a timer finds the modal dialog of type D it opens and hands it to `answer`.
template <class D>
void answerModal(const std::function<void()>& ask, const std::function<void(D*)>& answer) {
    bool answered = false;
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [&answered, answer, poll] {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!d) return;
        poll->stop();
        poll->deleteLater();
        answered = true;
        answer(d);
    });
    poll->start();
    ask();
    EXPECT_TRUE(answered);
}

TEST(Acquire, OptionsDialogProposesTheDevicesResolutionOrTheOneNearest300) {
    SANE_CASE_OR_SKIP();
    SaneFolder sane(true, conf(1));
    TIESaneScanner scanner;
    QString error;
    ASSERT_TRUE(scanner.Open(QStringLiteral("test:0"), &error)) << error.toStdString();
    ASSERT_TRUE(TImageEnIO::AcquireOptionsDialog);
    auto proposed = [&] {
        int shown = -1;
        answerModal<QDialog>([&] { EXPECT_FALSE(TImageEnIO::AcquireOptionsDialog(nullptr, scanner)); },
                             [&](QDialog* d) {
                                 if (auto* spin = d->findChild<QSpinBox*>(QStringLiteral("resolution")))
                                     shown = spin->value();
                                 d->reject();
                             });
        return shown;
    };
    // The test device reports its default in a unit it does not take (1..1200 dpi): 300 is
    // offered. A resolution the device holds is offered as it is.
    EXPECT_EQ(proposed(), 300);
    ASSERT_TRUE(scanner.SetResolution(150));
    EXPECT_EQ(proposed(), 150);
}

TEST(Acquire, TwoDevicesOfOneModelAreEachListedWithTheirName) {
    ASSERT_TRUE(TImageEnIO::ChooseAcquireSource);
    const QList<TIESaneDevice> devices{{"test:0", "Noname", "frontend-tester", "virtual device"},
                                       {"plustek:libusb:001:004", "Canon", "LiDE 25", "flatbed scanner"},
                                       {"test:1", "Noname", "frontend-tester", "virtual device"}};
    QStringList listed;
    int chosen = -2;
    answerModal<QInputDialog>([&] { chosen = TImageEnIO::ChooseAcquireSource(nullptr, devices); },
                              [&](QInputDialog* d) {
                                  listed = d->comboBoxItems();
                                  d->setTextValue(listed.value(2));
                                  d->accept();
                              });
    EXPECT_EQ(listed, QStringList({"Noname frontend-tester (test:0)", "Canon LiDE 25",
                                   "Noname frontend-tester (test:1)"}));
    EXPECT_EQ(chosen, 2);
}

} // namespace
