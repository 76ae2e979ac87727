#include "http_client/http_client.hpp"

#include "http_client/curl_body.hpp"
#include "http_client/engine.hpp"

namespace vireon::http_client {

HttpClient::HttpClient(boost::asio::any_io_executor executor, ClientSettings settings)
    : engine_(std::make_shared<detail::Engine>(std::move(executor), std::move(settings))) {}

boost::asio::awaitable<Expected<ClientResponse, ClientError>> HttpClient::async_send(ClientRequest request) const {
  return detail::Engine::send(engine_, std::move(request));
}

const ClientSettings& HttpClient::settings() const { return engine_->settings(); }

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
