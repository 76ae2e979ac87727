#include "public_connection.hpp"

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <string>
#include <vector>

#include "control.hpp"
#include "core/base64.hpp"
#include "core/header_map.hpp"
#include "standin_log.hpp"
#include "subdomain_rules.hpp"
#include "tunnel_link.hpp"

namespace vireon::standin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::uint64_t kBodyLimit = 64 * 1024 * 1024;
// At most this much of an answer that has already arrived goes out in one write.
constexpr std::size_t kWriteBatchPieces = 16;
constexpr std::size_t kWriteBatchBytes = 1024 * 1024;

using Request = http::request<http::string_body>;

asio::awaitable<bool> reply(beast::tcp_stream& stream, const Request& req, http::status status, std::string body) {
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = std::move(body);
  res.keep_alive(req.keep_alive());
  res.prepare_payload();
  auto [ec, n] = co_await http::async_write(stream, res, kAwait);
  (void)n;
  co_return !ec && req.keep_alive();
}

relay_client::TunnelRequest to_tunnel_request(const Request& req, std::string id) {
  relay_client::TunnelRequest out;
  out.id = std::move(id);
  out.method = std::string(req.method_string());
  out.path = std::string(req.target());
  for (const auto& field : req) {
    auto name = ascii_lower(field.name_string());
    auto [it, fresh] = out.headers.try_emplace(name, std::string(field.value()));
    if (!fresh) it->second += ", " + std::string(field.value());
  }
  bool has_body = req.has_content_length() || req.chunked();
  if (has_body) out.body = base64_encode(req.body());
  return out;
}

// Completes when the public client has gone away (end of stream or error: true) or the watch is
// cancelled (false); bytes it sends meanwhile (a pipelined request) are kept in buffer for the next
// read.
asio::awaitable<bool> watch_client(beast::tcp_stream& stream, beast::flat_buffer& buffer) {
  for (;;) {
    auto [ec, n] = co_await stream.socket().async_read_some(buffer.prepare(4096), kAwait);
    if (ec == asio::error::operation_aborted) co_return false;
    if (ec) co_return true;
    buffer.commit(n);
  }
}

bool bodyless(const Request& req, unsigned status) {
  return req.method() == http::verb::head || status / 100 == 1 || status == 204 || status == 304;
}

