// Starting and stopping vodrix-tdsserver for Linux tests; see the header.
#include "tests/support/tds_server_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

// Runs a server process for the life of one fixture. Start makes a temporary directory, copies the
// database into it, spawns the server with its standard output on a pipe, reads the port from
// there and writes a freetds.conf that names it. The destructor undoes this in reverse:
// connections, process, directory. Password and configuration path travel through environment
// variables, which the whole process shares.
extern char** environ;

namespace vodrix_test {
namespace {

std::string MakePassword() {
    std::random_device rd;
    std::string out = "pw-";
    for (int i = 0; i < 16; ++i) out.push_back("0123456789abcdef"[rd() % 16]);
    return out;
}

std::string Stem(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

}  // namespace

TdsServerFixture::TdsServerFixture(TdsServerOptions options) : options_(std::move(options)) {
    // Start sets port_ before it writes freetds.conf, so a failed write must clear it again for
    // Started() to answer false.
    if (!Start()) port_ = 0;
}

TdsServerFixture::~TdsServerFixture() {
    for (DBPROCESS* db : opened_) dbclose(db);
    // The test matters: kill with -1 would signal every process the user may signal. Waiting for
    // the exit reaps the child and keeps the directory until the server is done with it.
    if (pid_ > 0) {
        kill(static_cast<pid_t>(pid_), SIGTERM);
        int status = 0;
        waitpid(static_cast<pid_t>(pid_), &status, 0);
    }
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

std::string TdsServerFixture::ServerProgram() {
    return VODRIX_TDSSERVER;
}
std::string TdsServerFixture::SampleDatabase() {
    return VODRIX_SAMPLE_DB;
}

bool TdsServerFixture::Start() {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "vodrix-tds-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        error_ = "cannot create a temporary directory";
        return false;
    }
    dir_ = tmpl;
    std::vector<std::string> args = {ServerProgram(), "--port",         "0",         "--user",
                                     options_.user,   "--password-env", kPasswordEnv};
    std::string source = options_.database;
    if (source.empty() && options_.script.empty()) source = SampleDatabase();
    if (!source.empty()) {
        dbCopy_ = dir_ + "/" + fs::path(source).filename().string();
        std::error_code ec;
        fs::copy_file(source, dbCopy_, ec);
        if (ec) {
            error_ = "cannot copy " + source + ": " + ec.message();
            return false;
        }
        args.insert(args.end(), {"--db", dbCopy_});
        databaseName_ = Stem(source);
    } else {
        databaseName_ = "script";
    }
    if (!options_.script.empty()) args.insert(args.end(), {"--script", options_.script});
    if (options_.verbose) args.push_back("--verbose");
    if (options_.compatibility != 80)
        args.insert(args.end(), {"--compatibility", std::to_string(options_.compatibility)});

    password_ = MakePassword();
    // Must precede posix_spawn, which hands environ to the child; the arguments carry only the
    // variable's name.
    setenv(kPasswordEnv, password_.c_str(), 1);

    int pipeFds[2];
    // Close-on-exec drops both pipe ends in the child, while the dup2 copy on standard output
    // lacks the flag and stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    pid_ = child;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that exits early ends the read loop at once
    // instead of after the poll timeout.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        pid_ = -1;
        error_ = "cannot start " + ServerProgram();
        return false;
    }
    // The server prints its port on one line once it listens.
    std::string line;
    pollfd pfd{pipeFds[0], POLLIN, 0};
    // The port may come in pieces, say "143" then "3\n", so reading goes on to the newline. The 15
    // seconds apply to each wait, not to the whole loop.
    while (line.find('\n') == std::string::npos && poll(&pfd, 1, 15000) > 0) {
        char buf[64];
        ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    long port = std::atol(line.c_str());
    if (port <= 0 || port > 65535) {
        error_ = "the server did not report a port";
        return false;
    }
    port_ = static_cast<uint16_t>(port);

    conf_ = dir_ + "/freetds.conf";
    std::ofstream conf(conf_);
    conf << "[global]\n\ttds version = " << options_.tdsVersion << "\n\tclient charset = CP1252\n"
         << "[" << ServerName() << "]\n\thost = " << Host() << "\n\tport = " << port_
         << "\n\ttds version = " << options_.tdsVersion << "\n";
    conf.close();
    setenv("FREETDSCONF", conf_.c_str(), 1);
    return static_cast<bool>(conf);
}

}  // namespace vodrix_test
