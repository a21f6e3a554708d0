// Allocation hooks for memory-shortage tests: the program's own operator new,
// whose std::nothrow forms and ordinary forms (which throw std::bad_alloc,
// answered 2 by the exports) each fail the n-th call from now when armed.
#pragma once

namespace fixture_allocation {

// Makes the n-th nothrow allocation from now fail (1: the next); 0 disarms.
void FailNth(int n);
// The same for the ordinary forms, counted apart.
void FailNthOrdinary(int n);

}  // namespace fixture_allocation
