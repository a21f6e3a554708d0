// Builds and removes the temporary Windows directory with the C++ file system
// library; the store library is linked in, not copied.
#include "windows_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "host_error.h"
#include "stop_signal.h"

namespace report {

namespace fs = std::filesystem;

// Makes a uniquely named temporary folder, fills it with a link to the store and a win.ini, and
// points VODRIX_WINDOWS_DIR at it. The paths are put on the stop-signal list while the folder
// exists, and both the destructor and a failed constructor delete the folder before taking them
// off again.
WindowsDirectory::WindowsDirectory(const std::string& storeLibrary, const std::string& language,
                                   const std::string& joinSyntax) {
    std::error_code error;
    if (!fs::exists(storeLibrary, error)) {
        throw HostError(kExitLibrary, "the store library " + storeLibrary + " does not exist");
    }
    std::string pattern = (fs::temp_directory_path(error) / "vodrix-report.XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the string itself, so path_ is taken from pattern only
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw HostError(kExitFailure, "cannot make a temporary directory in " +
                                          fs::temp_directory_path(error).string());
    }
    path_ = pattern;
    for (const std::string& part : Parts()) RemoveOnStop(part);
    try {
        Fill(storeLibrary, language, joinSyntax);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so a half-filled folder has
        // to be removed here.
        fs::remove_all(path_, error);
        for (const std::string& part : Parts()) KeepOnStop(part);
        throw;
    }
}

void WindowsDirectory::Fill(const std::string& storeLibrary, const std::string& language,
                            const std::string& joinSyntax) {
    std::error_code error;
    const fs::path brelloq = fs::path(path_) / "brelloq";
    fs::create_directory(brelloq, error);
    // A relative link target would be resolved from the brelloq folder, not from the current
    // directory, hence the absolute path.
    if (!error) fs::create_symlink(fs::absolute(storeLibrary), brelloq / "vodstor.so", error);
    if (error) {
        throw HostError(kExitFailure,
                        "cannot prepare " + brelloq.string() + ": " + error.message());
    }
    std::ofstream ini(fs::path(path_) / "win.ini");
    ini << "[intl]\n";
    if (!language.empty()) ini << "sLanguage=" << language << "\n";
    ini << "[vodrix]\nJoinSyntax=" << joinSyntax << "\n";
    if (!ini.flush()) throw HostError(kExitFailure, "cannot write win.ini in " + path_);
    // Set before InitInfoLib, which looks for the store and the language here.
    setenv("VODRIX_WINDOWS_DIR", path_.c_str(), 1);
}

WindowsDirectory::~WindowsDirectory() {
    std::error_code error;
    fs::remove_all(path_, error);
    // Off the list only after the removal, so that a further stop signal during it still finds the
    // paths.
    for (const std::string& part : Parts()) KeepOnStop(part);
}

// Registered in this order and removed from the back, each folder is empty by the time its turn
// comes.
std::vector<std::string> WindowsDirectory::Parts() const {
    const fs::path folder(path_);
    return {path_, (folder / "brelloq").string(), (folder / "brelloq" / "vodstor.so").string(),
            (folder / "win.ini").string()};
}

}  // namespace report
