#include "tools/cloud/standin_cloud.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/router.hpp"
#include "http/server.hpp"

namespace vireon::standin {

namespace asio = boost::asio;

namespace {

http::Router cloud_router(std::shared_ptr<CloudModel> model) {
  http::Router router;
  // Every method and path goes to the fallback, so the model decides which calls are 404.
  router.fallback([model](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    const auto& request = ctx.request();
    CloudCall call{request.method, request.path, std::nullopt, {}};
    if (auto auth = request.headers.get("authorization")) call.authorization = std::string(*auth);
    auto body = co_await ctx.read_body();
    // A body that cannot be read is answered with the error the reader returned.
    if (!body) co_return std::move(body).error();
    call.body = std::move(*body);
    auto answer = model->handle(call);
    // The delay is waited after handle returns, outside the model's lock, so a slow answer does
    // not hold up other calls.
    if (answer.delay.count() > 0) {
      asio::steady_timer wait(co_await asio::this_coro::executor, answer.delay);
      co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    co_return http::Response::bytes(answer.status, answer.content_type, std::move(answer.body));
  });
  return router;
}

// The server stops when this wait ends. stop_ expires at the maximum time point, so only cancel()
// ends it.
asio::awaitable<void> wait_for_stop(asio::steady_timer& stop) {
  co_await stop.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace

StandinCloud::StandinCloud(CloudOptions options)
    : model_(std::make_shared<CloudModel>(options.projects, std::move(options.console), std::move(options.token_seed))),
      stop_(io_, asio::steady_timer::time_point::max()) {
  asio::ip::tcp::acceptor acceptor(io_, {asio::ip::make_address_v4("127.0.0.1"), options.port});
  // With port 0 the system picks the port, and this reads back the one actually bound.
  port_ = acceptor.local_endpoint().port();
  asio::co_spawn(io_, http::serve(std::move(acceptor), cloud_router(model_), wait_for_stop(stop_)), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

StandinCloud::~StandinCloud() {
  // Posted so the cancel runs on the io thread that uses the timer.
  asio::post(io_, [this] { stop_.cancel(); });
  thread_.join();
}

std::string StandinCloud::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace vireon::standin
