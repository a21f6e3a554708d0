// Definitions of the frame's process-wide values.
#include "common/globals.h"

namespace vodrix {

platform::ModuleHandle OwnModule = nullptr;
platform::ModuleHandle MessageModule = nullptr;
platform::ModuleHandle ResourceLibrary = nullptr;
platform::ModuleHandle StoreLibrary = nullptr;

}  // namespace vodrix
