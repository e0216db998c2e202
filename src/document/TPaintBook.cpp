#include "TPaintBook.h"
#include "TDataKeeper.h"
#include "TImageContainer.h"
#include "TPaintPage.h"
#include "TUnsavedQuestion.h"
#include "TfrmPaint.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// How far a tab must be dragged away from the tab bar to come off as a window.
constexpr int UndockDistance = 40;
}  // namespace

TPaintBook::TPaintBook(QWidget* owner) : QTabWidget(owner) {
    setObjectName(QStringLiteral("paintBook"));
    setTabsClosable(true);
    setMovable(true);
    setDocumentMode(true);
    tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    // Room at the start of the tab row, as the window's layout expects; for this tab row
    // only: the tab widgets on the pages keep their own.
    setStyleSheet(QStringLiteral("QTabWidget#paintBook::tab-bar { left: 120px; }"));
    connect(tabBar(), &QTabBar::customContextMenuRequested, this,
            [this](const QPoint& p) { tabRightClick(tabBar()->tabAt(p)); });
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_freeing) return;
        if (index >= 0) m_active = static_cast<TPaintPage*>(widget(index));
        else if (m_floating.isEmpty()) m_active = nullptr;
        else m_active = m_floating.last();
        pageChanged();
    });
    connect(this, &QTabWidget::tabCloseRequested, this, [this](int index) { ClosePage(index); });
    tabBar()->installEventFilter(this);
    // Every command that changes a page leaves a step; the marks follow the steps.
    auto* marks = new QTimer(this);
    marks->setInterval(250);
    connect(marks, &QTimer::timeout, this, &TPaintBook::RefreshChangeMarks);
    marks->start();
}

std::function<bool(TfrmPaint*)> TPaintBook::SavePage;

TPaintBook::~TPaintBook() {
    FreeAllPages();
}

// ---- pages ---------------------------------------------------------------------

QList<TPaintPage*> TPaintBook::pages() const {
    QList<TPaintPage*> list;
    for (int i = 0; i < count(); ++i) list.append(static_cast<TPaintPage*>(widget(i)));
    for (const QPointer<TPaintPage>& p : m_floating)
        if (p) list.append(p.data());
    return list;
}

int TPaintBook::getPC() const { return int(pages().size()); }

TPaintPage* TPaintBook::GetPage(int index) const {
    const QList<TPaintPage*> list = pages();
    return index >= 0 && index < list.size() ? list[index] : nullptr;
}

TfrmPaint* TPaintBook::GetFormW(int index) const {
    TPaintPage* p = GetPage(index);
    return p ? p->Form() : nullptr;
}

TPaintPage* TPaintBook::ActivePage() const {
    if (m_active && pages().contains(m_active.data())) return m_active.data();
    return currentIndex() >= 0 ? static_cast<TPaintPage*>(currentWidget()) : nullptr;
}

TfrmPaint* TPaintBook::ActivePaintForm() const {
    TPaintPage* p = ActivePage();
    return p ? p->Form() : nullptr;
}

int TPaintBook::ActivePageIndex() const {
    return int(pages().indexOf(ActivePage()));
}

void TPaintBook::SetActivePage(TPaintPage* page) {
    if (!page) return;
    const int tab = indexOf(page);
    if (tab >= 0) {
        if (tab != currentIndex()) {
            setCurrentIndex(tab);   // reports the change
            return;
        }
    }
    if (m_active == page) return;
    m_active = page;
    pageChanged();
}

bool TPaintBook::IsFloating(const TPaintPage* page) const {
    for (const QPointer<TPaintPage>& p : m_floating)
        if (p == page) return true;
    return false;
}

// ---- adding images -----------------------------------------------------------------

QString TPaintBook::untitledCaption() const {
    const QList<TPaintPage*> list = pages();
    int n = 1;
    if (!list.isEmpty())
        for (const TPaintPage* p : list)
            if (p->Caption().left(8) == QLatin1String("Untitled")) ++n;
    return QStringLiteral("Untitled ") + QString::number(n);
}

TfrmPaint* TPaintBook::AddImage(const QString& file, int frame) {
    const QString caption = QFileInfo(file).fileName();
    auto* form = new TfrmPaint();
    LastAddError = form->CurrentContainer->LoadQuillmoorImage(file, form->PaintView, frame);
    LastAddErrorText = form->CurrentContainer->LastErrorText;
    form->FileFrame = frame;
    return finishPage(form, caption);
}

