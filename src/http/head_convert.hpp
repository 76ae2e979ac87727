#pragma once
// Conversions between Beast messages and the framework's own request and response types.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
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

// Status, the handler's headers and the keep-alive rule of an answer; framing fields are added by
// the caller.
void fill_response_head(boost::beast::http::response<boost::beast::http::empty_body>& m, const Response& res,
                        unsigned version, bool keep_alive);

// The answer's head as it goes on the wire: the status line with the code's registered reason
// phrase, or an empty one for a code without a phrase ("HTTP/1.1 600 "), then the fields in order
// and the blank line. Beast's own writer would put a placeholder in place of an unknown phrase.
std::string head_text(const boost::beast::http::response_header<>& head);

}  // namespace vireon::http

