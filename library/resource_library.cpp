// Choosing and accepting the per-language resource library.
#include "library/resource_library.h"

#include <vector>

#include "common/text.h"
#include "vodcall.h"

namespace vodrix {

namespace {

// Picks the module that message texts are loaded from: it builds a file name from the own module's
// folder, a prefix and the profile's language, and loads the candidates in turn. An accepted
// handle goes into the caller's slot, which answers later calls without a new search until the
// caller releases and clears it.
typedef unsigned(VODCALL ResModuleVersionFunction)();

constexpr unsigned kNoErrorBoxes = 0x8001;

}  // namespace

platform::ModuleHandle TryResourceLibrary(const std::string& path) {
    unsigned previousMode = platform::SetErrorMode(kNoErrorBoxes);
    platform::ModuleHandle library = platform::LoadLibrary(path);
    // The mode belongs to the whole process, so it is put back before any return.
    platform::SetErrorMode(previousMode);
    if (!library) return nullptr;
    auto* version = reinterpret_cast<ResModuleVersionFunction*>(
        platform::FindFunction(library, "ResModuleVersion"));
    if (version && version() == kResourceModuleVersion) return library;
    platform::FreeLibrary(library);
    return nullptr;
}

platform::ModuleHandle ChooseMessageModule(platform::ModuleHandle ownModule, const char* prefix,
                                           platform::ModuleHandle& slot) {
    if (slot) return slot;
    std::string ownPath = platform::ModulePath(ownModule);
    std::vector<char> converted(ownPath.begin(), ownPath.end());
    converted.push_back('\0');
    platform::OemToAnsi(converted.data());
    PathParts parts = SplitPath(converted.data());
    parts.extension = platform::kLibrarySuffix;

    std::string language = platform::ProfileString("intl", "sLanguage", "");
    if (language.empty()) return ownModule;
    // With prefix "VODRS" and language "deu" the names tried are VODRSdeu, then VODRSde.
    for (const std::string& abbreviation : {language, language.substr(0, 2)}) {
        parts.name = std::string(prefix) + abbreviation;
        if (platform::ModuleHandle library = TryResourceLibrary(JoinPath(parts))) {
            slot = library;
            return library;
        }
    }
    slot = nullptr;
    return ownModule;
}

}  // namespace vodrix