TfrmPaint* TPaintBook::AddImage(const QString& file, TIEBitmap&& image) {
    const QString caption = QFileInfo(file).fileName();
    auto* form = new TfrmPaint();
    LastAddError = form->CurrentContainer->LoadQuillmoorImage(file, std::move(image), form->PaintView);
    LastAddErrorText = form->CurrentContainer->LastErrorText;
    return finishPage(form, caption);
}

TfrmPaint* TPaintBook::AddImage(TIEBitmap* bitmap) {
    const QString caption = untitledCaption();
    auto* form = new TfrmPaint();
    LastAddError = form->CurrentContainer->LoadQuillmoorImage(bitmap, form->PaintView);
    return finishPage(form, caption);
}

TfrmPaint* TPaintBook::AddImage(int width, int height, TColor colour, bool transparent) {
    const QString caption = untitledCaption();
    auto* form = new TfrmPaint();
    LastAddError = form->CurrentContainer->CreateQuillmoorImage(width, height, colour, transparent, form->PaintView);
    return finishPage(form, caption);
}

TfrmPaint* TPaintBook::finishPage(TfrmPaint* form, const QString& caption) {
    if (LastAddError != 0) {
        delete form;
        return nullptr;
    }
    form->NewLayer(form->CurrentContainer);
    if (form->PaintView->LayersCount() >= 2) loadLayers(form);
    form->setWindowTitle(caption);
    auto* page = new TPaintPage(this);
    page->SetCaption(caption);
    page->SetForm(form);
    const int index = addTab(page, caption);
    setTabToolTip(index, caption);
    setCurrentIndex(index);
    if (m_active != page) {
        // The first page is current as soon as it is added.
        m_active = page;
        pageChanged();
    }
    return form;
}

void TPaintBook::loadLayers(TfrmPaint* form) {
    if (!form) return;
    TImageEnVect* view = form->PaintView;
    const int layers = view->LayersCount();
    for (int i = 1; i < layers; ++i) {
        auto* c = new TImageContainer();
        c->View = view;
        c->CreateQuillmoorImage(view->Layers(i)->Bitmap());
        view->Layers(i)->UserData = reinterpret_cast<std::intptr_t>(new int(0));
        form->NewContainer(c);
    }
    // The view shows the same layer as current as the form works on, quietly: the
    // page is not in the book yet.
    auto notify = std::move(view->OnLayerNotify);
    view->OnLayerNotify = nullptr;
    view->SetLayersCurrent(layers - 1);
    view->OnLayerNotify = std::move(notify);
}

void TPaintBook::SetActivePaintForm(TfrmPaint* form) {
    ActiveForm = form;
    if (!form || !form->CurrentContainer) return;
    kreSelectSurfaceById(form->CurrentContainer->SurfaceId);
    // The engine keeps one selection: the page that becomes active hands its own.
    form->SyncEngineSelection(true);
}

void TPaintBook::SetActivePaintForm() {
    SetActivePaintForm(ActivePaintForm());
}

void TPaintBook::SetImageName(TfrmPaint* form) {
    // The file is the page's, kept by its background whichever layer is current.
    if (!form || !form->BackgroundContainer) return;
    const QString name = QFileInfo(form->BackgroundContainer->FileName).fileName();
    form->setWindowTitle(name);
    TPaintPage* p = nullptr;
    for (TPaintPage* candidate : pages())
        if (candidate->Form() == form) p = candidate;
    if (p) {
        p->SetCaption(name);
        const int tab = indexOf(p);
        if (tab >= 0) {
            setTabText(tab, name);
            setTabToolTip(tab, name);
        } else if (p->window() != window()) {
            p->window()->setWindowTitle(name);
        }
    }
    RefreshChangeMarks();
}

QList<TfrmPaint*> TPaintBook::UnsavedForms() const {
    QList<TfrmPaint*> list;
    for (TPaintPage* p : pages())
        if (p->Form() && p->Form()->HasUnsavedChanges()) list.append(p->Form());
    return list;
}

QString TPaintBook::PageName(const TfrmPaint* form) const {
    for (TPaintPage* p : pages())
        if (p->Form() == form) return p->Caption();
    return QString();
}

