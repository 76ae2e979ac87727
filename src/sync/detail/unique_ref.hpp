#pragma once
// Handles of a shared core that keep the core informed of how many of them exist:
// UniqueRef for single-owner handles (lock guards, receivers, the one-shot sender), CountedRef
// for copyable ones (broadcast and queue senders).
#include <memory>
#include <utility>

namespace vireon::sync::detail {

template <class Core, void (Core::*Release)() noexcept>
class UniqueRef {
 public:
  UniqueRef() = default;
  explicit UniqueRef(std::shared_ptr<Core> core) noexcept : core_(std::move(core)) {}
  UniqueRef(UniqueRef&&) noexcept = default;
  UniqueRef& operator=(UniqueRef&& other) noexcept {
    if (this != &other) {
      reset();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~UniqueRef() { reset(); }

  explicit operator bool() const noexcept { return core_ != nullptr; }
  Core* operator->() const noexcept { return core_.get(); }
  const std::shared_ptr<Core>& shared() const noexcept { return core_; }

  // Lets go, telling the core.
  void reset() noexcept {
    if (auto core = std::move(core_)) ((*core).*Release)();
  }
  // Hands the core over without telling it.
  std::shared_ptr<Core> take() noexcept { return std::move(core_); }

 private:
  std::shared_ptr<Core> core_;
};

// A copyable handle; the core counts the copies (Add on every new copy, Remove when one goes).
template <class Core, void (Core::*Add)() noexcept, void (Core::*Remove)() noexcept>
class CountedRef {
 public:
  explicit CountedRef(std::shared_ptr<Core> core) noexcept : core_(std::move(core)) { add(); }
  CountedRef(const CountedRef& other) noexcept : core_(other.core_) { add(); }
  CountedRef(CountedRef&&) noexcept = default;
  CountedRef& operator=(CountedRef other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~CountedRef() {
    if (core_) ((*core_).*Remove)();
  }

  explicit operator bool() const noexcept { return core_ != nullptr; }
  Core* operator->() const noexcept { return core_.get(); }
  const std::shared_ptr<Core>& shared() const noexcept { return core_; }

 private:
  void add() noexcept {
    if (core_) ((*core_).*Add)();
  }
  std::shared_ptr<Core> core_;
};

}  // namespace vireon::sync::detail
