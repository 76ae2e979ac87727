#pragma once
// The keep-alive pool of the client's plain-HTTP path (plain_engine.hpp): the idle connections of
// one execution context, and the timer that closes those idle for too long.
//
// A pool belongs to the execution context its connections and its timer were made on; exchanges
// of that context take a connection from it and give it back, from any of the context's threads,
// under the pool's lock. A connection serves one exchange at a time. An idle one is used again
// only while it has been idle for less than the idle time, and closed once it has been idle that
// long: one timer per pool, armed once per quiet spell (when the first connection goes idle) for
// the one idle longest.
#include <boost/asio/any_io_executor.hpp>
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

#include "core/head_arena.hpp"
#include "http_client/client_types.hpp"

namespace vireon::http_client::detail {

// One pooled connection: the socket, what was read ahead of the parser, and the parser of the
// answer being read.
struct PlainConnection {
  explicit PlainConnection(const boost::asio::any_io_executor& executor) : socket(executor) {}
  boost::asio::ip::tcp::socket socket;
  boost::beast::flat_buffer buffer;
  HeadArena arena;  // the parser's fields (declared first: it outlives the parser)
  std::optional<boost::beast::http::response_parser<boost::beast::http::buffer_body, HeadAllocator<char>>> parser;
  std::string head;           // the request head being written (its room is kept)
  std::vector<char> scratch;  // body bytes as the parser hands them over (made on first use)
  std::string key;            // host and port (PlainTarget::key)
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

}  // namespace vireon::http_client::detail
