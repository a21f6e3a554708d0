// The driver's 24 exports as a host reaches them: function pointers looked up
// by name in the loaded library, each typed from its declaration in vodrix.h.
// An export the library lacks stays null.
#pragma once

#include "vodrix.h"

namespace host {

struct DriverExports {
#define VODRIX_EXPORT_SLOT(name) decltype(&::name) name = nullptr;
    VODRIX_EXPORTS(VODRIX_EXPORT_SLOT)
#undef VODRIX_EXPORT_SLOT
};

}  // namespace host
