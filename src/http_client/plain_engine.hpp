#pragma once
// Plain-HTTP exchanges (http:// URLs) on Beast, with a keep-alive pool per execution context.
//
// This is the client's fast path: a request to a URL it can take (plain http, no user name or
// password in the URL) and without a time limit on the head or the whole exchange is written with
// one system call on a pooled connection, and the answer is parsed by Beast as it arrives: no curl
// transfer to set up, no socket watches, no timers. Everything else (TLS, time limits, URLs this
// path does not take, redirects that lead there) goes to the curl engine, which gives the same
// answers and error texts.
//
// Which requests take this path is plain_target.hpp's to say, and the connections live in the
// keep-alive pool of the sender's execution context (plain_pool.hpp). An exchange takes a pooled
// connection or makes one, writes its request and reads the answer's head; the body is read by the
// answer's PlainBody, which gives the connection back. A pooled connection that turns out to be
// closed when it is used again (nothing of an answer came back) is replaced by a new one and the
// request sent again, once.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "core/expected.hpp"
#include "http_client/client_types.hpp"
#include "http_client/plain_pool.hpp"
#include "http_client/plain_target.hpp"

namespace vireon::http_client::detail {

// A redirect led to a URL the plain path does not take: the curl engine goes on from there.
struct Handover {
  ClientRequest request;
  int redirects = 0;  // followed so far
};

// Sends the request (plain_target(request.url) must not be null) and follows redirects. When a
// redirect leads to a URL this path does not take, `handover` is set and the result is to be
// ignored.
boost::asio::awaitable<Expected<ClientResponse, ClientError>> plain_send(std::shared_ptr<PlainPool> pool,
                                                                         ClientRequest request,
                                                                         std::optional<Handover>& handover);

}  // namespace vireon::http_client::detail
