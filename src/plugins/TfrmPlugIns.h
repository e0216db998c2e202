#pragma once
#include "forms/tools/TFormRIBBasic.h"

class QTabWidget;
class Tfrm8bfPlug;
class TfrmVeskPlug;

// The plug-ins tool panel: one tab for the Lua script panel, one for the 8bf filter
// panel. Showing the panel looks for the 8bf library again.
class TfrmPlugIns : public TFormRIBBasic {
    Q_OBJECT
public:
    TfrmPlugIns(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TfrmPlugIns() override;

    TcxGroupBox* panPlugins = nullptr;
    QTabWidget* cxPageControl1 = nullptr;
    QWidget* tabVesk = nullptr;
    QWidget* tab8bf = nullptr;
    TfrmVeskPlug* VeskForm = nullptr;
    Tfrm8bfPlug* Form8bf = nullptr;

    void FormShow();
    void panPluginsDblClick();

protected:
    void showEvent(QShowEvent* event) override;
};
