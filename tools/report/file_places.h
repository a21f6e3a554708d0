// Where a run's files go: the siblings of a table path, named as the driver
// names them, the temporary names files are written under before they are
// put in place, and folders the program must be able to write into.
#pragma once

#include <sys/types.h>

#include <string>

namespace report {

// The memo, index and headings files that belong to a table path, as the
// driver names its siblings: the file name cut after its last '.' (or with
// '.' added) and the extension put on.
std::string SiblingPath(const std::string& tablePath, const char* extension);

// The name a process writes `target` under until it puts it in place:
// NAME-partial-PID.EXT beside it.
std::string PartialPath(const std::string& target, pid_t pid);

// The process id in a temporary name of `target`'s (NAME-partial-PID.*,
// or NAME-partial-PID for a target without extension), or 0.
pid_t PartialOwner(const std::string& file, const std::string& target);

// Whether the process that wrote a temporary file has ended (and so cannot
// come back for it).
bool PartialOwnerIsGone(pid_t owner);

// Throws a HostError unless `directory` exists (made when missing) and the
// program may create files in it; `what` names it in the message.
void RequireWritableDirectory(const std::string& directory, const std::string& what);

}  // namespace report
