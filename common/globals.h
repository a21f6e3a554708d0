// The process-wide values of the library frame. Plain globals, zero when the
// library is loaded; the host calls one export at a time, so none is guarded.
#pragma once

#include "platform/platform.h"

namespace vodrix {

extern platform::ModuleHandle OwnModule;        // set when the process attaches the library
extern platform::ModuleHandle MessageModule;    // supplies every message text
extern platform::ModuleHandle ResourceLibrary;  // the accepted per-language library, or null
extern platform::ModuleHandle StoreLibrary;     // the loaded store library, or null

}  // namespace vodrix
