#pragma once
// The body tap: passes a streamed upstream answer through unchanged while it counts the bytes,
// keeps the first 4096 of them as a preview, logs each chunk and the end (target
// mcp_vireon::forwarding), and reports the end exactly once over a one-shot channel.
#include <cstdint>
#include <memory>
#include <string>

#include "core/body_source.hpp"
#include "forwarding/stream_end.hpp"
#include "log/log.hpp"
#include "sync/oneshot.hpp"

namespace vireon::forwarding {

using EndReportSender = sync::OneshotSender<StreamEndReport>;
using EndReportReceiver = sync::OneshotReceiver<StreamEndReport>;

class LoggingBody final : public BodySource {
 public:
  // span: the request's span, carried by the tap's events (may be null).
  LoggingBody(std::string id, std::unique_ptr<BodySource> inner, EndReportSender reporter, log::SpanRef span = nullptr);
  // Released before the end: logs "body: stream dropped before completion" and reports Dropped.
  ~LoggingBody() override;
  LoggingBody(const LoggingBody&) = delete;
  LoggingBody& operator=(const LoggingBody&) = delete;

  boost::asio::awaitable<BodyChunk> next() override;

  std::uint64_t total_bytes() const { return total_bytes_; }

 private:
  friend void finish_logging_body(LoggingBody& tap, StreamEndReason reason);
  enum class Phase { Streaming, Ended, Errored };

  std::optional<EndReportSender> reporter_;  // present until the end has been reported
  std::string preview_;                      // the first up to 4096 bytes
  std::string id_;
  std::unique_ptr<BodySource> inner_;
  std::uint64_t total_bytes_ = 0;
  log::SpanRef span_;
  Phase phase_ = Phase::Streaming;
  std::string error_;  // the upstream failure, repeated to a consumer that pulls again
};

// Reports the end once: the first call sends the report (discarded silently when the receiving
// end is gone); later calls do nothing.
void finish_logging_body(LoggingBody& tap, StreamEndReason reason);

struct TappedBody {
  std::unique_ptr<BodySource> body;  // the answer's body
  EndReportReceiver report;          // for the stream-end logger task
};

TappedBody logging_body(std::string id, std::unique_ptr<BodySource> inner, log::SpanRef span = nullptr);

}  // namespace vireon::forwarding
