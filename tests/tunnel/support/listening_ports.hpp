#pragma once
#include <cstdint>
#include <set>

namespace vireon::testing {

// The TCP ports on which this process has a listening socket.
std::set<std::uint16_t> listening_ports();

}  // namespace vireon::testing
