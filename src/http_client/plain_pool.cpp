// The plain path's keep-alive pool and its idle timer.
#include "http_client/plain_pool.hpp"

namespace vireon::http_client::detail {
namespace {

// Connections the pool keeps per host when the settings give no cap.
constexpr std::size_t kDefaultPoolSize = 256;

}  // namespace

PlainPool::PlainPool(boost::asio::any_io_executor executor, const ClientSettings& settings)
    : executor_(std::move(executor)), settings_(settings), timer_(executor_) {}

PlainPool::~PlainPool() = default;

std::unique_ptr<PlainConnection> PlainPool::take(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // Walks from the back, so the connection handed out is the one for this key that went idle most
  // recently.
  for (auto it = idle_.end(); it != idle_.begin();) {
    --it;
    if ((*it)->key != key) continue;
    auto conn = std::move(*it);
    idle_.erase(it);
    // A match idle too long is erased and destroyed, which closes it, and the search goes on to
    // older ones.
    if (now - conn->idle_since < settings_.idle_timeout) return conn;
  }
  return nullptr;
}

void PlainPool::put(std::unique_ptr<PlainConnection> connection) {
  std::lock_guard lock(mutex_);
  const std::size_t cap = settings_.max_idle_per_host.value_or(kDefaultPoolSize);
  std::size_t same = 0;
  for (const auto& c : idle_) same += c->key == connection->key;
  // idle_ is in put order, so the first match is this key's oldest; with a cap of 2 and two idle,
  // the older one goes before the new one is added.
  if (same >= cap) {  // the one idle longest goes
    for (auto it = idle_.begin(); it != idle_.end(); ++it)
      if ((*it)->key == connection->key) {
        idle_.erase(it);
        break;
      }
  }
  // A cap of 0 keeps nothing, and the connection closes when it leaves this call.
  if (cap == 0) return;
  connection->idle_since = std::chrono::steady_clock::now();
  idle_.push_back(std::move(connection));
  if (!armed_) arm(settings_.idle_timeout);
}

void PlainPool::arm(std::chrono::steady_clock::duration wait) {
  armed_ = true;
  timer_.expires_after(wait);
  // The weak pointer keeps a pending wait from holding the pool alive; any error, cancellation
  // included, skips the sweep.
  timer_.async_wait([weak_self = weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto self = weak_self.lock()) self->close_idle();
  });
}

void PlainPool::close_idle() {
  std::lock_guard lock(mutex_);
  armed_ = false;
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(idle_, [&](const auto& c) { return now - c->idle_since >= settings_.idle_timeout; });
  // front is the oldest survivor, so the next sweep falls when it reaches the limit: with 30 s
  // allowed and 12 s spent, the timer waits 18 s.
  if (!idle_.empty()) arm(settings_.idle_timeout - (now - idle_.front()->idle_since));
}

}  // namespace vireon::http_client::detail
