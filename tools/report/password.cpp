// Reads the password from the environment or from /dev/tty with echo
// switched off (termios), restoring the terminal however the read ends.
#include "password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "host_error.h"

namespace report {
namespace {

class Terminal {
  public:
    Terminal() : fd_(open("/dev/tty", O_RDWR | O_CLOEXEC)) {
        if (fd_ < 0) {
            throw HostError(kExitConnection,
                            "no password: set VODRIX_PASSWORD or run from a terminal");
        }
        echoOff_ = tcgetattr(fd_, &saved_) == 0;
        if (echoOff_) {
            termios quiet = saved_;
            quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
            echoOff_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~Terminal() {
        if (echoOff_) tcsetattr(fd_, TCSAFLUSH, &saved_);
        Write("\n");
        close(fd_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void Write(const std::string& text) {
        if (write(fd_, text.data(), text.size()) < 0) return;
    }
    std::string ReadLine() {
        std::string line;
        char c;
        while (read(fd_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

  private:
    int fd_;
    termios saved_{};
    bool echoOff_ = false;
};

}  // namespace

std::string ReadPassword(const std::string& user, const std::string& server) {
    if (const char* fromEnvironment = std::getenv("VODRIX_PASSWORD")) return fromEnvironment;
    Terminal terminal;
    terminal.Write("Password for " + user + " on " + server + ": ");
    return terminal.ReadLine();
}

}  // namespace report
