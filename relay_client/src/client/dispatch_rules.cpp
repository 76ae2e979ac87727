/*
 * Turns a tunnelled request into the target, method and header fields sent to the local server,
 * and the local answer into the head fields and body pieces sent to the relay. None of it holds
 * state. body_pieces returns views into its argument, so that data must outlive them.
 */
#include "client/dispatch_rules.hpp"

#include <fmt/format.h>

#include "core/http_syntax.hpp"
#include "core/unforwarded_headers.hpp"

namespace vireon::relay_client {

namespace {

bool visible_ascii(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    // TAB is let through; every other byte below 0x20, and each from 0x7F up, rejects the whole
    // value.
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

}  // namespace

std::string local_url(std::string_view local_base_url, std::string_view path) {
  std::string url(local_base_url);
  if (!path.starts_with('/')) url += '/';
  url += path;
  return url;
}

std::string request_method(std::string_view method) { return is_http_token(method) ? std::string(method) : "GET"; }

std::vector<HeaderPair> forwarded_request_headers(const HeaderFields& headers) {
  std::vector<HeaderPair> out;
  for (const auto& [name, value] : headers) {
    if (iequals_ascii(name, "host") || is_unforwarded_header(name)) continue;
    out.push_back({name, value});
  }
  return out;
}

std::string invalid_header_field(const std::vector<HeaderPair>& headers) {
  for (const auto& h : headers) {
    if (!is_http_token(h.name)) return fmt::format("invalid HTTP header name {:?}", h.name);
    if (!is_http_field_value(h.value)) return fmt::format("invalid HTTP header value for `{}`", h.name);
  }
  return {};
}

HeaderFields response_head_fields(const HeaderMap& headers) {
  HeaderFields out;
  headers.for_each([&](std::string_view name, std::string_view value) {
    if (is_unforwarded_header(name)) return;
    if (!visible_ascii(value)) return;
    // insert_or_assign keeps only the value that for_each reaches last for a repeated name.
    out.insert_or_assign(std::string(name), std::string(value));
  });
  return out;
}

std::vector<std::string_view> body_pieces(std::string_view data) {
  std::vector<std::string_view> out;
  // For 150000 bytes the pieces start at 0, 65536 and 131072, and substr clamps the last one to
  // 18928 bytes.
  for (std::size_t at = 0; at < data.size(); at += kChunkPieceBytes) out.push_back(data.substr(at, kChunkPieceBytes));
  return out;
}

}  // namespace vireon::relay_client
