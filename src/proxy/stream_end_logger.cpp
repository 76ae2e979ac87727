/*
 * Waits for a streamed answer's end report and logs how it ended under the request id.
 */
#include "proxy/stream_end_logger.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "proxy/proxy_events.hpp"

namespace vireon::proxy {

boost::asio::awaitable<void> log_proxy_stream_end(std::string id, unsigned status,
                                                  forwarding::EndReportReceiver report) {
  // as_tuple returns a channel error in ec instead of throwing, so a closed channel, or one with
  // nothing received, falls through to the cancelled event.
  auto [ec, received] = co_await report.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  if (!ec && received) events::response_stream_ended(id, status, *received);
  else events::response_stream_cancelled(id);
}

}  // namespace vireon::proxy
