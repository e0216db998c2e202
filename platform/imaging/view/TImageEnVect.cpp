#include "imaging/view/TImageEnVect.h"

TImageEnVect::TImageEnVect(QWidget* parent) : TImageEnView(parent) {}

TImageEnVect::~TImageEnVect() = default;
