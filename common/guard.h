// The body of an export runs inside Guarded, since no exception may cross an
// export: a shortage of memory answers 2, any other exception 1 with a message.
#pragma once

#include <new>

#include "common/messages.h"
#include "vodrix.h"

namespace vodrix {

template <typename Body>
ReturnCode Guarded(char* errorText, Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kReturnNoMemory;
    } catch (...) {
        return ReportUnexpectedFailure(errorText);
    }
}

}  // namespace vodrix
