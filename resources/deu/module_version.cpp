// The resource library's version answer, which the driver checks before it
// takes messages from the library, and on Linux its string table.
#include "platform/string_resource.h"
#include "vodcall.h"

extern "C" VODEXPORT unsigned VODCALL ResModuleVersion() {
    return 0x8000000;
}

#ifndef _WIN32
#define MESSAGE(id, text) {id, text},

extern "C" VODEXPORT const platform::StringResource vodrix_strings[] = {
#include "resources/deu/strings.inc"
    {0, nullptr}};
#endif
