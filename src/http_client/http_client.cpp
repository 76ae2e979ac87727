#include "http_client/http_client.hpp"

#include <boost/asio/this_coro.hpp>

#include "http_client/curl_body.hpp"
#include "http_client/engine.hpp"
#include "http_client/plain_body.hpp"
#include "http_client/request_rules.hpp"

namespace vireon::http_client {

namespace detail {

EngineSet::EngineSet(boost::asio::any_io_executor executor, ClientSettings settings) : settings_(std::move(settings)) {
  std::lock_guard lock(mutex_);
  of(executor);
}

EngineSet::PerContext& EngineSet::of(const boost::asio::any_io_executor& executor) {
  auto* context = &boost::asio::query(executor, boost::asio::execution::context);
  for (auto& entry : contexts_)
    if (entry.context == context) return entry;
  auto engine = std::make_shared<Engine>(executor, settings_);
  // The pool's timer and sockets need no strand: they take the engine's executor (the context's own).
  auto pool = std::make_shared<PlainPool>(engine->executor(), settings_);
  return contexts_.emplace_back(PerContext{context, std::move(engine), std::move(pool)});
}

std::shared_ptr<Engine> EngineSet::engine_for(const boost::asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  return of(executor).engine;
}

std::shared_ptr<PlainPool> EngineSet::pool_for(const boost::asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  return of(executor).pool;
}

}  // namespace detail

namespace {

// The engine is picked inside the coroutine, on the sender's executor: plain HTTP without time
// limits goes the plain way, the rest (and a plain exchange redirected elsewhere) through curl.
boost::asio::awaitable<Expected<ClientResponse, ClientError>> send_with(std::shared_ptr<detail::EngineSet> engines,
                                                                        ClientRequest request) {
  const auto executor = co_await boost::asio::this_coro::executor;
  int redirects = 0;
  if (detail::plain_allowed(engines->settings(), request)) {
    if (auto checked = detail::prepare_request(request); !checked) co_return unexpected(std::move(checked.error()));
    if (detail::plain_target(request.url)) {
      std::optional<detail::Handover> handover;
      auto answer = co_await detail::plain_send(engines->pool_for(executor), std::move(request), handover);
      if (!handover) co_return answer;
      request = std::move(handover->request);
      redirects = handover->redirects;
    }
  }
  co_return co_await detail::Engine::send(engines->engine_for(executor), std::move(request), redirects);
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
  if (auto* answer = dynamic_cast<detail::PlainBody*>(&body)) co_return co_await answer->read_all();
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
