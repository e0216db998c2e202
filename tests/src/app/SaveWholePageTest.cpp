// What a save writes and what the page counts as saved afterwards: a flat file of a layered
// page holds the picture as composed and leaves the page unsaved; a page born without a file
// is unsaved from the start; a save that writes nothing says why.
#include "LayersPanelPage.h"
#include "ShownMainWindow.h"
#include "UnsavedAnswer.h"
#include "app/TDelegateTool.h"
#include "controls/TqlButton.h"
#include "dialogs/TfrmNewImage.h"
#include "document/TDataKeeper.h"
#include "imaging/TIEMultiBitmap.h"
#include "imaging/io/TImageEnIO.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <functional>

namespace {

// The main window with its file dialogs answered by the case and its message boxes read and
// answered; closing a page asks as the shipped settings do.
struct Window : LayersPanelAnswers {
    const decltype(TDelegateTool::ChooseSaveFile) ownSave = TDelegateTool::ChooseSaveFile;
    const decltype(TDelegateTool::ChooseOpenFile) ownOpen = TDelegateTool::ChooseOpenFile;
    ShownMainWindow shown;
    std::unique_ptr<TfrmQuillmoor>& w = shown.w;
    QTemporaryDir dir;
    QStringList messages;   // the texts of the message boxes, as they came up
    QTimer answering;

    Window() {
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->dataKeeper->GeneralOptions->CloseImageWW = 0;
        answerPanelOf(w.get());
        answering.setInterval(5);
        QObject::connect(&answering, &QTimer::timeout, [this] {
            if (!qilDialog || !qilDialog->isVisible()) return;
            messages << qilDialog->panDialog->title() + QStringLiteral(": ") + qilDialog->htmlDialog->text();
            qilDialog->btnAcceptClick();
        });
        answering.start();
    }
    ~Window() {
        TDelegateTool::ChooseSaveFile = ownSave;
        TDelegateTool::ChooseOpenFile = ownOpen;
        answering.stop();
        delete qilDialog;
    }
    TPaintBook* book() const { return w->paintBook; }
    TfrmPaint* page() const { return book()->ActivePaintForm(); }
    void click(TqlButton* b) {
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
    }
    TfrmPaint* open(const QString& file) {
        TDelegateTool::ChooseOpenFile = [file](QWidget*, int* frame) {
            *frame = 0;
            return file;
        };
        click(w->toolOpen);
        return page();
    }
    // The chooser answers `answer`, keeping what it was offered and told.
    QString offered, told;
    int chooserCalls = 0;
    void chooserAnswers(const QString& answer) {
        TDelegateTool::ChooseSaveFile = [this, answer](QWidget*, const QString& proposed, const QString& why) {
            ++chooserCalls;
            offered = proposed;
            told = why;
            return answer;
        };
    }
    QString tabText(TfrmPaint* p) const {
        book()->RefreshChangeMarks();
        for (int i = 0; i < book()->count(); ++i)
            if (book()->GetFormW(i) == p) return book()->tabText(i);
        return QString();
    }
    int indexOf(TfrmPaint* p) const {
        for (int i = 0; i < book()->getPC(); ++i)
            if (book()->GetFormW(i) == p) return i;
        return -1;
    }
};

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A photo-like picture: every pixel differs from its neighbours.
QColor photoAt(int x, int y) { return QColor(4 * x, 5 * y, 128 + (x + y) % 64); }

QString writePhoto(const QString& path, int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) img.setPixelColor(x, y, photoAt(x, y));
    img.save(path, "png");
    return path;
}

// Asks to close the page and the window, answers Cancel and says how often it was asked.
int closeQuestions(Window& win, TfrmPaint* page) {
    int asked = 0;
    {
        UnsavedAnswer cancel(QMessageBox::Cancel);
        EXPECT_FALSE(win.book()->ClosePage(win.indexOf(page)));
        asked += cancel.Asked;
    }
    {
        UnsavedAnswer cancel(QMessageBox::Cancel);
        EXPECT_FALSE(win.w->close());
        asked += cancel.Asked;
        EXPECT_TRUE(cancel.Text.contains(win.book()->PageName(page))) << cancel.Text.toStdString();
    }
    return asked;
}

}  // namespace

