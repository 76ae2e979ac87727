#include "client/session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client/eviction_notice.hpp"
#include "client/pending_requests.hpp"

namespace vireon::relay_client {

namespace asio = boost::asio;

namespace {

constexpr std::uint16_t kEvictedCode = 4002;

// A detached task's end: an exception (there should be none) must not reach the runtime.
void swallow(std::exception_ptr) {}

}  // namespace

asio::awaitable<void> tunnel_writer(OutgoingReceiver receiver, RelayWriteHalf write,
                                    std::shared_ptr<SendWindow> window) {
  // However the writer ends (the queue closed, a failed write, aborted), nobody waits for room.
  struct CloseOnExit {
    SendWindow* window;
    ~CloseOnExit() {
      if (window) window->close();
    }
  } close_on_exit{window.get()};
  for (;;) {
    auto [ec, text] = co_await receiver.async_recv(asio::as_tuple(asio::use_awaitable));
    if (ec || !text) co_return;  // aborted, or closed and drained
    if (co_await write.socket->async_write_text(*text)) co_return;
    if (window) window->written(std::move(*text));
  }
}

asio::awaitable<void> tunnel_session(RelayWriteHalf write, RelayReadHalf read, std::string local_base_url,
                                     std::shared_ptr<LocalHttpClient> client, OnClosed on_closed,
                                     SessionOptions options) {
  auto strand = co_await asio::this_coro::executor;
  auto task_executor = read.socket->io_executor();
  auto [texts, receiver] = sync::UnboundedQueue<std::string>::make();
  auto window = std::make_shared<SendWindow>();
  OutgoingSender queue(std::move(texts), window);
  auto pending = std::make_shared<PendingRequests>();
  bool evicted = false;
  // The writer is aborted through this signal; its completion handler keeps the signal alive for
  // as long as the writer may look at it.
  auto abort_writer = std::make_shared<asio::cancellation_signal>();
  asio::co_spawn(strand, tunnel_writer(std::move(receiver), std::move(write), std::move(window)),
                 asio::bind_cancellation_slot(abort_writer->slot(), [abort_writer](std::exception_ptr) {}));

  for (bool reading = true; reading;) {
    RelayFrame frame = co_await read.socket->async_read_frame();
    switch (frame.type) {
      case RelayFrame::Type::Text: {
        auto message = deserialize_tunnel_message(frame.text);
        if (!message) break;
        if (auto* request = std::get_if<TunnelRequest>(&*message)) {
          sync::CancellationToken token;
          pending->insert(request->id, token);
          asio::co_spawn(asio::make_strand(task_executor),
                         handle_tunnel_request(std::move(*request), client, local_base_url, queue, token, pending,
                                               options.head_timeout),
                         swallow);
        } else if (auto* cancel = std::get_if<Cancel>(&*message)) {
          if (auto token = pending->remove(cancel->id)) token->cancel();
        }
        break;
      }
      case RelayFrame::Type::Binary: break;
      case RelayFrame::Type::Close:
        if (frame.close_code == kEvictedCode) {
          print_eviction_notice(options.terminal, frame.close_reason);
          evicted = true;
        }
        reading = false;  // any close ends the stream; the closing reply goes out by itself
        break;
      case RelayFrame::Type::Error: reading = false; break;
    }
  }

  if (on_closed) on_closed(evicted);
  // Aborts the writer: unsent texts are lost, and once it has gone every sender fails.
  abort_writer->emit(asio::cancellation_type::terminal);
}

}  // namespace vireon::relay_client
