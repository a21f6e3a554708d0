// Opening connections to the test server and collecting what it and the
// client library report, the same on Linux and in Win32 tests; see the header.
#include <mutex>

#include "tests/support/tds_server_fixture.h"

namespace vodrix_test {
namespace {

// Opens logged-in connections and gathers what the server and the client library report. Both
// handlers append to process-wide lists under one lock, so reports from several connections mix
// until ClearMessages empties the lists. Open installs the handlers on its first call, before it
// makes a login record.
std::mutex gMessagesLock;
std::vector<std::string> gMessages;
std::vector<std::string> gMessageClasses;

int OnMessage(DBPROCESS*, DBINT number, int, int severity, char* text, char*, char*, int) {
    std::lock_guard<std::mutex> lock(gMessagesLock);
    gMessages.push_back(std::to_string(number) + ": " + (text ? text : ""));
    // OnError adds nothing to this list, so the same index in the two lists can mean different
    // reports.
    gMessageClasses.push_back(std::to_string(number) + "/" + std::to_string(severity));
    return 0;
}

int OnError(DBPROCESS*, int, int dberr, int, char* text, char*) {
    std::lock_guard<std::mutex> lock(gMessagesLock);
    gMessages.push_back("client " + std::to_string(dberr) + ": " + (text ? text : ""));
    // INT_CANCEL makes the failing DB-Library call return an error instead of ending the program,
    // which lets Open answer null.
    return INT_CANCEL;
}

void InitialiseClient() {
    static std::once_flag once;
    std::call_once(once, [] {
        dbinit();
        dbmsghandle(OnMessage);
        dberrhandle(OnError);
    });
}

}  // namespace

DBPROCESS* TdsServerFixture::Open(const std::string& password) {
    InitialiseClient();
    LOGINREC* login = dblogin();
    if (!login) return nullptr;
    DBSETLUSER(login, options_.user.c_str());
    DBSETLPWD(login, (password.empty() ? password_ : password).c_str());
    DBSETLAPP(login, "vodrix-tests");
    DBSETLCHARSET(login, "CP1252");
    DBPROCESS* db = dbopen(login, ServerName().c_str());
    FreeLogin(login);
    if (!db) return nullptr;
    if (dbuse(db, databaseName_.c_str()) != SUCCEED) {
        dbclose(db);
        return nullptr;
    }
    // Only a connection with its database in use gets here; the destructor closes it, so callers
    // must not.
    opened_.push_back(db);
    return db;
}

std::vector<std::string> TdsServerFixture::Messages() {
    std::lock_guard<std::mutex> lock(gMessagesLock);
    return gMessages;
}

std::vector<std::string> TdsServerFixture::MessageClasses() {
    std::lock_guard<std::mutex> lock(gMessagesLock);
    return gMessageClasses;
}

void TdsServerFixture::ClearMessages() {
    std::lock_guard<std::mutex> lock(gMessagesLock);
    gMessages.clear();
    gMessageClasses.clear();
}

}  // namespace vodrix_test
