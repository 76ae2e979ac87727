// The plain-HTTP path of the client: one exchange on a pooled or new connection, with its redirects.
#include "http_client/plain_engine.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <charconv>
#include <tuple>
#include <utility>

#include "core/os_error.hpp"
#include "core/write_now.hpp"
#include "http_client/body_buffer.hpp"
#include "http_client/curl_errors.hpp"
#include "http_client/plain_body.hpp"
#include "http_client/request_rules.hpp"

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using namespace asio::experimental::awaitable_operators;

namespace vireon::http_client::detail {
namespace {

constexpr auto kTok = asio::as_tuple(asio::use_awaitable);
// The largest answer head taken (curl's limit).
constexpr std::size_t kPlainHeaderLimit = 100 * 1024;

// The request's head as it is written: the request line, `host` unless the request has one, its
// headers (content-length left out), the default `accept`, and the body's length.
void append_head(std::string& out, const ClientRequest& request, const PlainTarget& target,
                 const ClientSettings& settings) {
  bool has_host = false, has_accept = false;
  for (const auto& h : request.headers) {
    has_host = has_host || iequals_ascii(h.name, "host");
    has_accept = has_accept || iequals_ascii(h.name, "accept");
  }
  out.clear();
  out.append(request.method).append(" ").append(target.target).append(" HTTP/1.1\r\n");
  if (!has_host) out.append("Host: ").append(target.authority).append("\r\n");
  for (const auto& h : request.headers) {
    if (iequals_ascii(h.name, "content-length")) continue;
    out.append(h.name);
    if (trim_blanks(h.value).empty()) out.append(":\r\n");
    else out.append(": ").append(h.value).append("\r\n");
  }
  if (!has_accept && settings.default_accept) out.append("Accept: ").append(*settings.default_accept).append("\r\n");
  if (sends_body(request)) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, request.body ? request.body->size() : 0);
    out.append("Content-Length: ").append(digits, end).append("\r\n");
  }
  out.append("\r\n");
}

ClientError error_of(ClientErrorKind kind, const std::string& url, const boost::system::error_code& ec) {
  if (ec == asio::error::operation_aborted) return ClientError{ClientErrorKind::Cancelled, url, {}};
  return ClientError{kind, url, lower_first(ec.message())};
}

// "localhost" and every name under it are the loopback addresses, without asking the resolver (as
// curl and browsers take them).
bool is_loopback_name(std::string_view host) { return host == "localhost" || host.ends_with(".localhost"); }

// How connecting ended: an error, and whether it was that no socket could be made (a shortage of
// descriptors, say) rather than that the connection failed.
struct Attempt {
  boost::system::error_code ec;
  bool no_socket = false;
};

// Connects to the first of the endpoints that takes the connection, in their order. (Asio's
// connect over a range reports a socket it could not open as a cancelled operation.) A failure to
// make a socket is the one given only when no endpoint got as far as a connection attempt.
asio::awaitable<Attempt> connect_one(asio::ip::tcp::socket& socket,
                                     const std::vector<asio::ip::tcp::endpoint>& endpoints) {
  Attempt last{asio::error::host_not_found, false};
  bool attempted = false;
  for (const auto& endpoint : endpoints) {
    boost::system::error_code ec;
    socket.close(ec);
    socket.open(endpoint.protocol(), ec);
    if (ec) {
      if (!attempted) last = Attempt{ec, true};
      continue;
    }
    attempted = true;
    std::tie(ec) = co_await socket.async_connect(endpoint, kTok);
    last = Attempt{ec, false};
    if (!ec || ec == asio::error::operation_aborted) break;
  }
  co_return last;
}

using Connected = Expected<std::unique_ptr<PlainConnection>, ClientError>;

