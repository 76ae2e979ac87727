#include "cloud/cloud_client.hpp"

#include <stdexcept>

#include "core/utf8.hpp"
#include "json/decode.hpp"

namespace vireon::cloud {

namespace {

http_client::HttpClient build_http_client(boost::asio::any_io_executor executor, std::chrono::milliseconds timeout) {
  http_client::ClientSettings settings;
  settings.overall_timeout = timeout;
  try {
    return http_client::HttpClient(std::move(executor), settings);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("failed to build cloud http client: ") + e.what());
  }
}

std::string without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

boost::asio::awaitable<CloudResult<http_client::ClientResponse>> check_cloud_response(
    http_client::ClientResponse answer) {
  if (answer.status >= 200 && answer.status <= 299) co_return answer;
  std::string body;
  if (answer.body) {
    auto whole = co_await http_client::async_read_all(*answer.body);
    if (whole) body = utf8_lossy(*whole);
  }
  co_return unexpected(CloudError::http(static_cast<std::uint16_t>(answer.status), std::move(body)));
}

CloudClient::CloudClient(boost::asio::any_io_executor executor, std::string_view base,
                         std::chrono::milliseconds timeout)
    : base_url_(without_trailing_slashes(base)), http_(build_http_client(std::move(executor), timeout)) {}

boost::asio::awaitable<CloudResult<std::string>> CloudClient::call(std::string method, std::string path,
                                                                   std::optional<std::string> bearer,
                                                                   std::optional<std::string> json_body) const {
  http_client::ClientRequest request;
  request.method = std::move(method);
  request.url = base_url_ + path;
  if (bearer) request.headers.push_back({"authorization", "Bearer " + *bearer});
  if (json_body) {
    request.headers.push_back({"content-type", "application/json"});
    request.body = std::move(json_body);
  }
  auto sent = co_await http_.async_send(std::move(request));
  if (!sent) co_return unexpected(CloudError::network(sent.error().text()));
  auto checked = co_await check_cloud_response(std::move(*sent));
  if (!checked) co_return unexpected(std::move(checked).error());
  if (!checked->body) co_return std::string();
  auto whole = co_await http_client::async_read_all(*checked->body);
  if (!whole) co_return unexpected(CloudError::network(std::move(whole).error()));
  co_return std::move(*whole);
}

template <class T>
boost::asio::awaitable<CloudResult<T>> CloudClient::call_for(std::string method, std::string path,
                                                             std::optional<std::string> bearer,
                                                             std::optional<std::string> json_body) const {
  auto body = co_await call(std::move(method), std::move(path), std::move(bearer), std::move(json_body));
  if (!body) co_return unexpected(std::move(body).error());
  auto record = json::read<T>(*body);
  // Like the HTTP client's own decode error, the text does not carry the parse detail.
  if (!record) co_return unexpected(CloudError::network("error decoding response body"));
  co_return std::move(*record);
}

boost::asio::awaitable<CloudResult<LoginAck>> CloudClient::login(std::string email) const {
  return call_for<LoginAck>("POST", "/api/auth/cli/login", std::nullopt, login_body({std::move(email)}));
}

boost::asio::awaitable<CloudResult<VerifyAck>> CloudClient::verify(std::string request_id, std::string code) const {
  return call_for<VerifyAck>("POST", "/api/auth/cli/verify", std::nullopt,
                             verify_body({std::move(request_id), std::move(code)}));
}

boost::asio::awaitable<CloudResult<std::vector<Project>>> CloudClient::list_projects(std::string token) const {
  return call_for<std::vector<Project>>("GET", "/api/projects", std::move(token), std::nullopt);
}

boost::asio::awaitable<CloudResult<TunnelToken>> CloudClient::create_tunnel_token(std::string token,
                                                                                  std::string project_id,
                                                                                  std::string name) const {
  return call_for<TunnelToken>("POST", "/api/projects/" + project_id + "/tokens", std::move(token),
                               token_request_body(name));
}

boost::asio::awaitable<CloudResult<std::vector<Endpoint>>> CloudClient::list_endpoints(std::string token) const {
  return call_for<std::vector<Endpoint>>("GET", "/api/endpoints", std::move(token), std::nullopt);
}

}  // namespace vireon::cloud
