#include "http/connection.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <cstdio>

#include "core/write_now.hpp"
#include "http/cancelled.hpp"
#include "http/head_convert.hpp"
#include "log/log.hpp"

namespace vireon::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kTok = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kTarget = "mcp_vireon::http";
// Bytes a client may send ahead (pipelining) while an answer streams, before we stop reading.
constexpr std::size_t kPipelineLimit = 64 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0";

bool no_body_status(unsigned status) { return status < 200 || status == 204 || status == 304; }

// The log lines this thread holds go out before an answer does, so that a request's lines are
// written by the time it is answered. When the thread holds more lines than one request makes in
// the turn that answers it, other requests are being served in this turn of the loop: the answer
// then first waits behind the work already queued, so that the lines that work makes go out in
// the same write. (A lone request is answered at once: waiting would only cost another turn.)
constexpr std::size_t kOneRequestsLines = 3;

asio::awaitable<void> lines_out_before_answer() {
  const auto held = log::thread_lines_held();
  if (held == 0) co_return;
  if (held <= kOneRequestsLines) {
    log::flush_thread_lines();
    co_return;
  }
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  log::flush_thread_lines();
}

// 431 for a head over the limit, 505 for a well-formed version other than HTTP/1.x, else 400.
// The version is what follows the method and the target on the request line, up to its CRLF.
unsigned head_error_status(const beast::error_code& ec, std::string_view received) {
  if (ec == bhttp::error::header_limit) return 431;
  if (ec == bhttp::error::bad_version) {
    std::string_view line = received.substr(0, received.find("\r\n"));
    auto method_end = line.find(' ');
    auto target_end = method_end == std::string_view::npos ? method_end : line.find(' ', method_end + 1);
    if (target_end == std::string_view::npos) return 400;
    std::string_view v = line.substr(target_end + 1);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (v.size() == 8 && v.starts_with("HTTP/") && digit(v[5]) && v[6] == '.' && digit(v[7])) return 505;
  }
  return 400;
}

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, std::shared_ptr<const Router> router, ServeOptions options)
    : stream_(std::move(socket)), router_(std::move(router)), options_(options) {
  boost::system::error_code ignored;
  stream_.socket().non_blocking(true, ignored);  // for write_now; the asynchronous reads do not mind
}

void Connection::stop() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    self->draining_ = true;
    if (self->phase_ == Phase::idle) self->stream_.cancel();
  });
}

