// The two messages of a client's login: PRELOGIN (answered with encryption
// not supported) and LOGIN7, whose fields are decoded here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tds {

struct LoginRequest {
    std::uint32_t tdsVersion = 0;
    std::uint32_t packetSize = 0;
    std::string user, password, application, host, language, database;
};

std::string PreloginReply();
// nullopt when the packet is too short or its offsets point outside it.
std::optional<LoginRequest> ParseLogin7(std::string_view payload);

}  // namespace tds
