#pragma once
// Server-Sent-Event answers: the event framing, the keep-alive comment, and a streamed body that
// sends events as they come and a keep-alive whenever an interval passes without one.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/body_source.hpp"
#include "http/response.hpp"

namespace vireon::http {

// An empty comment followed by the empty line that ends it.
inline constexpr std::string_view kSseKeepAlive = ":\n\n";

// One event carrying `data`: a "data: " line per line of it, then an empty line. Line breaks in
// the data (LF, CR or CRLF) start new data lines, so the framing cannot be broken by the data.
std::string sse_event(std::string_view data);

// Waits for the next event's data; nullopt when there will be no more. It is cancelled when the
// keep-alive interval passes first, and must then lose nothing: an event it has already taken
// must still be returned (it will be sent).
using SseEventSource = std::function<boost::asio::awaitable<std::optional<std::string>>()>;

class SseBody final : public BodySource {
 public:
  SseBody(SseEventSource next_event, std::chrono::milliseconds keep_alive);
  boost::asio::awaitable<BodyChunk> next() override;

 private:
  struct Pulled;
  boost::asio::awaitable<Pulled> pull();

  SseEventSource next_event_;
  std::chrono::milliseconds keep_alive_;
  bool ended_ = false;
};

// 200 with content-type "text/event-stream" and cache-control "no-cache", streaming `body`.
Response sse_response(std::unique_ptr<BodySource> body);

}  // namespace vireon::http
