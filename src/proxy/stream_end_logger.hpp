#pragma once
// The task that waits for a streamed answer's end report and logs the end once more, with totals.
#include <boost/asio/awaitable.hpp>
#include <string>

#include "forwarding/logging_body.hpp"

namespace vireon::proxy {

// Logs "proxy: response stream ended" on a report, or "proxy: response stream cancelled before
// completion" when the channel closes without one; then ends.
boost::asio::awaitable<void> log_proxy_stream_end(std::string id, unsigned status,
                                                  forwarding::EndReportReceiver report);

}  // namespace vireon::proxy
