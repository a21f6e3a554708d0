// vodrix.so loaded by path at run time, as a report engine loads the driver,
// with its exports looked up by name.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "exports.h"

namespace report {

class VodrixLibrary {
  public:
    explicit VodrixLibrary(const std::string& path);
    ~VodrixLibrary();
    VodrixLibrary(const VodrixLibrary&) = delete;
    VodrixLibrary& operator=(const VodrixLibrary&) = delete;

    // Throws a HostError naming every one of `names` that the library lacks.
    void Require(std::initializer_list<const char*> names) const;
    const Exports& Get() const { return exports_; }
    const std::string& Path() const { return path_; }

  private:
    template <typename Function>
    void Resolve(Function& slot, const char* name);

    std::string path_;
    void* module_ = nullptr;
    Exports exports_;
    std::vector<std::string> missing_;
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
