// The test server for Win32 tests under Wine: the one that
// with_tds_server.sh started on the Linux side for this program, found
// through the environment it set; see the header.
#include <cstdlib>

#include "tests/support/tds_server_fixture.h"

namespace vodrix_test {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

TdsServerFixture::TdsServerFixture(TdsServerOptions options) : options_(std::move(options)) {
    if (!start()) port_ = 0;
}

TdsServerFixture::~TdsServerFixture() {
    for (DBPROCESS* db : opened_) dbclose(db);
}

bool TdsServerFixture::start() {
    if (!options_.database.empty() || !options_.script.empty() || options_.user != "vodrix") {
        error_ = "a Win32 test reaches only the sample database served for it";
        return false;
    }
    long port = std::atol(Environment("VODRIX_TEST_PORT").c_str());
    conf_ = Environment("FREETDSCONF");
    password_ = Environment(kPasswordEnv);
    databaseName_ = Environment("VODRIX_TEST_DATABASE");
    if (port <= 0 || port > 65535 || conf_.empty() || password_.empty() || databaseName_.empty()) {
        error_ =
            "no test server: run this program through tests/support/with_tds_server.sh, "
            "which starts the Linux server build's vodrix-tdsserver";
        return false;
    }
    port_ = static_cast<uint16_t>(port);
    return true;
}

}  // namespace vodrix_test
