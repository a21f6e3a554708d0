// vodrix.so loaded by path at run time, as a report engine loads the driver:
// a load failure and the lack of an export a command needs are the program's
// errors. The commands reach the exports as function pointers; a missing one
// stays null and is named when a command that needs it runs.
#pragma once

#include <initializer_list>
#include <string>

#include "host/driver_library.h"

namespace report {

using Exports = host::DriverExports;

class VodrixLibrary {
  public:
    // Throws a HostError when the library does not load.
    explicit VodrixLibrary(const std::string& path);

    // Throws a HostError naming every one of `names` that the library lacks.
    void Require(std::initializer_list<const char*> names) const;
    const Exports& Get() const { return library_.Get(); }
    const std::string& Path() const { return library_.Path(); }

  private:
    host::DriverLibrary library_;
};

// Calls InitInfoLib on construction and TermInfoLib on destruction.
class LibrarySession {
  public:
    explicit LibrarySession(const VodrixLibrary& library);
    ~LibrarySession();
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

  private:
    const Exports& exports_;
};

}  // namespace report
