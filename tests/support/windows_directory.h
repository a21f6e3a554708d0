// The Windows directory as the driver reads it in tests on both platforms:
// the store library in its brelloq folder and the settings of WIN.INI. On
// Linux it is a temporary folder of the test's; under Wine the prefix's own.
#pragma once

#include <filesystem>
#include <string>

namespace vodrix_test {

// Puts the built store library into the Windows directory's brelloq folder
// (on Linux `windows`, which becomes the Windows directory). An empty answer
// on success, else the reason.
std::string PlaceStoreLibrary(const std::filesystem::path& windows);

// Sets [intl] sLanguage (empty: removes it) where the driver reads it.
void SetLanguage(const std::filesystem::path& windows, const std::string& language);

// Sets [vodrix] JoinSyntax (empty: removes it) where the driver reads it.
// Under Wine the prefix's WIN.INI keeps it: tests remove it when done.
void SetJoinSyntax(const std::filesystem::path& windows, const std::string& syntax);

}  // namespace vodrix_test
