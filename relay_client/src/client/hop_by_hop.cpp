/*
 * Matches a header name against a fixed list of nine hop-by-hop names by case-insensitive ASCII
 * comparison, scanning in order and stopping at the first match.
 */
#include "client/hop_by_hop.hpp"

#include "core/header_map.hpp"

namespace vireon::relay {

bool is_hop_by_hop(std::string_view name) noexcept {
  constexpr std::string_view kNames[] = {"te",         "trailer",           "upgrade",
                                         "connection", "keep-alive",        "content-length",
                                         "transfer-encoding", "proxy-authenticate", "proxy-authorization"};
  for (auto n : kNames)
    if (iequals_ascii(name, n)) return true;
  return false;
}

}  // namespace vireon::relay
