#include "client/session.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "client/eviction_notice.hpp"
#include "client/pending_requests.hpp"

namespace vireon::relay {

namespace asio = boost::asio;

namespace {

constexpr std::uint16_t kEvictedCode = 4002;

// A detached task's end: an exception (there should be none) must not reach the runtime.
void swallow(std::exception_ptr) {}

}  // namespace

asio::awaitable<void> tunnel_writer(OutgoingQueue::Receiver receiver, RelayWriteHalf write) {
  for (;;) {
    auto text = co_await receiver.receive();
    if (!text) co_return;
    if (co_await write.socket->async_write_text(std::move(*text))) co_return;
  }
}

asio::awaitable<void> tunnel_session(RelayWriteHalf write, RelayReadHalf read, std::string local_base_url,
                                     std::shared_ptr<LocalHttpClient> client, OnClosed on_closed,
                                     SessionOptions options) {
  auto strand = co_await asio::this_coro::executor;
  auto task_executor = read.socket->io_executor();
  OutgoingQueue queue(strand);
  auto pending = std::make_shared<PendingRequests>();
  bool evicted = false;
  asio::co_spawn(strand, tunnel_writer(queue.receiver(), std::move(write)), swallow);

  for (bool reading = true; reading;) {
    RelayFrame frame = co_await read.socket->async_read_frame();
    switch (frame.type) {
      case RelayFrame::Type::Text: {
        auto message = deserialize_tunnel_message(frame.text);
        if (!message) break;
        if (auto* request = std::get_if<TunnelRequest>(&*message)) {
          CancelToken token(task_executor);
          pending->insert(request->id, token);
          asio::co_spawn(asio::make_strand(task_executor),
                         handle_tunnel_request(std::move(*request), client, local_base_url, queue.sender(), token,
                                               pending, options.head_timeout),
                         swallow);
        } else if (auto* cancel = std::get_if<Cancel>(&*message)) {
          if (auto token = pending->remove(cancel->id)) token->cancel();
        }
        break;
      }
      case RelayFrame::Type::Binary:
        break;
      case RelayFrame::Type::Close:
        if (frame.close_code == kEvictedCode) {
          print_eviction_notice(options.terminal, frame.close_reason);
          evicted = true;
        }
        reading = false;  // any other close: the stream has ended with the closing reply
        break;
      case RelayFrame::Type::Error:
        reading = false;
        break;
    }
  }

  if (on_closed) on_closed(evicted);
  queue.close();  // aborts the writer; unsent texts are lost and every sender now fails
}

}  // namespace vireon::relay