asio::awaitable<Connected> connect(PlainPool& pool, const PlainTarget& target, const std::string& url) {
  auto conn = std::make_unique<PlainConnection>(pool.executor());
  conn->key = target.key;
  // Beast reads as much as the buffer has room for (at least 512 bytes): room for a whole piece
  // of a body, so that a large answer is not read 512 bytes at a time.
  conn->buffer.reserve(kChunkLimit);
  std::vector<asio::ip::tcp::endpoint> endpoints;
  boost::system::error_code ec;
  unsigned short port = 0;
  std::from_chars(target.port.data(), target.port.data() + target.port.size(), port);
  auto address = asio::ip::make_address(target.host, ec);
  if (!ec) {
    endpoints.emplace_back(address, port);
  } else if (is_loopback_name(target.host)) {
    endpoints.emplace_back(asio::ip::address_v4::loopback(), port);
    endpoints.emplace_back(asio::ip::address_v6::loopback(), port);
  } else {
    asio::ip::tcp::resolver resolver(pool.executor());
    auto [rec, results] =
        co_await resolver.async_resolve(target.host, target.port, asio::ip::resolver_base::numeric_service, kTok);
    if (rec == asio::error::operation_aborted) co_return unexpected(error_of(ClientErrorKind::Connect, url, rec));
    if (rec || results.empty())
      co_return unexpected(
          ClientError{ClientErrorKind::Connect, url, "dns error: could not resolve host: " + target.host});
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
  }
  const auto& limit = pool.settings().connect_timeout;
  Attempt attempt;
  if (limit) {
    asio::steady_timer timer(pool.executor(), *limit);
    auto outcome = co_await (connect_one(conn->socket, endpoints) || timer.async_wait(kTok));
    if (outcome.index() == 1) {
      if (std::get<1>(outcome) == std::tuple<boost::system::error_code>{})
        co_return unexpected(
            ClientError{ClientErrorKind::Timeout, url,
                        "connection timed out after " + std::to_string(limit->count()) + " milliseconds"});
      co_return unexpected(error_of(ClientErrorKind::Connect, url, std::get<0>(std::get<1>(outcome))));
    }
    attempt = std::get<0>(outcome);
  } else {
    attempt = co_await connect_one(conn->socket, endpoints);
  }
  if (attempt.no_socket)
    co_return unexpected(ClientError{ClientErrorKind::Connect, url, os_error_text(attempt.ec.value())});
  if (attempt.ec) co_return unexpected(error_of(ClientErrorKind::Connect, url, attempt.ec));
  boost::system::error_code ignored;
  conn->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  conn->socket.non_blocking(true, ignored);  // for write_now
  co_return std::move(conn);
}

// How reading a head failed, and whether anything of an answer had come.
struct HeadFailure {
  boost::system::error_code ec;
  bool got_some = false;
};

// Reads the head of the final answer of this hop (interim 1xx answers are skipped).
asio::awaitable<Status<HeadFailure>> read_head(PlainConnection& conn, bool head_request) {
  for (;;) {
    // The last answer's parser goes before the room its fields took is taken back.
    conn.parser.reset();
    conn.arena.reset();
    conn.parser.emplace(std::piecewise_construct, std::make_tuple(), std::make_tuple(HeadAllocator<char>(conn.arena)));
    conn.parser->header_limit(kPlainHeaderLimit);
    conn.parser->body_limit(boost::none);
    if (head_request) conn.parser->skip(true);
    auto [ec, n] = co_await bhttp::async_read_header(conn.socket, conn.buffer, *conn.parser, kTok);
    if (ec) co_return unexpected(HeadFailure{ec, conn.parser->got_some()});
    const unsigned status = conn.parser->get().result_int();
    if (status >= 200 || status == 101) co_return Ok{};
  }
}

std::string head_failure_text(const HeadFailure& failure) {
  if (failure.ec == bhttp::error::end_of_stream || failure.ec == asio::error::eof ||
      failure.ec == bhttp::error::partial_message)
    return failure.got_some ? "the connection ended before the response headers were complete"
                            : "empty reply from server";
  if (failure.ec.category() == bhttp::make_error_code(bhttp::error::bad_version).category())
    return "invalid HTTP response: " + failure.ec.message();
  return lower_first(failure.ec.message());
}

struct Hop {
  std::unique_ptr<PlainConnection> conn;
  bool redirect = false;
  std::string location;
};