// A photo with two layers painted on (one opaque, one transparent but for a patch), saved as
// PNG and as JPEG with either layer current: the file holds the whole picture as composed,
// the painter is told the layers were merged, and the page stays unsaved until it is saved
// as OpenRaster.
TEST(SaveWholePage, AFlatFileHoldsTheComposedPictureAndThePageStaysUnsaved) {
    const int W = 64, H = 48;
    const QRect red(4, 4, 32, 24), blue(30, 20, 12, 16);
    auto composed = [&](int x, int y) {
        if (blue.contains(x, y)) return QColor(0, 0, 255);
        if (red.contains(x, y)) return QColor(255, 0, 0);
        return photoAt(x, y);
    };
    struct Case {
        const char* suffix;
        bool backgroundCurrent;
        bool exact;
    };
    for (const Case& c : {Case{"png", false, true}, Case{"png", true, true}, Case{"jpg", false, false}, Case{"jpg", true, false}}) {
        SCOPED_TRACE(std::string(c.suffix) + (c.backgroundCurrent ? ", background current" : ", top layer current"));
        Window win;
        TfrmPaint* page = win.open(writePhoto(win.dir.filePath("photo.png"), W, H));
        ASSERT_NE(page, nullptr);
        ASSERT_FALSE(page->HasUnsavedChanges());
        TImageEnVect* view = page->PaintView;

        win.nextW = red.width(), win.nextH = red.height(), win.nextColour = clRed, win.nextTransparent = false;
        win.panel->btnLayerEmtyClick(win.panel->btnLayerEmty);
        win.nextW = 24, win.nextH = blue.height(), win.nextTransparent = true;
        win.panel->btnLayerEmtyClick(win.panel->btnLayerEmty);
        ASSERT_EQ(view->LayersCount(), 3);
        view->Layers(1)->PosX = red.x(), view->Layers(1)->PosY = red.y();
        view->Layers(2)->PosX = blue.x(), view->Layers(2)->PosY = blue.y();
        TIEBitmap* patch = view->Layers(2)->Bitmap();
        patch->FillRect(TRect(0, 0, blue.width(), blue.height()), TColor(0xFF0000));
        patch->AlphaFillRect(TRect(0, 0, blue.width(), blue.height()), 255);
        view->Update();
        if (c.backgroundCurrent) {
            page->SelectLayer(0, false);
            ASSERT_EQ(view->LayersCurrent(), 0);
        }

        const QString flat = win.dir.filePath(QStringLiteral("x.") + QLatin1String(c.suffix));
        win.chooserAnswers(flat);
        win.click(win.w->toolSaveAs);
        QImage written(flat);
        ASSERT_FALSE(written.isNull());
        ASSERT_EQ(written.size(), QSize(W, H));
        // PNG gives the picture exactly; JPEG close on the whole (its edges are smeared).
        int worst = 0;
        double total = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const QColor got = written.pixelColor(x, y), want = composed(x, y);
                for (const int d : {got.red() - want.red(), got.green() - want.green(), got.blue() - want.blue()}) {
                    worst = std::max(worst, std::abs(d));
                    total += std::abs(d);
                }
            }
        const double mean = total / (3.0 * W * H);
        if (c.exact) {
            EXPECT_EQ(worst, 0);
        }
        // The picture without the layers, or with one of them alone, is off by 30 and more.
        EXPECT_LE(mean, 10.0);
        ASSERT_EQ(win.messages.size(), 1);
        EXPECT_TRUE(win.messages[0].contains(QStringLiteral("layers were merged into ") + flat)) << win.messages[0].toStdString();

        // The page is named after the file, marked unsaved, and closing it asks.
        EXPECT_EQ(view->LayersCount(), 3);
        EXPECT_EQ(page->BackgroundContainer->FileName, flat);
        EXPECT_TRUE(page->HasUnsavedChanges());
        EXPECT_EQ(win.tabText(page), QStringLiteral("x.") + QLatin1String(c.suffix) + QStringLiteral(" *"));
        EXPECT_EQ(closeQuestions(win, page), 2);

        // Save does not write the flat file again: it says why and offers OpenRaster, which
        // keeps every layer and leaves nothing unsaved.
        const QByteArray flatBytes = bytesOf(flat);
        const QString ora = win.dir.filePath(QStringLiteral("x.ora"));
        win.chooserAnswers(ora);
        win.click(win.w->toolSave);
        EXPECT_EQ(win.offered, ora);
        EXPECT_TRUE(win.told.contains(QStringLiteral("keeps one picture; the page has layers"))) << win.told.toStdString();
        EXPECT_EQ(bytesOf(flat), flatBytes);
        EXPECT_TRUE(QFileInfo::exists(ora));
        EXPECT_FALSE(page->HasUnsavedChanges());
        EXPECT_EQ(win.tabText(page), QStringLiteral("x.ora"));
        EXPECT_EQ(win.messages.size(), 1);
    }
}

