/*
 * Converts a parsed Beast request head into the framework's Request and builds answer heads as
 * wire text. answer_head writes the status line, the handler's permitted headers, then the
 * server's own connection and framing headers; head_text writes a Beast header the same way but
 * keeps every field.
 */
#include "http/head_convert.hpp"

#include <charconv>
#include <iterator>

#include "core/http_syntax.hpp"
#include "http/status.hpp"

namespace vireon::http {

Request request_from_head(const BeastRequest& msg) {
  Request r;
  r.method = std::string(msg.method_string());
  r.target = std::string(msg.target());
  // The path and query come from the target text, not from Beast.
  split_target(r.target, r.path, r.query);
  r.version = msg.version();
  // Reserving the field count up front avoids regrowth while the fields are appended in their
  // received order.
  r.headers.reserve(static_cast<std::size_t>(std::distance(msg.begin(), msg.end())));
  for (const auto& field : msg) r.headers.append(field.name_string(), field.value());
  return r;
}

bool expects_continue(const BeastRequest& msg) {
  // Beast encodes HTTP/1.1 as 11, so HTTP/1.0 requests never get a 100 Continue.
  if (msg.version() < 11) return false;
  auto it = msg.find(boost::beast::http::field::expect);
  return it != msg.end() && iequals_ascii(it->value(), "100-continue");
}

bool header_allowed(std::string_view name, std::string_view value) {
  if (!is_http_token(name) || !is_http_field_value(value)) return false;
  return !iequals_ascii(name, "content-length") && !iequals_ascii(name, "transfer-encoding") &&
         !iequals_ascii(name, "connection");
}

std::string answer_head(const Response& res, unsigned version, bool keep_alive, Framing framing, std::size_t length) {
  // Any status that is not three digits, such as 42 or 1234, is sent as 500.
  const unsigned code = res.status >= 100 && res.status <= 999 ? res.status : 500;
  const auto reason = reason_phrase(code).value_or("");
  // A capacity estimate: 64 bytes for the status line and server headers, plus four per header for
  // ": " and CRLF.
  std::size_t room = 64 + reason.size();
  res.headers.for_each([&](std::string_view name, std::string_view value) { room += name.size() + value.size() + 4; });
  std::string out;
  out.reserve(room);
  out += "HTTP/";
  // The version digits come from the tens and units: 11 gives "1.1", 10 gives "1.0".
  out += static_cast<char>('0' + version / 10 % 10);
  out += '.';
  out += static_cast<char>('0' + version % 10);
  out += ' ';
  char digits[3] = {static_cast<char>('0' + code / 100), static_cast<char>('0' + code / 10 % 10),
                    static_cast<char>('0' + code % 10)};
  out.append(digits, 3);
  out += ' ';
  out += reason;
  out += "\r\n";
  res.headers.for_each([&](std::string_view name, std::string_view value) {
    if (!header_allowed(name, value)) return;
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  });
  // Only the non-default behaviour of each version is announced.
  if (version < 11 && keep_alive) out += "Connection: keep-alive\r\n";
  if (version >= 11 && !keep_alive) out += "Connection: close\r\n";
  if (framing == Framing::length) {
    char number[24];
    // 24 characters hold any 64-bit decimal value (at most 20 digits).
    auto [end, ec] = std::to_chars(number, number + sizeof number, length);
    out += "Content-Length: ";
    out.append(number, end);
    out += "\r\n";
  } else if (framing == Framing::chunked) {
    out += "Transfer-Encoding: chunked\r\n";
  }
  out += "\r\n";
  return out;
}

std::string head_text(const boost::beast::http::response_header<>& head) {
  const unsigned code = head.result_int();
  std::string out = "HTTP/";
  out += std::to_string(head.version() / 10);
  out += '.';
  out += std::to_string(head.version() % 10);
  out += ' ';
  out += std::to_string(code);
  out += ' ';
  out += reason_phrase(code).value_or("");
  out += "\r\n";
  for (const auto& field : head) {
    out += field.name_string();
    out += ": ";
    out += field.value();
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

}  // namespace vireon::http
