// The driver loaded by path through the platform layer, as a report engine
// loads it (dlopen on Linux, LoadLibrary on Windows), with every export
// looked up by name. Each host decides which missing exports it cannot do
// without and how it says so.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "host/driver_exports.h"
#include "platform/platform.h"

namespace host {

class DriverLibrary {
  public:
    explicit DriverLibrary(const std::string& path);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    bool Loaded() const { return platform::IsLoaded(module_); }
    // Why the library did not load, in the system's words; empty once it did.
    const std::string& LoadError() const { return loadError_; }
    const DriverExports& Get() const { return exports_; }
    const std::string& Path() const { return path_; }

    // Those of `names` the library does not export, joined by ", "; empty
    // when it exports them all.
    std::string Lacking(std::initializer_list<const char*> names) const;
    // Every export the library lacks, joined by ", ".
    std::string Lacking() const;

  private:
    template <typename Function>
    void Resolve(Function& slot, const char* name);

    std::string path_;
    platform::ModuleHandle module_ = nullptr;
    std::string loadError_;
    DriverExports exports_;
    std::vector<std::string> missing_;
};

}  // namespace host
