// The library's own string table on Linux, exported as vodrix_strings, where
// Windows builds carry the same entries as a STRINGTABLE resource.
#include "platform/string_resource.h"
#include "vodcall.h"

#define MESSAGE(id, text) {id, text},

extern "C" VODEXPORT const platform::StringResource vodrix_strings[] = {
#include "resources/strings.inc"
    {0, nullptr}};
