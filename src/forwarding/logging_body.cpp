#include "forwarding/logging_body.hpp"

#include <algorithm>
#include <boost/asio/this_coro.hpp>

#include "forwarding/preview.hpp"

namespace vireon::forwarding {

namespace {

constexpr std::string_view kTarget = "mcp_vireon::forwarding";

void log_chunk(const log::SpanRef& span, const std::string& id, std::size_t n, std::uint64_t total) {
  VLOG_DEBUG(kTarget, span, "body: stream chunk", {"id", id}, {"chunk_bytes", n}, {"total_so_far", total});
}
void log_errored(const log::SpanRef& span, const std::string& id, const std::string& error) {
  VLOG_WARN(kTarget, span, "body: stream errored", {"id", id}, {"error", error});
}
void log_end(const log::SpanRef& span, const std::string& id, std::uint64_t total) {
  VLOG_INFO(kTarget, span, "body: stream end-of-stream", {"id", id}, {"total_bytes", total});
}
void log_dropped(const log::SpanRef& span, const std::string& id, std::uint64_t so_far) {
  VLOG_WARN(kTarget, span, "body: stream dropped before completion", {"id", id}, {"bytes_so_far", so_far});
}

}  // namespace

std::string_view stream_end_reason_name(StreamEndReason reason) noexcept {
  switch (reason) {
    case StreamEndReason::StreamEnded: return "StreamEnded";
    case StreamEndReason::StreamErrored: return "StreamErrored";
    case StreamEndReason::Dropped: return "Dropped";
  }
  return "Dropped";
}

LoggingBody::LoggingBody(std::string id, std::unique_ptr<BodySource> inner, EndReportSender reporter, log::SpanRef span)
    : reporter_(std::move(reporter)), id_(std::move(id)), inner_(std::move(inner)), span_(std::move(span)) {
  preview_.reserve(kPreviewLimit);
}

LoggingBody::~LoggingBody() {
  if (reporter_) log_dropped(span_, id_, total_bytes_);
  finish_logging_body(*this, StreamEndReason::Dropped);
  inner_.reset();  // stops reading the upstream answer
}

void finish_logging_body(LoggingBody& tap, StreamEndReason reason) {
  if (!tap.reporter_) return;
  auto reporter = std::move(*tap.reporter_);
  tap.reporter_.reset();
  reporter.send(StreamEndReport{preview_text(tap.preview_, tap.total_bytes_), tap.total_bytes_, reason});
}

boost::asio::awaitable<BodyChunk> LoggingBody::next() {
  if (phase_ == Phase::Ended) co_return std::optional<std::string>{};
  if (phase_ == Phase::Errored) co_return unexpected(error_);

  auto chunk = co_await inner_->next();
  if (!chunk) {
    // A pull that the consumer cancelled (it is giving the body up) is not an upstream failure:
    // the release that follows reports Dropped.
    auto cancel = (co_await boost::asio::this_coro::cancellation_state).cancelled();
    if (cancel != boost::asio::cancellation_type::none) co_return unexpected(std::move(chunk).error());
    phase_ = Phase::Errored;
    error_ = chunk.error();
    log_errored(span_, id_, error_);
    finish_logging_body(*this, StreamEndReason::StreamErrored);
    co_return unexpected(error_);
  }
  if (!chunk->has_value()) {
    phase_ = Phase::Ended;
    log_end(span_, id_, total_bytes_);
    finish_logging_body(*this, StreamEndReason::StreamEnded);
    co_return std::optional<std::string>{};
  }

  const std::string& data = **chunk;
  total_bytes_ += data.size();
  if (preview_.size() < kPreviewLimit) preview_.append(data, 0, std::min(data.size(), kPreviewLimit - preview_.size()));
  log_chunk(span_, id_, data.size(), total_bytes_);
  co_return std::move(chunk);
}

TappedBody logging_body(std::string id, std::unique_ptr<BodySource> inner, log::SpanRef span) {
  auto [sender, receiver] = sync::make_oneshot<StreamEndReport>();
  auto tap = std::make_unique<LoggingBody>(std::move(id), std::move(inner), std::move(sender), std::move(span));
  return {std::move(tap), std::move(receiver)};
}

}  // namespace vireon::forwarding
