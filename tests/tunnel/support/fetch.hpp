#pragma once
// HTTP requests from tests through the program's own client (which also reaches the stand-in
// relay's "<subdomain>.localhost" public URLs), with the whole answer read.
#include <optional>
#include <string>
#include <vector>

#include "core/header_map.hpp"
#include "tests/tunnel/support/runtime.hpp"

namespace vireon::testing {

struct Fetched {
  unsigned status = 0;  // 0 when the request failed
  HeaderMap headers;
  std::string body;
  std::string error;  // the client's error when status is 0
};

Fetched fetch_url(Runtime& runtime, std::string method, std::string url, std::vector<HeaderPair> headers = {},
                  std::optional<std::string> body = std::nullopt);

// A POST with a JSON body.
Fetched post_json(Runtime& runtime, std::string url, std::string json);

}  // namespace vireon::testing
