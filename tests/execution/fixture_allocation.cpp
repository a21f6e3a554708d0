// Replacements of operator new that fail on demand: the nothrow forms answer
// null, the ordinary forms throw std::bad_alloc, each armed on its own.
#include "fixture_allocation.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

int countdown = 0;
int ordinaryCountdown = 0;

bool ShouldFail() {
    return countdown > 0 && --countdown == 0;
}

// The ordinary forms allocate from malloc, and every delete frees there, so
// that each pair stays matched.
void* AllocateOrdinary(std::size_t size) {
    if (ordinaryCountdown > 0 && --ordinaryCountdown == 0) throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

}  // namespace

namespace fixture_allocation {

void FailNth(int n) {
    countdown = n;
}

void FailNthOrdinary(int n) {
    ordinaryCountdown = n;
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

void* operator new(std::size_t size) {
    return AllocateOrdinary(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrdinary(size);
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
