#pragma once
// config.json: the sign-in and tunnel settings, read once at start-up and written whole after
// every change (two-space pretty JSON, mode 0600, absent parts as null, no final line break).
#include <optional>
#include <string>
#include <string_view>

#include "json/tree.hpp"
#include "storage/io_error.hpp"

namespace vireon::storage {

struct AuthConfig {
  std::string jwt;
  std::string email;
  std::string cloud_url;
  std::optional<std::string> tunnel_token;
  bool operator==(const AuthConfig&) const = default;
};

struct TunnelConfig {
  std::optional<std::string> last_subdomain;
  bool operator==(const TunnelConfig&) const = default;
};

struct Config {
  std::optional<AuthConfig> auth;
  std::optional<TunnelConfig> tunnel;
  bool operator==(const Config&) const = default;
};

json::ReadStatus decode(json::Value v, AuthConfig& out);
json::ReadStatus decode(json::Value v, TunnelConfig& out);
json::ReadStatus decode(json::Value v, Config& out);

// The file's text for a Config.
std::string encode_config(const Config& config);
// The Config in a file's text, or none when it does not fit (see load_config).
std::optional<Config> parse_config(std::string_view text);

// config.json in the data directory; the empty Config when there is no data directory, the
// file cannot be read, or it does not fit. Never reports anything.
Config load_config();
// Writes config.json (creating the data directory first); "no home directory" without one.
IoStatus save_config(const Config& config);

}  // namespace vireon::storage
