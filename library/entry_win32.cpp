// The library's entry on Windows: on process attach it keeps its own module
// handle in Process.OwnModule; it lets every load continue.
#include <windows.h>

#include "common/process_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) vodrix::Process.OwnModule = instance;
    return TRUE;
}
