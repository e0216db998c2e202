#include "TAssistorBasic.h"

TAssistorBasic::~TAssistorBasic() = default;
