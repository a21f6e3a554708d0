// Replacements of the nothrow forms of operator new that fail on demand; they
// allocate through the ordinary forms, so every delete stays matched.
#include "fixture_allocation.h"

#include <cstddef>
#include <new>

namespace {

int countdown = 0;

bool ShouldFail() {
    return countdown > 0 && --countdown == 0;
}

}  // namespace

namespace fixture_allocation {

void FailNth(int n) {
    countdown = n;
}

}  // namespace fixture_allocation

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (ShouldFail()) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (ShouldFail()) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
