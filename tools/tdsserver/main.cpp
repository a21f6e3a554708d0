// vodrix-tdsserver: a TDS 7.1 to 7.4 server on SQLite for the integration tests.
// Serves a database (or a script of answers) on 127.0.0.1 and prints its port;
// also builds the sample database and the benchmark table.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/tdsserver/sample_database.h"
#include "tools/tdsserver/script.h"
#include "tools/tdsserver/server.h"

namespace {

// Reads the command line, then either builds a database file and exits or checks the settings and
// runs the server. The two build modes finish inside the argument loop, so arguments after their
// operands are not looked at. For serving, the options collect in one config, the password comes
// from the environment, and the database and script are checked before the port is opened. The
// port number is printed only once Listen has succeeded, so a test that waits for that line can
// then connect. Wrong usage or a missing password exits with 2, other failures with 1.
int Usage() {
    std::fprintf(stderr,
                 "usage: vodrix-tdsserver --db FILE.sqlite [--script FILE] --port N --user U "
                 "--password-env VAR [--database NAME] [--compatibility LEVEL] [--verbose]\n"
                 "       vodrix-tdsserver --script FILE --port N --user U --password-env VAR\n"
                 "       vodrix-tdsserver --build-sample SCRIPT.sql OUT.sqlite\n"
                 "       vodrix-tdsserver --generate-bench OUT.sqlite [ROWS]\n");
    return 2;
}

// Gives the default database name: the text after the last slash, up to the first dot, so
// "/tmp/shop.test.sqlite" becomes "shop".
std::string Stem(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    tds::ServerConfig config;
    std::string scriptPath, passwordEnv;
    // -1 means no --port was given. 0 passes the later check and by socket convention asks the
    // system for a free port.
    long port = -1;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // An option that needs a value but comes last matches no branch and ends in Usage.
        bool hasValue = i + 1 < argc;
        std::string error;
        if (arg == "--build-sample" && i + 2 < argc) {
            if (tds::BuildSample(argv[i + 1], argv[i + 2], error)) return 0;
            std::fprintf(stderr, "vodrix-tdsserver: %s\n", error.c_str());
            return 1;
        } else if (arg == "--generate-bench" && hasValue) {
            // atol yields 0 for text that is no number, which the test for rows > 0 turns away
            // while error is still empty.
            long rows = i + 2 < argc ? std::atol(argv[i + 2]) : 1000000;
            if (rows > 0 && tds::GenerateBench(argv[i + 1], rows, error)) return 0;
            std::fprintf(stderr, "vodrix-tdsserver: %s\n",
                         error.empty() ? "bad row count" : error.c_str());
            return 1;
        } else if (arg == "--db" && hasValue) {
            config.dbPath = argv[++i];
        } else if (arg == "--script" && hasValue) {
            scriptPath = argv[++i];
        } else if (arg == "--port" && hasValue) {
            port = std::atol(argv[++i]);
        } else if (arg == "--user" && hasValue) {
            config.user = argv[++i];
        } else if (arg == "--password-env" && hasValue) {
            passwordEnv = argv[++i];
        } else if (arg == "--database" && hasValue) {
            config.dbName = argv[++i];
        } else if (arg == "--compatibility" && hasValue) {
            // SQL Server's database levels: 80 takes the old outer-join
            // operators, 90 and above refuse them, 110 and above refuse COMPUTE.
            std::string_view level = argv[++i];
            config.compatibility = std::atoi(argv[i]);
            // The digit check catches "100x", which atoi reads as 100. What remains is 80, 90 and
            // so on up to 160.
            if (level.find_first_not_of("0123456789") != std::string_view::npos ||
                config.compatibility < 80 || config.compatibility > 160 ||
                config.compatibility % 10 != 0)
                return Usage();
        } else if (arg == "--verbose") {
            config.verbose = true;
        } else {
            return Usage();
        }
    }
    if ((config.dbPath.empty() && scriptPath.empty()) || port < 0 || port > 65535 ||
        config.user.empty() || passwordEnv.empty())
        return Usage();
    // Only the variable's name is on the command line, so the password does not show in process
    // listings.
    const char* password = std::getenv(passwordEnv.c_str());
    if (!password || !*password) {
        std::fprintf(stderr, "vodrix-tdsserver: environment variable %s holds no password\n",
                     passwordEnv.c_str());
        return 2;
    }
    config.password = password;
    if (config.dbName.empty())
        config.dbName = config.dbPath.empty() ? "script" : Stem(config.dbPath);
    if (!config.dbPath.empty()) {
        // Mode "rb" does not create a file, so a mistyped path is reported here, before the server
        // listens.
        std::FILE* f = std::fopen(config.dbPath.c_str(), "rb");
        if (!f) {
            std::fprintf(stderr, "vodrix-tdsserver: cannot open %s\n", config.dbPath.c_str());
            return 1;
        }
        std::fclose(f);
    }
    // Declared before the server because config keeps a pointer to it; locals are destroyed in
    // reverse order, so the script outlives the server.
    tds::Script script;
    if (!scriptPath.empty()) {
        std::string error;
        if (!script.Load(scriptPath, error)) {
            std::fprintf(stderr, "vodrix-tdsserver: %s\n", error.c_str());
            return 1;
        }
        config.script = &script;
    }
    tds::Server server(config);
    if (!server.Listen(static_cast<std::uint16_t>(port))) {
        std::perror("vodrix-tdsserver: listen");
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(server.Port()));
    // Piped output is normally held in a buffer, and Serve would keep the reader waiting for the
    // port.
    std::fflush(stdout);
    server.Serve();
    return 1;
}
