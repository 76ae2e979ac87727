#pragma once
// The one-shot channel that carries a tap's StreamEndReport to the task that waits for it.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "forwarding/stream_end.hpp"

namespace vireon::forwarding {

namespace detail {
struct EndReportState;
}

// Sending end: sends at most once. Releasing it without sending closes the channel.
class EndReportSender {
 public:
  EndReportSender() = default;
  explicit EndReportSender(std::shared_ptr<detail::EndReportState> state) : state_(std::move(state)) {}
  EndReportSender(EndReportSender&&) noexcept = default;
  EndReportSender& operator=(EndReportSender&& other) noexcept;
  EndReportSender(const EndReportSender&) = delete;
  EndReportSender& operator=(const EndReportSender&) = delete;
  ~EndReportSender();

  // Sends the report; false when the receiving end is gone (the report is then discarded).
  bool send(StreamEndReport report);

 private:
  void close();
  std::shared_ptr<detail::EndReportState> state_;
};

// Receiving end: waits for the report; nullopt when the sender went away without sending. It must
// stay in place (not be moved) while a receive is pending.
class EndReportReceiver {
 public:
  EndReportReceiver() = default;
  explicit EndReportReceiver(std::shared_ptr<detail::EndReportState> state) : state_(std::move(state)) {}
  EndReportReceiver(EndReportReceiver&&) noexcept = default;
  EndReportReceiver& operator=(EndReportReceiver&&) noexcept = default;
  ~EndReportReceiver();

  boost::asio::awaitable<std::optional<StreamEndReport>> async_receive();

 private:
  std::shared_ptr<detail::EndReportState> state_;
};

struct EndReportChannel {
  EndReportSender sender;
  EndReportReceiver receiver;
};

EndReportChannel make_end_report_channel();

}  // namespace vireon::forwarding
