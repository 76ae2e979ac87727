#pragma once
// The client side of the tests: an io_context run by several threads (as in the program), and a
// helper that sends a request and reads its whole answer.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "http_client/http_client.hpp"
#include "test_server.hpp"

namespace vireon::http_client::testing {

// An answer read whole, or the error of the request or of its body.
struct Fetched {
  bool ok = false;
  unsigned status = 0;
  HeaderMap headers;
  std::string url;
  std::string body;
  std::optional<ClientError> error;  // the request failed
  std::string body_error;            // the body failed
};

inline asio::awaitable<Fetched> fetch(HttpClient client, ClientRequest request) {
  Fetched out;
  auto answer = co_await client.async_send(std::move(request));
  if (!answer) {
    out.error = answer.error();
    co_return out;
  }
  out.status = answer->status;
  out.headers = answer->headers;
  out.url = answer->url;
  auto body = co_await async_read_all(*answer->body);
  if (body) {
    out.body = std::move(*body);
    out.ok = true;
  } else {
    out.body_error = body.error();
  }
  co_return out;
}

inline ClientRequest request_to(std::string url, std::string method = "GET") {
  ClientRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  return r;
}

inline asio::awaitable<void> pause_for(std::chrono::milliseconds time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

class ClientTest : public ::testing::Test {
 protected:
  ClientTest() : guard_(asio::make_work_guard(context_)) {
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { context_.run(); });
  }
  ~ClientTest() override {
    guard_.reset();
    eventually([this] { return context_.stopped(); }, std::chrono::seconds(5));
    context_.stop();
    for (auto& t : threads_) t.join();
  }

  asio::any_io_executor executor() { return context_.get_executor(); }

  template <class T>
  T run(asio::awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto future = asio::co_spawn(context_, std::move(task), asio::use_future);
    if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("the test task did not finish");
    return future.get();
  }

  asio::io_context context_;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

// The two ways a plain-HTTP request can go: the client's own keep-alive path on Beast, or curl's,
// which it takes for every request under a time limit; a limit far beyond the length of any test
// sends a request there without changing what is expected of it.
enum class ClientPath { plain, curl };

inline void PrintTo(ClientPath path, std::ostream* out) { *out << (path == ClientPath::plain ? "plain" : "curl"); }

inline ClientSettings on_path(ClientPath path, ClientSettings settings = {}) {
  if (path == ClientPath::curl && !settings.overall_timeout) settings.overall_timeout = std::chrono::hours(1);
  return settings;
}

inline const auto kPaths = ::testing::Values(ClientPath::plain, ClientPath::curl);

// A test run once over each path (instantiate with kPaths).
class PathTest : public ClientTest, public ::testing::WithParamInterface<ClientPath> {
 protected:
  HttpClient make_client(ClientSettings settings = {}) { return HttpClient(executor(), on_path(GetParam(), settings)); }
};

// A table of cases, each run over each path (instantiate with ::testing::Combine(kPaths, cases)).
template <class Case>
class PathCaseTest : public ClientTest, public ::testing::WithParamInterface<std::tuple<ClientPath, Case>> {
 protected:
  const Case& param() const { return std::get<1>(this->GetParam()); }
  HttpClient make_client(ClientSettings settings = {}) {
    return HttpClient(executor(), on_path(std::get<0>(this->GetParam()), settings));
  }
};

}  // namespace vireon::http_client::testing