bool TPaintBook::SameFile(const QString& a, const QString& b) {
    const auto key = [](const QString& name) {
        const QFileInfo info(name);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    };
    return !a.isEmpty() && !b.isEmpty() && key(a) == key(b);
}

QList<TfrmPaint*> TPaintBook::FormsOfFile(const QString& file, const TfrmPaint* except) const {
    QList<TfrmPaint*> list;
    for (TPaintPage* p : pages()) {
        TfrmPaint* form = p->Form();
        if (!form || form == except || !form->BackgroundContainer || form->BackgroundContainer->NoFile) continue;
        if (SameFile(form->BackgroundContainer->FileName, file)) list.append(form);
    }
    return list;
}

TfrmPaint* TPaintBook::FormOfFile(const QString& file, int frame) const {
    for (TfrmPaint* form : FormsOfFile(file))
        if (form->FileFrame == frame) return form;
    return nullptr;
}

void TPaintBook::ShowForm(TfrmPaint* form) {
    for (TPaintPage* p : pages()) {
        if (p->Form() != form) continue;
        SetActivePage(p);
        if (IsFloating(p) && p->window() != window()) {
            p->window()->raise();
            p->window()->activateWindow();
        }
        SetActivePaintForm(form);
        return;
    }
}

void TPaintBook::RefreshChangeMarks() {
    for (TPaintPage* p : pages()) {
        const bool changed = p->Form() && p->Form()->HasUnsavedChanges();
        const QString text = changed ? p->Caption() + QStringLiteral(" *") : p->Caption();
        const int tab = indexOf(p);
        if (tab >= 0) {
            if (tabText(tab) != text) setTabText(tab, text);
        } else if (p->window() != window() && p->window()->windowTitle() != text) {
            p->window()->setWindowTitle(text);
        }
    }
}

// ---- events ------------------------------------------------------------------------

void TPaintBook::tabRightClick(int index) {
    if (index < 0 || index != currentIndex() || ActivePage() != widget(index)) return;
    auto* page = static_cast<TPaintPage*>(widget(index));
    page->PopupMenu->popup(QCursor::pos());
}

void TPaintBook::pageChanged() {
    if (m_freeing) return;
    // Without a page there is nothing to re-select.
    if (getPC() > 0 && ActivePage()) sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_MODE_CHANGED, nullptr);
}

void TPaintBook::pageClose(int index, bool& allow) {
    // A stroke still being painted ends first: it is a change like any other, and the page
    // asks about it (a page closed without asking lets no stroke outlive it either).
    if (TfrmPaint* pressed = GetFormW(index)) pressed->FinishPress();
    auto* keeper = static_cast<TDataKeeper*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_DATA_KEEPER, nullptr));
    if (keeper && keeper->GeneralOptions && keeper->GeneralOptions->CloseImageWW) {
        allow = true;
        return;
    }
    TfrmPaint* form = GetFormW(index);
    if (!form || !form->HasUnsavedChanges()) {
        allow = true;
        return;
    }
    switch (TUnsavedQuestion::Ask(window(),
                                  QStringLiteral("<b>Closing image:</b> are your sure you want to close current "
                                                 "image?<br><br>All changes since your last save will be lost!"),
                                  {PageName(form)})) {
    case TUnsavedQuestion::Save:
        // The save says why when it writes nothing; without a way to save, this does.
        allow = SavePage && SavePage(form);
        if (!SavePage && qilDialog)
            qilDialog->DisplayInfo(QStringLiteral("Error"), QStringLiteral("This page cannot be saved from here: it stays open."));
        break;
    case TUnsavedQuestion::Discard: allow = true; break;
    case TUnsavedQuestion::Cancel: allow = false; break;
    }
}

bool TPaintBook::ClosePage(int index) {
    TPaintPage* page = GetPage(index);
    if (!page) return false;
    bool allow = false;
    pageClose(index, allow);
    if (!allow) return false;
    ActiveForm = nullptr;
    QWidget* floating = IsFloating(page) ? page->window() : nullptr;
    if (m_active == page) m_active = nullptr;
    m_floating.removeAll(QPointer<TPaintPage>(page));
    delete page;   // tells the main window, then frees the form with its layers
    if (floating && floating != window()) floating->deleteLater();
    if (count() == 0 && !m_floating.isEmpty()) m_active = m_floating.last();
    // Whatever page is active now is announced again: those who held the closed one let go of it.
    pageChanged();
    return true;
}

