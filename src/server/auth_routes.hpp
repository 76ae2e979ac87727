#pragma once
// The sign-in routes: status, the two steps of signing in with an e-mail code, and sign-out.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>

#include "http/context.hpp"
#include "http/response.hpp"
#include "server/cloud_route_deps.hpp"

namespace vireon::server {

boost::asio::awaitable<http::Response> get_auth_status(ConfigLock config);
boost::asio::awaitable<http::Response> post_auth_login(http::RequestContext& ctx,
                                                       std::function<std::string()> base_url);
boost::asio::awaitable<http::Response> post_auth_verify(http::RequestContext& ctx, ConfigLock config,
                                                        std::function<std::string()> base_url);
boost::asio::awaitable<http::Response> post_auth_logout(ConfigLock config);

}  // namespace vireon::server
