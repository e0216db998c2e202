#pragma once
// The records exchanged with the 8bf filter library live with the library we ship.
#include <struct8bf.h>
