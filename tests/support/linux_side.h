// What a Win32 test under Wine asks of the Linux side, which
// with_tds_server.sh serves for it: a request file in the folder the script
// named (VODRIX_TEST_SERVERS), answered by a reply file. On Linux the tests
// do these things themselves.
#pragma once

#include <string>
#include <vector>

namespace vodrix_test {

// Writes `body` as request `<id>.<kind>` and answers the reply's lines once it
// appears (empty when no answer came). Kinds: "request" (start a server),
// "xbase" (read a table with perl's XBase), "sqlite" (build a database).
std::vector<std::string> AskLinuxSide(const std::string& kind, const std::string& id,
                                      const std::string& body);
// A request id unique in the run.
std::string LinuxSideRequestId();
// The request folder; empty when the program does not run under the script.
std::string LinuxSideFolder();

}  // namespace vodrix_test
