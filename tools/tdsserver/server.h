// The listening socket on 127.0.0.1 and one thread per accepted client.
#pragma once

#include <cstdint>

#include "tools/tdsserver/session.h"

namespace tds {

class Server {
  public:
    explicit Server(const ServerConfig& config) : config_(config) {}
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    // Binds to the port (0: any free one); false on failure.
    bool Listen(std::uint16_t port);
    std::uint16_t Port() const { return port_; }
    // Accepts clients until the process is stopped.
    void Serve();

  private:
    const ServerConfig& config_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace tds
