// The body of an export runs inside Guarded: a shortage of memory thrown by a
// standard container answers 2, since no exception may cross an export.
#pragma once

#include <new>

#include "vodrix.h"

namespace vodrix {

template <typename Body>
ReturnCode Guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kReturnNoMemory;
    }
}

}  // namespace vodrix
