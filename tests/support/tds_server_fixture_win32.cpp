// The test server for Win32 tests under Wine, asked of with_tds_server.sh,
// which starts each one on the Linux side and stops it when the fixture asks;
// see the header.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/linux_side.h"
#include "tests/support/tds_server_fixture.h"

namespace vodrix_test {
namespace {

namespace fs = std::filesystem;

// Has the Linux side run the server and takes over what it reports. Start sends the options as
// lines of a key and a value, with file paths made absolute and an empty path left empty, then
// fills the fixture's fields from reply lines of the same form. The request id ties the two ends
// together: the destructor uses it again to ask for the stop.
std::string AbsoluteWindowsPath(const std::string& path) {
    return path.empty() ? path : fs::absolute(path).string();
}

}  // namespace

TdsServerFixture::TdsServerFixture(TdsServerOptions options) : options_(std::move(options)) {
    if (!Start()) port_ = 0;
}

TdsServerFixture::~TdsServerFixture() {
    for (DBPROCESS* db : opened_) dbclose(db);
    // The empty file is itself the stop request. Start sets dir_ once it has asked for a server,
    // so a failed or unanswered request is stopped too, and one never made is not.
    if (!dir_.empty()) std::ofstream(fs::path(dir_) / (requestId_ + ".stop")).close();
}

bool TdsServerFixture::Start() {
    if (LinuxSideFolder().empty()) {
        error_ =
            "no test server: run this program through tests/support/with_tds_server.sh, "
            "which starts the Linux server build's vodrix-tdsserver";
        return false;
    }
    requestId_ = LinuxSideRequestId();
    std::string request = "database " + AbsoluteWindowsPath(options_.database) + "\nscript " +
                          AbsoluteWindowsPath(options_.script) + "\nuser " + options_.user + "\n";
    if (options_.verbose) request += "verbose 1\n";
    if (options_.compatibility != 80)
        request += "compatibility " + std::to_string(options_.compatibility) + "\n";
    std::vector<std::string> reply = AskLinuxSide("request", requestId_, request);
    dir_ = LinuxSideFolder();
    long port = 0;
    for (const std::string& line : reply) {
        std::istringstream fields(line);
        std::string key, value;
        fields >> key;
        // Takes the rest of the line, so a value keeps its inner spaces: "error no such file"
        // gives the key "error" and the value "no such file".
        std::getline(fields >> std::ws, value);
        if (key == "error") error_ = value;
        if (key == "port") port = std::atol(value.c_str());
        if (key == "server") serverName_ = value;
        if (key == "database") databaseName_ = value;
        if (key == "password") password_ = value;
    }
    if (reply.empty()) error_ = "no answer from with_tds_server.sh in " + dir_;
    // An error line wins even when the reply also names a port.
    if (!error_.empty()) return false;
    conf_ = std::getenv("FREETDSCONF") ? std::getenv("FREETDSCONF") : "";
    ::SetEnvironmentVariableA(kPasswordEnv, password_.c_str());
    if (port <= 0 || port > 65535) {
        error_ = "the server did not report a port";
        return false;
    }
    port_ = static_cast<uint16_t>(port);
    return true;
}

}  // namespace vodrix_test
