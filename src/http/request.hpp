#pragma once
// What a handler sees of an incoming request: no Beast type leaks past the connection.
#include <string>

#include "core/header_map.hpp"

namespace vireon::http {

struct Request {
  std::string method;  // as received, e.g. "POST"
  std::string target;  // the request target as received: path and query
  std::string path;    // the target's path, not percent-decoded; "/" when empty
  std::string query;   // the raw query after the first '?', empty when there is none
  HeaderMap headers;
  unsigned version = 11;  // 10 or 11
};

// Splits a request target (origin form, or absolute form "http://host/path?q") into path and query.
void split_target(std::string_view target, std::string& path, std::string& query);

}  // namespace vireon::http
