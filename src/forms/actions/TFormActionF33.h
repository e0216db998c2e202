#pragma once
#include "TFormActionCodeList.h"

class TqlCheckLabel;

// The 3x3 filters form (action 4): the built-in 3x3 filters and the user filters of
// kind 4, parsed into the engine's 3x3-filter block, with the channel switches and
// the wrap-border option of that block.
class TFormActionF33 : public TFormActionCodeList {
    Q_OBJECT
public:
    TFormActionF33(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionF33() override;
    QString ActionName() override;

    TqlCheckLabel* chkBlue = nullptr;
    TqlCheckLabel* chkGreen = nullptr;
    TqlCheckLabel* chkRed = nullptr;
    TqlCheckLabel* chkWrap = nullptr;

protected:
    QStringList builtInNames() const override;
    bool parseBuiltIn(int index) override;
    void storeIndex(int index) override;
    void storeResult(bool parsed) override;
};
