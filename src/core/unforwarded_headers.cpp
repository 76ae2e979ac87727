#include "core/unforwarded_headers.hpp"

#include <array>

#include "core/header_map.hpp"

namespace vireon {

bool is_unforwarded_header(std::string_view name) noexcept {
  constexpr std::array<std::string_view, 9> kNames = {
      "connection", "keep-alive",        "proxy-authenticate", "proxy-authorization", "te",
      "trailer",    "transfer-encoding", "upgrade",            "content-length",
  };
  for (auto unforwarded : kNames)
    if (iequals_ascii(name, unforwarded)) return true;
  return false;
}

}  // namespace vireon
