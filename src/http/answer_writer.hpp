#pragma once
// Writing answers on a connection: a whole one (head and body, most often in one write that
// returns at once), a streamed one (the head, then the body as it comes, chunk by chunk), an
// interim "100 Continue", and the bodiless refusal that ends a connection whose request could not
// be read. Each writes the log lines the thread holds first, so a request's lines are out by the
// time it is answered.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "http/response.hpp"

namespace vireon::http {

// How an answer goes out.
struct AnswerForm {
  bool head_only = false;  // the answer to HEAD: the head alone
  unsigned version = 11;   // the request's HTTP version, 10 or 11
  bool keep_alive = true;  // whether the connection stays open after it
};

// True when the whole answer was written.
boost::asio::awaitable<bool> write_whole(boost::beast::tcp_stream& stream, Response& res, AnswerForm form);

// Streams the answer's body from its source (chunked for HTTP/1.1; for HTTP/1.0 the end of the
// connection ends the body). The source is released as soon as the stream ends or fails. True when
// the answer ended whole and the connection may carry another. Cancellation (the client went away)
// ends the stream at once, also while the source waits.
boost::asio::awaitable<bool> write_streamed(boost::beast::tcp_stream& stream, Response& res, AnswerForm form);

// The bodiless answer with "Connection: close" that refuses a request.
boost::asio::awaitable<void> write_refusal(boost::beast::tcp_stream& stream, unsigned status);

}  // namespace vireon::http
