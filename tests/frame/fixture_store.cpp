// A fixture store library for the frame tests: it exports the store's
// functions (all of them, or all but one when built incomplete) and answers
// what the test sets through FixtureStoreSet.
#include <cstring>

#include "vodstor.h"

namespace {

int32_t initArgument = 0;
int32_t initCalls = 0;
int32_t termAnswer = 0;
// The pointer is kept and the text is not copied, so a test's string must live until the last
// KvtGetMessage.
const char* messageText = nullptr;

}  // namespace

extern "C" {

// Sets the answer of KvtTermStore and the text KvtGetMessage gives (null: none).
VODEXPORT void FixtureStoreSet(int32_t termination, const char* message) {
    termAnswer = termination;
    messageText = message;
}
// This accessor and the next let a test see whether KvtInitStore was called, how often, and with
// what argument.
VODEXPORT int32_t FixtureStoreInitArgument() {
    return initArgument;
}
VODEXPORT int32_t FixtureStoreInitCalls() {
    return initCalls;
}

VODEXPORT int32_t VODCALL KvtInitStore(int32_t argument) {
    initArgument = argument;
    // The count is never set back, so while the library stays loaded a test must compare with the
    // count it started from.
    ++initCalls;
    return 0;
}
VODEXPORT int32_t VODCALL KvtTermStore(char*) {
    return termAnswer;
}
// The first argument is ignored: every code gets the text the test set, with the answer 1. Without
// a text the answer is 0 and errorText is left as it was.
VODEXPORT int32_t VODCALL KvtGetMessage(int32_t, char* errorText) {
    if (!messageText) return 0;
    std::strcpy(errorText, messageText);
    return 1;
}
// From here on the functions exist so that their names are found in the library; none does any
// work, and each answers -1 without touching its arguments.
VODEXPORT int32_t VODCALL KvtCreateTable(const char*, int32_t, const StoreFieldDefinition*, int32_t,
                                         int32_t, const StoreIndexDefinition*, int16_t) {
    return -1;
}
VODEXPORT int32_t VODCALL KvtOpenTable(const char*, const char*, int32_t, const char*, int32_t*,
                                       int32_t*, int32_t*, int32_t*, int32_t, char*) {
    return -1;
}
VODEXPORT int32_t VODCALL KvtCloseTable(int32_t*, int32_t*, int32_t*, int32_t*, char*) {
    return -1;
}
VODEXPORT int32_t VODCALL KvtDropTable(int32_t*, char*) {
    return -1;
}
VODEXPORT int32_t VODCALL KvtFetchTableInfo(int32_t*, int32_t*, int32_t*, StoreFieldDefinition**,
                                            char*) {
    return -1;
}
VODEXPORT int32_t VODCALL KvtFreeTableInfo(int32_t, StoreFieldDefinition*, char*) {
    return -1;
}
VODEXPORT int32_t VODCALL KvtPutFieldValue(int32_t, int32_t, const void*, int32_t, int32_t, int32_t,
                                           char*) {
    return -1;
}
VODEXPORT int32_t VODCALL KvtAppendRecord(int32_t, int32_t, int32_t*, int16_t, int32_t, char*) {
    return -1;
}
VODEXPORT int32_t VODCALL KvtCountRecords(int32_t, int32_t*, char*) {
    return -1;
}
#ifndef FIXTURE_STORE_INCOMPLETE
// Left out of the incomplete build, so a program that looks up the store's functions by name
// misses exactly this one.
VODEXPORT int32_t VODCALL KvtReadRecord(int32_t*, int32_t*, int32_t, int32_t, int32_t, int16_t*,
                                        void*, FieldDescription**, int32_t, int32_t*, int16_t*) {
    return -1;
}
#endif
VODEXPORT int32_t VODCALL KvtFetchMemo(int32_t, int32_t, void**, char*) {
    return -1;
}
VODEXPORT int32_t VODCALL KvtFreeMemo(void**, char*, int32_t) {
    return -1;
}

}  // extern "C"
