// Packet framing over a connected socket; see channel.h.
#include "channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tds {
namespace {
constexpr size_t kHeader = 8;
constexpr size_t kMaxMessage = 64u << 20;  // a client batch larger than this is refused
}  // namespace

Channel::~Channel() {
    drop();
}

void Channel::drop() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
    }
}

bool Channel::readExact(char* buf, size_t n) {
    while (n > 0 && fd_ >= 0) {
        ssize_t got = ::recv(fd_, buf, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buf += got;
        n -= static_cast<size_t>(got);
    }
    return n == 0;
}

bool Channel::readMessage(uint8_t& type, std::string& payload) {
    payload.clear();
    for (;;) {
        char header[kHeader];
        if (!readExact(header, kHeader)) return false;
        type = static_cast<uint8_t>(header[0]);
        uint8_t status = static_cast<uint8_t>(header[1]);
        size_t length = (static_cast<size_t>(static_cast<unsigned char>(header[2])) << 8) |
                        static_cast<unsigned char>(header[3]);
        if (length < kHeader) return false;
        size_t start = payload.size();
        if (start + length > kMaxMessage) return false;
        payload.resize(start + length - kHeader);
        if (!readExact(payload.data() + start, length - kHeader)) return false;
        if (status & 0x01) return true;
    }
}

bool Channel::sendPacket(const char* data, size_t len, bool last) {
    if (fd_ < 0) return false;
    std::string packet;
    packet.reserve(len + kHeader);
    size_t total = len + kHeader;
    packet.push_back(static_cast<char>(kReply));
    packet.push_back(static_cast<char>(last ? 0x01 : 0x00));
    packet.push_back(static_cast<char>(total >> 8));
    packet.push_back(static_cast<char>(total & 0xFF));
    packet.push_back(static_cast<char>(spid_ >> 8));
    packet.push_back(static_cast<char>(spid_ & 0xFF));
    packet.push_back(static_cast<char>(packetId_++));
    packet.push_back(0);
    packet.append(data, len);
    const char* p = packet.data();
    size_t left = packet.size();
    while (left > 0) {
        ssize_t sent = ::send(fd_, p, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) {
            drop();
            return false;
        }
        p += sent;
        left -= static_cast<size_t>(sent);
    }
    return true;
}

void Channel::pollAttention(int timeoutMs) {
    if (fd_ < 0 || attention_) return;
    pollfd pfd{fd_, POLLIN, 0};
    while (::poll(&pfd, 1, timeoutMs) > 0) {
        if (!(pfd.revents & POLLIN)) {
            drop();
            return;
        }
        uint8_t type = 0;
        std::string payload;
        if (!readMessage(type, payload)) {
            drop();
            return;
        }
        // Anything but ATTENTION in the middle of a reply is a client fault;
        // it is dropped, as the client cannot expect an answer to it.
        if (type == kAttention) {
            attention_ = true;
            return;
        }
        timeoutMs = 0;
    }
}

bool Channel::sendFullPackets(std::string& out) {
    const size_t payload = static_cast<size_t>(packetSize_) - kHeader;
    if (out.size() <= payload) return !attention_ && fd_ >= 0;
    size_t pos = 0;
    while (out.size() - pos > payload) {
        pollAttention(0);
        if (attention_ || fd_ < 0) break;
        if (!sendPacket(out.data() + pos, payload, false)) break;
        pos += payload;
    }
    out.erase(0, pos);
    return !attention_ && fd_ >= 0;
}

bool Channel::finish(std::string& out) {
    const size_t payload = static_cast<size_t>(packetSize_) - kHeader;
    size_t pos = 0;
    bool ok = true;
    while (ok && out.size() - pos > payload) {
        ok = sendPacket(out.data() + pos, payload, false);
        pos += payload;
    }
    if (ok) ok = sendPacket(out.data() + pos, out.size() - pos, true);
    out.clear();
    return ok;
}

bool Channel::sendPending(std::string& out) {
    const size_t payload = static_cast<size_t>(packetSize_) - kHeader;
    bool ok = true;
    for (size_t pos = 0; ok && pos < out.size(); pos += payload)
        ok = sendPacket(out.data() + pos, std::min(payload, out.size() - pos), false);
    out.clear();
    return ok;
}

bool Channel::waitWatching(int ms) {
    pollAttention(ms);
    return !attention_ && fd_ >= 0;
}

}  // namespace tds