asio::awaitable<void> Connection::run() {
  co_await asio::this_coro::throw_if_cancelled(false);
  bool linger = false;
  try {
    for (;;) {
      auto next = co_await serve_one();
      if (next == Next::again) continue;
      linger = next == Next::close_linger;
      break;
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(kTarget, nullptr, "connection failed", {"error", e.what()});
  } catch (...) {
    VLOG_ERROR(kTarget, nullptr, "connection failed", {"error", "unknown exception"});
  }
  co_await close(linger);
}

asio::awaitable<Connection::HeadResult> Connection::read_head() {
  phase_ = Phase::idle;
  parser_.emplace();
  parser_->header_limit(options_.header_limit);
  parser_->body_limit(boost::none);  // the body extractors apply the router's limit
  continue_sent_ = false;
  bool started = buffer_.size() > 0;
  if (started)
    stream_.expires_after(options_.header_timeout);
  else
    stream_.expires_never();
  for (;;) {
    if (buffer_.size() > 0) {
      beast::error_code ec;
      auto n = parser_->put(buffer_.data(), ec);
      buffer_.consume(n);
      if (ec && ec != bhttp::error::need_more) {
        std::string_view received(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        if (received.starts_with(kHttp2Preface)) {
          VLOG_TRACE(kTarget, nullptr, "failed to serve connection", {"error", "HTTP/2 is not supported"});
          co_return HeadResult::closed;
        }
        VLOG_DEBUG(kTarget, nullptr, "failed to read request head", {"error", ec.message()});
        co_await send_simple(head_error_status(ec, received));
        co_return HeadResult::closed;
      }
      if (parser_->is_header_done()) {
        stream_.expires_never();
        co_return HeadResult::ok;
      }
    }
    if (draining_ || client_gone_) co_return HeadResult::closed;
    if (watch_pending_) {
      // The last request's watch reads the next head, unless part of one is in already: that
      // part runs under the head's time limit, which the watch's read does not have.
      const auto before = buffer_.size();
      co_await settle_watch(before == 0);
      if (buffer_.size() > before && !started) {
        started = true;
        stream_.expires_after(options_.header_timeout);
      }
      continue;
    }
    auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(16 * 1024), kTok);
    if (ec) {
      if (ec == beast::error::timeout)
        VLOG_DEBUG(kTarget, nullptr, "request head timed out", {"timeout_ms", options_.header_timeout.count()});
      co_return HeadResult::closed;
    }
    buffer_.commit(n);
    if (!started) {
      started = true;
      stream_.expires_after(options_.header_timeout);
    }
  }
}

asio::awaitable<Connection::Next> Connection::serve_one() {
  if (co_await read_head() == HeadResult::closed) co_return Next::close;
  phase_ = Phase::busy;
  auto& msg = parser_->get();
  Request request = request_from_head(msg);
  bool head_only = request.method == "HEAD";
  bool client_keep_alive = msg.keep_alive();
  unsigned version = msg.version();

  RequestContext ctx(std::move(request), this, router_->body_limit());
  // A client that goes away while its request is being handled cancels the handler, so that what
  // it waits on (an upstream that does not answer, say) is let go at once. The socket is watched
  // once the body is all in (the body is the handler's to read): now, or when read_all has it.
  handling_ = true;
  gone_while_handling_ = false;
  if (parser_->is_done()) start_watch();
  // A handler that is cancelled while it waits on something that does not take cancellation
  // sees it at its next wait.
  co_await asio::this_coro::throw_if_cancelled(true);
  auto answer = co_await produce(ctx);
  co_await asio::this_coro::throw_if_cancelled(false);
  handling_ = false;
  if (gone_while_handling_ || !answer) co_return Next::close;
  Response& res = *answer;
  bool body_done = parser_->is_done();
  bool keep_alive = client_keep_alive && body_done && !draining_;
  bool ok = res.is_streamed() ? co_await write_streamed(res, head_only, version, keep_alive)
                              : co_await write_whole(res, head_only, version, keep_alive);
  if (!ok) co_return Next::close;
  if (!keep_alive || draining_) co_return body_done ? Next::close : Next::close_linger;
  co_return Next::again;
}

asio::awaitable<std::optional<Response>> Connection::produce(RequestContext& ctx) {
  std::string failure;
  try {
    co_return co_await router_->dispatch(ctx);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // A handler that throws abandons its request: no answer, the connection closes. One that was
  // cancelled because its client went away has nobody to answer either.
  // (The state is read directly: awaiting anything once cancelled would throw here.)
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() == asio::cancellation_type::none)
    std::fprintf(stderr, "request handler panicked: %s\n", failure.c_str());
  co_return std::nullopt;
}

asio::awaitable<bool> Connection::write_whole(Response& res, bool head_only, unsigned version, bool keep_alive) {
  const bool bodiless = no_body_status(res.status);
  const std::string head =
      answer_head(res, version, keep_alive, bodiless ? Framing::none : Framing::length, res.body.size());
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(head),
                                                  head_only || bodiless ? asio::const_buffer() : asio::buffer(res.body)};
  co_await lines_out_before_answer();
  co_return !co_await write_now(stream_, stream_.socket(), buffers);
}

