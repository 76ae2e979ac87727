// The engine's event loop: curl's sockets and its timer on Asio.
//
// Each socket curl asks to watch is duplicated and the duplicate is watched, so a descriptor that
// curl closes and the system hands out again can never be confused with the old one. Asio's reactor
// reports readiness edges, while curl expects to be told again about a socket that still has data
// (it may read only part of it); so after every wait is armed the socket is also polled once, and
// a socket found ready is served as soon as the curl call that armed the wait has returned.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <mutex>
#include <stdexcept>

#include "http_client/engine.hpp"

namespace asio = boost::asio;

namespace vireon::http_client::detail {

struct SocketWatch {
  SocketWatch(curl_socket_t curl_fd, asio::posix::stream_descriptor duplicate)
      : fd(curl_fd), watcher(std::move(duplicate)) {}
  curl_socket_t fd;                        // curl's descriptor
  asio::posix::stream_descriptor watcher;  // owns the duplicate
  int wanted = 0;                          // CURL_POLL_IN / CURL_POLL_OUT bits
  bool waiting_read = false;
  bool waiting_write = false;
  bool check_queued = false;  // listed in the engine's checks
};

namespace {

// Rounds of deferred work (zero timeouts, ready sockets, readers to hand bytes to) done under the
// lock before the rest is posted, so one busy transfer cannot keep the lock for long.
constexpr int kSettleRounds = 32;

void global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK)
    throw std::runtime_error(std::string("curl initialisation failed: ") + curl_easy_strerror(result));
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

// The executor under `executor` when that is a strand (a caller's, from which the client was first
// used): the engine's handlers need no strand, and one caller's strand would serialise everyone.
asio::any_io_executor context_executor(const asio::any_io_executor& executor) {
  if (auto* s = executor.target<asio::strand<asio::io_context::executor_type>>()) return s->get_inner_executor();
  if (auto* s = executor.target<asio::strand<asio::any_io_executor>>())
    return context_executor(s->get_inner_executor());
  return executor;
}

}  // namespace

Engine::Engine(asio::any_io_executor executor, ClientSettings settings)
    : executor_(context_executor(executor)), settings_(std::move(settings)), timer_(executor_), idle_timer_(executor_) {
  global_init();
  multi_ = make_multi();
  if (multi_ == nullptr) throw std::runtime_error("curl_multi_init failed");
}

Engine::~Engine() {
  // Nobody else holds the engine now, so these curl calls cannot race with a handler.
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

void Engine::settle() {
  for (int round = 0; round < kSettleRounds; ++round) {
    if (timeout_due_) {
      timeout_due_ = false;
      socket_action(CURL_SOCKET_TIMEOUT, 0);
    } else if (!due_.empty()) {
      auto due = std::move(due_);
      due_.clear();
      for (auto& t : due) {
        t->due = false;
        deliver_body(t);
      }
    } else if (!checks_.empty()) {
      serve_checks();
    } else {
      return;
    }
  }
  post_checks();
}

void Engine::post_checks() {
  if (checks_posted_) return;
  checks_posted_ = true;
  asio::post(executor_, [weak_self = weak_from_this()] {
    if (auto self = weak_self.lock()) self->locked(true, [&] { self->checks_posted_ = false; });
  });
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
    asio::posix::stream_descriptor watcher(executor_);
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
      self->locked(true, [&] {
        (direction == CURL_CSELECT_IN ? watched->waiting_read : watched->waiting_write) = false;
        if (ec == asio::error::operation_aborted) return;
        self->serve(watched, ec ? CURL_CSELECT_ERR : direction);
      });
    };
  };
  bool armed = false;
  if ((w->wanted & CURL_POLL_IN) && !w->waiting_read) {
    w->waiting_read = armed = true;
    w->watcher.async_wait(asio::posix::descriptor_base::wait_read, waiter(CURL_CSELECT_IN));
  }
  if ((w->wanted & CURL_POLL_OUT) && !w->waiting_write) {
    w->waiting_write = armed = true;
    w->watcher.async_wait(asio::posix::descriptor_base::wait_write, waiter(CURL_CSELECT_OUT));
  }
  // A wait armed just now misses readiness that came before it (the reactor reports edges).
  if (!armed || w->check_queued) return;
  if (int flags = ready_flags(w->watcher.native_handle(), w->wanted); flags != 0) {
    w->check_queued = true;
    checks_.push_back(Check{w, flags});
  }
}

void Engine::serve_checks() {
  auto checks = std::move(checks_);
  checks_.clear();
  for (auto& check : checks) {
    if (auto w = check.watch.lock()) {
      w->check_queued = false;
      serve(w, check.flags & (w->wanted | CURL_CSELECT_ERR));
    }
  }
}

// flags: the CURL_CSELECT_* bits the socket is ready for.
void Engine::serve(const std::shared_ptr<SocketWatch>& w, int flags) {
  auto current = [&] {
    auto it = sockets_.find(w->fd);
    return it != sockets_.end() && it->second == w;
  };
  if (!current()) return;
  if (flags == CURL_CSELECT_IN && !(w->wanted & CURL_POLL_IN)) flags = 0;
  if (flags == CURL_CSELECT_OUT && !(w->wanted & CURL_POLL_OUT)) flags = 0;
  if (flags != 0) socket_action(w->fd, flags);
  if (current()) watch(w);
}

int Engine::on_timer(CURLM*, long timeout_ms, void* userp) {
  auto* self = static_cast<Engine*>(userp);
  ++self->timer_generation_;
  self->timer_.cancel();
  if (timeout_ms == 0) {
    self->timeout_due_ = true;
  } else if (timeout_ms > 0) {
    self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_.async_wait([weak_self = self->weak_from_this(),
                             generation = self->timer_generation_](const boost::system::error_code& ec) {
      if (ec) return;
      auto engine = weak_self.lock();
      if (!engine) return;
      engine->locked(true, [&] {
        if (generation == engine->timer_generation_) engine->socket_action(CURL_SOCKET_TIMEOUT, 0);
      });
    });
  }
  return 0;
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
