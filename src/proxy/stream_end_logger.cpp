#include "proxy/stream_end_logger.hpp"

#include "proxy/proxy_events.hpp"

namespace vireon::proxy {

boost::asio::awaitable<void> log_proxy_stream_end(std::string id, unsigned status,
                                                  forwarding::EndReportReceiver report) {
  auto received = co_await report.async_receive();
  if (received)
    events::response_stream_ended(id, status, *received);
  else
    events::response_stream_cancelled(id);
}

}  // namespace vireon::proxy
