// POSIX stand-ins for the Win32 subset of platform.h: dlopen for libraries,
// an INI file for WIN.INI, calloc for global memory, an exported table for
// string resources.
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/platform.h"
#include "platform/string_resource.h"

namespace platform {

// Puts the driver's system calls on libc and the dynamic loader. Settings come from a text file in
// WindowsDirectory, which ProfileString reads afresh on each call, and messages come from an array
// that LoadString finds by symbol name in the given module. Error modes and OEM conversion have no
// counterpart here and do nothing. Libraries are bound with RTLD_NOW, so an unresolved symbol
// fails the load instead of a later call.
ModuleHandle LoadLibrary(const std::string& pathOrName) {
    return dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindFunction(ModuleHandle module, const char* name) {
    return module ? dlsym(module, name) : nullptr;
}

void FreeLibrary(ModuleHandle module) {
    if (module) dlclose(module);
}

bool IsLoaded(ModuleHandle module) {
    return reinterpret_cast<std::uintptr_t>(module) > 32;
}

// dlerror clears its message once read, so a second call without a new failure gives "unknown
// reason". Ask directly after the failed load.
std::string LoadFailure() {
    const char* reason = dlerror();
    return reason ? reason : "unknown reason";
}

std::string ModulePath(ModuleHandle module) {
    link_map* map = nullptr;
    if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    if (*map->l_name) return map->l_name;
    // The main program has an empty name in its link map.
    char path[4096];
    // readlink writes no terminator, so the text is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

std::string WindowsDirectory() {
    const char* directory = std::getenv("VODRIX_WINDOWS_DIR");
    // A variable that is set but empty counts as unset.
    return directory && *directory ? directory : "/etc/vodrix";
}

namespace {

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// The first matching key wins. A key with nothing after its equals sign answers an empty text; the
// default is used only when the file, section or key is not found.
std::string ProfileString(const char* section, const char* key, const char* defaultValue) {
    std::ifstream file(WindowsDirectory() + "/win.ini");
    std::string line;
    bool inSection = false;
    while (std::getline(file, line)) {
        std::string text = Trim(line);
        if (text.empty() || text[0] == ';') continue;
        if (text.front() == '[') {
            std::size_t close = text.find(']');
            // A header without a closing bracket ends the current section, so the keys below it
            // are skipped until the next valid header.
            inSection = close != std::string::npos &&
                        strcasecmp(Trim(text.substr(1, close - 1)).c_str(), section) == 0;
            continue;
        }
        // The line is split at its first equals sign, so a value may hold others.
        std::size_t equals = text.find('=');
        if (inSection && equals != std::string::npos &&
            strcasecmp(Trim(text.substr(0, equals)).c_str(), key) == 0)
            return Trim(text.substr(equals + 1));
    }
    return defaultValue ? defaultValue : "";
}

unsigned SetErrorMode(unsigned) {
    return 0;
}

int LoadString(ModuleHandle module, unsigned id, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    *buffer = '\0';
    // The symbol is the array itself, so its address is already the first entry.
    auto* table = static_cast<const StringResource*>(FindFunction(module, kStringTableName));
    for (; table && table->text; ++table) {
        if (table->id != id) continue;
        // Size is at least 1 here, so the subtraction cannot wrap. "Hello" with size 4 becomes
        // "Hel" and answers 3.
        std::size_t length = std::min(std::strlen(table->text), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, table->text, length);
        buffer[length] = '\0';
        return static_cast<int>(length);
    }
    return 0;
}

GlobalHandle GlobalAlloc(unsigned, std::size_t bytes) {
    // calloc may answer null for zero bytes, which would look like a failed allocation, so at
    // least one byte is requested.
    return std::calloc(1, bytes ? bytes : 1);
}
void* GlobalLock(GlobalHandle block) {
    return block;
}
void GlobalUnlock(GlobalHandle) {}
void GlobalFree(GlobalHandle block) {
    std::free(block);
}

void OemToAnsi(char*) {}

bool FileExists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

bool DeleteFile(const std::string& path) {
    return std::remove(path.c_str()) == 0;
}

bool MakeWritable(const std::string& path) {
    return chmod(path.c_str(), 0600) == 0;
}

}  // namespace platform
