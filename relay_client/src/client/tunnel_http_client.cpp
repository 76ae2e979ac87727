#include "client/tunnel_http_client.hpp"

#include "http_client/http_client.hpp"

namespace vireon::relay_client {

namespace {

class TunnelHttpClient final : public LocalHttpClient {
 public:
  TunnelHttpClient(const boost::asio::any_io_executor& executor) : client_(executor, tunnel_client_settings()) {}

  boost::asio::awaitable<Expected<LocalAnswer, std::string>> async_send(LocalRequest request) override {
    http_client::ClientRequest r;
    r.method = std::move(request.method);
    r.url = std::move(request.url);
    r.headers = std::move(request.headers);
    r.body = std::move(request.body);
    auto answer = co_await client_.async_send(std::move(r));
    if (!answer) co_return unexpected(answer.error().text());
    LocalAnswer out;
    out.status = static_cast<std::uint16_t>(answer->status);
    out.headers = std::move(answer->headers);
    out.body = std::move(answer->body);
    co_return out;
  }

 private:
  http_client::HttpClient client_;
};

}  // namespace

http_client::ClientSettings tunnel_client_settings() {
  http_client::ClientSettings s;
  s.connect_timeout = std::chrono::seconds(5);
  s.idle_timeout = std::chrono::seconds(90);
  s.max_idle_per_host = 10;
  // A redirect goes back to the public caller as the local server gave it (the forwarder does the
  // same): following it here would spend an OAuth flow's one-time code on the caller's behalf.
  s.follow_redirects = false;
  s.default_accept = "*/*";
  return s;
}

std::shared_ptr<LocalHttpClient> make_tunnel_http_client(const boost::asio::any_io_executor& executor) {
  return std::make_shared<TunnelHttpClient>(executor);
}

}  // namespace vireon::relay_client
