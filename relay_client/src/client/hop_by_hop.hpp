#pragma once
#include <string_view>

namespace vireon::relay {

// True for the hop-by-hop header names (te, trailer, upgrade, connection, keep-alive, content-length,
// transfer-encoding, proxy-authenticate, proxy-authorization), compared without regard to ASCII case.
bool is_hop_by_hop(std::string_view name) noexcept;

}  // namespace vireon::relay
