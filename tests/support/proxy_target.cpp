#include "tests/support/proxy_target.hpp"

#include <string_view>

namespace vireon::testing {
namespace {

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string proxy_target(const std::string& upstream_url) { return "/api/mcp-proxy?url=" + url_encode(upstream_url); }

}  // namespace vireon::testing
