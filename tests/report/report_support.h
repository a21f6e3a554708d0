// What the end-to-end tests of vodrix-report share: the program and its
// samples, saved tables as perl's XBase reads them, the sample database's own
// answers, runs against the TDS test server (the sample database or a
// scripted numbers table), and the files a run leaves in a folder.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "program_run.h"
#include "tests/common/temp_dir.h"
#include "tests/support/tds_server_fixture.h"

namespace report_test {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;
using test_support::TempDir;

// The built vodrix-report.
std::string Program();

// The path of a sample report file by its name.
std::string Sample(const std::string& name);

// A whole file's bytes; empty when it cannot be read.
std::string ReadFile(const fs::path& path);

// The parts of a text between separators.
std::vector<std::string> Split(const std::string& text, char separator);

// The saved table as perl's XBase reads it, without the line of field names.
Rows DumpTable(const std::string& path);

// What the sample database itself answers, NULL as nothing.
std::vector<std::vector<std::optional<std::string>>> Oracle(const std::string& database,
                                                            const std::string& query);

// The text in lower case.
std::string Lower(std::string text);

// A loopback port that listens but is never served: a report file that is
// refused must not make the program connect to it.
class SilentListener {
  public:
    SilentListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { close(fd_); }
    int Port() const { return port_; }
    bool Contacted() const {
        const int peer = accept(fd_, nullptr, nullptr);
        if (peer >= 0) close(peer);
        return peer >= 0;
    }

  private:
    int fd_;
    int port_ = 0;
};

// Runs a report against the server; the password travels only in the
// environment, and neither it nor the server's own appears in the arguments or the output.
ProgramResult RunAgainst(const vodrix_test::TdsServerFixture& server, const std::string& report,
                         const std::string& table, std::vector<std::string> extra = {},
                         const std::string& password = "");

class ReportAgainstServer : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server_.Started()) << server_.Error(); }

    ProgramResult Run(const std::string& report, const std::string& table,
                      std::vector<std::string> extra = {}, const std::string& password = "") {
        return RunAgainst(server_, report, table, std::move(extra), password);
    }

    vodrix_test::TdsServerFixture server_;
    TempDir dir_;
};

// The files of a folder by name with their contents.
std::map<std::string, std::string> FolderContents(const std::string& folder);

// A scripted server that does `opening`, sends `rows` rows of numbers and
// then does `ending`.
std::string NumbersScript(const TempDir& dir, int rows, const std::string& ending,
                          const std::string& opening = "");

// Runs the numbers report against a scripted server into folder/numbers.dbf,
// with the program's own temporary folder at `tmp`.
ProgramResult RunNumbers(const std::string& script, const TempDir& dir,
                         std::vector<std::string> extra = {},
                         const std::function<void(int)>& whileRunning = {});

// Waits (boundedly) for a temporary file (NAME-partial-PID...) to appear in
// `folder`, then signals the program.
std::function<void(int)> SignalWhenPartial(const std::string& folder, int signal);

// Waits (boundedly) for the run's temporary table to appear, then signals the program.
std::function<void(int)> SignalWhenSaving(const TempDir& dir, int signal);

// Every file under a folder by its relative path, with its contents.
std::map<std::string, std::string> TreeContents(const fs::path& folder);

// The names in a folder that belong to a temporary table set.
std::vector<std::string> PartialFiles(const std::string& folder);

}  // namespace report_test
