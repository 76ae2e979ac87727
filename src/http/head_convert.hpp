#pragma once
// Conversions between Beast messages and the framework's own request and response types.
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <string_view>

#include "core/head_arena.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace vireon::http {

// A request head as the connection's parser reads it, its fields in the connection's HeadArena.
using BeastFields = boost::beast::http::basic_fields<HeadAllocator<char>>;
using BeastRequest = boost::beast::http::request<boost::beast::http::string_body, BeastFields>;

Request request_from_head(const BeastRequest& msg);
bool expects_continue(const BeastRequest& msg);

// Whether a handler's header may go on the wire: a token name and a value without control
// characters other than TAB. Framing headers are the server's own and never copied.
bool header_allowed(std::string_view name, std::string_view value);

// How an answer's body is delimited: by the end of the connection (or there is none), by a length,
// or by chunked coding.
enum class Framing { none, length, chunked };

// An answer's head as it goes on the wire: the status line (a status outside 100-999 is sent as
// 500) with the code's registered reason phrase or an empty one, the handler's headers that
// header_allowed lets through, in order, then "Connection: close" (HTTP/1.1 not kept alive) or
// "Connection: keep-alive" (HTTP/1.0 kept alive), then "Content-Length: <length>" or
// "Transfer-Encoding: chunked" as framed, and the blank line.
std::string answer_head(const Response& res, unsigned version, bool keep_alive, Framing framing,
                        std::size_t length = 0);

// The answer's head as it goes on the wire: the status line with the code's registered reason
// phrase, or an empty one for a code without a phrase ("HTTP/1.1 600 "), then the fields in order
// and the blank line. Beast's own writer would put a placeholder in place of an unknown phrase.
std::string head_text(const boost::beast::http::response_header<>& head);

}  // namespace vireon::http
