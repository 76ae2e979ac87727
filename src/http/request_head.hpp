#pragma once
// Checks on a request head as it is read: what comes before it, how a malformed one is refused, and
// whether its body's framing is one the server can read. The reading itself is the connection's.
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <string_view>

#include "http/head_convert.hpp"

namespace vireon::http {

// Drops the empty lines (CR and LF bytes) at the front of the received bytes: a client may send
// some before a request line, after the body of the request before, say.
void skip_empty_lines(boost::beast::flat_buffer& received);

// The status that refuses a head the parser failed on: 431 for a head over the limit, 505 for a
// well-formed version other than HTTP/1.x, else 400. `received` is what is left of the head.
unsigned head_error_status(const boost::beast::error_code& ec, std::string_view received);

// Whether the received bytes open with the HTTP/2 connection preface.
bool is_http2_preface(std::string_view received);

// 0 when the server can read the body as the head frames it, else the status that refuses it (the
// connection then closes, since where the body ends is not known): a Transfer-Encoding whose
// codings do not end in "chunked" gives 400 (the length is not known), one with a coding other
// than a single final "chunked" gives 501 (the server implements no other), "chunked" twice 400.
unsigned framing_refusal(const BeastRequest& head);

}  // namespace vireon::http
