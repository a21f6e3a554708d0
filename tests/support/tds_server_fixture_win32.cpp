// The test server for Win32 tests under Wine: asked of with_tds_server.sh,
// which starts each one on the Linux side. The fixture writes a request file
// into the folder the script named (VODRIX_TEST_SERVERS), waits for the reply
// file, and asks for the stop on destruction; see the header.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/tds_server_fixture.h"

namespace vodrix_test {
namespace {

namespace fs = std::filesystem;

// The requests folder as a Win32 path: Wine's Z: drive is the Unix root.
fs::path RequestsFolder() {
    const char* folder = std::getenv("VODRIX_TEST_SERVERS");
    return folder && *folder ? fs::path(std::string("Z:") + folder) : fs::path();
}

std::string NextRequestId() {
    static int counter = 0;
    return std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

std::string AbsoluteWindowsPath(const std::string& path) {
    return path.empty() ? path : fs::absolute(path).string();
}

}  // namespace

TdsServerFixture::TdsServerFixture(TdsServerOptions options) : options_(std::move(options)) {
    if (!start()) port_ = 0;
}

TdsServerFixture::~TdsServerFixture() {
    for (DBPROCESS* db : opened_) dbclose(db);
    if (!dir_.empty()) std::ofstream(fs::path(dir_) / (requestId_ + ".stop")).close();
}

bool TdsServerFixture::start() {
    fs::path folder = RequestsFolder();
    if (folder.empty()) {
        error_ =
            "no test server: run this program through tests/support/with_tds_server.sh, "
            "which starts the Linux server build's vodrix-tdsserver";
        return false;
    }
    dir_ = folder.string();
    requestId_ = NextRequestId();
    fs::path request = folder / (requestId_ + ".request");
    fs::path reply = folder / (requestId_ + ".reply");
    {
        std::ofstream out(folder / (requestId_ + ".tmp"), std::ios::binary);
        out << "database " << AbsoluteWindowsPath(options_.database) << "\n"
            << "script " << AbsoluteWindowsPath(options_.script) << "\n"
            << "user " << options_.user << "\n";
        if (options_.verbose) out << "verbose 1\n";
    }
    std::error_code error;
    fs::rename(folder / (requestId_ + ".tmp"), request, error);
    if (error) {
        error_ = "cannot write " + request.string();
        return false;
    }
    // The script starts the server and answers within seconds; a missing
    // answer after a minute means it is not running.
    for (int wait = 0; wait < 3000 && !fs::exists(reply); ++wait) ::Sleep(20);
    std::ifstream answer(reply);
    if (!answer) {
        error_ = "no answer from with_tds_server.sh in " + folder.string();
        return false;
    }
    long port = 0;
    std::string line;
    while (std::getline(answer, line)) {
        std::istringstream fields(line);
        std::string key, value;
        fields >> key;
        std::getline(fields >> std::ws, value);
        if (key == "error") error_ = value;
        if (key == "port") port = std::atol(value.c_str());
        if (key == "server") serverName_ = value;
        if (key == "database") databaseName_ = value;
        if (key == "password") password_ = value;
    }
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
