#include "forwarding/end_report_channel.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <mutex>
#include <utility>

namespace vireon::forwarding {

namespace detail {

// A suspended receive: its completion handler and the executor it resumes on.
struct Waiter {
  boost::asio::any_io_executor executor;
  boost::asio::any_completion_handler<void()> handler;
};

struct EndReportState {
  std::mutex mutex;
  std::optional<StreamEndReport> report;
  bool closed = false;  // the sender has sent or gone away
  bool receiver_gone = false;
  std::optional<Waiter> waiter;

  // Called with the lock held: moves the waiter (if any) into out. Only move construction is used:
  // the move assignment of Asio 1.26's any_completion_handler is broken.
  void take_waiter(std::optional<Waiter>& out) {
    if (waiter) out.emplace(std::move(*waiter));
    waiter.reset();
  }
};

}  // namespace detail

namespace {

void resume(std::optional<detail::Waiter>& waiter) {
  if (!waiter || !waiter->handler) return;
  boost::asio::post(waiter->executor, [h = std::move(waiter->handler)]() mutable { std::move(h)(); });
}

}  // namespace

EndReportChannel make_end_report_channel() {
  auto state = std::make_shared<detail::EndReportState>();
  return {EndReportSender(state), EndReportReceiver(state)};
}

EndReportSender& EndReportSender::operator=(EndReportSender&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

EndReportSender::~EndReportSender() { close(); }

void EndReportSender::close() {
  if (!state_) return;
  std::optional<detail::Waiter> waiter;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->take_waiter(waiter);
  }
  state_.reset();
  resume(waiter);
}

bool EndReportSender::send(StreamEndReport report) {
  if (!state_) return false;
  bool delivered = false;
  std::optional<detail::Waiter> waiter;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->closed && !state_->receiver_gone) {
      state_->report = std::move(report);
      delivered = true;
    }
    state_->closed = true;
    state_->take_waiter(waiter);
  }
  state_.reset();
  resume(waiter);
  return delivered;
}

EndReportReceiver::~EndReportReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_gone = true;
  state_->report.reset();
}

namespace {

// Completes when the sender has sent or gone away.
struct WaitClosed {
  detail::EndReportState* state;
  template <class Handler>
  void operator()(Handler&& handler) const {
    std::optional<detail::Waiter> waiter;
    waiter.emplace(detail::Waiter{boost::asio::get_associated_executor(handler), std::forward<Handler>(handler)});
    std::unique_lock lock(state->mutex);
    if (state->closed) {
      lock.unlock();
      resume(waiter);
      return;
    }
    state->waiter.emplace(std::move(*waiter));
  }
};

auto async_wait_closed(detail::EndReportState& state) {
  return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(WaitClosed{&state},
                                                                                   boost::asio::use_awaitable);
}

}  // namespace

boost::asio::awaitable<std::optional<StreamEndReport>> EndReportReceiver::async_receive() {
  // The receiver keeps the state alive while it waits.
  if (!state_) co_return std::nullopt;
  co_await async_wait_closed(*state_);
  std::lock_guard lock(state_->mutex);
  auto report = std::move(state_->report);
  state_->report.reset();
  co_return report;
}

}  // namespace vireon::forwarding