asio::awaitable<bool> Connection::write_streamed(Response& res, bool head_only, unsigned version, bool keep_alive) {
  if (head_only || no_body_status(res.status)) {
    res.stream.reset();
    const std::string head = answer_head(res, version, keep_alive, Framing::none);
    log::flush_thread_lines();
    auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(head), kTok);
    co_return !ec;
  }
  // HTTP/1.0 has no chunked coding: the body then ends with the connection.
  bool chunked = version == 11;
  const std::string head = answer_head(res, version, keep_alive && chunked, chunked ? Framing::chunked : Framing::none);
  log::flush_thread_lines();  // a stream's head and its chunks go out at once, held lines first
  auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(head), kTok);
  if (ec) {
    res.stream.reset();
    co_return false;
  }
  phase_ = Phase::streaming;
  co_await settle_watch(false);  // the stream has a watch of its own
  auto outcome = co_await (send_chunks(*res.stream, chunked) || watch_client());
  res.stream.reset();  // release the source (and whatever feeds it) at once
  phase_ = Phase::busy;
  if (outcome.index() != 0) co_return false;  // the client went away
  co_return std::get<0>(outcome) == StreamEnd::ended && chunked;
}

asio::awaitable<Connection::StreamEnd> Connection::send_chunks(BodySource& source, bool chunked) {
  // Cancellation (the client went away) must reach the source even when it comes between two of
  // its waits, so Asio's throw-at-next-wait stays on here; our own writes follow a check.
  for (;;) {
    std::optional<BodyChunk> chunk;
    try {
      chunk.emplace(co_await source.next());
    } catch (const std::exception& e) {
      VLOG_DEBUG(kTarget, nullptr, "response body failed", {"error", e.what()});
      co_return StreamEnd::failed;
    }
    if (co_await cancelled()) co_return StreamEnd::failed;
    if (!*chunk) {
      VLOG_DEBUG(kTarget, nullptr, "response body failed", {"error", chunk->error()});
      co_return StreamEnd::failed;
    }
    beast::error_code ec;
    log::flush_thread_lines();
    if (!chunk->value()) {
      if (chunked) std::tie(ec, std::ignore) = co_await asio::async_write(stream_, bhttp::make_chunk_last(), kTok);
      co_return ec ? StreamEnd::failed : StreamEnd::ended;
    }
    const std::string& data = *chunk->value();
    if (data.empty()) continue;
    if (chunked)
      std::tie(ec, std::ignore) = co_await asio::async_write(stream_, bhttp::make_chunk(asio::buffer(data)), kTok);
    else
      std::tie(ec, std::ignore) = co_await asio::async_write(stream_, asio::buffer(data), kTok);
    if (ec || co_await cancelled()) co_return StreamEnd::failed;
  }
}

asio::awaitable<void> Connection::watch_client() {
  co_await asio::this_coro::throw_if_cancelled(false);
  // Completes when the client closes or resets the connection; bytes it sends meanwhile (a
  // pipelined request) are kept for later. The check before each wait matters: a cancellation
  // that came before the wait began would not reach it.
  if (client_gone_) co_return;  // seen already: whatever waits for the client is cancelled
  bool stopped = co_await cancelled();
  while (!stopped && buffer_.size() < kPipelineLimit) {
    auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(4096), kTok);
    if (ec) {
      // Also when the other side won the race and cancelled us just after this read completed.
      if (ec != asio::error::operation_aborted) client_gone_ = true;
      co_return;
    }
    buffer_.commit(n);
    stopped = co_await cancelled();
  }
  if (stopped) co_return;
  asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  co_await never.async_wait(kTok);
}

// The watch's completion. One that is dropped without being called (its context shut down first)
// lets go of a coroutine waiting for it, which holds the connection in turn.
struct Connection::WatchDone {
  std::shared_ptr<Connection> self;
  explicit WatchDone(std::shared_ptr<Connection> connection) : self(std::move(connection)) {}
  WatchDone(WatchDone&&) noexcept = default;
  WatchDone& operator=(WatchDone&&) = delete;
  ~WatchDone() {
    if (self) self->watch_waiter_.reset();
  }
  void operator()(const boost::system::error_code& ec, std::size_t n) {
    auto connection = std::move(self);
    connection->on_watch(ec, n);
  }
};

