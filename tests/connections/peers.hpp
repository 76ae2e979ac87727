#pragma once
// What the connection tests use around the real executable: a count of its open descriptors, a
// raised descriptor limit for the test process, plain-socket clients, and an upstream that holds
// the requests it gets without answering them in full.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vireon::testing {

// Open descriptors of a process (entries of /proc/<pid>/fd); -1 when it cannot be read.
int open_fd_count(pid_t pid);
// Polls until the process has `count` open descriptors; false when the time is up.
bool wait_fd_count(pid_t pid, int count, std::chrono::milliseconds timeout);
// The process's descriptors once every one of its worker threads has served a connection: the
// workers take connections in turn and each opens its own event-loop descriptors (and its own
// outgoing-client ones, when `exchange` goes through the proxy) on first use. `exchange` makes one
// request on a connection of its own; it is repeated a few times per processor, and the count is
// taken once the program has closed all those connections and it stays the same.
int warmed_fd_count(pid_t pid, const std::function<void()>& exchange);

// Raises this process's soft descriptor limit to at least `wanted` (up to the hard limit); the
// limit reached.
long raise_fd_limit(long wanted);

// A request of the program's own host for a path, with optional extra header lines and body.
std::string local_request(const std::string& method, const std::string& target, const std::string& extra_headers = {},
                          const std::string& body = {});
// A proxied JSON-RPC ping to `url`.
std::string proxy_request(const std::string& url, const std::string& extra_headers = {});

// Waits until the socket can be read (data or end of stream); false on time-out.
bool wait_readable(int fd, std::chrono::milliseconds timeout);
// Reads until `needle` has arrived (never, when it is empty), the peer closes, or the time is up;
// everything read.
std::string read_until(int fd, const std::string& needle, std::chrono::milliseconds timeout);
// Everything the peer sends until it closes; what came when the time is up.
std::string read_to_close(int fd, std::chrono::milliseconds timeout);
// Whether the peer closes (end of stream or reset) within the time; data before it is skipped.
bool peer_closes(int fd, std::chrono::milliseconds timeout);
// Closes with a reset instead of an orderly close.
void close_with_reset(int fd);

// The p-th percentile (0..100) of the durations, nearest rank.
std::chrono::microseconds percentile(std::vector<std::chrono::microseconds> values, double p);

// An upstream on 127.0.0.1 that reads each request head and then answers as told, never in full:
// `silent` sends nothing; `event_stream` sends an event-stream head and one event; `partial_body`
// announces 1000 bytes of JSON and sends 10. It then holds the connection and counts the
// connections whose peer (the program) has closed them.
class HoldingUpstream {
 public:
  enum class Mode { silent, event_stream, partial_body };
  explicit HoldingUpstream(Mode mode);
  ~HoldingUpstream();
  HoldingUpstream(const HoldingUpstream&) = delete;
  HoldingUpstream& operator=(const HoldingUpstream&) = delete;

  std::string url() const;
  int requests() const { return requests_.load(); }
  int released() const { return released_.load(); }
  bool wait_requests(int count, std::chrono::milliseconds timeout) const;
  bool wait_released(int count, std::chrono::milliseconds timeout) const;

 private:
  void run(const std::stop_token& stop);

  Mode mode_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<int> released_{0};
  std::jthread thread_;
};

}  // namespace vireon::testing
