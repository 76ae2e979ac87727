#pragma once
// The tunnel token (cached in config.json once per sign-in) and the account's endpoints. Both call
// the cloud at the base URL stored with the sign-in, never holding the configuration lock during
// a cloud call.
#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "cloud/cloud_records.hpp"
#include "core/expected.hpp"
#include "server/api_error.hpp"
#include "server/cloud_route_deps.hpp"

namespace vireon::server {

// The cached token, or a new one created in the account's first project (then cached).
boost::asio::awaitable<Expected<std::string, ApiError>> resolve_tunnel_token(ConfigLock config);

// The account's endpoints, as the cloud lists them.
boost::asio::awaitable<Expected<std::vector<cloud::Endpoint>, ApiError>> list_tunnel_endpoints(ConfigLock config);

// [{"id":…,"name":…},…]
std::string endpoints_json(const std::vector<cloud::Endpoint>& endpoints);

}  // namespace vireon::server
