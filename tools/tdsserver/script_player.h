// Script mode's answer to a batch: the results, errors, counts, delays and
// dropped connection of the entry that matched it, played into the reply.
#pragma once

#include <cstdint>

#include "tools/tdsserver/channel.h"
#include "tools/tdsserver/reply.h"
#include "tools/tdsserver/script.h"

namespace tds {

class ScriptPlayer {
  public:
    ScriptPlayer(Channel& channel, Reply& reply) : channel_(channel), reply_(reply) {}
    Outcome Play(const ScriptEntry& entry, std::int64_t textSize);

  private:
    // The rows of a result; its DONE too unless a drop follows it.
    Outcome Result(const ScriptAnswer& answer, bool last, bool dropNext, std::int64_t textSize);

    Channel& channel_;
    Reply& reply_;
};

}  // namespace tds
