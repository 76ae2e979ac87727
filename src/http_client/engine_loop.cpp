// The engine's event loop: curl's sockets and its timer on Asio.
//
// Each socket curl asks to watch is duplicated and the duplicate is watched, so a descriptor that
// curl closes and the system hands out again can never be confused with the old one. Asio's reactor
// reports readiness edges, while curl expects to be told again about a socket that still has data
// (it may read only part of it); so after every wait is armed the socket is also polled once, and
// a socket found ready is served at once (by posting).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <mutex>
#include <stdexcept>

#include "http_client/engine.hpp"

namespace asio = boost::asio;

namespace vireon::http_client::detail {

struct SocketWatch {
  SocketWatch(curl_socket_t curl_fd, asio::posix::stream_descriptor duplicate)
      : fd(curl_fd), watcher(std::move(duplicate)) {}
  curl_socket_t fd;                         // curl's descriptor
  asio::posix::stream_descriptor watcher;   // owns the duplicate
  int wanted = 0;                           // CURL_POLL_IN / CURL_POLL_OUT bits
  bool waiting_read = false;
  bool waiting_write = false;
  bool check_posted = false;
};

namespace {

void global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) throw std::runtime_error(std::string("curl initialisation failed: ") + curl_easy_strerror(result));
}

// CURL_CSELECT_* flags for what the socket is ready for now, of what curl wants.
int ready_flags(int fd, int wanted) {
  pollfd p{fd, 0, 0};
  if (wanted & CURL_POLL_IN) p.events |= POLLIN;
  if (wanted & CURL_POLL_OUT) p.events |= POLLOUT;
  if (p.events == 0 || ::poll(&p, 1, 0) <= 0) return 0;
  int flags = 0;
  if ((wanted & CURL_POLL_IN) && (p.revents & (POLLIN | POLLHUP))) flags |= CURL_CSELECT_IN;
  if ((wanted & CURL_POLL_OUT) && (p.revents & POLLOUT)) flags |= CURL_CSELECT_OUT;
  if (p.revents & (POLLERR | POLLNVAL)) flags |= CURL_CSELECT_ERR;
  return flags;
}

}  // namespace

Engine::Engine(asio::any_io_executor executor, ClientSettings settings)
    : executor_(std::move(executor)), strand_(asio::make_strand(executor_)), settings_(std::move(settings)),
      timer_(strand_), idle_timer_(strand_) {
  global_init();
  multi_ = make_multi();
  if (multi_ == nullptr) throw std::runtime_error("curl_multi_init failed");
}

Engine::~Engine() {
  // Nobody else holds the engine now, so these curl calls cannot race with the strand.
  for (auto& [easy, t] : active_) {
    curl_multi_remove_handle(multi_, easy);
    curl_easy_cleanup(easy);
    t->easy = nullptr;
    curl_slist_free_all(t->header_list);
    t->header_list = nullptr;
  }
  active_.clear();
  curl_multi_cleanup(multi_);
  sockets_.clear();
}

int Engine::on_socket(CURL*, curl_socket_t fd, int what, void* userp, void* socketp) {
  return static_cast<Engine*>(userp)->update_socket(fd, what, socketp);
}

int Engine::update_socket(curl_socket_t fd, int what, void* socketp) {
  auto it = sockets_.find(fd);
  if (what == CURL_POLL_REMOVE) {
    if (it != sockets_.end()) sockets_.erase(it);  // closes the duplicate, cancels its waits
    return 0;
  }
  std::shared_ptr<SocketWatch> w;
  if (it != sockets_.end() && it->second.get() == socketp) {
    w = it->second;
  } else {
    if (it != sockets_.end()) sockets_.erase(it);  // a stale watch of an earlier socket
    int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return -1;
    asio::posix::stream_descriptor watcher(strand_);
    boost::system::error_code ec;
    watcher.assign(duplicate, ec);
    if (ec) {
      ::close(duplicate);
      return -1;
    }
    w = std::make_shared<SocketWatch>(fd, std::move(watcher));
    sockets_[fd] = w;
    curl_multi_assign(multi_, fd, w.get());
  }
  w->wanted = what & (CURL_POLL_IN | CURL_POLL_OUT);
  watch(w);
  return 0;
}

