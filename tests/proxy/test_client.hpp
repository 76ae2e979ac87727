#pragma once
// A plain HTTP/1.1 client for the proxy tests (blocking, one connection per exchange), which shows
// an answer as received: every header line, whether the body was chunked and complete, and when
// each piece of the body arrived.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/header_map.hpp"

namespace vireon::testing {

struct ClientReply {
  unsigned status = 0;
  std::vector<HeaderPair> headers;  // as received, names lower-cased
  std::string body;
  bool chunked = false;
  bool complete = false;                                        // the body ended properly (not cut off)
  std::vector<std::chrono::steady_clock::time_point> arrivals;  // one per piece of body read

  std::vector<std::string> all(const std::string& name) const;
  std::optional<std::string> get(const std::string& name) const;
};

struct ClientCall {
  std::string method = "POST";
  std::string target;
  std::vector<HeaderPair> headers;  // sent as given, in order
  std::string body;
  // Called with each piece of body as it arrives; return false to close the connection there.
  std::function<bool(const std::string& piece)> on_body;
};

ClientReply exchange(unsigned short port, const ClientCall& call);

}  // namespace vireon::testing