void TPaintBook::FreeAllPages() {
    m_freeing = true;
    ActiveForm = nullptr;
    m_active = nullptr;
    const QList<TPaintPage*> list = pages();
    for (TPaintPage* p : list) {
        QWidget* floating = IsFloating(p) ? p->window() : nullptr;
        m_floating.removeAll(QPointer<TPaintPage>(p));
        delete p;
        if (floating && floating != window()) delete floating;
    }
    m_floating.clear();
    m_freeing = false;
}

void TPaintBook::UndockPage(int index) {
    if (index < 0 || index >= count()) return;
    auto* page = static_cast<TPaintPage*>(widget(index));
    const bool wasActive = ActivePage() == page;
    m_freeing = true;   // the tab's removal is no change of the active page yet
    removeTab(index);
    m_freeing = false;
    auto* holder = new QWidget(this, Qt::Window);
    holder->setObjectName(QStringLiteral("PaintPageWindow"));
    holder->setAttribute(Qt::WA_DeleteOnClose, false);
    holder->setWindowTitle(page->Caption());
    // The floating page answers the main window's shortcuts as the docked pages do.
    holder->addActions(window()->actions());
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    page->setParent(holder);
    layout->addWidget(page);
    page->show();
    m_floating.append(page);
    holder->installEventFilter(this);
    pageUndocked(page);
    if (wasActive) {
        m_active = page;
        pageChanged();
    }
}

void TPaintBook::pageUndocked(TPaintPage* page) {
    if (!page) return;
    QWidget* holder = page->parentWidget();
    if (!holder) return;
    holder->resize(int(width() * 0.7), int(height() * 0.7));
    holder->show();
    holder->raise();
    holder->activateWindow();
}

void TPaintBook::DockPage(TPaintPage* page) {
    if (!page || !IsFloating(page)) return;
    QWidget* holder = page->window();
    m_floating.removeAll(QPointer<TPaintPage>(page));
    const int index = addTab(page, page->Caption());
    setTabToolTip(index, page->Caption());
    if (holder && holder != window()) {
        holder->removeEventFilter(this);
        holder->hide();
        holder->deleteLater();
    }
    setCurrentIndex(index);
}

bool TPaintBook::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tabBar()) {
        // Only the mouse events below are read as such.
        const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove;
        auto* me = mouse ? static_cast<QMouseEvent*>(event) : nullptr;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (me->button() == Qt::LeftButton) {
                m_dragTab = tabBar()->tabAt(me->position().toPoint());
                m_dragStart = me->position().toPoint();
            }
            break;
        case QEvent::MouseMove:
            if (m_dragTab >= 0 && (me->buttons() & Qt::LeftButton)) {
                const QPoint p = me->position().toPoint();
                // Dragged well below or above the tab row: the page comes off as a window.
                if (p.y() > tabBar()->height() + UndockDistance || p.y() < -UndockDistance) {
                    const int tab = m_dragTab;
                    m_dragTab = -1;
                    QMouseEvent release(QEvent::MouseButtonRelease, me->position(), me->globalPosition(),
                                        Qt::LeftButton, Qt::NoButton, me->modifiers());
                    QTabWidget::event(&release);
                    UndockPage(tab);
                    return true;
                }
            }
            break;
        case QEvent::MouseButtonRelease:
            m_dragTab = -1;
            break;
        default:
            break;
        }
        return QTabWidget::eventFilter(watched, event);
    }
    // A floating page's window.
    if (auto* holder = qobject_cast<QWidget*>(watched); holder && holder->isWindow()) {
        TPaintPage* page = holder->findChild<TPaintPage*>(QString(), Qt::FindDirectChildrenOnly);
        if (page && IsFloating(page)) {
            if (event->type() == QEvent::Close) {
                // Closing the window docks the page again; closing the image is the tab's job.
                event->ignore();
                DockPage(page);
                return true;
            }
            if (event->type() == QEvent::WindowActivate) SetActivePage(page);
        }
    }
    return QTabWidget::eventFilter(watched, event);
}
