// The library's entry on Windows: on process attach it keeps its own module
// handle in OwnModule; it lets every load continue.
#include <windows.h>

#include "common/globals.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) vodrix::OwnModule = instance;
    return TRUE;
}
