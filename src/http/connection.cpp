#include "http/connection.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>
#include <tuple>
#include <utility>

#include "http/answer_writer.hpp"
#include "http/head_convert.hpp"
#include "http/request_head.hpp"
#include "log/log.hpp"
#include "log/panic.hpp"

namespace vireon::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

namespace {

constexpr auto kTok = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kTarget = "mcp_vireon::http";
// Bytes a client may send ahead (pipelining) while its request is handled or its answer streams,
// before the connection stops reading them.
constexpr std::size_t kPipelineLimit = 64 * 1024;
constexpr std::size_t kHeadRoom = 16 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(1);

std::string_view text_of(const beast::flat_buffer& b) { return {static_cast<const char*>(b.data().data()), b.size()}; }

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, std::shared_ptr<const Router> router, ServeOptions options)
    : stream_(std::move(socket)),
      watch_(stream_.socket(), received_, kPipelineLimit),
      router_(std::move(router)),
      options_(options) {
  boost::system::error_code ignored;
  stream_.socket().non_blocking(true, ignored);  // for write_now; the asynchronous reads do not mind
}

void Connection::stop() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    self->draining_ = true;
    if (self->idle_) self->stream_.cancel();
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

asio::awaitable<bool> Connection::read_head() {
  idle_ = true;
  // The last request's parser goes before the room its fields took is taken back.
  parser_.reset();
  head_arena_.reset();
  parser_.emplace(std::piecewise_construct, std::make_tuple(), std::make_tuple(HeadAllocator<char>(head_arena_)));
  parser_->header_limit(options_.header_limit);
  parser_->body_limit(boost::none);  // the body extractors apply the router's limit
  continue_sent_ = false;
  // Waiting for a request has no time limit; once its first byte is in, the whole head has one.
  bool begun = false;
  stream_.expires_never();
  for (;;) {
    if (!begun) skip_empty_lines(received_);
    if (received_.size() > 0) {
      if (!begun) {
        begun = true;
        stream_.expires_after(options_.header_timeout);
      }
      // The parser takes the request line, then each field, as soon as it is whole.
      beast::error_code ec;
      received_.consume(parser_->put(received_.data(), ec));
      if (ec && ec != bhttp::error::need_more) {
        if (is_http2_preface(text_of(received_))) {
          VLOG_TRACE(kTarget, nullptr, "failed to serve connection", {"error", "HTTP/2 is not supported"});
          co_return false;
        }
        VLOG_DEBUG(kTarget, nullptr, "failed to read request head", {"error", ec.message()});
        co_await write_refusal(stream_, head_error_status(ec, text_of(received_)));
        co_return false;
      }
      if (parser_->is_header_done()) {
        stream_.expires_never();
        if (auto status = framing_refusal(parser_->get())) {
          VLOG_DEBUG(kTarget, nullptr, "failed to read request head", {"error", "unusable transfer coding"});
          co_await write_refusal(stream_, status);
          co_return false;
        }
        co_return true;
      }
    }
    if (draining_ || gone_ || watch_.ended()) co_return false;
    if (watch_.pending()) {
      // The last request's watch reads the next head too, while none of it is in: a head under
      // way has a time limit, which the watch's read does not.
      co_await watch_.settle(!begun);
      continue;
    }
    auto [ec, n] = co_await stream_.async_read_some(received_.prepare(kHeadRoom), kTok);
    if (ec) {
      if (ec == beast::error::timeout)
        VLOG_DEBUG(kTarget, nullptr, "request head timed out", {"timeout_ms", options_.header_timeout.count()});
      co_return false;
    }
    received_.commit(n);
  }
}

asio::awaitable<Connection::Next> Connection::serve_one() {
  if (!co_await read_head()) co_return Next::close;
  idle_ = false;
  auto& msg = parser_->get();
  const bool client_keep_alive = msg.keep_alive();
  const unsigned version = msg.version();
  RequestContext ctx(request_from_head(msg), this, router_->body_limit());
  const bool head_only = ctx.request().method == "HEAD";

  // A client that goes away while its request is handled cancels the handler, so that what it
  // waits on (an upstream that does not answer, say) is let go at once. A handler that is
  // cancelled while it waits on something that does not take cancellation sees it at its next wait.
  if (parser_->is_done()) watch_client();
  co_await asio::this_coro::throw_if_cancelled(true);
  auto answer = co_await produce(ctx);
  co_await asio::this_coro::throw_if_cancelled(false);
  watching_ = false;
  if (gone_ || !answer) co_return Next::close;

  Response& res = *answer;
  const bool body_done = parser_->is_done();
  const AnswerForm form{head_only, version, client_keep_alive && body_done && !draining_};
  bool ok = false;
  if (res.is_streamed()) {
    watch_client();
    ok = co_await write_streamed(stream_, res, form) && !gone_;
    watching_ = false;
  } else {
    ok = co_await write_whole(stream_, res, form);
  }
  if (!ok) co_return Next::close;
  if (!form.keep_alive || draining_) co_return body_done ? Next::close : Next::close_linger;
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
  if (state.cancelled() == asio::cancellation_type::none) log::handler_panicked(failure);
  co_return std::nullopt;
}

void Connection::watch_client() {
  watching_ = true;
  watch_.start(std::shared_ptr<ClientWatch::Owner>(shared_from_this(), static_cast<ClientWatch::Owner*>(this)));
}

void Connection::client_ended(bool reset) {
  // A client whose stream ends with nothing after the request in hand has gone; one that sent more
  // before its end has only finished sending, and what it sent is served.
  if (!watching_ || (!reset && received_.size() > 0)) return;
  gone_ = true;
  client_gone_signal_.emit(asio::cancellation_type::terminal);
}

asio::awaitable<Expected<std::string, BodyFailure>> Connection::read_all(std::uint64_t limit) {
  auto body = co_await read_request_body({stream_, received_, watch_}, *parser_, limit, continue_sent_);
  if (body) watch_client();  // the body is in: the handler goes on, watched
  co_return body;
}

asio::awaitable<void> Connection::close(bool linger) {
  idle_ = false;
  co_await watch_.settle();
  beast::error_code ec;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  if (linger && !ec && !watch_.ended()) {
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

}  // namespace vireon::http
