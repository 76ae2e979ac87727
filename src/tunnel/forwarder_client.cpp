#include "tunnel/forwarder_client.hpp"

#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <optional>

#include "http_client/lazy_client.hpp"

namespace vireon::tunnel {

namespace {

http_client::ClientSettings forwarder_settings() {
  http_client::ClientSettings settings;
  settings.idle_timeout = std::chrono::seconds(90);
  // Redirects go back to the caller, as from any reverse proxy: followed here, an authorization
  // server's redirect to the client's callback would be fetched by the forwarder (spending the
  // code) instead of reaching the browser.
  settings.follow_redirects = false;
  return settings;
}

// Keeps the client with the execution context, so that it is released (in shutdown) before the
// services its timers and sockets use.
class ForwarderClientService final : public boost::asio::execution_context::service {
 public:
  using key_type = ForwarderClientService;
  static inline boost::asio::execution_context::id id;

  explicit ForwarderClientService(boost::asio::execution_context& context)
      : boost::asio::execution_context::service(context) {
    client_.emplace(forwarder_settings());
  }

  const http_client::HttpClient& get(const boost::asio::any_io_executor& executor) { return client_->get(executor); }

 private:
  void shutdown() override { client_.reset(); }
  std::optional<http_client::LazyClient> client_;
};

}  // namespace

const http_client::HttpClient& forwarder_http_client(const boost::asio::any_io_executor& executor) {
  auto& context = boost::asio::query(executor, boost::asio::execution::context);
  return boost::asio::use_service<ForwarderClientService>(context).get(executor);
}

}  // namespace vireon::tunnel