// One request and the head of its answer, on a pooled connection or a new one.
asio::awaitable<Expected<Hop, ClientError>> exchange(PlainPool& pool, const ClientRequest& request,
                                                     const PlainTarget& target) {
  auto conn = pool.take(target.key);
  bool reused = conn != nullptr;
  for (;;) {
    if (!conn) {
      auto made = co_await connect(pool, target, request.url);
      if (!made) co_return unexpected(std::move(made.error()));
      conn = std::move(*made);
    }
    append_head(conn->head, request, target, pool.settings());
    std::array<asio::const_buffer, 2> buffers{asio::buffer(conn->head), asio::const_buffer()};
    if (sends_body(request) && request.body) buffers[1] = asio::buffer(*request.body);
    const auto wec = co_await write_now(conn->socket, conn->socket, buffers);
    HeadFailure failure{wec, false};
    if (!wec) {
      auto head = co_await read_head(*conn, request.method == "HEAD");
      if (head) break;
      failure = head.error();
    }
    if (failure.ec == asio::error::operation_aborted)
      co_return unexpected(ClientError{ClientErrorKind::Cancelled, request.url, {}});
    if (reused && !failure.got_some) {  // the pooled connection had been closed: once more, anew
      conn.reset();
      reused = false;
      continue;
    }
    co_return unexpected(ClientError{ClientErrorKind::Request, request.url, head_failure_text(failure)});
  }
  Hop hop;
  const auto& head = conn->parser->get();
  if (pool.settings().follow_redirects && is_followed_redirect(head.result_int())) {
    auto location = head.find(bhttp::field::location);
    if (location != head.end()) {
      hop.redirect = true;
      hop.location = std::string(location->value());
    }
  }
  hop.conn = std::move(conn);
  co_return hop;
}

// Reads a redirect answer's short body to its end so that its connection can serve the next hop;
// a long one closes the connection instead.
asio::awaitable<void> discard_body(PlainPool& pool, std::unique_ptr<PlainConnection> conn) {
  auto& parser = *conn->parser;
  std::size_t discarded = 0;
  conn->scratch.resize(kChunkLimit);
  while (!parser.is_done() && discarded <= kChunkLimit) {
    parser.get().body().data = conn->scratch.data();
    parser.get().body().size = conn->scratch.size();
    auto [ec, n] = co_await bhttp::async_read_some(conn->socket, conn->buffer, parser, kTok);
    discarded += conn->scratch.size() - parser.get().body().size;
    if (ec && ec != bhttp::error::need_buffer) co_return;
  }
  if (parser.is_done() && parser.keep_alive() && conn->buffer.size() == 0) pool.put(std::move(conn));
}

}  // namespace

asio::awaitable<Expected<ClientResponse, ClientError>> plain_send(std::shared_ptr<PlainPool> pool,
                                                                  ClientRequest request,
                                                                  std::optional<Handover>& handover) {
  using Result = Expected<ClientResponse, ClientError>;
  int redirects = 0;
  try {
    for (;;) {
      auto target = plain_target(request.url);
      if (!target) {
        handover.emplace(Handover{std::move(request), redirects});
        co_return Result(unexpected(ClientError{}));
      }
      auto hop = co_await exchange(*pool, request, *target);
      if (!hop) co_return Result(unexpected(std::move(hop.error())));
      if (!hop->redirect) {
        ClientResponse response;
        const auto& head = hop->conn->parser->get();
        response.status = head.result_int();
        response.headers.reserve(static_cast<std::size_t>(std::distance(head.begin(), head.end())));
        for (const auto& field : head) response.headers.append(field.name_string(), field.value());
        response.url = request.url;
        response.body = std::make_unique<PlainBody>(pool, std::move(hop->conn), request.url);
        co_return Result(std::move(response));
      }
      const unsigned status = hop->conn->parser->get().result_int();
      std::string next_url = resolve_location(request.url, hop->location);
      co_await discard_body(*pool, std::move(hop->conn));
      if (next_url.empty())
        co_return Result(unexpected(ClientError{ClientErrorKind::Redirect, request.url, "invalid redirect location"}));
      if (redirects >= pool->settings().max_redirects)
        co_return Result(unexpected(ClientError{ClientErrorKind::Redirect, request.url, "too many redirects"}));
      ++redirects;
      request = redirected_request(std::move(request), status, std::move(next_url));
      if (auto checked = prepare_request(request); !checked) {
        checked.error().kind = ClientErrorKind::Redirect;
        co_return Result(unexpected(std::move(checked.error())));
      }
    }
  } catch (const boost::system::system_error& e) {
    // A cancelled caller: the awaited operation threw (Asio's throw-at-next-wait).
    if (e.code() != asio::error::operation_aborted) throw;
  }
  co_return Result(unexpected(ClientError{ClientErrorKind::Cancelled, request.url, {}}));
}

}  // namespace vireon::http_client::detail
