#pragma once
// The program's proxy route for an upstream URL, as a browser's request names it.
#include <string>

namespace vireon::testing {

// "/api/mcp-proxy?url=" followed by the URL, every byte but letters, digits and "-._~" as %XX.
std::string proxy_target(const std::string& upstream_url);

}  // namespace vireon::testing
