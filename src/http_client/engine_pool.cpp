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

void Engine::pool_busy() {
  ++idle_generation_;
  idle_timer_.cancel();
}

void Engine::pool_quiet() {
  ++idle_generation_;
  idle_timer_.expires_after(settings_.idle_timeout);
  idle_timer_.async_wait([weak_self = weak_from_this(), generation = idle_generation_](
                             const boost::system::error_code& ec) {
    auto self = weak_self.lock();
    if (ec || !self || generation != self->idle_generation_ || !self->active_.empty()) return;
    CURLM* fresh = self->make_multi();
    if (fresh == nullptr) return;  // keep the old pool
    curl_multi_cleanup(self->multi_);
    self->multi_ = fresh;
    self->sockets_.clear();
    ++self->timer_generation_;
    self->timer_.cancel();
  });
}

}  // namespace vireon::http_client::detail
