// No exception crosses an export: Guarded answers 2 for a shortage of memory
// and 1 with a message for any other exception.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "common/guard.h"

namespace {

struct GuardCase {
    const char* thrown;
    std::function<ReturnCode()> body;
    ReturnCode expected;
    const char* text;  // the error text afterwards
};

TEST(Guard, EveryExceptionBecomesAnAnswer) {
    const GuardCase cases[] = {
        {"nothing", [] { return ReturnCode{0}; }, kReturnOk, "untouched"},
        {"bad_alloc", []() -> ReturnCode { throw std::bad_alloc(); }, kReturnNoMemory, "untouched"},
        {"length_error", []() -> ReturnCode { throw std::length_error("long"); }, kReturnFailed,
         "Unexpected internal error."},
        {"out_of_range", []() -> ReturnCode { return std::string("a").at(5); }, kReturnFailed,
         "Unexpected internal error."},
        {"int", []() -> ReturnCode { throw 7; }, kReturnFailed, "Unexpected internal error."},
    };
    for (const GuardCase& c : cases) {
        char errorText[254] = "untouched";
        EXPECT_EQ(vodrix::Guarded(errorText, c.body), c.expected) << c.thrown;
        EXPECT_STREQ(errorText, c.text) << c.thrown;
        EXPECT_EQ(vodrix::Guarded(nullptr, c.body), c.expected) << c.thrown << " without a buffer";
    }
}

}  // namespace
