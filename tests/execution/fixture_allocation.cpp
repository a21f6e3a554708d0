// Replacements of operator new and new[] that fail on demand, the nothrow
// forms too (a sanitizer's runtime would otherwise keep its own, which
// never fail here and whose blocks our deletes must not free), with every
// delete that matches them; the aligned forms keep the library's own pairs,
// which nothing here uses.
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

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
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

void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
