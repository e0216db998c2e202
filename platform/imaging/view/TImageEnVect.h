#pragma once
#include "imaging/view/TImageEnView.h"

// The view that also carries vector objects; the page, slave and dialog views are of
// this class, and key forwarding tells the two apart by class name.
class TImageEnVect : public TImageEnView {
    Q_OBJECT
public:
    explicit TImageEnVect(QWidget* parent = nullptr);
    ~TImageEnVect() override;
};
