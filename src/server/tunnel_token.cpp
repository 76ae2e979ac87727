/*
 * Gets the tunnel token and the endpoint list from the cloud, using the sign-in stored in Config.
 * resolve_tunnel_token returns the cached token when one is stored. Otherwise it copies the JWT
 * and cloud URL under a read lock, lists the account's projects and creates a token named
 * kTokenName in the first one. It then stores and saves that token under the write lock. No lock
 * is held across a cloud request, and endpoints_json serialises the list for the HTTP answer.
 */
#include "server/tunnel_token.hpp"

#include <boost/asio/this_coro.hpp>

#include "cloud/cloud_client.hpp"
#include "core/builtin_settings.hpp"
#include "json/write.hpp"

namespace vireon::server {

namespace asio = boost::asio;

namespace {

inline constexpr const char* kTokenName = "mcp-vireon";

struct SignIn {
  std::string jwt;
  std::string cloud_url;
};

// The sign-in's token and cloud URL, copied under the read lock; none when signed out.
asio::awaitable<std::optional<SignIn>> copy_sign_in(ConfigLock& config) {
  auto cfg = co_await config.async_read();
  if (!cfg->auth) co_return std::nullopt;
  co_return SignIn{cfg->auth->jwt, cfg->auth->cloud_url};
}

}  // namespace

asio::awaitable<Expected<std::string, ApiError>> resolve_tunnel_token(ConfigLock config) {
  {
    auto cfg = co_await config.async_read();
    if (!cfg->auth) co_return unexpected(ApiError::unauthorized());
    // An empty stored token counts as missing and is replaced.
    if (cfg->auth->tunnel_token && !cfg->auth->tunnel_token->empty()) co_return *cfg->auth->tunnel_token;
  }
  // The read lock is released and taken again, so a sign-out in between yields unauthorized
  // instead of stale credentials.
  auto sign_in = co_await copy_sign_in(config);
  if (!sign_in) co_return unexpected(ApiError::unauthorized());

  const cloud::CloudClient client(co_await asio::this_coro::executor, sign_in->cloud_url);
  auto projects = co_await client.list_projects(sign_in->jwt);
  if (!projects) co_return unexpected(ApiError::cloud(std::move(projects).error()));
  // An account with no projects has nowhere to create a token, so that case gets its own message.
  if (projects->empty())
    co_return unexpected(ApiError::internal("No project found on your cloud account. Create one at " +
                                            std::string(builtin::kCloudWebHost) + " first."));
  // Only the first project in the cloud's list is used.
  auto token = co_await client.create_tunnel_token(sign_in->jwt, projects->front().id, kTokenName);
  if (!token) co_return unexpected(ApiError::cloud(std::move(token).error()));

  auto cfg = co_await config.async_write();
  // A sign-out during the cloud calls leaves nothing to cache, yet the file is still saved and the
  // new token still returned.
  if (cfg->auth) cfg->auth->tunnel_token = token->token;
  auto saved = storage::save_config(*cfg);
  // A failed save makes this request fail even though the token is already cached in memory.
  if (!saved) co_return unexpected(ApiError::internal(saved.error().text()));
  co_return token->token;
}

asio::awaitable<Expected<std::vector<cloud::Endpoint>, ApiError>> list_tunnel_endpoints(ConfigLock config) {
  auto sign_in = co_await copy_sign_in(config);
  if (!sign_in) co_return unexpected(ApiError::unauthorized());
  const cloud::CloudClient client(co_await asio::this_coro::executor, sign_in->cloud_url);
  auto endpoints = co_await client.list_endpoints(sign_in->jwt);
  if (!endpoints) co_return unexpected(ApiError::cloud(std::move(endpoints).error()));
  co_return std::move(*endpoints);
}

std::string endpoints_json(const std::vector<cloud::Endpoint>& endpoints) {
  json::Writer w;
  w.begin_array();
  // Entries keep the cloud's order; an empty list gives [].
  for (const auto& e : endpoints) w.begin_object().member("id", e.id).member("name", e.name).end_object();
  w.end_array();
  return w.take();
}

}  // namespace vireon::server
