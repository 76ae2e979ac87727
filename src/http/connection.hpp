#pragma once
// One accepted connection: reads a request head, has the router handle the request, writes the
// answer (whole, or streamed with chunked transfer coding), and does it again while the connection
// is kept alive. All of its work runs on one thread (a worker's context) or on its own strand.
//
// While a handler runs (once the request's body is all in: the body is the handler's to read) and
// while an answer streams, a watch reads the socket: a client that goes away cancels the handler
// (or the stream) and the connection closes. Bytes the client sends meanwhile are kept and served
// in order. A client that ends its stream after sending more requests has finished sending, not
// gone: each request read in full gets its answer, and the connection closes after the last.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <memory>
#include <optional>

#include "http/client_watch.hpp"
#include "http/context.hpp"
#include "http/options.hpp"
#include "http/request_body.hpp"
#include "http/router.hpp"

namespace vireon::http {

class Connection final : public std::enable_shared_from_this<Connection>,
                         private BodyReader,
                         private ClientWatch::Owner {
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
  enum class Next { again, close, close_linger };

  boost::asio::awaitable<bool> read_head();
  boost::asio::awaitable<Next> serve_one();
  boost::asio::awaitable<std::optional<Response>> produce(RequestContext& ctx);
  boost::asio::awaitable<void> close(bool linger);

  // The watch is on from when the request's body is all in until its answer has been produced, and
  // again while a streamed answer is sent.
  void watch_client();
  boost::asio::awaitable<Expected<std::string, BodyFailure>> read_all(std::uint64_t limit) override;
  bool read_on() override { return watching_; }
  void client_ended(bool reset) override;

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer received_;  // read and not yet parsed
  ClientWatch watch_;
  HeadArena head_arena_;  // the parser's fields (declared first: it outlives the parser)
  std::optional<RequestParser> parser_;
  boost::asio::cancellation_signal client_gone_signal_;
  std::shared_ptr<const Router> router_;
  ServeOptions options_;
  bool idle_ = true;       // waiting for a request head (one still arriving counts)
  bool draining_ = false;  // the server asked the connection to finish
  bool watching_ = false;  // a client that goes away cancels what is done for it
  bool gone_ = false;      // the client went away while its request was handled
  bool continue_sent_ = false;
};

}  // namespace vireon::http