// Every way a page comes without a file makes a page that counts as unsaved at once: its tab
// is marked, and closing it or the window asks. A page read from a file is the control.
TEST(SaveWholePage, APageBornWithoutAFileAsksBeforeItCloses) {
    struct Birth {
        const char* name;
        bool hasFile;
        std::function<void(Window&)> make;
    };
    const Birth births[] = {
        {"New...", false,
         [](Window& win) {
             // Return on the dialog, as it comes up.
             QTimer poll;
             QObject::connect(&poll, &QTimer::timeout, [&poll] {
                 if (auto* d = qobject_cast<TfrmNewImage*>(QApplication::activeModalWidget())) {
                     poll.stop();
                     QTest::keyClick(d, Qt::Key_Return);
                 }
             });
             poll.start(5);
             win.click(win.w->toolNew);
         }},
        {"paste as a new image", false,
         [](Window& win) {
             QImage picture(30, 20, QImage::Format_RGB32);
             picture.fill(qRgb(10, 200, 30));
             QApplication::clipboard()->setImage(picture);
             win.click(win.w->toolPaste);
         }},
        {"the layers merged into a new image", false,
         [](Window& win) {
             win.open(writePhoto(win.dir.filePath("layered.png"), 40, 30));
             win.panel->btnLayerEmtyClick(win.panel->btnLayerEmty);
             win.panel->btnLayerStampNewClick(win.panel->btnLayerStampNew);
         }},
        {"Open...", true, [](Window& win) { win.open(writePhoto(win.dir.filePath("opened.png"), 40, 30)); }},
    };
    for (const Birth& b : births) {
        SCOPED_TRACE(b.name);
        Window win;
        const int before = win.book()->getPC();
        b.make(win);
        ASSERT_EQ(win.book()->getPC(), before + (QByteArray(b.name).startsWith("the layers") ? 2 : 1));
        TfrmPaint* page = win.page();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->PaintView->LayersCount(), 1);
        if (b.hasFile) {
            EXPECT_FALSE(page->HasUnsavedChanges());
            UnsavedAnswer cancel(QMessageBox::Cancel);
            EXPECT_TRUE(win.book()->ClosePage(win.indexOf(page)));
            EXPECT_EQ(cancel.Asked, 0);
            continue;
        }
        EXPECT_TRUE(page->BackgroundContainer->NoFile);
        EXPECT_TRUE(page->HasUnsavedChanges());
        EXPECT_TRUE(win.tabText(page).endsWith(QStringLiteral(" *"))) << win.tabText(page).toStdString();
        EXPECT_EQ(closeQuestions(win, page), 2);
        // Saved, it has a file that holds all of it.
        const QString file = win.dir.filePath(QStringLiteral("born.png"));
        win.chooserAnswers(file);
        win.click(win.w->toolSave);
        EXPECT_TRUE(QFileInfo::exists(file));
        EXPECT_FALSE(page->HasUnsavedChanges());
        EXPECT_TRUE(win.messages.isEmpty()) << win.messages.join('\n').toStdString();
    }
}

