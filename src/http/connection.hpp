#pragma once
// One accepted connection: reads request heads, dispatches them through the router, writes the
// answers (whole, or streamed with chunked transfer coding), and keeps the connection alive
// between exchanges. All of its work runs on one thread (a worker's context) or on its own strand.
// While a request is handled or its answer streams, the socket is watched: a client that closes or
// resets the connection cancels the handler (or the stream) and the connection closes.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>
#include <optional>

#include "http/context.hpp"
#include "http/options.hpp"
#include "http/router.hpp"

namespace vireon::http {

class Connection final : public std::enable_shared_from_this<Connection>, private BodyReader {
 public:
  Connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<const Router> router, ServeOptions options);

  // Serves the connection until it closes. Never throws.
  boost::asio::awaitable<void> run();

  // Asks the connection to finish: an idle one closes at once, one with an exchange in progress
  // completes it and then closes. Safe to call from any thread.
  void stop();

  boost::asio::any_io_executor executor() { return stream_.get_executor(); }
  // Bound to the task that runs run(): a client that goes away while its request is handled
  // cancels the handler through it.
  boost::asio::cancellation_slot cancel_slot() { return client_gone_signal_.slot(); }

 private:
  enum class Phase { idle, busy, streaming };
  enum class HeadResult { ok, closed };
  enum class StreamEnd { ended, failed };
  enum class Next { again, close, close_linger };

  boost::asio::awaitable<HeadResult> read_head();
  boost::asio::awaitable<Next> serve_one();
  boost::asio::awaitable<std::optional<Response>> produce(RequestContext& ctx);
  boost::asio::awaitable<bool> write_whole(Response& res, bool head_only, unsigned version, bool keep_alive);
  boost::asio::awaitable<bool> write_streamed(Response& res, bool head_only, unsigned version, bool keep_alive);
  boost::asio::awaitable<StreamEnd> send_chunks(BodySource& source, bool chunked);
  boost::asio::awaitable<void> watch_client();
  // The watch beside a handler is one read of the socket, started once the request body is all in;
  // it is left waiting after the answer, so that it is also the read of the next request head.
  struct WatchDone;
  void start_watch();
  void on_watch(const boost::system::error_code& ec, std::size_t n);
  // Waits for the watch's read to complete (cancelled first unless `keep`).
  boost::asio::awaitable<void> settle_watch(bool keep);
  boost::asio::awaitable<void> send_simple(unsigned status);
  boost::asio::awaitable<void> close(bool linger);

  boost::asio::awaitable<Expected<std::string, BodyFailure>> read_all(std::uint64_t limit) override;

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  boost::asio::cancellation_signal client_gone_signal_;
  bool watch_pending_ = false;   // the watch's read is outstanding
  bool handling_ = false;        // a handler runs: its watch cancels it when the client goes
  bool gone_while_handling_ = false;
  // The coroutine waiting in settle_watch, resumed by on_watch.
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void resume() = 0;
  };
  std::unique_ptr<Waiter> watch_waiter_;
  std::shared_ptr<const Router> router_;
  ServeOptions options_;
  Phase phase_ = Phase::idle;
  bool draining_ = false;
  // A watcher's read found the end of the client's stream (or a reset). The end is reported once:
  // a later read of the socket would wait for ever, so from then on the socket is not read again.
  // Requests already received are still served, and the connection closes when they run out.
  bool client_gone_ = false;
  bool continue_sent_ = false;
};

}  // namespace vireon::http
