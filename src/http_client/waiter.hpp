#pragma once
// A suspended caller of the client: its completion handler (type-erased), the cancellation slot it
// came with, and its executor, on which it is resumed. Holding the executor also keeps the
// caller's execution context from running out of work while the caller waits.
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <utility>

namespace vireon::http_client::detail {

template <class Result>
class Waiter {
 public:
  template <class Handler>
  Waiter(Handler&& handler, const boost::asio::any_io_executor& fallback)
      : slot_(boost::asio::get_associated_cancellation_slot(handler)),
        executor_(boost::asio::prefer(boost::asio::get_associated_executor(handler, fallback),
                                      boost::asio::execution::outstanding_work.tracked)),
        handler_(std::forward<Handler>(handler)) {}

  boost::asio::cancellation_slot& slot() { return slot_; }

  // Resumes the caller with the result on its own executor: may_dispatch lets that happen on the
  // current thread when the executor allows it (never from inside a curl call or a caller's own
  // call), otherwise it is posted.
  void complete(Result result, bool may_dispatch) && {
    auto resume = [handler = std::move(handler_), slot = slot_, result = std::move(result)]() mutable {
      if (slot.is_connected()) slot.clear();
      std::move(handler)(std::move(result));
    };
    if (may_dispatch) boost::asio::dispatch(executor_, std::move(resume));
    else boost::asio::post(executor_, std::move(resume));
  }

 private:
  boost::asio::cancellation_slot slot_;
  boost::asio::any_io_executor executor_;
  boost::asio::any_completion_handler<void(Result)> handler_;
};

}  // namespace vireon::http_client::detail
