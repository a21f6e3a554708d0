// Replacements of the throwing operator new and new[] that fail on demand,
// with the deletes that match them (plain, sized); the aligned forms keep
// the library's own pairs, which nothing here uses.
#include "fixture_allocation.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

int countdown = 0;
bool failed = false;

bool ShouldFail() {
    if (countdown == 0 || --countdown > 0) return false;
    failed = true;
    return true;
}

void* Allocate(std::size_t size) {
    if (ShouldFail()) throw std::bad_alloc();
    // malloc(0) may answer null; every successful new is a distinct block.
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

}  // namespace

namespace fixture_allocation {

void FailNth(int n) {
    countdown = n;
    failed = false;
}

bool Failed() {
    return failed;
}

}  // namespace fixture_allocation

void* operator new(std::size_t size) {
    return Allocate(size);
}

void* operator new[](std::size_t size) {
    return Allocate(size);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
