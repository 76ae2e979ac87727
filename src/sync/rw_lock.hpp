#pragma once
// An asynchronous read-write lock holding a value.
//
//   RwLock<Config> config{Config{}};             // copies of the handle share one lock
//   { auto r = co_await config.async_read();  use(*r); }
//   { auto w = co_await config.async_write(); w->auth.reset(); }
//
// A task that has to wait yields (no thread blocks). Waiters are served strictly in arrival
// order: a waiting writer is never overtaken by readers that arrive after it, and consecutive
// readers at the head of the queue are admitted together. A waiter that is cancelled (through its
// cancellation slot) leaves the queue at once with operation_aborted; a waiter whose handler is
// destroyed (its execution context shut down) never keeps the lock: a grant that reaches it is
// handed back at once.
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "sync/detail/unique_ref.hpp"
#include "sync/detail/waiter.hpp"

namespace vireon::sync {

template <class T>
class RwLock;
template <class T>
class RwLockReadGuard;
template <class T>
class RwLockWriteGuard;

namespace detail {

template <class T>
class RwLockCore final : public Primitive<RwLockReadGuard<T>>,
                         public Primitive<RwLockWriteGuard<T>>,
                         public std::enable_shared_from_this<RwLockCore<T>> {
  using ReadWaiter = Waiter<RwLockReadGuard<T>>;
  using WriteWaiter = Waiter<RwLockWriteGuard<T>>;

 public:
  explicit RwLockCore(T value) : value_(std::move(value)) {}

  template <class Handler>
  void start_read(Handler&& handler) {
    auto w = make_waiter<RwLockReadGuard<T>>(std::forward<Handler>(handler), read_side());
    enqueue(Entry{w->id(), w, nullptr});
  }

  template <class Handler>
  void start_write(Handler&& handler) {
    auto w = make_waiter<RwLockWriteGuard<T>>(std::forward<Handler>(handler), write_side());
    w->flags.write = true;
    enqueue(Entry{w->id(), nullptr, w});
  }

  void deliver(const std::shared_ptr<ReadWaiter>& w) override { deliver_as<RwLockReadGuard<T>>(w); }
  void deliver(const std::shared_ptr<WriteWaiter>& w) override { deliver_as<RwLockWriteGuard<T>>(w); }
  void delivery_dropped(const std::shared_ptr<ReadWaiter>& w) noexcept override { drop_grant(w->flags); }
  void delivery_dropped(const std::shared_ptr<WriteWaiter>& w) noexcept override { drop_grant(w->flags); }

  void cancel(std::uint64_t id) noexcept override {
    std::vector<Entry> ready;
    {
      std::lock_guard lock(mutex_);
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->id != id) continue;
        flags_of(*it).cancelled = true;
        ready.push_back(std::move(*it));
        queue_.erase(it);
        grant_locked(ready);  // a cancelled writer at the head may let readers in
        break;
      }
    }
    schedule_all(ready);
  }

  // Called by a guard that gives its ownership back.
  void release_read() noexcept { release(false); }
  void release_write() noexcept { release(true); }

  void release(bool write) noexcept {
    std::vector<Entry> ready;
    {
      std::lock_guard lock(mutex_);
      if (write) writer_ = false;
      else --readers_;
      grant_locked(ready);
    }
    schedule_all(ready);
  }

  T& value() noexcept { return value_; }

