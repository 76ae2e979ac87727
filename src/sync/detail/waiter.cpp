/*
 * Gives each Asio execution context one ParkedSet through a service, hands out waiter ids, and
 * keeps the intrusive doubly linked list of parked WaiterNodes. link() pushes a node at the head
 * unless the set is shut down, and the destructor unlinks it under the set's mutex. At context
 * shutdown the service marks the set shut down, empties the list, and destroys the surviving
 * handlers outside the lock.
 */
#include "sync/detail/waiter.hpp"

#include <atomic>
#include <vector>

namespace vireon::sync::detail {

namespace {

// One per execution context: at the context's shutdown it destroys the handlers still parked.
class WaitRegistry final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit WaitRegistry(asio::execution_context& context)
      : asio::execution_context::service(context), parked_(std::make_shared<ParkedSet>()) {}

  const std::shared_ptr<ParkedSet>& parked() const noexcept { return parked_; }

 private:
  void shutdown() override { shut_down_parked(*parked_); }

  std::shared_ptr<ParkedSet> parked_;
};

asio::execution_context::id WaitRegistry::id;

}  // namespace

std::shared_ptr<ParkedSet> parked_set_for(asio::execution_context& context) {
  return asio::use_service<WaitRegistry>(context).parked();
}

std::uint64_t next_waiter_id() noexcept {
  static std::atomic<std::uint64_t> next{1};
  // Relaxed ordering is enough because only uniqueness matters; ids start at 1.
  return next.fetch_add(1, std::memory_order_relaxed);
}

WaiterNode::~WaiterNode() {
  auto lock = lock_set();
  unlink_locked();
}

bool WaiterNode::link() {
  auto lock = lock_set();
  // After shutdown the node is not linked, and make_waiter then drops its handler at once.
  if (set_->shut_down) return false;
  next_ = set_->head;
  prev_ = nullptr;
  if (next_) next_->prev_ = this;
  set_->head = this;
  linked_ = true;
  return true;
}

void WaiterNode::unlink_locked() noexcept {
  if (!linked_) return;
  if (prev_) prev_->next_ = next_;
  else set_->head = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
  linked_ = false;
}

void shut_down_parked(ParkedSet& set) {
  std::vector<std::shared_ptr<WaiterNode>> parked;
  {
    std::lock_guard lock(set.mutex);
    set.shut_down = true;
    while (set.head) {
      WaiterNode* node = set.head;
      // A node whose last owner is being destroyed right now cannot be locked; its destructor
      // destroys its handler.
      if (auto owner = node->weak_from_this().lock()) parked.push_back(std::move(owner));
      node->unlink_locked();
    }
  }
  // drop_handler takes the set's mutex itself, so the handlers are dropped only after the lock
  // above is released.
  for (auto& node : parked) node->drop_handler();
}

}  // namespace vireon::sync::detail
