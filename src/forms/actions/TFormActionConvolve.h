#pragma once
#include "TFormActionCodeList.h"

class QComboBox;
class TqlCheckLabel;

// The convolve form (action 12): the built-in kernels and the user kernels of kind 12,
// parsed into the convolution fields of the engine's IPP-filter block. That block is
// shared with the IPP filter form: while this form exists the block's filter id is
// the convolution (23) and its border and channel fields are the convolution
// settings'; the IPP filter form's values are put back when this form closes.
class TFormActionConvolve : public TFormActionCodeList {
    Q_OBJECT
public:
    static constexpr int ConvolutionFilterId = 23;

    TFormActionConvolve(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionConvolve() override;
    QString ActionName() override;
    void PrepareToClose() override;

    TqlCheckLabel* chkBlue = nullptr;
    TqlCheckLabel* chkGreen = nullptr;
    TqlCheckLabel* chkRed = nullptr;
    QComboBox* comboBorder = nullptr;

    void comboBorderPropertiesChange();

protected:
    QStringList builtInNames() const override;
    bool parseBuiltIn(int index) override;
    void storeIndex(int index) override;
    void storeResult(bool parsed) override;

private:
    void restoreIppValues();
    struct {
        std::int32_t filterId, border;
        bool blue, green, red;
    } m_ipp{};
    bool m_restored = false;
};