 private:
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<ReadWaiter> reader;
    std::shared_ptr<WriteWaiter> writer;
  };

  static WaitFlags& flags_of(Entry& e) { return e.reader ? e.reader->flags : e.writer->flags; }

  std::shared_ptr<Primitive<RwLockReadGuard<T>>> read_side() { return this->shared_from_this(); }
  std::shared_ptr<Primitive<RwLockWriteGuard<T>>> write_side() { return this->shared_from_this(); }

  void enqueue(Entry e) {
    std::vector<Entry> ready;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(e));
      grant_locked(ready);
    }
    schedule_all(ready);
  }

  // Admits waiters from the head of the queue while they are compatible with the holders.
  void grant_locked(std::vector<Entry>& ready) {
    while (!queue_.empty()) {
      Entry& head = queue_.front();
      if (head.writer) {
        if (writer_ || readers_ > 0) return;
        writer_ = true;
      } else {
        if (writer_) return;
        ++readers_;
      }
      flags_of(head).granted = true;
      ready.push_back(std::move(head));
      queue_.pop_front();
    }
  }

  void schedule_all(std::vector<Entry>& ready) {
    for (auto& e : ready) {
      if (e.reader) e.reader->schedule(read_side());
      else e.writer->schedule(write_side());
    }
  }

  template <class Guard, class W>
  void deliver_as(const std::shared_ptr<W>& w) {
    bool granted;
    {
      std::lock_guard lock(mutex_);
      granted = w->flags.granted;
    }
    if (granted) w->complete({}, Guard(this->shared_from_this()));  // a guard nobody takes releases itself
    else w->complete(boost::asio::error::operation_aborted, Guard());
  }

  void drop_grant(const WaitFlags& flags) noexcept {
    bool granted;
    {
      std::lock_guard lock(mutex_);
      granted = flags.granted;
    }
    if (granted) release(flags.write);
  }

  std::mutex mutex_;
  std::list<Entry> queue_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  T value_;
};

}  // namespace detail

// Shared (const) access; the lock is released when the guard ends or unlock() is called.
template <class T>
class RwLockReadGuard {
 public:
  RwLockReadGuard() = default;

  bool owns_lock() const noexcept { return static_cast<bool>(core_); }
  explicit operator bool() const noexcept { return owns_lock(); }
  const T& operator*() const noexcept { return core_->value(); }
  const T* operator->() const noexcept { return &core_->value(); }

  void unlock() noexcept { core_.reset(); }

 private:
  friend class detail::RwLockCore<T>;
  explicit RwLockReadGuard(std::shared_ptr<detail::RwLockCore<T>> core) : core_(std::move(core)) {}
  detail::UniqueRef<detail::RwLockCore<T>, &detail::RwLockCore<T>::release_read> core_;
};

// Exclusive (mutable) access; the lock is released when the guard ends or unlock() is called.
template <class T>
class RwLockWriteGuard {
 public:
  RwLockWriteGuard() = default;

  bool owns_lock() const noexcept { return static_cast<bool>(core_); }
  explicit operator bool() const noexcept { return owns_lock(); }
  T& operator*() const noexcept { return core_->value(); }
  T* operator->() const noexcept { return &core_->value(); }

  // Puts `value` in place of the held value and returns the old one.
  T replace(T value) { return std::exchange(core_->value(), std::move(value)); }

  void unlock() noexcept { core_.reset(); }

 private:
  friend class detail::RwLockCore<T>;
  explicit RwLockWriteGuard(std::shared_ptr<detail::RwLockCore<T>> core) : core_(std::move(core)) {}
  detail::UniqueRef<detail::RwLockCore<T>, &detail::RwLockCore<T>::release_write> core_;
};

// Shared handle: copies refer to the same lock and value.
template <class T>
class RwLock {
 public:
  using ReadGuard = RwLockReadGuard<T>;
  using WriteGuard = RwLockWriteGuard<T>;

  RwLock() : RwLock(T{}) {}
  explicit RwLock(T value) : core_(std::make_shared<detail::RwLockCore<T>>(std::move(value))) {}

  // Completes with void(error_code, ReadGuard); operation_aborted when cancelled while waiting.
  template <class CompletionToken = boost::asio::use_awaitable_t<>>
  auto async_read(CompletionToken&& token = {}) {
    return boost::asio::async_initiate<CompletionToken, void(error_code, ReadGuard)>(
        [core = core_](auto handler) { core->start_read(std::move(handler)); }, token);
  }

  // Completes with void(error_code, WriteGuard); operation_aborted when cancelled while waiting.
  template <class CompletionToken = boost::asio::use_awaitable_t<>>
  auto async_write(CompletionToken&& token = {}) {
    return boost::asio::async_initiate<CompletionToken, void(error_code, WriteGuard)>(
        [core = core_](auto handler) { core->start_write(std::move(handler)); }, token);
  }

 private:
  std::shared_ptr<detail::RwLockCore<T>> core_;
};

}  // namespace vireon::sync
