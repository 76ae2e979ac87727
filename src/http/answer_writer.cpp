#include "http/answer_writer.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <optional>
#include <string>

#include "core/write_now.hpp"
#include "http/cancelled.hpp"
#include "http/head_convert.hpp"
#include "log/answer_lines.hpp"
#include "log/log.hpp"

namespace vireon::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

namespace {

constexpr auto kTok = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kTarget = "mcp_vireon::http";

bool no_body_status(unsigned status) { return status < 200 || status == 204 || status == 304; }

asio::awaitable<void> lines_out_before_answer() {
  switch (log::lines_before_answer()) {
    case log::LinesBeforeAnswer::none: co_return;
    case log::LinesBeforeAnswer::write_after_queued:
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      [[fallthrough]];
    case log::LinesBeforeAnswer::write: log::flush_thread_lines();
  }
}

enum class StreamEnd { ended, failed };

// The source's next chunk. A cancellation that comes while the source waits, at any of its waits,
// ends the pull; our own writes run with the throwing off and look for it themselves.
asio::awaitable<std::optional<BodyChunk>> pull(BodySource& source) {
  std::optional<BodyChunk> chunk;
  co_await asio::this_coro::throw_if_cancelled(true);
  try {
    chunk.emplace(co_await source.next());
  } catch (const std::exception& e) {
    VLOG_DEBUG(kTarget, nullptr, "response body failed", {"error", e.what()});
  }
  co_await asio::this_coro::throw_if_cancelled(false);
  co_return chunk;
}

asio::awaitable<StreamEnd> send_chunks(beast::tcp_stream& stream, BodySource& source, bool chunked) {
  for (;;) {
    if (co_await cancelled()) co_return StreamEnd::failed;
    auto chunk = co_await pull(source);
    if (!chunk || co_await cancelled()) co_return StreamEnd::failed;
    if (!*chunk) {
      VLOG_DEBUG(kTarget, nullptr, "response body failed", {"error", chunk->error()});
      co_return StreamEnd::failed;
    }
    beast::error_code ec;
    log::flush_thread_lines();
    if (!chunk->value()) {
      if (chunked) std::tie(ec, std::ignore) = co_await asio::async_write(stream, bhttp::make_chunk_last(), kTok);
      co_return ec ? StreamEnd::failed : StreamEnd::ended;
    }
    const std::string& data = *chunk->value();
    if (data.empty()) continue;
    if (chunked)
      std::tie(ec, std::ignore) = co_await asio::async_write(stream, bhttp::make_chunk(asio::buffer(data)), kTok);
    else std::tie(ec, std::ignore) = co_await asio::async_write(stream, asio::buffer(data), kTok);
    if (ec) co_return StreamEnd::failed;
  }
}

}  // namespace

asio::awaitable<bool> write_whole(beast::tcp_stream& stream, Response& res, AnswerForm form) {
  const bool bodiless = no_body_status(res.status);
  const std::string head =
      answer_head(res, form.version, form.keep_alive, bodiless ? Framing::none : Framing::length, res.body.size());
  const std::array<asio::const_buffer, 2> buffers{
      asio::buffer(head), form.head_only || bodiless ? asio::const_buffer() : asio::buffer(res.body)};
  co_await lines_out_before_answer();
  co_return !co_await write_now(stream, stream.socket(), buffers);
}

asio::awaitable<bool> write_streamed(beast::tcp_stream& stream, Response& res, AnswerForm form) {
  struct Release {
    Response& res;
    ~Release() { res.stream.reset(); }  // the source (and whatever feeds it) goes at once
  } release{res};
  if (form.head_only || no_body_status(res.status)) {
    res.stream.reset();
    const std::string head = answer_head(res, form.version, form.keep_alive, Framing::none);
    log::flush_thread_lines();
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(head), kTok);
    co_return !ec;
  }
  // HTTP/1.0 has no chunked coding: the body then ends with the connection.
  const bool chunked = form.version == 11;
  const std::string head =
      answer_head(res, form.version, form.keep_alive && chunked, chunked ? Framing::chunked : Framing::none);
  log::flush_thread_lines();  // a stream's head and its chunks go out at once, held lines first
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(head), kTok);
  if (ec) co_return false;
  co_return co_await send_chunks(stream, *res.stream, chunked) == StreamEnd::ended&& chunked;
}

asio::awaitable<void> write_refusal(beast::tcp_stream& stream, unsigned status) {
  bhttp::response<bhttp::empty_body> m{static_cast<bhttp::status>(status), 11};
  m.content_length(0);
  m.keep_alive(false);
  const std::string head = head_text(m);
  log::flush_thread_lines();
  co_await asio::async_write(stream, asio::buffer(head), kTok);
}

}  // namespace vireon::http
