#pragma once
// The engine behind an HttpClient: one curl multi handle (the connection pool) driven by Asio.
//
// Every curl call and every piece of the engine's state is guarded by one mutex, and curl is
// driven on whichever thread needs it: a caller's thread starts its request (curl writes it at
// once) and takes buffered body bytes itself, and the thread that sees a socket become ready runs
// curl for it. No curl work is handed to another thread, so a request costs no thread hops of the
// engine's own. Callers are resumed only once the lock is released: from a socket or timer handler
// they are resumed on that thread when their executor allows it (asio::dispatch: an idle strand of
// the same io_context runs inline), from a caller's own call by posting.
//
// curl tells the engine which sockets to watch (socket callback; each watched socket gets a
// SocketWatch, found again through curl_multi_assign) and when to call it back (timer callback;
// one timer). A timeout of 0, and a socket found ready when its wait is armed, are served right
// after the curl call that asked for them returns, never from inside curl's own callback. Asio
// handlers hold weak references only, never a raw pointer to a socket's state. Finished transfers
// come from curl_multi_info_read; a message for a handle the engine does not know is skipped.
#include <curl/curl.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http_client/plain_engine.hpp"
#include "http_client/transfer.hpp"

namespace vireon::http_client::detail {

struct SocketWatch;

// A completion held until the engine's lock is released; run(true) may resume the caller on the
// current thread, run(false) posts.
class Deferred {
 public:
  template <class Fn>
  explicit Deferred(Fn fn) : impl_(std::make_unique<Impl<Fn>>(std::move(fn))) {}
  void run(bool may_dispatch) { impl_->run(may_dispatch); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run(bool may_dispatch) = 0;
  };
  template <class Fn>
  struct Impl final : Base {
    explicit Impl(Fn f) : fn(std::move(f)) {}
    void run(bool may_dispatch) override { fn(may_dispatch); }
    Fn fn;
  };
  std::unique_ptr<Base> impl_;
};

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  // Throws std::runtime_error when curl cannot be set up.
  Engine(boost::asio::any_io_executor executor, ClientSettings settings);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const ClientSettings& settings() const { return settings_; }
  // The execution context's own executor (no strand).
  const boost::asio::any_io_executor& executor() const { return executor_; }

  // Sends the request; completes with the final head or an error. Honours cancellation.
  // redirects: how many redirects the exchange has followed already (on the plain path).
  static boost::asio::awaitable<SendResult> send(std::shared_ptr<Engine> self, ClientRequest request,
                                                 int redirects = 0);
  // The next piece of a transfer's body. Honours cancellation.
  static boost::asio::awaitable<BodyChunk> next_chunk(std::shared_ptr<Engine> self, std::shared_ptr<Transfer> t);
  // The rest of a transfer's body, collected as it arrives (without the reader's pauses). Honours
  // cancellation.
  static boost::asio::awaitable<ReadAllResult> read_rest(std::shared_ptr<Engine> self, std::shared_ptr<Transfer> t);
  // The reader gave the body up: the transfer ends (an unfinished connection is closed).
  void release(const std::shared_ptr<Transfer>& t);

  // From curl's callbacks of a transfer (under the lock, inside a curl call).
  bool on_head_complete(Transfer& t);
  std::size_t on_body_data(Transfer& t, const char* data, std::size_t size);

 private:
  // Runs fn under the lock, then serves what curl asked for meanwhile, then (unlocked) resumes the
  // callers whose operations completed. from_io: called from a socket or timer handler.
  template <class Fn>
  void locked(bool from_io, Fn&& fn);
  template <class Result>
  void finish(Waiter<Result> waiter, std::type_identity_t<Result> result);
  void settle();

  void start(ClientRequest request, int redirects, Waiter<SendResult> waiter);
  void request_next(const std::shared_ptr<Transfer>& t, Waiter<BodyChunk> waiter);
  void request_rest(const std::shared_ptr<Transfer>& t, Waiter<ReadAllResult> waiter);
  // Completes the reader's waiter at once when take(t) has an answer, else keeps it in t.*pending.
  template <class Result, class Take>
  void await_body(const std::shared_ptr<Transfer>& t, Waiter<Result> waiter,
                  std::optional<Waiter<Result>> Transfer::*pending, Take take);
  std::optional<BodyChunk> take_chunk(Transfer& t);
  std::optional<ReadAllResult> take_rest(Transfer& t);

