#pragma once
// What the sign-in and tunnel routes use of the application state, named one by one so that tests
// can run them in-process against stand-ins: the two locks and the event sender (shared with every
// other handler), where the sign-in calls go, and the relay endpoint.
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <string>
#include <vector>

#include "cloud/cloud_base_url.hpp"
#include "core/builtin_settings.hpp"
#include "storage/config.hpp"
#include "sync/rw_lock.hpp"
#include "tunnel/forwarder_state.hpp"
#include "tunnel/tunnel_start.hpp"

namespace vireon::server {

using ConfigLock = sync::RwLock<storage::Config>;

struct CloudRouteDeps {
  ConfigLock config;
  tunnel::TunnelLock tunnel;
  tunnel::EventSender events;
  // The cloud API base URL for signing in (read on every call).
  std::function<std::string()> cloud_base_url = cloud::cloud_base_url;
  // The relay service's base URL.
  std::string relay_url = std::string(builtin::kRelayUrl);
  // The runtime's worker executors, which the tunnel's forwarder spreads its connections over.
  std::vector<boost::asio::any_io_executor> workers;
};

}  // namespace vireon::server
