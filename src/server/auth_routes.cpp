/*
 * HTTP handlers for sign-in status, the two-step e-mail sign-in and sign-out, each a coroutine
 * that reads or writes the shared Config through ConfigLock. Login and verify decode the body with
 * read_json_record, then call the cloud through a CloudClient built on the current executor and
 * the base URL fetched at that moment. Verify then stores the returned token, e-mail and that same
 * base URL in config.auth and saves config.json before answering. Status and logout touch only the
 * lock, and every lock guard lives in its own block so it is released before the response is
 * built.
 */
#include "server/auth_routes.hpp"

#include <boost/asio/this_coro.hpp>

#include "cloud/cloud_client.hpp"
#include "json/decode.hpp"
#include "json/write.hpp"
#include "server/api_error.hpp"
#include "server/json_body.hpp"

namespace vireon::server {

namespace asio = boost::asio;

namespace {

// Every route here answers 200 with a one-member object; the optional is handed to the writer,
// which decides how an empty one is written.
http::Response one_member(std::string_view name, const std::optional<std::string>& value) {
  json::Writer w;
  w.begin_object().member(name, value).end_object();
  return http::Response::bytes(200, http::kApplicationJson, w.take());
}

}  // namespace

asio::awaitable<http::Response> get_auth_status(ConfigLock config) {
  std::optional<std::string> email;
  {
    // The read guard ends with this block, so the lock is not held while the response is built.
    auto cfg = co_await config.async_read();
    if (cfg->auth) email = cfg->auth->email;
  }
  co_return one_member("email", email);
}

asio::awaitable<http::Response> post_auth_login(http::RequestContext& ctx, std::function<std::string()> base_url) {
  auto req = co_await read_json_record<cloud::LoginReq>(ctx);
  if (!req) co_return std::move(req).error();
  const cloud::CloudClient client(co_await asio::this_coro::executor, base_url());
  auto ack = co_await client.login(std::move(req->email));
  if (!ack) co_return api_error_into_response(ApiError::cloud(std::move(ack).error()), ctx.span());
  co_return one_member("request_id", ack->request_id);
}

asio::awaitable<http::Response> post_auth_verify(http::RequestContext& ctx, ConfigLock config,
                                                 std::function<std::string()> base_url) {
  auto req = co_await read_json_record<cloud::VerifyReq>(ctx);
  if (!req) co_return std::move(req).error();
  // base_url is called once and the same string serves both the verify call and the stored
  // cloud_url, so later tunnel-token and endpoint calls reach the server that issued this token.
  const auto base = base_url();
  const cloud::CloudClient client(co_await asio::this_coro::executor, base);
  auto ack = co_await client.verify(std::move(req->request_id), std::move(req->code));
  if (!ack) co_return api_error_into_response(ApiError::cloud(std::move(ack).error()), ctx.span());

  storage::IoStatus saved = Ok{};
  {
    auto cfg = co_await config.async_write();
    // A new sign-in replaces the whole auth record, so a tunnel_token cached by an earlier sign-in
    // becomes nullopt and resolve_tunnel_token will create a fresh one.
    cfg->auth = storage::AuthConfig{ack->token, ack->user.email, base, std::nullopt};
    // Saving under the write lock keeps other writers from changing the Config between the update
    // and the file write.
    saved = storage::save_config(*cfg);
  }
  // The in-memory sign-in stays set when the save fails; only the answer reports the failure.
  if (!saved) co_return api_error_into_response(ApiError::internal(saved.error().text()), ctx.span());
  co_return one_member("email", ack->user.email);
}

asio::awaitable<http::Response> post_auth_logout(ConfigLock config) {
  {
    auto cfg = co_await config.async_write();
    // Drops the whole sign-in, cached tunnel token included; the tunnel settings are kept.
    cfg->auth.reset();
    (void)storage::save_config(*cfg);  // a failed write is not reported
  }
  co_return http::Response::empty(204);
}

}  // namespace vireon::server
