#pragma once
// An HTTP/1.1 upstream for tests that answers as a script says: chosen status and headers, a body
// sent whole or in chunks of chosen sizes with pauses, cut off half-way, or sent until the peer
// goes away. It records every request it receives. Runs on its own threads on 127.0.0.1:<ephemeral>.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/header_map.hpp"

namespace vireon::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as received
  HeaderMap headers;
  std::string body;
};

struct ScriptedReply {
  unsigned status = 200;
  std::vector<HeaderPair> headers;  // sent as given (no content-length or transfer-encoding added)
  // Chunked: each piece is one chunk, sent after `pause`. Otherwise the pieces are joined and sent
  // with a content-length.
  bool chunked = false;
  std::vector<std::string> pieces;
  // Not chunked only: a large body shared between answers instead of copied (sent after the pieces).
  std::shared_ptr<const std::string> shared_body;
  std::chrono::milliseconds pause{0};
  // Chunked: close the connection after the pieces, without the terminating chunk. Not chunked:
  // announce `declared_length` bytes, send the pieces, and close.
  bool cut_off = false;
  std::size_t declared_length = 0;
  // Chunked only: after the pieces, go on sending `pieces.back()` every `pause` until the peer goes away.
  bool endless = false;
  // After the pieces, abort the connection with a TCP reset instead of closing it (implies cut_off).
  bool reset = false;
  // Send nothing at all, not even a status line: wait until the peer goes away (counted in released()).
  bool silent = false;
};

class ScriptedUpstream {
 public:
  using Script = std::function<ScriptedReply(const RecordedRequest&)>;
  // The script is called on the upstream's threads, possibly concurrently when threads > 1.
  explicit ScriptedUpstream(Script script, unsigned threads = 1);
  ~ScriptedUpstream();
  ScriptedUpstream(const ScriptedUpstream&) = delete;
  ScriptedUpstream& operator=(const ScriptedUpstream&) = delete;

  unsigned short port() const { return port_; }
  std::string url(const std::string& path) const;
  std::vector<RecordedRequest> requests() const;
  // Endless and silent answers whose peer went away (the write failed or the connection closed).
  int released() const { return released_.load(); }
  bool wait_released(int count, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  unsigned short port_ = 0;
  std::atomic<int> released_{0};
  std::vector<std::thread> threads_;
};

}  // namespace vireon::testing
