// The frame exports: version, capability, initialisation and termination.
#include <string>

#include "common/guard.h"
#include "common/process_state.h"
#include "common/store_binding.h"
#include "library/resource_library.h"
#include "sqlbuild/join_form.h"
#include "vodrix.h"

namespace vodrix {

namespace {

const std::string kStoreFile = std::string("vodstor") + platform::kLibrarySuffix;

// The places of the store library in the order they are tried: the product's
// own folder and the system folder under the Windows directory, then the
// system's own search order for the bare name.
std::string StorePlace(int place) {
    std::string separator(1, platform::kPathSeparator);
    switch (place) {
        case 0:
            return platform::WindowsDirectory() + separator + "brelloq" + separator + kStoreFile;
        case 1:
            return platform::WindowsDirectory() + separator + "system" + separator + kStoreFile;
        default:
            return kStoreFile;
    }
}

// Loads the first store library that exports every function the driver calls;
// an incomplete one is released and the next place tried.
platform::ModuleHandle LoadStoreLibrary() {
    for (int place = 0; place < 3; ++place) {
        platform::ModuleHandle library = platform::LoadLibrary(StorePlace(place));
        if (!platform::IsLoaded(library)) continue;
        if (store::IsComplete(library)) return library;
        platform::FreeLibrary(library);
    }
    return nullptr;
}

}  // namespace

}  // namespace vodrix

using namespace vodrix;

extern "C" {

VODEXPORT ReturnCode VODCALL InfoLibVersionNumber(int16_t* major, int16_t* minor, void*) {
    if (major) *major = 1;
    if (minor) *minor = 0;
    return kReturnOk;
}

VODEXPORT ReturnCode VODCALL CanReadDetailAndTotal(void*, void*, void*) {
    return kReturnOk;
}

VODEXPORT ReturnCode VODCALL InitInfoLib(int32_t storeArgument) {
    return Guarded(nullptr, [&]() -> ReturnCode {
        Process.MessageModule =
            ChooseMessageModule(Process.OwnModule, "VODRS", Process.ResourceLibrary);
        Process.JoinSyntax = sqlbuild::JoinFormOf(
            platform::ProfileString(sqlbuild::kJoinFormSection, sqlbuild::kJoinFormKey, ""));
        // A repeated call loads the store again and drops the earlier reference,
        // so that one TermInfoLib releases it.
        platform::ModuleHandle earlier = Process.StoreLibrary;
        store::ForgetFunctions();
        Process.StoreLibrary = LoadStoreLibrary();
        if (platform::IsLoaded(earlier)) platform::FreeLibrary(earlier);
        if (!platform::IsLoaded(Process.StoreLibrary)) return kReturnNoStore;
        store::InitStore(storeArgument);
        return kReturnOk;
    });
}

VODEXPORT ReturnCode VODCALL TermInfoLib(char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        // The converted date texts stay: the host's values still point to them,
        // and they are released with the library itself.
        Process.JoinSyntax = sqlbuild::JoinForm::Old;
        if (Process.ResourceLibrary) {
            platform::FreeLibrary(Process.ResourceLibrary);
            Process.ResourceLibrary = nullptr;
            // Messages loaded after this, such as a failed termination's, come
            // from the library's own table rather than from a released module.
            Process.MessageModule = Process.OwnModule;
        }
        if (!platform::IsLoaded(Process.StoreLibrary)) return kReturnOk;
        std::int32_t code = store::TermStore(errorText);
        if (code < 0) return TranslateStoreError(code, errorText);
        platform::FreeLibrary(Process.StoreLibrary);
        Process.StoreLibrary = nullptr;
        store::ForgetFunctions();
        return kReturnOk;
    });
}

}  // extern "C"
