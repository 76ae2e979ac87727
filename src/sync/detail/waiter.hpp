#pragma once
// Parking of asynchronous operations, shared by every primitive of src/sync.
//
// A parked operation (Waiter) owns its completion handler until one of three things happens:
//  - the primitive schedules it: a Delivery is posted to the handler's executor, and there the
//    primitive decides the outcome (so a value is taken only on the receiving side's executor,
//    and a cancellation that arrives before that moment leaves the value in place);
//  - its per-operation cancellation slot fires: the primitive marks it cancelled and schedules it;
//  - its execution context shuts down: the handler is destroyed without being run, so a suspended
//    coroutine that holds a handle of the primitive never keeps itself alive through it.
// While parked, an operation counts as outstanding work of its executor, like any Asio operation.
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace vireon::sync {
using error_code = boost::system::error_code;
}  // namespace vireon::sync

namespace vireon::sync::detail {

namespace asio = boost::asio;

class WaiterNode;

// The parked operations of one execution context.
struct ParkedSet {
  std::mutex mutex;
  bool shut_down = false;
  WaiterNode* head = nullptr;
};

// The ParkedSet of a context (created on first use, lives as long as anything refers to it).
std::shared_ptr<ParkedSet> parked_set_for(asio::execution_context& context);

std::uint64_t next_waiter_id() noexcept;

class WaiterNode : public std::enable_shared_from_this<WaiterNode> {
 public:
  WaiterNode(const WaiterNode&) = delete;
  WaiterNode& operator=(const WaiterNode&) = delete;
  virtual ~WaiterNode();

  // Destroys the handler without running it (context shutdown).
  virtual void drop_handler() noexcept = 0;

 protected:
  explicit WaiterNode(std::shared_ptr<ParkedSet> set) : set_(std::move(set)) {}

  std::unique_lock<std::mutex> lock_set() const { return std::unique_lock(set_->mutex); }
  void unlink_locked() noexcept;

 public:
  // Enters the node into its context's set; false when the context has already shut down.
  bool link();

 private:
  friend void shut_down_parked(ParkedSet& set);
  std::shared_ptr<ParkedSet> set_;
  WaiterNode* prev_ = nullptr;
  WaiterNode* next_ = nullptr;
  bool linked_ = false;
};

// Destroys every handler parked in the set; later operations are dropped at once.
void shut_down_parked(ParkedSet& set);

// What a handler receives besides the error code; NoValue means void(error_code).
struct NoValue {};

// Per-operation state that the owning primitive reads and writes under its own mutex.
struct WaitFlags {
  bool notified = false;   // a Delivery has been posted and not yet run
  bool cancelled = false;  // its cancellation slot fired (or its owner went away)
  bool granted = false;    // lock only: ownership has been handed to it
  bool write = false;      // lock only: waits for exclusive access
};

template <class R>
class Waiter;

// The side of a primitive that parked operations call back into.
template <class R>
class Primitive {
 public:
  virtual ~Primitive() = default;
  // Runs on the handler's executor: decides the outcome and calls waiter->complete(...), or parks
  // the waiter again.
  virtual void deliver(const std::shared_ptr<Waiter<R>>& waiter) = 0;
  // The posted Delivery was destroyed without running (its context went away).
  virtual void delivery_dropped(const std::shared_ptr<Waiter<R>>& /*waiter*/) noexcept {}
  // The operation's cancellation slot fired.
  virtual void cancel(std::uint64_t id) noexcept = 0;
};

template <class R>
class Waiter : public WaiterNode {
 public:
  std::uint64_t id() const noexcept { return id_; }
  WaitFlags flags;

  // Posts primitive->deliver(this) to the handler's executor (call without the primitive's lock).
  virtual void schedule(std::shared_ptr<Primitive<R>> primitive) = 0;
  // Runs the handler inline; call only from deliver(). False when the handler is already gone.
  virtual bool complete(error_code ec, R result) = 0;

 protected:
  Waiter(std::shared_ptr<ParkedSet> set, std::uint64_t id) : WaiterNode(std::move(set)), id_(id) {}

 private:
  std::uint64_t id_;
};

template <class R>
class Delivery {
 public:
  Delivery(std::shared_ptr<Primitive<R>> primitive, std::shared_ptr<Waiter<R>> waiter)
      : primitive_(std::move(primitive)), waiter_(std::move(waiter)) {}
  Delivery(Delivery&& other) noexcept : primitive_(std::move(other.primitive_)), waiter_(std::move(other.waiter_)) {}
  Delivery& operator=(Delivery&&) = delete;
  ~Delivery() {
    if (waiter_) primitive_->delivery_dropped(waiter_);
  }

