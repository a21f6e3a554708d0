// The Windows directory a host prepares for the driver: a temporary folder
// holding brelloq/vodstor.so (where the driver looks for its store first)
// and a win.ini whose [intl] sLanguage picks the message language and whose
// [vodrix] JoinSyntax the join form. The
// driver finds it through VODRIX_WINDOWS_DIR; it is removed again at the end.
#pragma once

#include <string>
#include <vector>

namespace report {

class WindowsDirectory {
  public:
    WindowsDirectory(const std::string& storeLibrary, const std::string& language,
                     const std::string& joinSyntax);
    ~WindowsDirectory();
    WindowsDirectory(const WindowsDirectory&) = delete;
    WindowsDirectory& operator=(const WindowsDirectory&) = delete;

    const std::string& Path() const { return path_; }

  private:
    // The folder and what it holds, the folder first.
    std::vector<std::string> Parts() const;
    void Fill(const std::string& storeLibrary, const std::string& language,
              const std::string& joinSyntax);

    std::string path_;
};

}  // namespace report
