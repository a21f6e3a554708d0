// Null-tolerant text primitives and path splitting.
#include "common/text.h"

#include <cstring>

namespace vodrix {

void CopyText(char* destination, const char* source) {
    if (!destination) return;
    std::strcpy(destination, source ? source : "");
}

PathParts SplitPath(const std::string& path) {
    PathParts parts;
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        parts.drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    // The directory is everything up to the last separator, so it always ends in one.
    std::size_t slash = rest.find_last_of("/\\");
    if (slash != std::string::npos) {
        parts.directory = rest.substr(0, slash + 1);
        rest.erase(0, slash + 1);
    }
    std::size_t dot = rest.find_last_of('.');
    if (dot != std::string::npos) {
        parts.extension = rest.substr(dot);
        rest.erase(dot);
    }
    parts.name = rest;
    return parts;
}

std::string JoinPath(const PathParts& parts) {
    return parts.drive + parts.directory + parts.name + parts.extension;
}

}  // namespace vodrix
