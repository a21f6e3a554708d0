// Requests to with_tds_server.sh from Win32 tests; see the header.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/linux_side.h"

namespace vodrix_test {

namespace fs = std::filesystem;

std::string LinuxSideFolder() {
    // Wine's Z: drive is the Unix root.
    const char* folder = std::getenv("VODRIX_TEST_SERVERS");
    return folder && *folder ? std::string("Z:") + folder : std::string();
}

std::string LinuxSideRequestId() {
    static int counter = 0;
    return std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

std::vector<std::string> AskLinuxSide(const std::string& kind, const std::string& id,
                                      const std::string& body) {
    std::vector<std::string> lines;
    fs::path folder = LinuxSideFolder();
    if (folder.empty()) return lines;
    std::ofstream(folder / (id + ".tmp"), std::ios::binary) << body;
    std::error_code error;
    fs::rename(folder / (id + ".tmp"), folder / (id + "." + kind), error);
    if (error) return lines;
    // The script answers within seconds; none after a minute means it is gone.
    fs::path reply = folder / (id + ".reply");
    for (int wait = 0; wait < 3000 && !fs::exists(reply); ++wait) ::Sleep(20);
    std::ifstream in(reply);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    fs::remove(reply, error);
    return lines;
}

}  // namespace vodrix_test
