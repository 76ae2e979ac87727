#pragma once
// The engine behind an HttpClient: one curl multi handle (the connection pool) driven by Asio.
//
// Every curl call happens on the engine's strand. curl tells the engine which sockets to watch
// (socket callback; each watched socket gets a SocketWatch, found again through curl_multi_assign)
// and when to call it back (timer callback; one timer). A timeout of 0 is served by posting, never
// by calling curl from inside its own callback. Asio handlers hold weak references only, never a
// raw pointer to a socket's state. Finished transfers come from curl_multi_info_read; a message for
// a handle the engine does not know is skipped.
#include <curl/curl.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <unordered_map>

#include "http_client/transfer.hpp"

namespace vireon::http_client::detail {

struct SocketWatch;

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  // Throws std::runtime_error when curl cannot be set up.
  Engine(boost::asio::any_io_executor executor, ClientSettings settings);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const ClientSettings& settings() const { return settings_; }

  // Sends the request; completes with the final head or an error. Honours cancellation.
  static boost::asio::awaitable<SendResult> send(std::shared_ptr<Engine> self, ClientRequest request);
  // The next piece of a transfer's body. Honours cancellation.
  static boost::asio::awaitable<BodyChunk> next_chunk(std::shared_ptr<Engine> self, std::shared_ptr<Transfer> t);
  // The reader gave the body up: the transfer ends (an unfinished connection is closed).
  void release(std::shared_ptr<Transfer> t);

  // From curl's callbacks of a transfer (on the strand, inside a curl call).
  bool on_head_complete(Transfer& t);
  std::size_t on_body_data(Transfer& t, const char* data, std::size_t size);

 private:
  void start(ClientRequest request, Waiter<SendResult> waiter);
  void request_next(const std::shared_ptr<Transfer>& t, Waiter<BodyChunk> waiter);

  // On the strand:
  void begin(const std::shared_ptr<Transfer>& t);
  void begin_hop(const std::shared_ptr<Transfer>& t);
  void on_done(const std::shared_ptr<Transfer>& t, CURLcode rc);
  void follow_redirect(const std::shared_ptr<Transfer>& t, std::string next_url);
  void fail_head(const std::shared_ptr<Transfer>& t, ClientError error);
  void detach(Transfer& t);
  void deliver_body(const std::shared_ptr<Transfer>& t);
  void post_deliver(const std::shared_ptr<Transfer>& t);
  void resume_reading(Transfer& t);

  // The multi handle's event loop (engine_loop.cpp).
  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* userp, void* socketp);
  static int on_timer(CURLM* multi, long timeout_ms, void* userp);
  int update_socket(curl_socket_t fd, int what, void* socketp);
  void watch(const std::shared_ptr<SocketWatch>& w);
  void on_ready(const std::shared_ptr<SocketWatch>& w, int direction, bool failed);
  void post_timeout();

  // The pool (engine_pool.cpp).
  CURLM* make_multi();
  void pool_busy();
  void pool_quiet();
  void socket_action(curl_socket_t fd, int flags);
  void drain_messages();

  boost::asio::any_io_executor executor_;
  boost::asio::strand<boost::asio::any_io_executor> strand_;
  ClientSettings settings_;
  CURLM* multi_ = nullptr;
  boost::asio::steady_timer timer_;
  unsigned long timer_generation_ = 0;
  bool timeout_posted_ = false;
  std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets_;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;
  boost::asio::steady_timer idle_timer_;
  unsigned long idle_generation_ = 0;
};

}  // namespace vireon::http_client::detail
