#include "TVeskHelper.h"

bool TVeskHelper::luaParamsOK = true;