  void operator()() {
    auto primitive = std::move(primitive_);
    auto waiter = std::move(waiter_);
    primitive->deliver(waiter);
  }

 private:
  std::shared_ptr<Primitive<R>> primitive_;
  std::shared_ptr<Waiter<R>> waiter_;
};

template <class R, class Handler>
void invoke_handler(Handler& handler, error_code ec, R&& result) {
  if constexpr (std::is_same_v<R, NoValue>) std::move(handler)(ec);
  else std::move(handler)(ec, std::move(result));
}

template <class Executor>
using TrackedExecutor =
    std::decay_t<decltype(asio::prefer(std::declval<const Executor&>(), asio::execution::outstanding_work.tracked))>;

template <class R, class Handler>
class WaiterImpl final : public Waiter<R> {
  using Work = TrackedExecutor<asio::associated_executor_t<Handler>>;

 public:
  WaiterImpl(std::shared_ptr<ParkedSet> set, std::uint64_t id, Handler&& handler, Work work)
      : Waiter<R>(std::move(set), id), handler_(std::move(handler)), work_(std::move(work)) {}

  void schedule(std::shared_ptr<Primitive<R>> primitive) override {
    std::optional<Work> executor;
    {
      auto lock = this->lock_set();
      if (handler_) executor.emplace(*work_);
    }
    auto self = std::static_pointer_cast<Waiter<R>>(this->shared_from_this());
    if (!executor) {
      primitive->delivery_dropped(self);
      return;
    }
    asio::post(*executor, Delivery<R>(std::move(primitive), std::move(self)));
  }

  bool complete(error_code ec, R result) override {
    std::optional<Handler> handler;
    std::optional<Work> work;
    {
      auto lock = this->lock_set();
      if (!handler_) return false;
      handler.emplace(std::move(*handler_));
      handler_.reset();
      work.emplace(std::move(*work_));
      work_.reset();
      this->unlink_locked();
    }
    invoke_handler<R>(*handler, ec, std::move(result));
    return true;
  }

  void drop_handler() noexcept override {
    std::optional<Handler> handler;
    std::optional<Work> work;
    {
      auto lock = this->lock_set();
      if (handler_) handler.emplace(std::move(*handler_));
      handler_.reset();
      if (work_) work.emplace(std::move(*work_));
      work_.reset();
    }
    // handler and work end here, outside the lock
  }

 private:
  std::optional<Handler> handler_;  // guarded by the ParkedSet's mutex
  std::optional<Work> work_;
};

// Installed in an operation's cancellation slot.
template <class R>
class CancelHook {
 public:
  CancelHook(std::weak_ptr<Primitive<R>> primitive, std::uint64_t id) : primitive_(std::move(primitive)), id_(id) {}
  void operator()(asio::cancellation_type_t type) {
    if (type == asio::cancellation_type::none) return;
    if (auto p = primitive_.lock()) p->cancel(id_);
  }

 private:
  std::weak_ptr<Primitive<R>> primitive_;
  std::uint64_t id_;
};

// Makes the parked form of an operation and hooks its cancellation slot to primitive->cancel().
// The hook is installed before the caller parks the waiter, so it is in place before any thread
// can complete the operation.
template <class R, class Handler>
std::shared_ptr<Waiter<R>> make_waiter(Handler&& handler, const std::shared_ptr<Primitive<R>>& primitive) {
  using H = std::decay_t<Handler>;
  auto id = next_waiter_id();
  auto slot = asio::get_associated_cancellation_slot(handler);
  auto executor = asio::get_associated_executor(handler);
  asio::execution_context& context = asio::query(executor, asio::execution::context);
  auto work = asio::prefer(executor, asio::execution::outstanding_work.tracked);
  auto waiter = std::make_shared<WaiterImpl<R, H>>(parked_set_for(context), id, H(std::forward<Handler>(handler)),
                                                   std::move(work));
  if (!waiter->link()) waiter->drop_handler();
  if (slot.is_connected()) slot.template emplace<CancelHook<R>>(std::weak_ptr<Primitive<R>>(primitive), id);
  return waiter;
}

// Completes an operation that cannot start (no state behind the handle, a second wait on a
// single-consumer object) with `ec`, posted to the handler's executor.
template <class R, class Handler>
void post_failure(Handler&& handler, error_code ec) {
  auto executor = asio::get_associated_executor(handler);
  asio::post(executor, [h = std::decay_t<Handler>(std::forward<Handler>(handler)), ec]() mutable {
    invoke_handler<R>(h, ec, R{});
  });
}

}  // namespace vireon::sync::detail
