#include "http_client/http_client.hpp"

#include <boost/asio/this_coro.hpp>

#include "http_client/curl_body.hpp"
#include "http_client/engine.hpp"

namespace vireon::http_client {

namespace detail {

EngineSet::EngineSet(boost::asio::any_io_executor executor, ClientSettings settings)
    : settings_(std::move(settings)) {
  engines_.emplace_back(&boost::asio::query(executor, boost::asio::execution::context),
                        std::make_shared<Engine>(executor, settings_));
}

std::shared_ptr<Engine> EngineSet::engine_for(const boost::asio::any_io_executor& executor) {
  auto* context = &boost::asio::query(executor, boost::asio::execution::context);
  std::lock_guard lock(mutex_);
  for (const auto& [owner, engine] : engines_)
    if (owner == context) return engine;
  return engines_.emplace_back(context, std::make_shared<Engine>(executor, settings_)).second;
}

}  // namespace detail

namespace {

// The engine is picked inside the coroutine, on the sender's executor.
boost::asio::awaitable<Expected<ClientResponse, ClientError>> send_with(std::shared_ptr<detail::EngineSet> engines,
                                                                        ClientRequest request) {
  auto engine = engines->engine_for(co_await boost::asio::this_coro::executor);
  co_return co_await detail::Engine::send(std::move(engine), std::move(request));
}

}  // namespace

HttpClient::HttpClient(boost::asio::any_io_executor executor, ClientSettings settings)
    : engines_(std::make_shared<detail::EngineSet>(std::move(executor), std::move(settings))) {}

boost::asio::awaitable<Expected<ClientResponse, ClientError>> HttpClient::async_send(ClientRequest request) const {
  return send_with(engines_, std::move(request));
}

const ClientSettings& HttpClient::settings() const { return engines_->settings(); }

boost::asio::awaitable<Expected<std::string, std::string>> async_read_all(BodySource& body) {
  // The client's own body is collected by the engine as it arrives, in one buffer.
  if (auto* answer = dynamic_cast<detail::CurlBody*>(&body)) co_return co_await answer->read_all();
  std::string all;
  for (;;) {
    BodyChunk chunk = co_await body.next();
    if (!chunk) co_return unexpected(std::move(chunk.error()));
    if (!chunk.value()) co_return all;
    all += *chunk.value();
  }
}

}  // namespace vireon::http_client
