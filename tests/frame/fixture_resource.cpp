// Fixture resource libraries for the frame tests, built three ways: accepted
// (the right version answer), without ResModuleVersion, and with a wrong one.
// Their message 123 names the fixture so a test sees which table served; on
// Windows the table is fixture_resource.rc.
#include "platform/string_resource.h"
#include "vodcall.h"

#ifndef FIXTURE_NO_VERSION
extern "C" VODEXPORT unsigned VODCALL ResModuleVersion() {
    return FIXTURE_VERSION;
}
#endif

#define FIXTURE_LONG_TEXT_10 "0123456789"
#define FIXTURE_LONG_TEXT_100                                                               \
    FIXTURE_LONG_TEXT_10 FIXTURE_LONG_TEXT_10 FIXTURE_LONG_TEXT_10 FIXTURE_LONG_TEXT_10     \
        FIXTURE_LONG_TEXT_10 FIXTURE_LONG_TEXT_10 FIXTURE_LONG_TEXT_10 FIXTURE_LONG_TEXT_10 \
            FIXTURE_LONG_TEXT_10 FIXTURE_LONG_TEXT_10

#ifndef _WIN32
extern "C" VODEXPORT const platform::StringResource vodrix_strings[] = {
    {123, "Fixture resource"},
    {999, FIXTURE_LONG_TEXT_100 FIXTURE_LONG_TEXT_100 FIXTURE_LONG_TEXT_100},
    {0, nullptr}};
#endif
