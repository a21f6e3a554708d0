// Packet framing over a connected socket; see channel.h.
#include "tools/tdsserver/channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tds {
namespace {
// Joins incoming packets into messages and cuts replies into packets, each behind an eight-byte
// header, over a socket the Channel closes itself. A reply grows in the caller's string:
// SendFullPackets sends whole packets off its front, SendPending empties it without ending the
// message, and Finish sends the rest with the end mark. PollAttention looks for a client's cancel
// in between. Two shared states stop the work: fd_ at -1 once the connection is dropped, and
// attention_ once a cancel has arrived.
constexpr std::size_t kHeader = 8;
constexpr std::size_t kMaxMessage = 64u << 20;  // a client batch larger than this is refused
constexpr std::size_t kPacketsPerSend = 16;
}  // namespace

Channel::~Channel() {
    Drop();
}

// Can be called repeatedly, since fd_ becomes -1 the first time. That also keeps a descriptor
// number the system has since reused from being closed by mistake.
void Channel::Drop() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
    }
}

// recv may deliver less than asked, so it loops until n bytes are in. An orderly close by the peer
// (0) and an error both give false, while an interrupted call is retried.
bool Channel::ReadExact(char* buf, std::size_t n) {
    while (n > 0 && fd_ >= 0) {
        ssize_t got = ::recv(fd_, buf, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buf += got;
        n -= static_cast<std::size_t>(got);
    }
    return n == 0;
}

bool Channel::ReadMessage(std::uint8_t& type, std::string& payload) {
    payload.clear();
    for (;;) {
        char header[kHeader];
        if (!ReadExact(header, kHeader)) return false;
        type = static_cast<std::uint8_t>(header[0]);
        std::uint8_t status = static_cast<std::uint8_t>(header[1]);
        // The length is big-endian and includes the header: bytes 0x01 0x2C mean 300, so 292 bytes
        // of payload follow. A value below 8 is refused because the subtraction further down would
        // wrap to a huge size.
        std::size_t length =
            (static_cast<std::size_t>(static_cast<unsigned char>(header[2])) << 8) |
            static_cast<unsigned char>(header[3]);
        if (length < kHeader) return false;
        std::size_t start = payload.size();
        if (start + length > kMaxMessage) return false;
        payload.resize(start + length - kHeader);
        if (!ReadExact(payload.data() + start, length - kHeader)) return false;
        // Bit 0x01 of the status marks the last packet of a message; until it appears, payloads
        // are appended in order.
        if (status & 0x01) return true;
    }
}

// Advances the caller's parts as it goes, so they cannot be reused afterwards. MSG_NOSIGNAL turns
// a write to a closed connection into an error instead of a SIGPIPE that would end the process.
bool Channel::SendAll(iovec* parts, int count) {
    while (count > 0) {
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        ssize_t sent = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) {
            Drop();
            return false;
        }
        auto left = static_cast<std::size_t>(sent);
        // After a partial send, finished parts are skipped and the next one is trimmed. With parts
        // of 8 and 100 bytes and 50 sent, the first is done and the second resumes 42 bytes in,
        // with 58 left.
        while (count > 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    return true;
}

// Needs packetSize_ to be larger than the header. At 4096 each packet carries 4088 bytes, so 10000
// bytes go out as 4088, 4088 and 1824, and only the last can bear the end mark.
bool Channel::SendPackets(const char* data, std::size_t len, bool endMessage) {
    const std::size_t payload = static_cast<std::size_t>(packetSize_) - kHeader;
    std::size_t pos = 0;
    do {
        // Up to kPacketsPerSend packets, each a header and a slice of data.
        char headers[kPacketsPerSend][kHeader];
        iovec parts[2 * kPacketsPerSend];
        int count = 0;
        // The k == 0 case lets an empty reply through as a single packet of header alone, so a
        // message can still be ended when no data is left.
        for (std::size_t k = 0; k < kPacketsPerSend && (pos < len || (len == 0 && k == 0)); ++k) {
            const std::size_t n = std::min(payload, len - pos);
            const bool last = endMessage && pos + n == len;
            const std::size_t total = n + kHeader;
            char* h = headers[k];
            h[0] = static_cast<char>(kReply);
            h[1] = static_cast<char>(last ? 0x01 : 0x00);
            h[2] = static_cast<char>(total >> 8);
            h[3] = static_cast<char>(total & 0xFF);
            h[4] = static_cast<char>(spid_ >> 8);
            h[5] = static_cast<char>(spid_ & 0xFF);
            h[6] = static_cast<char>(packetId_++);
            h[7] = 0;
            parts[count++] = {h, kHeader};
            if (n > 0) parts[count++] = {const_cast<char*>(data + pos), n};
            pos += n;
        }
        if (fd_ < 0 || !SendAll(parts, count)) return false;
    } while (pos < len);
    return true;
}

// The timeout applies to the first wait; after a message that is not ATTENTION, only input already
// there is taken. A hangup or a failed read drops the connection.
void Channel::PollAttention(int timeoutMs) {
    if (fd_ < 0 || attention_) return;
    pollfd pfd{fd_, POLLIN, 0};
    while (::poll(&pfd, 1, timeoutMs) > 0) {
        if (!(pfd.revents & POLLIN)) {
            Drop();
            return;
        }
        std::uint8_t type = 0;
        std::string payload;
        if (!ReadMessage(type, payload)) {
            Drop();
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

// Does nothing until more than 16 packets' worth has gathered, which keeps system calls few.
// Something is always held back for Finish to mark as the end: with 4088-byte payloads, 69496
// bytes are exactly 17 packets, and 16 of them go out.
bool Channel::SendFullPackets(std::string& out) {
    const std::size_t payload = static_cast<std::size_t>(packetSize_) - kHeader;
    if (out.size() <= payload * kPacketsPerSend) return !attention_ && fd_ >= 0;
    PollAttention(0);
    if (attention_ || fd_ < 0) return false;
    // Every whole packet but one that would leave nothing behind.
    const std::size_t whole = (out.size() - 1) / payload * payload;
    const bool ok = SendPackets(out.data(), whole, false);
    out.erase(0, whole);
    return ok && !attention_;
}

bool Channel::Finish(std::string& out) {
    const bool ok = SendPackets(out.data(), out.size(), true);
    out.clear();
    return ok;
}

// Skips an empty string, for which SendPackets would emit a packet with no data.
bool Channel::SendPending(std::string& out) {
    const bool ok = out.empty() || SendPackets(out.data(), out.size(), false);
    out.clear();
    return ok;
}

bool Channel::WaitWatching(int ms) {
    PollAttention(ms);
    return !attention_ && fd_ >= 0;
}

}  // namespace tds
