#pragma once
// Conversions between Beast messages and the framework's own request and response types.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"

namespace vireon::http {

using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;

Request request_from_head(const BeastRequest& msg);
bool expects_continue(const BeastRequest& msg);

// Whether a handler's header may go on the wire: a token name and a value without control
// characters other than TAB. Framing headers are the server's own and never copied.
bool header_allowed(std::string_view name, std::string_view value);

template <class Body>
void fill_response_head(boost::beast::http::response<Body>& m, const Response& res, unsigned version,
                        bool keep_alive) {
  m.version(version);
  m.result(res.status >= 100 && res.status <= 999 ? res.status : 500);
  res.headers.for_each([&](std::string_view name, std::string_view value) {
    if (header_allowed(name, value)) m.insert(name, value);
  });
  m.keep_alive(keep_alive);
}

}  // namespace vireon::http
