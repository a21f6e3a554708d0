// The small Win32 subset the driver uses, behind one interface: win32.cpp
// passes through to Windows, posix.cpp stands in for it on Linux. No other
// code calls the operating system directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A loaded library. Null when loading failed; the frame also treats values of
// 32 or less as failed loads, as the old Windows loader reported them.
using ModuleHandle = void*;

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr const char* kLibrarySuffix = ".dll";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kLibrarySuffix = ".so";
#endif

ModuleHandle LoadLibrary(const std::string& pathOrName);
void* FindFunction(ModuleHandle module, const char* name);
void FreeLibrary(ModuleHandle module);
bool IsLoaded(ModuleHandle module);
// Why this thread's last LoadLibrary failed, in the system's words.
std::string LoadFailure();

// The full path of the library that holds this code, given its module handle.
std::string ModulePath(ModuleHandle module);

// The Windows directory (on POSIX: $VODRIX_WINDOWS_DIR, else /etc/vodrix).
std::string WindowsDirectory();

// A WIN.INI string; section and key compare without regard to case.
std::string ProfileString(const char* section, const char* key, const char* defaultValue);

// Sets the process error mode and answers the previous one.
unsigned SetErrorMode(unsigned mode);

// Loads string-table entry `id` of `module` into `buffer` (always terminated,
// cut to size - 1 characters); answers the number of characters, 0 if absent.
int LoadString(ModuleHandle module, unsigned id, char* buffer, int size);

// Movable global memory. On POSIX the handle is the block's calloc address,
// and the host releases it with free().
using GlobalHandle = void*;
inline constexpr unsigned kGlobalMovableZeroShare = 0x2042;
GlobalHandle GlobalAlloc(unsigned flags, std::size_t bytes);
void* GlobalLock(GlobalHandle block);
void GlobalUnlock(GlobalHandle block);
void GlobalFree(GlobalHandle block);

// Converts text from the OEM to the ANSI character set in place.
void OemToAnsi(char* text);

// The next character of single-byte text.
inline const char* CharNext(const char* text) {
    return *text ? text + 1 : text;
}

bool FileExists(const std::string& path);
bool DeleteFile(const std::string& path);
// Owner read and write (mode 384) before a delete of a read-only file.
bool MakeWritable(const std::string& path);

}  // namespace platform
