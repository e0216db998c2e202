/*
 * Shows built-in and user filters in one list and parses the chosen one into its engine block. A
 * selection runs storeIndex, then loadItem, which parses the code, reports the result through
 * storeResult and shows FilterControl's lines in the editor. The derived constructor calls
 * fillList, then selectStored, and sets m_loaded last; until then selections in the list are
 * ignored.
 */
#include "TFormActionCodeList.h"
#include "document/TFilterControl.h"
#include "TFormLayout.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TQilHelper.h"
#include "files/TParseXMLFilter.h"
#include "gui/CollapsibleGroup.h"
#include "gui/TAdvSmoothListBox.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <exception>

TFormActionCodeList::TFormActionCodeList(QWidget* owner, QWidget* host, TDataKeeper* keeper, int kind,
                                         const QString& listCaption, const QString& codeCaption)
    : TFormActionBasic(owner, host, keeper), m_kind(kind) {
    dxLayoutControl1 = TFormLayout::FillForm(this);

    groupList = dxLayoutControl1->NewGroup(listCaption);
    listBoxModes = new TAdvSmoothListBox(groupList);
    listBoxModes->SetHeaderVisible(false);
    listBoxModes->SetFooterVisible(false);
    listBoxModes->setMinimumHeight(260);
    groupList->ContentLayout()->addWidget(listBoxModes);

    groupCode = dxLayoutControl1->NewGroup(codeCaption, true);
    memoCode = new QPlainTextEdit(groupCode);
    memoCode->setReadOnly(true);
    memoCode->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoCode->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memoCode->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setFamilies({QStringLiteral("FixedSys"), fixed.family()});
    memoCode->setFont(fixed);
    memoCode->setToolTip(QStringLiteral("Double click to modify and save"));
    memoCode->setMinimumHeight(120);
    // Mouse events of a QPlainTextEdit arrive at its viewport, so the filter sits there and not on
    // the editor.
    memoCode->viewport()->installEventFilter(this);
    groupCode->ContentLayout()->addWidget(memoCode);

    connect(listBoxModes, &TAdvSmoothListBox::ItemSelected, this, [this](int i) { listBoxModesItemSelected(i); });
}

bool TFormActionCodeList::eventFilter(QObject* watched, QEvent* event) {
    // memoCode is tested first because the base constructor already installs this filter on the
    // owner, and events may come while the editor does not exist yet.
    if (memoCode && watched == memoCode->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        memoCodeDblClick();
        return true;
    }
    return TFormActionBasic::eventFilter(watched, event);
}

void TFormActionCodeList::fillList() {
    // Built-in names come first, so a built-in's row is also the index parseBuiltIn expects.
    for (const QString& name : builtInNames()) listBoxModes->AddItem(name);
    loadExternalFilterList(listBoxModes, m_kind);
    TQilHelper::Styler(this);
}

void TFormActionCodeList::selectStored(int index) {
    if (index < 0 || index >= listBoxModes->Count()) index = 0;
    listBoxModes->SetItemIndex(index);
    // Called directly, since the selection handler returns early while m_loaded is false.
    loadItem(index);
}

void TFormActionCodeList::loadItem(int index) {
    if (index < 0 || index >= listBoxModes->Count()) return;
    const int category = listBoxModes->CategoryID(index);
    bool parsed = false;
    if (category < 0) {
        parsed = parseBuiltIn(index);
    } else {
        // A file that cannot be read leaves the block and the editor as they were,
        // marked as holding no usable code.
        QString probe;
        // loadExternalFilter returns only false on a failed read, so the file is read once here to
        // get the error text.
        QString failure;
        try {
            if (category >= FilterFiles->size()) throw std::runtime_error("the filter is no longer listed");
            TParseXMLFilter(this, FilterFiles->at(category), &probe).Load();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!failure.isEmpty()) {
            storeResult(false);
            const QString text =
                QStringLiteral("The filter \"%1\" could not be read.\n%2").arg(listBoxModes->Caption(index), failure);
            if (m_loaded) {
                ShowError(this, text);
            } else {
                // While the form is being made no box may stop it: the main window's balloon tells.
                Keeper->HintTitle = QStringLiteral("Error");
                // Escaping comes before the line breaks are replaced, or the break tags would be
                // escaped too.
                Keeper->HintText = text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
                Keeper->HintControl = listBoxModes;
                sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SHOW_BALLOON, nullptr);
            }
            return;
        }
        parsed = loadExternalFilter(category, m_kind);
    }
    storeResult(parsed);
    const bool was = m_loaded;
    // The old value is put back rather than true, because loadItem also runs during construction
    // with m_loaded still false.
    m_loaded = false;
    memoCode->setPlainText(FilterControl->CodeLines->join(QLatin1Char('\n')));
    m_loaded = was;
}

void TFormActionCodeList::listBoxModesItemSelected(int index) {
    if (!m_loaded) return;
    storeIndex(index);
    loadItem(index);
}

void TFormActionCodeList::memoCodeDblClick() {
    const QString description = saveExternalFilter(memoCode, FilterControl->CodeText(), m_kind);
    if (description.isEmpty()) return;
    // Sent before the list is rebuilt, because loadExternalFilterList takes its entries from
    // Keeper->UserFilters.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_RELOAD_USER_FILTERS, nullptr);
    const int previous = listBoxModes->ItemIndex();
    const bool was = m_loaded;
    // Rebuilding the list must not count as a selection by the user, which would store and load an
    // index from the half-built list.
    m_loaded = false;
    loadExternalFilterList(listBoxModes, m_kind);
    TQilHelper::Styler(this);
    m_loaded = was;
    for (int i = 0; i < listBoxModes->Count(); ++i) {
        if (listBoxModes->Caption(i) != description) continue;
        listBoxModes->SetItemIndex(i);
        storeIndex(i);
        loadItem(i);
        return;
    }
    // The new filter did not turn up in the list: the earlier row is marked again, or none if the
    // list has become shorter.
    listBoxModes->SetItemIndex(previous < listBoxModes->Count() ? previous : -1);
}
