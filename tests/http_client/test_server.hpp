#pragma once
// A scripted HTTP/1.1 peer on 127.0.0.1 (port 0) for the client's tests, on its own thread. Each
// accepted connection runs the test's handler coroutine, which reads requests and writes whatever
// bytes the test wants, whenever it wants.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/header_map.hpp"

namespace vireon::http_client::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct RawRequest {
  std::string method;
  std::string target;
  std::vector<HeaderPair> headers;  // names as sent
  std::string body;

  bool has(std::string_view name) const;
  std::string get(std::string_view name) const;  // first value, "" when absent
};

class Peer {
 public:
  Peer(tcp::socket socket, int index) : socket_(std::move(socket)), index_(index) {}
  // The next request (head, and body by content-length); none at the end of the connection.
  asio::awaitable<std::optional<RawRequest>> read_request();
  asio::awaitable<bool> write(std::string_view bytes);
  // Waits until the client closes the connection (true) or the time is up (false).
  asio::awaitable<bool> wait_closed(std::chrono::milliseconds limit);
  asio::awaitable<void> sleep(std::chrono::milliseconds time);
  tcp::socket& socket() { return socket_; }
  int index() const { return index_; }

 private:
  tcp::socket socket_;
  int index_;
  std::string buffer_;
};

class TestServer {
 public:
  using Handler = std::function<asio::awaitable<void>(Peer&)>;
  explicit TestServer(Handler handler);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  unsigned short port() const { return port_; }
  std::string url(std::string_view path = "/") const;
  int connections() const { return connections_.load(); }

 private:
  asio::awaitable<void> accept_loop();

  Handler handler_;
  asio::io_context context_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Handler that answers every request of a connection with respond(request), keep-alive.
TestServer::Handler answer_each(std::function<std::string(const RawRequest&)> respond);
// A whole answer: status line, the header lines given, content-length, body.
std::string http_answer(int status, const std::vector<std::string>& header_lines, std::string_view body);

// Records what a server saw, for the test thread to look at.
class Recorder {
 public:
  void add(RawRequest r) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
  }
  std::vector<RawRequest> all() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RawRequest> requests_;
};

// A flag one thread raises and a coroutine on another waits for.
class Gate {
 public:
  void open() { open_.store(true); }
  bool is_open() const { return open_.load(); }
  // true when opened within the limit
  asio::awaitable<bool> wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  std::atomic<bool> open_{false};
};

// Waits on the calling thread until pred() holds or the limit passes; returns pred().
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace vireon::http_client::testing
