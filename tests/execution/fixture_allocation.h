// An allocation hook for memory-shortage tests: the program's own operator
// new and new[], through which every allocation of the driver goes, throw
// std::bad_alloc on the n-th call from now when armed, as a real shortage
// does; their nothrow forms answer null instead.
#pragma once

namespace fixture_allocation {

// Makes the n-th allocation from now fail (1: the next); 0 disarms.
void FailNth(int n);
// Whether an allocation failed since the last FailNth.
bool Failed();

}  // namespace fixture_allocation
