#pragma once
// Plain-HTTP exchanges (http:// URLs) on Beast, with a keep-alive pool per execution context.
//
// This is the client's fast path: a request to a URL it can take (plain http, no user name or
// password in the URL) and without a time limit on the head or the whole exchange is written with
// one system call on a pooled connection, and the answer is parsed by Beast as it arrives: no curl
// transfer to set up, no socket watches, no timers. Everything else (TLS, time limits, URLs this
// path does not take, redirects that lead there) goes to the curl engine, which gives the same
// answers and error texts.
//
// Connections of the pool belong to the execution context they were made on and serve one
// exchange at a time; an idle one is closed once it has been idle for the idle time (one timer per
// pool, armed once per quiet spell). A pooled connection that turns out to be closed when it is
// used again (nothing of an answer came back) is replaced by a new one and the request sent again,
// once.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.hpp"
#include "http_client/client_types.hpp"

namespace vireon::http_client::detail {

// Where a plain-HTTP request goes, from its URL (parsed as curl parses it).
struct PlainTarget {
  std::string host;       // name or address, IPv6 addresses without brackets
  std::string port;       // decimal
  std::string authority;  // the `host` header's value: host, and ":port" unless it is 80
  std::string target;     // path and query, "/" when the path is empty
  std::string key;        // the pool's key: host and port
};

// The URL's target when the plain path can take it; none: leave it to curl.
std::optional<PlainTarget> plain_target(const std::string& url);

// Whether requests of a client with these settings may take the plain path at all.
bool plain_allowed(const ClientSettings& settings, const ClientRequest& request);

// The largest answer head taken (curl's limit).
constexpr std::size_t kPlainHeaderLimit = 100 * 1024;

// One pooled connection: the socket, what was read ahead of the parser, and the parser of the
// answer being read.
struct PlainConnection {
  explicit PlainConnection(const boost::asio::any_io_executor& executor) : socket(executor) {}
  boost::asio::ip::tcp::socket socket;
  boost::beast::flat_buffer buffer;
  std::optional<boost::beast::http::response_parser<boost::beast::http::buffer_body>> parser;
  std::string head;           // the request head being written (its room is kept)
  std::vector<char> scratch;  // body bytes as the parser hands them over (made on first use)
  std::string key;
  std::chrono::steady_clock::time_point idle_since;
};

class PlainPool : public std::enable_shared_from_this<PlainPool> {
 public:
  PlainPool(boost::asio::any_io_executor executor, const ClientSettings& settings);
  ~PlainPool();
  PlainPool(const PlainPool&) = delete;
  PlainPool& operator=(const PlainPool&) = delete;

  const boost::asio::any_io_executor& executor() const { return executor_; }
  const ClientSettings& settings() const { return settings_; }

  // An idle connection to the key's host and port that has not been idle too long; none when
  // there is none.
  std::unique_ptr<PlainConnection> take(const std::string& key);
  // Back into the pool after an exchange that left it clean (answer read to its end, keep-alive).
  void put(std::unique_ptr<PlainConnection> connection);

 private:
  void arm(std::chrono::steady_clock::duration wait);
  void close_idle();

  boost::asio::any_io_executor executor_;
  const ClientSettings settings_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<PlainConnection>> idle_;  // the most recently used last
  boost::asio::steady_timer timer_;
  bool armed_ = false;
};

// A redirect led to a URL the plain path does not take: the curl engine goes on from there.
struct Handover {
  ClientRequest request;
  int redirects = 0;  // followed so far
};

// Sends the request (plain_target(request.url) must be some) and follows redirects. When a
// redirect leads to a URL this path does not take, `handover` is set and the result is to be
// ignored.
boost::asio::awaitable<Expected<ClientResponse, ClientError>> plain_send(std::shared_ptr<PlainPool> pool,
                                                                         ClientRequest request,
                                                                         std::optional<Handover>& handover);

}  // namespace vireon::http_client::detail
