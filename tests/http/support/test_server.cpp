#include "tests/http/support/test_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/server.hpp"

namespace vireon::testing {

namespace asio = boost::asio;

namespace {

asio::ip::tcp::acceptor bind_ephemeral(asio::io_context& io) {
  return asio::ip::tcp::acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
}

}  // namespace

TestServer::TestServer(http::Router router, http::ServeOptions options, int threads) : stop_(io_, 1) {
  start(bind_ephemeral(io_), std::move(router), options, threads);
}

TestServer::TestServer(const std::function<http::Router(std::uint16_t)>& make_router, http::ServeOptions options,
                       int threads)
    : stop_(io_, 1) {
  auto acceptor = bind_ephemeral(io_);
  auto router = make_router(acceptor.local_endpoint().port());
  start(std::move(acceptor), std::move(router), options, threads);
}

void TestServer::start(asio::ip::tcp::acceptor acceptor, http::Router router, http::ServeOptions options, int threads) {
  port_ = acceptor.local_endpoint().port();
  auto shutdown = [](auto& channel) -> asio::awaitable<void> {
    co_await channel.async_receive(asio::as_tuple(asio::use_awaitable));
  };
  done_ = promise_.get_future().share();
  asio::co_spawn(io_, http::serve(std::move(acceptor), std::move(router), shutdown(stop_), options),
                 [this](std::exception_ptr e, std::optional<std::string> result) {
                   if (e) promise_.set_value(std::string("serve threw"));
                   else promise_.set_value(std::move(result));
                 });
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

TestServer::~TestServer() {
  shutdown();
  if (!finished_within(std::chrono::seconds(10))) io_.stop();
  for (auto& t : threads_) t.join();
}

void TestServer::shutdown() { stop_.try_send(boost::system::error_code{}); }

bool TestServer::finished_within(std::chrono::milliseconds timeout) {
  return done_.wait_for(timeout) == std::future_status::ready;
}

std::optional<std::string> TestServer::result() { return done_.get(); }

}  // namespace vireon::testing
