// The Win32 subset of platform.h, passed straight through to Windows.
#include <windows.h>

// The interface names these after the Win32 calls they wrap; drop the A/W macros.
#undef LoadLibrary
#undef LoadString
#undef OemToAnsi
#undef DeleteFile

#include <vector>

#include "platform/platform.h"

namespace platform {

// Forwards to the ANSI forms of the Windows calls; the leading :: reaches the system function
// where a wrapper has the same name. Texts of unknown length are fetched by asking for the size
// first or by doubling a buffer until the result fits.
ModuleHandle LoadLibrary(const std::string& pathOrName) {
    return reinterpret_cast<ModuleHandle>(::LoadLibraryA(pathOrName.c_str()));
}

void* FindFunction(ModuleHandle module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void FreeLibrary(ModuleHandle module) {
    if (module) ::FreeLibrary(static_cast<HMODULE>(module));
}

bool IsLoaded(ModuleHandle module) {
    return reinterpret_cast<std::uintptr_t>(module) > 32;
}

std::string LoadFailure() {
    // The code is read before anything else, since later system calls may overwrite it; for the
    // same reason this must directly follow the failed load.
    const DWORD code = ::GetLastError();
    char text[256] = "";
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                         0, text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    // When the system has no text for the code, length is 0 and the answer is the number, such as
    // "error 126".
    return reason.empty() ? "error " + std::to_string(code) : reason;
}

std::string ModulePath(ModuleHandle module) {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        DWORD length = ::GetModuleFileNameA(static_cast<HMODULE>(module), path.data(),
                                            static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A cut path is reported with the full buffer size, so only a smaller length is complete;
        // otherwise the buffer grows from 260 to 520 and so on.
        if (length < path.size()) return std::string(path.data(), length);
        path.resize(path.size() * 2);
    }
}

std::string WindowsDirectory() {
    // This call counts the terminator, the second does not: C:\Windows gives 11, then 10, and the
    // resize drops the spare byte.
    UINT length = ::GetWindowsDirectoryA(nullptr, 0);
    if (length == 0) return {};
    std::string directory(length, '\0');
    length = ::GetWindowsDirectoryA(directory.data(), length);
    directory.resize(length);
    return directory;
}

std::string ProfileString(const char* section, const char* key, const char* defaultValue) {
    std::vector<char> value(257);
    for (;;) {
        DWORD length = ::GetProfileStringA(section, key, defaultValue, value.data(),
                                           static_cast<DWORD>(value.size()));
        // A cut value is reported as size - 1. With 257 bytes, 255 characters are accepted, while
        // 256 may mean a cut and cause a retry with 514.
        if (length + 1 < value.size()) return std::string(value.data(), length);
        value.resize(value.size() * 2);
    }
}

unsigned SetErrorMode(unsigned mode) {
    return ::SetErrorMode(mode);
}

int LoadString(ModuleHandle module, unsigned id, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    *buffer = '\0';
    return ::LoadStringA(static_cast<HINSTANCE>(module), id, buffer, size);
}

GlobalHandle GlobalAlloc(unsigned flags, std::size_t bytes) {
    return ::GlobalAlloc(flags, bytes);
}
// A movable block's handle is not its address; the pointer holds only until the matching
// GlobalUnlock.
void* GlobalLock(GlobalHandle block) {
    return ::GlobalLock(block);
}
void GlobalUnlock(GlobalHandle block) {
    ::GlobalUnlock(block);
}
void GlobalFree(GlobalHandle block) {
    ::GlobalFree(block);
}

void OemToAnsi(char* text) {
    // OemToCharA allows source and target to be the same buffer.
    if (text) ::OemToCharA(text, text);
}

bool FileExists(const std::string& path) {
    // A directory counts as existing too.
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DeleteFile(const std::string& path) {
    return ::DeleteFileA(path.c_str()) != 0;
}

bool MakeWritable(const std::string& path) {
    // Setting the normal attribute replaces the others, clearing read-only, which would make
    // DeleteFileA fail.
    return ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

}  // namespace platform
