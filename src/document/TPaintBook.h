#pragma once
#include "vcl/TColor.h"
#include <QList>
#include <QPointer>
#include <QTabWidget>
#include <functional>

class TIEBitmap;
class TPaintPage;
class TfrmPaint;

// The tab book of open images: one page per image, each holding one paint form. It
// names the pages, asks before a page is closed, pops up the page menu on the active
// tab, lets a tab be dragged out into a floating window (closing that window docks the
// page again) and makes the engine surface of the active page's layer current.
//
// Pages are counted and indexed docked ones first, in tab order, then floating ones.
class TPaintBook : public QTabWidget {
    Q_OBJECT
public:
    explicit TPaintBook(QWidget* owner = nullptr);
    ~TPaintBook() override;

    // A page for an image file (frame 0 the first); null when it cannot be read.
    TfrmPaint* AddImage(const QString& file, int frame);
    // A page for the image of `file` read beforehand (moved in, not copied).
    TfrmPaint* AddImage(const QString& file, TIEBitmap&& image);
    // A page holding a copy of bitmap; null on failure.
    TfrmPaint* AddImage(TIEBitmap* bitmap);
    // A page with a blank image of one colour, optionally fully transparent.
    TfrmPaint* AddImage(int width, int height, TColor colour, bool transparent);

    void loadLayers(TfrmPaint* form);
    int getPC() const;
    TfrmPaint* GetFormW(int index) const;
    TPaintPage* GetPage(int index) const;
    void SetActivePaintForm(TfrmPaint* form);
    void SetActivePaintForm();
    void SetImageName(TfrmPaint* form);

    // The active page: the current tab, or a floating page whose window was activated
    // last; null without pages.
    TPaintPage* ActivePage() const;
    TfrmPaint* ActivePaintForm() const;
    int ActivePageIndex() const;
    void SetActivePage(TPaintPage* page);

    // Closing a page as the tab's close button does: a page with unsaved changes asks
    // (Save, Discard, Cancel) unless the settings say not to. True when the page was closed.
    bool ClosePage(int index);
    // The pages holding changes not saved, in page order.
    QList<TfrmPaint*> UnsavedForms() const;
    // A page's name as its tab shows it, without the mark of unsaved changes.
    QString PageName(const TfrmPaint* form) const;
    // The pages whose file is `file` (the same file, whatever name reached it: compared by
    // canonical path), but `except`; pages without a file hold none.
    QList<TfrmPaint*> FormsOfFile(const QString& file, const TfrmPaint* except = nullptr) const;
    // The page read from picture `frame` of `file` (or saved to it), if one is open.
    TfrmPaint* FormOfFile(const QString& file, int frame) const;
    // Whether two names reach the same file: their canonical paths, or for a file that is not
    // there their cleaned absolute paths, are equal.
    static bool SameFile(const QString& a, const QString& b);
    // Makes the page the active one and brings it to view: its tab, or its floating window raised.
    void ShowForm(TfrmPaint* form);
    // Saves a page as the Save command does; true when it was written whole. Set by the window
    // that has the command; without it pages cannot be saved from the question.
    static std::function<bool(TfrmPaint* form)> SavePage;
    // Shows the mark of unsaved changes (" *") on the tabs and floating windows of the
    // pages that hold them (also done by itself a few times a second).
    void RefreshChangeMarks();
    // Frees every page without asking (shut-down).
    void FreeAllPages();
    // Moves a docked page into a floating window of 70 % of the book's size.
    void UndockPage(int index);
    // Puts a floating page back as the last tab.
    void DockPage(TPaintPage* page);
    bool IsFloating(const TPaintPage* page) const;

    int LastAddError = 0;
    // Why the last image file could not be opened, as its reader said.
    QString LastAddErrorText;
    TfrmPaint* ActiveForm = nullptr;

    void tabRightClick(int index);
    void pageChanged();
    void pageClose(int index, bool& allow);
    void pageUndocked(TPaintPage* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString untitledCaption() const;
    TfrmPaint* finishPage(TfrmPaint* form, const QString& caption);
    QList<TPaintPage*> pages() const;

    QList<QPointer<TPaintPage>> m_floating;
    QPointer<TPaintPage> m_active;
    int m_dragTab = -1;
    QPoint m_dragStart;
    bool m_freeing = false;
};
