// The socket side of one client: reads whole TDS messages (packets up to the
// end-of-message bit) and sends replies cut into packets of the negotiated
// size. While a reply streams, it watches for the client's ATTENTION.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <string>

namespace tds {

enum PacketType : std::uint8_t {
    kSqlBatch = 0x01,
    kRpc = 0x03,
    kReply = 0x04,
    kAttention = 0x06,
    kLogin7 = 0x10,
    kPrelogin = 0x12
};

class Channel {
  public:
    explicit Channel(int fd) : fd_(fd) {}
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Reads one message; false when the peer closed or sent garbage.
    bool ReadMessage(std::uint8_t& type, std::string& payload);
    void SetPacketSize(int size) { packetSize_ = size; }
    int PacketSize() const { return packetSize_; }
    void SetSpid(std::uint16_t spid) { spid_ = spid; }

    // Once several packets are waiting, sends every whole packet of out
    // except the tail, which stays in out; fewer stay buffered. Answers false
    // when the client asked for attention (or went away).
    bool SendFullPackets(std::string& out);
    // Sends all of out without ending the message (before a delay or a drop).
    bool SendPending(std::string& out);
    // Sends all of out as the end of the message.
    bool Finish(std::string& out);
    // Waits up to ms milliseconds; false early when ATTENTION arrives.
    bool WaitWatching(int ms);
    // Reads what the client sent meanwhile, without waiting: true when it
    // asked for attention or went away.
    bool PollForAttention() {
        PollAttention(0);
        return attention_ || fd_ < 0;
    }
    bool AttentionSeen() const { return attention_; }
    void ClearAttention() { attention_ = false; }
    // Closes the connection at once (script mode's dropped connection).
    void Drop();
    bool Closed() const { return fd_ < 0; }

  private:
    // Sends data cut into packets, several to a system call; endMessage marks
    // the last packet as the end of the message (an empty message is one
    // empty packet).
    bool SendPackets(const char* data, std::size_t len, bool endMessage);
    bool SendAll(iovec* parts, int count);
    bool ReadExact(char* buf, std::size_t n);
    void PollAttention(int timeoutMs);

    int fd_;
    int packetSize_ = 4096;
    std::uint16_t spid_ = 0;
    std::uint8_t packetId_ = 1;
    bool attention_ = false;
};

}  // namespace tds
