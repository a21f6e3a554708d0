// Where a run's files go: the siblings of a table path, named as the driver
// names them, and folders the program must be able to write into.
#pragma once

#include <string>

namespace report {

// The memo, index and headings files that belong to a table path, as the
// driver names its siblings: the file name cut after its last '.' (or with
// '.' added) and the extension put on.
std::string SiblingPath(const std::string& tablePath, const char* extension);

// Throws a HostError unless `directory` exists (made when missing) and the
// program may create files in it; `what` names it in the message.
void RequireWritableDirectory(const std::string& directory, const std::string& what);

}  // namespace report
