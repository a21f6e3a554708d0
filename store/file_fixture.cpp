// The counter of file operations that test builds compile in, so that a test
// can make a chosen operation fail, or end the process there as a kill would.
#include <cstdint>
#include <cstdlib>

#include "store/file.h"

namespace vodstor {
namespace {

std::uint64_t failAt = 0;
std::uint64_t counted = 0;
bool endAtFault = false;

}  // namespace

bool FixtureFileFaultDue() {
    ++counted;
    if (failAt == 0 || counted != failAt) return false;
    if (endAtFault) std::_Exit(kFixtureKilledStatus);
    return true;
}

std::uint64_t FixtureFailFileOperation(std::uint64_t n) {
    std::uint64_t before = counted;
    failAt = n;
    counted = 0;
    endAtFault = false;
    return before;
}

void FixtureEndAtFileOperation(std::uint64_t n) {
    FixtureFailFileOperation(n);
    endAtFault = true;
}

}  // namespace vodstor