void Engine::watch(const std::shared_ptr<SocketWatch>& w) {
  std::weak_ptr<Engine> weak_self = weak_from_this();
  std::weak_ptr<SocketWatch> weak_w = w;
  auto waiter = [weak_self, weak_w](int direction) {
    return [weak_self, weak_w, direction](const boost::system::error_code& ec) {
      auto self = weak_self.lock();
      auto watched = weak_w.lock();
      if (!self || !watched) return;
      (direction == CURL_CSELECT_IN ? watched->waiting_read : watched->waiting_write) = false;
      if (ec == asio::error::operation_aborted) return;
      self->on_ready(watched, direction, static_cast<bool>(ec));
    };
  };
  if ((w->wanted & CURL_POLL_IN) && !w->waiting_read) {
    w->waiting_read = true;
    w->watcher.async_wait(asio::posix::descriptor_base::wait_read, waiter(CURL_CSELECT_IN));
  }
  if ((w->wanted & CURL_POLL_OUT) && !w->waiting_write) {
    w->waiting_write = true;
    w->watcher.async_wait(asio::posix::descriptor_base::wait_write, waiter(CURL_CSELECT_OUT));
  }
  if (w->wanted != 0 && !w->check_posted && ready_flags(w->watcher.native_handle(), w->wanted) != 0) {
    w->check_posted = true;
    asio::post(strand_, [weak_self, weak_w] {
      auto self = weak_self.lock();
      auto watched = weak_w.lock();
      if (!self || !watched) return;
      watched->check_posted = false;
      self->on_ready(watched, 0, false);
    });
  }
}

// direction 0: poll the socket now and serve what it is ready for.
void Engine::on_ready(const std::shared_ptr<SocketWatch>& w, int direction, bool failed) {
  auto current = [&] {
    auto it = sockets_.find(w->fd);
    return it != sockets_.end() && it->second == w;
  };
  if (!current()) return;
  int flags = direction;
  if (direction == 0) flags = ready_flags(w->watcher.native_handle(), w->wanted);
  if (direction == CURL_CSELECT_IN && !(w->wanted & CURL_POLL_IN)) flags = 0;
  if (direction == CURL_CSELECT_OUT && !(w->wanted & CURL_POLL_OUT)) flags = 0;
  if (failed) flags = CURL_CSELECT_ERR;
  if (flags != 0) socket_action(w->fd, flags);
  if (current()) watch(w);
}

int Engine::on_timer(CURLM*, long timeout_ms, void* userp) {
  auto* self = static_cast<Engine*>(userp);
  ++self->timer_generation_;
  self->timer_.cancel();
  if (timeout_ms == 0) {
    self->post_timeout();
  } else if (timeout_ms > 0) {
    self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_.async_wait([weak_self = self->weak_from_this(), generation = self->timer_generation_](
                                const boost::system::error_code& ec) {
      auto engine = weak_self.lock();
      if (!engine || ec || generation != engine->timer_generation_) return;
      engine->socket_action(CURL_SOCKET_TIMEOUT, 0);
    });
  }
  return 0;
}

void Engine::post_timeout() {
  if (timeout_posted_) return;
  timeout_posted_ = true;
  asio::post(strand_, [weak_self = weak_from_this()] {
    auto self = weak_self.lock();
    if (!self) return;
    self->timeout_posted_ = false;
    self->socket_action(CURL_SOCKET_TIMEOUT, 0);
  });
}

void Engine::socket_action(curl_socket_t fd, int flags) {
  int running = 0;
  curl_multi_socket_action(multi_, fd, flags, &running);
  drain_messages();
}

void Engine::drain_messages() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURLcode rc = message->data.result;
    auto it = active_.find(message->easy_handle);
    if (it == active_.end()) continue;  // not one of ours
    std::shared_ptr<Transfer> t = it->second;
    on_done(t, rc);
  }
}

}  // namespace vireon::http_client::detail
