// Listener and connection threads; see server.h.
#include "tools/tdsserver/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace tds {

// Listens on the loopback address and runs each accepted client in a detached thread with a
// Session of its own. Listen must succeed before Serve, since it creates fd_; the destructor
// closes that socket, also when Listen failed halfway. The threads use this and config_, so the
// server and its configuration must outlive the sessions.
Server::~Server() {
    if (fd_ >= 0) ::close(fd_);
}

bool Server::Listen(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0)
        return false;
    // With port 0 the system picks the port, so the bound address is read back for Port().
    socklen_t len = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
    port_ = ntohs(addr.sin_port);
    return true;
}

void Server::Serve() {
    std::atomic<std::uint16_t> nextSpid{51};
    for (;;) {
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // These errors concern one connection or a passing shortage; any other ends the loop.
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE)
                continue;
            return;
        }
        int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::uint16_t spid = nextSpid++;
        std::thread([this, client, spid] {
            Session session(client, config_, spid);
            session.Run();
        }).detach();
    }
}

}  // namespace tds
