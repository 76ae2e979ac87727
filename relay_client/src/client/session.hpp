#pragma once
// The relay session: the life of a registered tunnel. It reads the relay's frames, starts one task
// per request, cancels on `cancel`, recognises eviction (close code 4002), and reports its end once
// through on_closed. tunnel_writer is the only writer of the connection.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "client/dispatch.hpp"
#include "client/local_http.hpp"
#include "client/relay_socket.hpp"
#include "client/send_message.hpp"
#include "client/terminal.hpp"

namespace vireon::relay_client {

using OnClosed = std::function<void(bool evicted)>;

struct SessionOptions {
  Terminal terminal;  // where the eviction notice goes
  std::chrono::milliseconds head_timeout = kHeadTimeout;
};

// Runs on the connection's strand until the connection ends.
boost::asio::awaitable<void> tunnel_session(RelayWriteHalf write, RelayReadHalf read, std::string local_base_url,
                                            std::shared_ptr<LocalHttpClient> client, OnClosed on_closed,
                                            SessionOptions options);

// Sends every queued text as one text frame until the queue is closed or a send fails, reporting
// each written text to the window when there is one (and closing it when the writer ends).
boost::asio::awaitable<void> tunnel_writer(OutgoingReceiver receiver, RelayWriteHalf write,
                                           std::shared_ptr<SendWindow> window = nullptr);

}  // namespace vireon::relay_client
