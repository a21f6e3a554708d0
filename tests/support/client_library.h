// The DB-Library a test host opens its connection with: FreeTDS on Linux, the
// client library stand-in ntwdblib.dll (tools/ntwdblib) in Win32 tests.
#pragma once

#ifdef _WIN32
#include "tools/ntwdblib/ntwdblib.h"
#else
#include <sybdb.h>
#endif

namespace vodrix_test {

// The two libraries name the release of a login record differently.
inline void FreeLogin(LOGINREC* login) {
#ifdef _WIN32
    dbfreelogin(login);
#else
    dbloginfree(login);
#endif
}

}  // namespace vodrix_test
