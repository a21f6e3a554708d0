// The choice of the module that supplies messages: a per-language resource
// library named by the WIN.INI language, or the library's own string table.
#pragma once

#include <string>

#include "platform/platform.h"

namespace vodrix {

// The answer a resource library's ResModuleVersion must give to be accepted.
inline constexpr unsigned kResourceModuleVersion = 0x8000000;

// Answers the slot's library if it holds one; otherwise tries
// <own directory><prefix><language>.dll, then the same with the language cut to
// two characters, storing an accepted library in the slot; else the own module.
platform::ModuleHandle ChooseMessageModule(platform::ModuleHandle ownModule, const char* prefix,
                                           platform::ModuleHandle& slot);

// Loads the library at path without error boxes and accepts it only when its
// ResModuleVersion answers kResourceModuleVersion; otherwise releases it.
platform::ModuleHandle TryResourceLibrary(const std::string& path);

}  // namespace vodrix