// Passes the answer of one exchange to the public client. Gives whether the connection can serve
// another request.
asio::awaitable<bool> pass_answer(beast::tcp_stream& stream, const Request& req, TunnelLink& link,
                                  const std::string& id, std::shared_ptr<Exchange> exchange) {
  bool head_sent = false;
  bool with_body = false;
  std::uint64_t bytes = 0;
  for (;;) {
    ExchangeEvent event = co_await exchange->next();
    if (std::holds_alternative<LinkClosed>(event)) {
      VLOG_INFO(kTarget, nullptr, "tunnel went away during the answer", {"id", id});
      if (!head_sent) co_await reply(stream, req, http::status::bad_gateway, "tunnel connection closed\n");
      co_return false;  // an answer cut short ends the connection without its last chunk
    }
    if (auto* err = std::get_if<relay_client::ResponseError>(&event)) {
      link.close_exchange(id);
      VLOG_INFO(kTarget, nullptr, "tunnel client answered with an error", {"id", id}, {"message", err->message});
      if (head_sent) co_return false;
      co_return co_await reply(stream, req, http::status::bad_gateway, err->message + "\n");
    }
    if (auto* head = std::get_if<relay_client::ResponseHead>(&event)) {
      if (head_sent) continue;
      head_sent = true;
      with_body = !bodyless(req, head->status);
      http::response<http::empty_body> res;
      res.version(req.version());
      res.result(head->status);
      for (const auto& [name, value] : head->headers)
        if (!iequals_ascii(name, "content-length") && !iequals_ascii(name, "transfer-encoding"))
          res.insert(name, value);
      res.keep_alive(req.keep_alive());
      if (with_body) res.chunked(true);
      VLOG_INFO(kTarget, nullptr, "response head", {"id", id}, {"status", static_cast<unsigned>(head->status)});
      http::response_serializer<http::empty_body> sr{res};
      auto [ec, n] = co_await http::async_write_header(stream, sr, kAwait);
      (void)n;
      if (ec) {
        link.cancel_exchange(id);
        co_return false;
      }
      continue;
    }
    auto& piece = std::get<AnswerPiece>(event);
    if (!head_sent) continue;  // a chunk before its head has nowhere to go
    if (piece.last) {
      link.close_exchange(id);
      VLOG_INFO(kTarget, nullptr, "response finished", {"id", id}, {"bytes", bytes});
      if (!with_body) co_return req.keep_alive();
      auto [ec, n] = co_await asio::async_write(stream, http::make_chunk_last(), kAwait);
      (void)n;
      co_return !ec && req.keep_alive();
    }
    if (piece.undecodable) {
      VLOG_INFO(kTarget, nullptr, "chunk with invalid Base64, answer abandoned", {"id", id});
      link.cancel_exchange(id);
      co_return false;
    }
    if (piece.bytes.empty() || !with_body) continue;
    // The pieces that have already arrived behind this one go out in the same write, each its own
    // chunk: one system call and one wake-up of the client instead of one each.
    std::vector<std::string> pieces;
    pieces.push_back(std::move(piece.bytes));
    std::size_t batched = pieces.back().size();
    while (pieces.size() < kWriteBatchPieces && batched < kWriteBatchBytes) {
      auto more = exchange->take_arrived_bytes();
      if (!more) break;
      batched += more->size();
      pieces.push_back(std::move(*more));
    }
    std::vector<std::string> sizes;  // the chunk-size lines
    sizes.reserve(pieces.size());
    std::vector<asio::const_buffer> out;
    out.reserve(3 * pieces.size());
    for (const auto& p : pieces) {
      sizes.push_back(fmt::format("{:x}\r\n", p.size()));
      out.push_back(asio::buffer(sizes.back()));
      out.push_back(asio::buffer(p));
      out.push_back(asio::buffer("\r\n", 2));
    }
    bytes += batched;
    auto [ec, n] = co_await asio::async_write(stream, out, kAwait);
    (void)n;
    for (auto& p : pieces) exchange->give_back(std::move(p));
    if (ec) {
      link.cancel_exchange(id);
      co_return false;
    }
  }
}

// Streams the answer of one exchange to the public client, watching all along (one read for the
// whole answer) for the client going away, which abandons the exchange.
asio::awaitable<bool> stream_answer(beast::tcp_stream& stream, beast::flat_buffer& buffer, const Request& req,
                                    TunnelLink& link, const std::string& id, std::shared_ptr<Exchange> exchange) {
  // The answer ends first (the watch, cancelled then, ends without an exception), or the watch
  // does: the client went away, or both were cancelled from outside.
  auto outcome = co_await (pass_answer(stream, req, link, id, std::move(exchange)) || watch_client(stream, buffer));
  if (outcome.index() == 1) {
    link.cancel_exchange(id);
    co_return false;
  }
  co_return std::get<0>(outcome);
}

}  // namespace

asio::awaitable<void> serve_public_connection(asio::ip::tcp::socket socket, std::shared_ptr<RelayState> state) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, kAwait);
    (void)n;
    if (ec) co_return;
    Request req = parser.release();
    auto host = std::string(req[http::field::host]);
    auto subdomain = subdomain_of_host(host);
    bool keep = false;
    if (!subdomain) {
      auto [status, body] = answer_control(*state, req);
      keep = co_await reply(stream, req, status, std::move(body));
    } else if (auto link = state->find(*subdomain); !link) {
      keep = co_await reply(stream, req, http::status::bad_gateway, "no tunnel is connected for " + *subdomain + "\n");
    } else {
      auto id = state->next_exchange_id();
      VLOG_INFO(kTarget, nullptr, "public request", {"subdomain", *subdomain}, {"id", id},
                {"method", std::string(req.method_string())}, {"path", std::string(req.target())});
      auto exchange = link->open_exchange(to_tunnel_request(req, id));
      keep = co_await stream_answer(stream, buffer, req, *link, id, std::move(exchange));
    }
    if (!keep) break;
  }
  boost::system::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

}  // namespace vireon::standin
