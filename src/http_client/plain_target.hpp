#pragma once
// Which requests the client's plain-HTTP path (plain_engine.hpp) takes, and where they go: a URL
// is read as curl reads it (curl's URL parser), and only plain http:// without a user name,
// password or zone id is taken. Each thread remembers the last few URLs it looked up (a client
// sends to a few URLs again and again), so looking one up again costs a few comparisons.
#include <memory>
#include <string>

#include "http_client/client_types.hpp"

namespace vireon::http_client::detail {

// Where a plain-HTTP request goes, from its URL (parsed as curl parses it).
struct PlainTarget {
  std::string host;       // name or address, IPv6 addresses without brackets
  std::string port;       // decimal
  std::string authority;  // the `host` header's value: host, and ":port" unless it is 80
  std::string target;     // path and query, "/" when the path is empty
  std::string key;        // the pool's key: host and port
};

// The URL's target when the plain path can take it (shared with this thread's recent ones); null:
// leave it to curl.
std::shared_ptr<const PlainTarget> plain_target(const std::string& url);

// Whether requests of a client with these settings may take the plain path at all.
bool plain_allowed(const ClientSettings& settings, const ClientRequest& request);

// The absolute URL of a redirect's location, resolved against the URL that answered (as curl
// resolves it); empty when it cannot be resolved.
std::string resolve_location(const std::string& base, const std::string& location);

}  // namespace vireon::http_client::detail
