// Helpers for tests that drive the driver's saved data on both platforms:
// the store library put where the driver looks first, and a table's fields as
// an independent dBASE reader (perl's XBase, on the Linux side) sees them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vodrix_test {

// Puts the built store library into the Windows directory's brelloq folder:
// `windows` made the Windows directory on Linux, the Wine prefix's own under
// Wine. An empty answer on success, else the reason.
std::string PlaceStoreLibrary(const std::filesystem::path& windows);

// "NAME TYPE LENGTH DECIMALS" per field of the .dbf; empty when it cannot be read.
std::vector<std::string> XBaseFields(const std::string& table);
// The number of records perl's XBase reads in the .dbf; -1 when it cannot.
long XBaseRecordCount(const std::string& table);

}  // namespace vodrix_test
