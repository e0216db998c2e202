#pragma once
#include "TFormActionCodeList.h"

// The colour-twisting form (action 11): the built-in colour twists and the user
// twists of kind 11, parsed into the engine's colour-twist block.
class TFormActionCT : public TFormActionCodeList {
    Q_OBJECT
public:
    TFormActionCT(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionCT() override;
    QString ActionName() override;

protected:
    QStringList builtInNames() const override;
    bool parseBuiltIn(int index) override;
    void storeIndex(int index) override;
    void storeResult(bool parsed) override;
};
