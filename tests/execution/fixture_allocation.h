// An allocation hook for memory-shortage tests: the program's own
// std::nothrow operator new, which the driver uses for every allocation it
// answers 2 for, fails the n-th call from now when armed.
#pragma once

namespace fixture_allocation {

// Makes the n-th nothrow allocation from now fail (1: the next); 0 disarms.
void FailNth(int n);

}  // namespace fixture_allocation
