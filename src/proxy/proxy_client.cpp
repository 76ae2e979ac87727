/*
 * Supplies the settings of the proxy's outgoing client and hands out that client, which
 * ProxyState's LazyClient builds on first use with the caller's executor.
 */
#include "proxy/proxy_client.hpp"

#include <chrono>

namespace vireon::proxy {

http_client::ClientSettings proxy_client_settings() {
  http_client::ClientSettings settings;
  settings.idle_timeout = std::chrono::seconds(90);
  // Reset, so neither a connect limit nor an overall limit applies.
  settings.connect_timeout.reset();
  settings.overall_timeout.reset();
  settings.follow_redirects = true;
  settings.max_redirects = 10;
  settings.default_accept.reset();
  return settings;
}

const http_client::HttpClient& proxy_http_client(ProxyState& state, const boost::asio::any_io_executor& executor) {
  return state.client.get(executor);
}

}  // namespace vireon::proxy