  // Under the lock:
  void begin(const std::shared_ptr<Transfer>& t);
  void begin_hop(const std::shared_ptr<Transfer>& t);
  void on_done(const std::shared_ptr<Transfer>& t, CURLcode rc);
  void follow_redirect(const std::shared_ptr<Transfer>& t, std::string next_url);
  void fail_head(const std::shared_ptr<Transfer>& t, ClientError error);
  void detach(Transfer& t);
  // Easy handles are kept for the next transfers (curl_easy_reset clears every option of the last
  // one): making one costs far more than resetting it.
  CURL* take_easy();
  void recycle_easy(CURL* easy);
  void deliver_body(const std::shared_ptr<Transfer>& t);
  void resume_reading(Transfer& t);

  // The multi handle's event loop (engine_loop.cpp).
  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* userp, void* socketp);
  static int on_timer(CURLM* multi, long timeout_ms, void* userp);
  int update_socket(curl_socket_t fd, int what, void* socketp);
  void watch(const std::shared_ptr<SocketWatch>& w);
  void serve(const std::shared_ptr<SocketWatch>& w, int flags);
  void serve_checks();
  void post_checks();

  // The pool (engine_pool.cpp).
  CURLM* make_multi();
  void pool_quiet();
  void arm_idle(std::chrono::steady_clock::duration wait);
  void idle_check();
  void socket_action(curl_socket_t fd, int flags);
  void drain_messages();

  boost::asio::any_io_executor executor_;  // the execution context's own executor (no strand)
  ClientSettings settings_;
  std::mutex mutex_;
  CURLM* multi_ = nullptr;
  boost::asio::steady_timer timer_;
  unsigned long timer_generation_ = 0;
  bool timeout_due_ = false;  // curl asked to be called back at once
  std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets_;
  struct Check {
    std::weak_ptr<SocketWatch> watch;
    int flags;  // CURL_CSELECT_* found
  };
  std::vector<Check> checks_;  // sockets found ready when their waits were armed
  bool checks_posted_ = false;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;
  struct EasyCleanup {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
  };
  std::vector<std::unique_ptr<CURL, EasyCleanup>> spare_easy_;
  std::vector<std::shared_ptr<Transfer>> due_;  // have body bytes and a waiting reader
  std::vector<Deferred> ready_;                 // completions to run once the lock is released
  boost::asio::steady_timer idle_timer_;
  bool idle_armed_ = false;
  std::chrono::steady_clock::time_point quiet_since_;
};

// The engines of one client: per execution context it is used from, a curl engine and a pool of
// plain-HTTP connections, built on first use there.
class EngineSet {
 public:
  // Builds the engine of the executor's context at once (throws as Engine does).
  EngineSet(boost::asio::any_io_executor executor, ClientSettings settings);
  const ClientSettings& settings() const { return settings_; }
  // The engine of the executor's context (throws as Engine does when it has to be built).
  std::shared_ptr<Engine> engine_for(const boost::asio::any_io_executor& executor);
  std::shared_ptr<PlainPool> pool_for(const boost::asio::any_io_executor& executor);

 private:
  struct PerContext {
    const boost::asio::execution_context* context;
    std::shared_ptr<Engine> engine;
    std::shared_ptr<PlainPool> pool;
  };
  PerContext& of(const boost::asio::any_io_executor& executor);  // under the lock

  const ClientSettings settings_;
  std::mutex mutex_;
  std::vector<PerContext> contexts_;
};

template <class Fn>
void Engine::locked(bool from_io, Fn&& fn) {
  std::vector<Deferred> ready;
  {
    std::lock_guard lock(mutex_);
    fn();
    settle();
    ready.swap(ready_);
  }
  for (auto& completion : ready) completion.run(from_io);
}

template <class Result>
void Engine::finish(Waiter<Result> waiter, std::type_identity_t<Result> result) {
  ready_.emplace_back([waiter = std::move(waiter), result = std::move(result)](bool may_dispatch) mutable {
    std::move(waiter).complete(std::move(result), may_dispatch);
  });
}

}  // namespace vireon::http_client::detail
