/*
 * Checks made on a request head around the parser: dropping CR and LF bytes before a request line,
 * choosing the status that refuses a head the parser failed on, spotting the HTTP/2 preface, and
 * deciding whether the Transfer-Encoding framing can be read. framing_refusal collects coding
 * names from every Transfer-Encoding field through transfer_codings. That helper splits each value
 * on commas, cuts parameters after ';' and trims spaces and tabs.
 */
#include "http/request_head.hpp"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <vector>

#include "core/header_map.hpp"

namespace vireon::http {

namespace bhttp = boost::beast::http;

void skip_empty_lines(boost::beast::flat_buffer& received) {
  const auto* bytes = static_cast<const char*>(received.data().data());
  std::size_t n = 0;
  while (n < received.size() && (bytes[n] == '\r' || bytes[n] == '\n')) ++n;
  // Only CR and LF are dropped, in any mix such as "\r\n\n"; the count stops at the first other
  // byte, and an empty buffer consumes nothing.
  received.consume(n);
}

unsigned head_error_status(const boost::beast::error_code& ec, std::string_view received) {
  if (ec == bhttp::error::header_limit) return 431;
  if (ec == bhttp::error::bad_version) {
    // The version is what follows the method and the target on the request line, up to its CRLF.
    std::string_view line = received.substr(0, received.find("\r\n"));
    auto method_end = line.find(' ');
    auto target_end = method_end == std::string_view::npos ? method_end : line.find(' ', method_end + 1);
    if (target_end == std::string_view::npos) return 400;
    std::string_view v = line.substr(target_end + 1);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // A missing space leaves target_end at npos and gives 400. "GET /a HTTP/2.0" gives v =
    // "HTTP/2.0", eight bytes with digits around the dot, so 505. "GET /a HTTP/20" has seven bytes
    // and gives 400.
    if (v.size() == 8 && v.starts_with("HTTP/") && digit(v[5]) && v[6] == '.' && digit(v[7])) return 505;
  }
  return 400;
}

bool is_http2_preface(std::string_view received) { return received.starts_with("PRI * HTTP/2.0"); }

namespace {

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The names of the codings of every Transfer-Encoding field, in order (parameters left out).
std::vector<std::string_view> transfer_codings(const BeastRequest& head) {
  std::vector<std::string_view> codings;
  auto [first, last] = head.equal_range(bhttp::field::transfer_encoding);
  for (auto it = first; it != last; ++it) {
    std::string_view list = it->value();
    while (!list.empty()) {
      auto comma = list.find(',');
      std::string_view element = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      // Parameters are cut before trimming, so " chunked ; x=1" yields "chunked". Empty elements
      // from ",," or a trailing comma are skipped.
      element = trim_ows(element.substr(0, element.find(';')));
      if (!element.empty()) codings.push_back(element);
    }
  }
  return codings;
}

}  // namespace

unsigned framing_refusal(const BeastRequest& head) {
  if (head.find(bhttp::field::transfer_encoding) == head.end()) return 0;
  const auto codings = transfer_codings(head);
  // Two cases give 400: a field made only of commas or spaces (so no codings), and a last coding
  // other than "chunked", compared without regard to case.
  if (codings.empty() || !iequals_ascii(codings.back(), "chunked")) return 400;
  for (std::size_t i = 0; i + 1 < codings.size(); ++i) {
    if (iequals_ascii(codings[i], "chunked")) return 400;
  }
  // "chunked" alone gives 0. "gzip, chunked" passes the checks above and gives 501. "chunked,
  // chunked" is caught by the loop as 400.
  return codings.size() > 1 ? 501 : 0;
}

}  // namespace vireon::http
