/*
 * Streams a plain-HTTP answer's body out of its connection, in pieces through next() or whole
 * through read_all(). Both call read_some(), which has Beast's buffer_body parser write into the
 * connection's scratch vector. conn_ is emptied once the body ends or fails. finish() gives the
 * connection back to the pool when the answer allows keep-alive and nothing unparsed is left. A
 * failure's text is kept in error_ so every later call returns it. The Reading guard sets reading_
 * while a read runs, so an overlapping call gets kAlreadyReading instead of sharing the parser.
 */
#include "http_client/plain_body.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include "http_client/body_buffer.hpp"
#include "http_client/curl_errors.hpp"

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

namespace vireon::http_client::detail {
namespace {

constexpr auto kTok = asio::as_tuple(asio::use_awaitable);

// Marks a read in progress for as long as it lasts (a second reader meanwhile is refused).
struct Reading {
  explicit Reading(bool& flag) : flag_(flag) { flag_ = true; }
  ~Reading() { flag_ = false; }
  bool& flag_;
};

std::string body_failure_text(const boost::system::error_code& ec) {
  // End of stream, eof and a partial message all mean the peer closed early. Other Beast HTTP
  // errors get an "invalid HTTP body" prefix. Anything else is the error's own message with its
  // first letter lowered.
  if (ec == bhttp::error::partial_message || ec == asio::error::eof || ec == bhttp::error::end_of_stream)
    return "the connection ended before the whole body was received";
  if (ec.category() == bhttp::make_error_code(bhttp::error::bad_chunk).category())
    return "invalid HTTP body: " + ec.message();
  return lower_first(ec.message());
}

}  // namespace

PlainBody::PlainBody(std::shared_ptr<PlainPool> pool, std::unique_ptr<PlainConnection> conn, std::string url)
    : pool_(std::move(pool)), conn_(std::move(conn)), url_(std::move(url)) {
  // A body already complete with the head (empty, or fully buffered) releases its connection at
  // once, so next() reports the end straight away.
  if (conn_->parser->is_done()) finish();
}

PlainBody::~PlainBody() = default;  // an unfinished connection closes with it

void PlainBody::finish() {
  auto conn = std::move(conn_);
  // Bytes left in buffer belong to no parsed message, so only an empty buffer lets the connection
  // be reused; otherwise conn is destroyed here, closing the socket.
  if (conn->parser->keep_alive() && conn->buffer.size() == 0) pool_->put(std::move(conn));
}

asio::awaitable<Expected<std::size_t, std::string>> PlainBody::read_some() {
  auto& parser = *conn_->parser;
  if (conn_->scratch.size() < kChunkLimit) conn_->scratch.resize(kChunkLimit);
  for (;;) {
    if (parser.is_done()) co_return std::size_t{0};
    // buffer_body counts size down as it writes, so got is scratch.size() minus what is left; 64
    // bytes into an empty scratch leave size at kChunkLimit - 64, giving 64.
    parser.get().body().data = conn_->scratch.data();
    parser.get().body().size = conn_->scratch.size();
    // What came in with the head (or a read before) is parsed here: Beast would hand a read that
    // needs no I/O back through the event loop.
    boost::system::error_code ec;
    if (conn_->buffer.size() > 0) {
      const auto used = parser.put(conn_->buffer.data(), ec);
      conn_->buffer.consume(used);
      if (ec == bhttp::error::need_more) ec = {};
    }
    // The buffered bytes are enough when they produced body bytes, finished the message or failed;
    // only otherwise is the socket read.
    const bool parsed = conn_->scratch.size() != parser.get().body().size || parser.is_done() || ec;
    if (!parsed)
      std::tie(ec, std::ignore) = co_await bhttp::async_read_some(conn_->socket, conn_->buffer, parser, kTok);
    const std::size_t got = conn_->scratch.size() - parser.get().body().size;
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec == asio::error::operation_aborted && got == 0) co_return unexpected(std::string(kReadCancelled));
    // With no bytes to hand out, the failure ends the body now and drops the connection.
    if (ec && got == 0) {
      error_ = ClientError{ClientErrorKind::Body, url_, body_failure_text(ec)}.text();
      conn_.reset();
      co_return unexpected(*error_);
    }
    // Bytes already received are returned first; the recorded error is reported on the following
    // call.
    if (ec) error_ = ClientError{ClientErrorKind::Body, url_, body_failure_text(ec)}.text();  // after these bytes
    if (got > 0) co_return got;
  }
}

asio::awaitable<BodyChunk> PlainBody::next() {
  if (reading_) co_return BodyChunk(unexpected(std::string(kAlreadyReading)));
  if (!conn_) {
    if (error_) co_return BodyChunk(unexpected(*error_));
    co_return BodyChunk(std::optional<std::string>());
  }
  Reading reading(reading_);
  try {
    auto got = co_await read_some();
    if (!got) co_return BodyChunk(unexpected(std::move(got.error())));
    if (*got == 0) {
      finish();
      co_return BodyChunk(std::optional<std::string>());
    }
    std::optional<std::string> chunk(std::in_place, conn_->scratch.data(), *got);
    // A failure after these bytes closes the connection now, so the next call returns error_.
    if (error_) conn_.reset();
    else if (conn_->parser->is_done()) finish();
    co_return BodyChunk(std::move(chunk));
  } catch (const boost::system::system_error& e) {
    if (e.code() != asio::error::operation_aborted) throw;
  }
  co_return BodyChunk(unexpected(std::string(kReadCancelled)));
}

asio::awaitable<Expected<std::string, std::string>> PlainBody::read_all() {
  using Result = Expected<std::string, std::string>;
  if (reading_) co_return Result(unexpected(std::string(kAlreadyReading)));
  Reading reading(reading_);
  std::string all;
  if (conn_) {
    if (auto length = conn_->parser->content_length_remaining()) {
      // The declared length only guides the first reservation, which is capped at kReserveLimit.
      all.reserve(std::min<std::uint64_t>(*length, kReserveLimit));
      advise_huge_pages(all);
    }
  }
  try {
    while (conn_) {
      if (error_) {
        conn_.reset();
        break;
      }
      auto got = co_await read_some();
      if (!got) co_return Result(unexpected(std::move(got.error())));
      if (*got == 0) {
        finish();
        break;
      }
      // Growing to at least twice the capacity keeps appends amortised: with capacity 1000 full
      // and 100 more bytes, it reserves 2000.
      if (all.size() + *got > all.capacity()) {
        all.reserve(std::max(all.size() + *got, 2 * all.capacity()));
        advise_huge_pages(all);
      }
      all.append(conn_->scratch.data(), *got);
    }
  } catch (const boost::system::system_error& e) {
    if (e.code() != asio::error::operation_aborted) throw;
    co_return Result(unexpected(std::string(kReadCancelled)));
  }
  if (error_) co_return Result(unexpected(*error_));
  co_return Result(std::move(all));
}

}  // namespace vireon::http_client::detail
