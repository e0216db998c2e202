/*
 * Hosts the script panel and the 8bf filter panel on two tabs of one tool window. The constructor
 * builds the pages first and then puts a form in each, with the page as its parent. Showing the
 * window passes on to both forms, whichever tab is in front, so each can prepare itself before its
 * tab is opened.
 */
#include "TfrmPlugIns.h"

#include "Tfrm8bfPlug.h"
#include "TfrmVeskPlug.h"
#include "document/TQilHelper.h"
#include "gui/TcxGroupBox.h"

#include <QTabWidget>
#include <QVBoxLayout>

TfrmPlugIns::TfrmPlugIns(QWidget* owner, QWidget* host, TDataKeeper* keeper) : TFormRIBBasic(owner, host, keeper) {
    setObjectName(QStringLiteral("frmPlugIns"));
    setWindowTitle(QStringLiteral("Plug-ins tool"));
    QWidget* body = widget();
    body->resize(324, 670);
    auto* root = new QVBoxLayout(body);
    root->setContentsMargins(0, 0, 0, 0);
    panPlugins = new TcxGroupBox(QStringLiteral("Plug-ins"), body);
    panPlugins->setObjectName(QStringLiteral("panPlugins"));
    root->addWidget(panPlugins);
    auto* inner = new QVBoxLayout(panPlugins);
    inner->setContentsMargins(2, 2, 2, 2);
    cxPageControl1 = new QTabWidget(panPlugins);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    inner->addWidget(cxPageControl1);

    tabVesk = new QWidget();
    tabVesk->setObjectName(QStringLiteral("tabVesk"));
    tab8bf = new QWidget();
    tab8bf->setObjectName(QStringLiteral("tab8bf"));
    cxPageControl1->addTab(tabVesk, QStringLiteral("Lua scripts (VESK)"));
    cxPageControl1->addTab(tab8bf, QStringLiteral("3rd party plug-ins (8bf)"));
    cxPageControl1->setCurrentWidget(tabVesk);

    auto* veskLayout = new QVBoxLayout(tabVesk);
    veskLayout->setContentsMargins(0, 0, 0, 0);
    VeskForm = new TfrmVeskPlug(tabVesk, keeper);
    veskLayout->addWidget(VeskForm);
    auto* layout8bf = new QVBoxLayout(tab8bf);
    layout8bf->setContentsMargins(0, 0, 0, 0);
    Form8bf = new Tfrm8bfPlug(tab8bf, keeper);
    layout8bf->addWidget(Form8bf);

    panPlugins->OnDblClick = [this](QObject*) { panPluginsDblClick(); };
    TQilHelper::Styler(this);
}

TfrmPlugIns::~TfrmPlugIns() = default;

void TfrmPlugIns::FormShow() {
    TFormRIBBasic::FormShow();
    VeskForm->show();
    VeskForm->FormShow();
    Form8bf->show();
    Form8bf->FormShow();
}

// The base class runs first because it places the window. Tfrm8bfPlug has no show handler of its
// own, so its FormShow must be called here. The script form's own showEvent calls FormShow too,
// and repeating it just sets the same hooks again.
void TfrmPlugIns::showEvent(QShowEvent* event) {
    TFormRIBBasic::showEvent(event);   // placement
    VeskForm->show();
    VeskForm->FormShow();
    Form8bf->show();
    Form8bf->FormShow();
}

void TfrmPlugIns::panPluginsDblClick() { StickUnstick(panPlugins); }
