#pragma once
// The line the tunnel client prints when the relay evicts it (close code 4002).
#include <string>
#include <string_view>

#include "client/terminal.hpp"

namespace vireon::relay_client {

// "  " + the word "evicted" (yellow when colours are on) + " tunnel evicted: " + reason + "\n".
std::string eviction_notice(std::string_view reason, bool colours);

void print_eviction_notice(const Terminal& terminal, std::string_view reason);

}  // namespace vireon::relay_client
