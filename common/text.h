// Null-tolerant text primitives and path splitting, used wherever the library
// handles the host's zero-terminated single-byte strings.
#pragma once

#include <string>

namespace vodrix {

// Copies source into destination; a null destination does nothing, a null
// source copies the empty string. The destination must have room.
void CopyText(char* destination, const char* source);

struct PathParts {
    std::string drive;
    std::string directory;  // ends in a separator when not empty
    std::string name;
    std::string extension;  // with its full stop
};

// Splits a full path into drive, directory (ending in its separator when not
// empty), name and extension. Any length; no fixed buffers.
PathParts SplitPath(const std::string& path);
std::string JoinPath(const PathParts& parts);

}  // namespace vodrix
