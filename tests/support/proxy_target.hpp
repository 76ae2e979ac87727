#pragma once
// The program's proxy route for an upstream URL, as a browser's request names it.
#include <string>
#include <string_view>

namespace vireon::testing {

// "/api/mcp-proxy?url=" followed by the percent-encoded URL.
std::string proxy_target(const std::string& upstream_url);
// A percent-encoded query value: every byte but letters, digits and "-._~" as %XX.
std::string url_encode(std::string_view text);

}  // namespace vireon::testing
