#include "http/head_convert.hpp"

#include <iterator>

#include "http/status.hpp"

namespace vireon::http {

namespace {

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

Request request_from_head(const BeastRequest& msg) {
  Request r;
  r.method = std::string(msg.method_string());
  r.target = std::string(msg.target());
  split_target(r.target, r.path, r.query);
  r.version = msg.version();
  r.headers.reserve(static_cast<std::size_t>(std::distance(msg.begin(), msg.end())));
  for (const auto& field : msg) r.headers.append(field.name_string(), field.value());
  return r;
}

bool expects_continue(const BeastRequest& msg) {
  if (msg.version() < 11) return false;
  auto it = msg.find(boost::beast::http::field::expect);
  return it != msg.end() && iequals_ascii(it->value(), "100-continue");
}

bool header_allowed(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (char c : name)
    if (!is_tchar(c)) return false;
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) return false;
  }
  return !iequals_ascii(name, "content-length") && !iequals_ascii(name, "transfer-encoding") &&
         !iequals_ascii(name, "connection");
}

void fill_response_head(boost::beast::http::response<boost::beast::http::empty_body>& m, const Response& res,
                        unsigned version, bool keep_alive) {
  m.version(version);
  m.result(res.status >= 100 && res.status <= 999 ? res.status : 500);
  res.headers.for_each([&](std::string_view name, std::string_view value) {
    if (header_allowed(name, value)) m.insert(name, value);
  });
  m.keep_alive(keep_alive);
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