// Each reason a save writes nothing reaches the painter: in a message when the write was
// refused or failed, and in the file chooser when Save cannot write the page's own file
// (called off there, nothing is written and nothing else is said).
TEST(SaveWholePage, ASaveThatWritesNothingSaysWhy) {
    struct Refusal {
        const char* reason;
        std::function<void(Window&)> arrange;   // sets the chooser and the page's own file up
        const char* button;
        QString said;                            // in the message
        QString toldChooser;                     // in the chooser's caption
    };
    const Refusal refusals[] = {
        {"no file chooser", [](Window&) { TDelegateTool::ChooseSaveFile = nullptr; }, "toolSaveAs",
         QStringLiteral("no file chooser"), {}},
        {"a folder that is not there",
         [](Window& win) { win.chooserAnswers(win.dir.filePath(QStringLiteral("gone/b.png"))); }, "toolSaveAs",
         QStringLiteral("No such file or directory"), {}},
        {"a format that cannot be written",
         [](Window& win) { win.chooserAnswers(win.dir.filePath(QStringLiteral("b.xyz"))); }, "toolSaveAs",
         QStringLiteral("Cannot write this file format"), {}},
        {"a folder named instead of a file", [](Window& win) { win.chooserAnswers(win.dir.path() + QLatin1Char('/')); },
         "toolSaveAs", QStringLiteral("No file name"), {}},
        {"its own file in a format that cannot be written",
         [](Window& win) {
             const QString psd = QStringLiteral(QUILLMOOR_SOURCE_DIR "/fuzz/corpus/psd/flat.psd");
             const QString copy = win.dir.filePath(QStringLiteral("own.psd"));
             ASSERT_TRUE(QFile::copy(psd, copy));
             win.open(copy);
             win.chooserAnswers(QString());
         },
         "toolSave", {}, QStringLiteral("PSD files cannot be written")},
        {"its own file holds several pictures",
         [](Window& win) {
             TIEMultiBitmap frames;
             for (int i = 0; i < 2; ++i) {
                 TIEBitmap b(16, 16, ie24RGB);
                 b.Fill(TColor(0x112233 * (i + 1)));
                 frames.AppendImage(b);
             }
             const QString tiff = win.dir.filePath(QStringLiteral("own.tif"));
             ASSERT_TRUE(TImageEnIO().SaveFramesToTIFF(tiff, frames));
             win.open(tiff);
             win.chooserAnswers(QString());
         },
         "toolSave", {}, QStringLiteral("own.tif holds 2 pictures")},
        {"its own file keeps one picture and the page has layers",
         [](Window& win) {
             win.open(writePhoto(win.dir.filePath(QStringLiteral("own.png")), 40, 30));
             win.panel->btnLayerEmtyClick(win.panel->btnLayerEmty);
             win.chooserAnswers(QString());
         },
         "toolSave", {}, QStringLiteral("own.png keeps one picture; the page has layers")},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.reason);
        Window win;
        if (!win.open(writePhoto(win.dir.filePath(QStringLiteral("first.png")), 40, 30))) FAIL();
        r.arrange(win);
        win.messages.clear();   // what opening the file may have said
        TfrmPaint* page = win.page();
        ASSERT_NE(page, nullptr);
        const QString file = page->BackgroundContainer->FileName;
        const QByteArray bytes = bytesOf(file);
        const QStringList before = QDir(win.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        win.click(win.w->findChild<TqlButton*>(QLatin1String(r.button)));
        if (r.said.isEmpty()) {
            EXPECT_EQ(win.chooserCalls, 1);
            EXPECT_TRUE(win.told.contains(r.toldChooser)) << win.told.toStdString();
            EXPECT_TRUE(win.messages.isEmpty()) << win.messages.join('\n').toStdString();
        } else {
            ASSERT_EQ(win.messages.size(), 1);
            EXPECT_TRUE(win.messages[0].contains(r.said)) << win.messages[0].toStdString();
            EXPECT_TRUE(win.told.isEmpty());
        }
        // Nothing written, and the page keeps its file.
        EXPECT_EQ(QDir(win.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        EXPECT_EQ(bytesOf(file), bytes);
        EXPECT_EQ(page->BackgroundContainer->FileName, file);
    }
}
