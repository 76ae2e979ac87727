#pragma once
// Reading a request's body for its handler: from the bytes already received, then from the socket,
// after a "100 Continue" when the client waits for one. The watch on the client is settled before
// the socket is read, so that the body's bytes are read by one reader, in order.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <string>

#include "core/expected.hpp"
#include "core/head_arena.hpp"
#include "http/client_watch.hpp"
#include "http/context.hpp"

namespace vireon::http {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body, HeadAllocator<char>>;

// Where a body is read from: the connection's stream, the bytes received and not yet parsed, and the
// watch that may be reading the socket.
struct BodyWire {
  boost::beast::tcp_stream& stream;
  boost::beast::flat_buffer& received;
  ClientWatch& watch;
};

// Reads the rest of the body whose head `parser` has read, refusing one over `limit` bytes.
// `continue_sent` tells whether the interim "100 Continue" has gone out (it is sent at most once,
// and only when the body has still to be waited for). A body whose framing is broken, or that the
// end of the client's stream cuts short, is a failure.
boost::asio::awaitable<Expected<std::string, BodyFailure>> read_request_body(BodyWire wire, RequestParser& parser,
                                                                             std::uint64_t limit, bool& continue_sent);

}  // namespace vireon::http
