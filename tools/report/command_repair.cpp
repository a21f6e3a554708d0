// vodrix-report repair: a saved table whose index was lost or damaged gets it
// rebuilt from its records, under the table's writer lock, and its memo file
// read through; the records themselves are never changed.
#include <filesystem>
#include <iostream>

#include "host.h"
#include "host_error.h"
#include "store/errors.h"
#include "store/index_rebuild.h"

namespace report {

int RepairCommand(const std::string& savedPath) {
    const std::string path = LocationOf(savedPath).Path;
    if (!std::filesystem::is_regular_file(path)) {
        throw HostError(kExitFailure, "no saved data at " + path);
    }
    vodstor::RebuildResult result;
    const int32_t status = vodstor::RebuildIndex(path, result);
    if (status == vodstor::kInUse) throw HostError(kExitFailure, vodstor::MessageOf(status));
    if (status != vodstor::kOk) {
        throw HostError(kExitDamaged, "cannot repair " + path + ": " + vodstor::MessageOf(status));
    }
    std::cout << path << ": index rebuilt from " << result.records << " records, " << result.memos
              << " memos read\n";
    if (!result.memoDamage.empty()) {
        throw HostError(kExitDamaged,
                        "the memo file of " + path + " is damaged: " + result.memoDamage);
    }
    return kExitOk;
}

}  // namespace report
