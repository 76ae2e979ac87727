#include "core/unforwarded_headers.hpp"

#include "core/header_map.hpp"

namespace vireon {

bool is_unforwarded_header(std::string_view name) noexcept {
  // Every header of every exchange comes through here: the length picks the one or two names of
  // the list that can match, so most names are turned down without looking at a character.
  switch (name.size()) {
    case 2: return iequals_ascii(name, "te");
    case 7: return iequals_ascii(name, "trailer") || iequals_ascii(name, "upgrade");
    case 10: return iequals_ascii(name, "connection") || iequals_ascii(name, "keep-alive");
    case 14: return iequals_ascii(name, "content-length");
    case 17: return iequals_ascii(name, "transfer-encoding");
    case 18: return iequals_ascii(name, "proxy-authenticate");
    case 19: return iequals_ascii(name, "proxy-authorization");
    default: return false;
  }
}

}  // namespace vireon