void Connection::start_watch() {
  if (watch_pending_ || client_gone_ || buffer_.size() >= kPipelineLimit) return;
  watch_pending_ = true;
  stream_.socket().async_read_some(buffer_.prepare(4096), WatchDone(shared_from_this()));
}

void Connection::on_watch(const boost::system::error_code& ec, std::size_t n) {
  watch_pending_ = false;
  if (!ec) {
    // Bytes the client sends meanwhile (a pipelined request) are kept for later.
    buffer_.commit(n);
    if (handling_) start_watch();
  } else if (ec != asio::error::operation_aborted) {
    // The end of the client's stream, or a reset.
    client_gone_ = true;
    if (handling_) {
      gone_while_handling_ = true;
      client_gone_signal_.emit(asio::cancellation_type::terminal);
    }
  }
  if (auto waiter = std::move(watch_waiter_)) waiter->resume();
}

asio::awaitable<void> Connection::settle_watch(bool keep) {
  if (!watch_pending_) co_return;
  if (!keep) {
    beast::error_code ignored;
    stream_.socket().cancel(ignored);
  }
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this](auto handler) {
        using Resumed = decltype(handler);
        struct Resume final : Waiter {
          explicit Resume(Resumed h) : stored(std::move(h)) {}
          void resume() override { std::move(stored)(); }
          Resumed stored;
        };
        watch_waiter_ = std::make_unique<Resume>(std::move(handler));
      },
      asio::use_awaitable);
}

asio::awaitable<void> Connection::send_simple(unsigned status) {
  bhttp::response<bhttp::empty_body> m{static_cast<bhttp::status>(status), 11};
  m.content_length(0);
  m.keep_alive(false);
  const std::string head = head_text(m);
  log::flush_thread_lines();
  co_await asio::async_write(stream_, asio::buffer(head), kTok);
}

asio::awaitable<void> Connection::close(bool linger) {
  phase_ = Phase::busy;
  co_await settle_watch(false);
  beast::error_code ec;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  if (linger && !ec && !client_gone_) {
    // The client may still be sending a body we did not read: take it in for a moment, so that
    // closing does not reset the connection before the client has read our answer.
    std::array<char, 16 * 1024> scratch;
    stream_.expires_after(kLingerTime);
    for (;;) {
      auto [rec, n] = co_await stream_.async_read_some(asio::buffer(scratch), kTok);
      if (rec) break;
    }
  }
  stream_.socket().close(ec);
}

asio::awaitable<Expected<std::string, BodyFailure>> Connection::read_all(std::uint64_t limit) {
  auto& p = *parser_;
  if (p.is_done()) co_return std::move(p.get().body());
  if (auto length = p.content_length(); length && *length > limit) co_return unexpected(BodyFailure{true, {}});
  p.body_limit(limit);
  if (!continue_sent_ && expects_continue(p.get())) {
    continue_sent_ = true;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    log::flush_thread_lines();
    auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(kContinue), kTok);
    if (ec) co_return unexpected(BodyFailure{false, ec.message()});
  }
  for (;;) {
    while (buffer_.size() > 0 && !p.is_done()) {
      beast::error_code ec;
      auto n = p.put(buffer_.data(), ec);
      buffer_.consume(n);
      if (ec == bhttp::error::need_more) break;
      if (ec == bhttp::error::body_limit) co_return unexpected(BodyFailure{true, {}});
      if (ec) co_return unexpected(BodyFailure{false, ec.message()});
      if (n == 0) break;
    }
    if (p.is_done()) {
      if (handling_) start_watch();
      co_return std::move(p.get().body());
    }
    if (client_gone_) co_return unexpected(BodyFailure{false, "connection closed before the body was complete"});
    auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(64 * 1024), kTok);
    if (ec == asio::error::eof) co_return unexpected(BodyFailure{false, "connection closed before the body was complete"});
    if (ec) co_return unexpected(BodyFailure{false, ec.message()});
    buffer_.commit(n);
  }
}

}  // namespace vireon::http
