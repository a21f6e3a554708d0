// The library's entry on Linux: a load-time constructor stores the handle of
// the module that holds this code in Process.OwnModule, as DllMain does on Windows.
#include <dlfcn.h>

#include "common/process_state.h"

namespace {

__attribute__((constructor)) void AttachProcess() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&AttachProcess), &info) == 0 || !info.dli_fname) return;
    // RTLD_NOLOAD finds the module already loaded without adding a new one;
    // linked into a program instead, the code belongs to the main program.
    vodrix::Process.OwnModule = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!vodrix::Process.OwnModule) vodrix::Process.OwnModule = dlopen(nullptr, RTLD_NOW);
}

__attribute__((destructor)) void DetachProcess() {
    if (vodrix::Process.OwnModule) dlclose(vodrix::Process.OwnModule);
    vodrix::Process.OwnModule = nullptr;
}

}  // namespace
