#pragma once
// The cloud API client: one per handler call, with its own HTTP client (nothing pooled across
// calls) whose only setting is an overall time-out of 20 seconds per request.
//
//   cloud::CloudClient client(executor, cloud::cloud_base_url());
//   auto ack = co_await client.login(email);   // LoginAck or CloudError
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_error.hpp"
#include "cloud/cloud_records.hpp"
#include "core/expected.hpp"
#include "http_client/http_client.hpp"

namespace vireon::cloud {

template <class T>
using CloudResult = Expected<T, CloudError>;

inline constexpr std::chrono::seconds kCloudTimeout{20};

// A 2xx answer passes unchanged; any other status reads the whole body (UTF-8 with replacement,
// empty when reading fails) and gives CloudError Http.
boost::asio::awaitable<CloudResult<http_client::ClientResponse>> check_cloud_response(
    http_client::ClientResponse answer);

class CloudClient {
 public:
  // Stores base with every trailing "/" removed. When the HTTP client cannot be built the request
  // being served is abandoned: this throws std::runtime_error("failed to build cloud http client...").
  // timeout: the overall limit per request (the program always uses kCloudTimeout).
  CloudClient(boost::asio::any_io_executor executor, std::string_view base,
              std::chrono::milliseconds timeout = kCloudTimeout);

  const std::string& base_url() const { return base_url_; }

  // POST {base}/api/auth/cli/login
  boost::asio::awaitable<CloudResult<LoginAck>> login(std::string email) const;
  // POST {base}/api/auth/cli/verify
  boost::asio::awaitable<CloudResult<VerifyAck>> verify(std::string request_id, std::string code) const;
  // GET {base}/api/projects, bearer
  boost::asio::awaitable<CloudResult<std::vector<Project>>> list_projects(std::string token) const;
  // POST {base}/api/projects/{id}/tokens, bearer
  boost::asio::awaitable<CloudResult<TunnelToken>> create_tunnel_token(std::string token, std::string project_id,
                                                                       std::string name) const;
  // GET {base}/api/endpoints, bearer
  boost::asio::awaitable<CloudResult<std::vector<Endpoint>>> list_endpoints(std::string token) const;

 private:
  // Sends one call and gives the whole body of its 2xx answer.
  boost::asio::awaitable<CloudResult<std::string>> call(std::string method, std::string path,
                                                        std::optional<std::string> bearer,
                                                        std::optional<std::string> json_body) const;
  template <class T>
  boost::asio::awaitable<CloudResult<T>> call_for(std::string method, std::string path,
                                                  std::optional<std::string> bearer,
                                                  std::optional<std::string> json_body) const;

  std::string base_url_;
  http_client::HttpClient http_;
};

}  // namespace vireon::cloud
