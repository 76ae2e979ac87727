// The engine's connection pool: curl's multi handle and the closing of idle connections.
//
// curl does not reuse a connection idle for longer than the idle time, but it only closes such a
// connection when it next opens one. So when no transfer has run for the whole idle time (every
// pooled connection has then been idle at least that long), the engine replaces its multi handle,
// which closes them all.
#include "http_client/engine.hpp"

namespace vireon::http_client::detail {
namespace {

// Connections the pool keeps when the settings give no cap (each holds a file descriptor).
constexpr std::size_t kDefaultPoolSize = 256;
// Easy handles kept for reuse (each holds a few kB while kept).
constexpr std::size_t kSpareEasyHandles = 16;

}  // namespace

CURLM* Engine::make_multi() {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return nullptr;
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Engine::on_socket);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Engine::on_timer);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
  // curl's own default keeps only four connections per running transfer, so a burst of requests
  // would close most of its connections afterwards.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS,
                    static_cast<long>(settings_.max_idle_per_host.value_or(kDefaultPoolSize)));
  return multi;
}

CURL* Engine::take_easy() {
  if (spare_easy_.empty()) return curl_easy_init();
  CURL* easy = spare_easy_.back().release();
  spare_easy_.pop_back();
  return easy;
}

void Engine::recycle_easy(CURL* easy) {
  if (spare_easy_.size() >= kSpareEasyHandles) return curl_easy_cleanup(easy);
  std::unique_ptr<CURL, EasyCleanup> kept(easy);
  curl_easy_reset(easy);
  spare_easy_.push_back(std::move(kept));
}

// Called when the last running transfer ends. The idle timer is armed once per quiet spell and
// not moved for every request: when it fires it checks how long the pool has really been quiet.
void Engine::pool_quiet() {
  quiet_since_ = std::chrono::steady_clock::now();
  if (!idle_armed_) arm_idle(settings_.idle_timeout);
}

void Engine::arm_idle(std::chrono::steady_clock::duration wait) {
  idle_armed_ = true;
  idle_timer_.expires_after(wait);
  idle_timer_.async_wait([weak_self = weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    auto self = weak_self.lock();
    if (!self) return;
    self->locked(true, [&] {
      self->idle_armed_ = false;
      self->idle_check();
    });
  });
}

void Engine::idle_check() {
  if (!active_.empty()) return;  // the end of this busy spell arms the timer again
  auto quiet_for = std::chrono::steady_clock::now() - quiet_since_;
  if (quiet_for < settings_.idle_timeout) return arm_idle(settings_.idle_timeout - quiet_for);
  CURLM* fresh = make_multi();
  if (fresh == nullptr) return;  // keep the old pool
  curl_multi_cleanup(multi_);
  multi_ = fresh;
  sockets_.clear();
  checks_.clear();
  ++timer_generation_;
  timer_.cancel();
  timeout_due_ = false;
}

}  // namespace vireon::http_client::detail
