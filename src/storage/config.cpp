/*
 * Converts Config to and from the text of config.json, and reads or writes that file in the data
 * directory. The decode overloads name fields by their position in each list and report the first
 * failure. encode_config writes every key and uses null for absent records. load_config swallows
 * every problem and falls back to the empty Config, while save_config reports I/O errors.
 */
#include "storage/config.hpp"

#include "json/decode.hpp"
#include "json/write.hpp"
#include "storage/data_dir.hpp"
#include "storage/files.hpp"

namespace vireon::storage {

json::ReadStatus decode(json::Value v, AuthConfig& out) {
  // Positions 0 to 2 are required, so a missing jwt, email or cloud_url fails the whole file;
  // tunnel_token at 3 may be absent.
  auto f = json::Fields::open(v, "struct AuthConfig", {"jwt", "email", "cloud_url", "tunnel_token"});
  if (!f) return unexpected(f.error());
  if (auto s = f->required(0, out.jwt); !s) return s;
  if (auto s = f->required(1, out.email); !s) return s;
  if (auto s = f->required(2, out.cloud_url); !s) return s;
  return f->optional(3, out.tunnel_token);
}

json::ReadStatus decode(json::Value v, TunnelConfig& out) {
  auto f = json::Fields::open(v, "struct TunnelConfig", {"last_subdomain"});
  if (!f) return unexpected(f.error());
  return f->optional(0, out.last_subdomain);
}

json::ReadStatus decode(json::Value v, Config& out) {
  auto f = json::Fields::open(v, "struct Config", {"auth", "tunnel"});
  if (!f) return unexpected(f.error());
  if (auto s = f->optional(0, out.auth); !s) return s;
  return f->optional(1, out.tunnel);
}

std::string encode_config(const Config& config) {
  json::Writer w(json::Style::Pretty);
  // Both keys are always written, each as null when its record is absent.
  w.begin_object().key("auth");
  if (config.auth) {
    w.begin_object()
        .member("jwt", config.auth->jwt)
        .member("email", config.auth->email)
        .member("cloud_url", config.auth->cloud_url)
        .member("tunnel_token", config.auth->tunnel_token)
        .end_object();
  } else {
    w.null();
  }
  w.key("tunnel");
  if (config.tunnel) {
    w.begin_object().member("last_subdomain", config.tunnel->last_subdomain).end_object();
  } else {
    w.null();
  }
  w.end_object();
  return w.take();
}

std::optional<Config> parse_config(std::string_view text) {
  auto r = json::read<Config>(text);
  // Syntax and shape failures both collapse to none, and the reason is dropped.
  if (!r) return {};
  return std::move(*r);
}

Config load_config() {
  auto dir = data_dir();
  if (!dir) return {};
  auto text = read_file(*dir / "config.json");
  if (!text) return {};
  // A malformed file reads as signed out with no tunnel settings; it is left in place until the
  // next save overwrites it.
  return parse_config(*text).value_or(Config{});
}

IoStatus save_config(const Config& config) {
  auto dir = data_dir();
  if (!dir) return unexpected(IoError::no_home());
  // The write goes through a temporary file and a rename with mode 0600, creating .mcp-vireon
  // first when needed.
  return write_private_file(*dir / "config.json", encode_config(config));
}

}  // namespace vireon::storage
