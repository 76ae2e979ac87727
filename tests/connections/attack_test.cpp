// Many idle keep-alive connections and slow-loris clients at once, against the real executable:
// other clients are still answered promptly, descriptors come back, and an interrupt still drains.
//
// VIREON_STRESS_SECONDS sets how long the attack lasts (default 6). From 32 seconds on, the
// slow-loris clients outlast the program's 30-second head time-out, and the test also checks that
// the program closed each of them then (tests/connections/run_long.sh runs that form).
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "peers.hpp"
#include "tests/e2e/binary_fixture.hpp"
#include "tests/support/stress_duration.hpp"

using namespace std::chrono_literals;
using namespace vireon::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kIdle = 1000;
constexpr int kLoris = 200;
constexpr auto kHeadTimeout = 30s;  // the program's limit for a whole request head

int attack_seconds() {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(stress_duration(6s)).count());
}

long ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// One whole answer with a content-length read from a kept-alive connection; its status line.
std::string read_answer(int fd, std::chrono::milliseconds timeout) {
  auto got = read_until(fd, "\r\n\r\n", timeout);
  auto end = got.find("\r\n\r\n");
  if (end == std::string::npos) return {};
  std::string head = got.substr(0, end);
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  auto at = head.find("\r\ncontent-length: ");
  std::size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 18));
  std::size_t have = got.size() - end - 4;
  char buf[4096];
  while (have < length) {
    if (!wait_readable(fd, timeout)) return {};
    ssize_t n = ::recv(fd, buf, std::min(sizeof buf, length - have), 0);
    if (n <= 0) return {};
    have += static_cast<std::size_t>(n);
  }
  return got.substr(0, got.find("\r\n"));
}

// Slow-loris clients: each sends one more byte of a request head every second and never ends it.
class Loris {
 public:
  explicit Loris(std::vector<int> fds) : fds_(std::move(fds)) {
    closed_at_.assign(fds_.size(), {});
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
  }
  ~Loris() {
    stop();
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  bool all_connected() const {
    return std::all_of(fds_.begin(), fds_.end(), [](int fd) { return fd >= 0; });
  }
  // How many the program has closed, and after how long at most (from the first byte).
  int closed() const { return closed_.load(); }
  Clock::duration longest_open() {
    stop();
    Clock::duration longest{};
    for (auto t : closed_at_) longest = std::max(longest, t - started_);
    return longest;
  }
  // Stops sending, closes the first half; how many of the others the program still holds.
  int close_half() {
    stop();
    for (std::size_t i = 0; i < fds_.size() / 2; ++i) ::close(std::exchange(fds_[i], -1));
    int held = 0;
    for (std::size_t i = fds_.size() / 2; i < fds_.size(); ++i)
      if (closed_at_[i] == Clock::time_point{}) ++held;
    return held;
  }

 private:
  void stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }
  void run(const std::stop_token& stop) {
    static constexpr std::string_view kHead = "GET /api/vireon/tests HTTP/1.1\r\nHost: localhost:7777\r\nX-Slow: ";
    started_ = Clock::now();
    for (std::size_t sent = 0; !stop.stop_requested(); ++sent) {
      char byte = sent < kHead.size() ? kHead[sent] : 'a';
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i] < 0 || closed_at_[i] != Clock::time_point{}) continue;
        char probe;
        bool gone = wait_readable(fds_[i], 0ms) && ::recv(fds_[i], &probe, 1, MSG_DONTWAIT) <= 0;
        if (gone || ::send(fds_[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
          closed_at_[i] = Clock::now();
          closed_.fetch_add(1);
        }
      }
      auto next = started_ + std::chrono::seconds(sent + 1);
      while (!stop.stop_requested() && Clock::now() < next) std::this_thread::sleep_for(20ms);
    }
  }

  std::vector<int> fds_;
  std::vector<Clock::time_point> closed_at_;
  Clock::time_point started_;
  std::atomic<int> closed_{0};
  std::jthread thread_;
};

class Attack : public BinaryTest {
 protected:
  // Starts the program with the soft descriptor limit that most systems give (1024), so that it
  // has to raise its own limit to hold the connections.
  std::unique_ptr<ChildProcess> start_with_default_limit() {
    rlimit mine{};
    ::getrlimit(RLIMIT_NOFILE, &mine);
    rlimit low = mine;
    if (low.rlim_max == RLIM_INFINITY || low.rlim_max > 1024) low.rlim_cur = 1024;
    ::setrlimit(RLIMIT_NOFILE, &low);
    auto child = start(options());
    ::setrlimit(RLIMIT_NOFILE, &mine);
    return child;
  }
};

}  // namespace

TEST_F(Attack, IdleAndSlowClientsDoNotStarveOthersAndDrainEnds) {
  ASSERT_GE(raise_fd_limit(4 * (kIdle + kLoris)), 2 * (kIdle + kLoris) + 100)
      << "the test needs more descriptors than the hard limit allows";
  auto child = start_with_default_limit();
  const pid_t pid = child->pid();
  const int idle_fds = warmed_fd_count(pid, [] {
    EXPECT_TRUE(
        http_exchange(local_request("GET", "/api/vireon/tests", "Connection: close\r\n")).starts_with("HTTP/1.1 200 "));
  });
  ASSERT_GT(idle_fds, 0);

  // 1000 keep-alive connections, each served once and then left idle.
  std::vector<int> idle;
  for (int i = 0; i < kIdle; ++i) {
    int fd = connect_7777();
    ASSERT_GE(fd, 0) << "connection " << i << " refused";
    idle.push_back(fd);
  }
  auto listing = local_request("GET", "/api/vireon/tests");
  for (int fd : idle)
    ASSERT_EQ(::send(fd, listing.data(), listing.size(), MSG_NOSIGNAL), static_cast<ssize_t>(listing.size()));
  for (int fd : idle) ASSERT_EQ(read_answer(fd, 10s), "HTTP/1.1 200 OK");

  std::vector<int> slow;
  for (int i = 0; i < kLoris; ++i) slow.push_back(connect_7777());
  Loris loris(std::move(slow));
  ASSERT_TRUE(loris.all_connected());

  // Meanwhile other clients: a fresh connection per request, answered whole.
  const int seconds = attack_seconds();
  std::vector<std::chrono::microseconds> latencies;
  int failures = 0;
  auto until = Clock::now() + std::chrono::seconds(seconds);
  auto request = local_request("GET", "/api/vireon/tests", "Connection: close\r\n");
  while (Clock::now() < until) {
    auto t0 = Clock::now();
    int fd = connect_7777();
    std::string answer;
    if (fd >= 0) {
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      answer = read_to_close(fd, 5s);
      ::close(fd);
    }
    latencies.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0));
    if (!answer.starts_with("HTTP/1.1 200 ")) ++failures;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(failures, 0);
  auto p50 = percentile(latencies, 50), p99 = percentile(latencies, 99), max = percentile(latencies, 100);
  std::cout << "attack " << seconds << " s: " << latencies.size() << " requests, p50 " << p50.count() << " us, p99 "
            << p99.count() << " us, max " << max.count() << " us; open descriptors " << open_fd_count(pid) << " (idle "
            << idle_fds << ")\n";
  RecordProperty("requests", static_cast<int>(latencies.size()));
  RecordProperty("p50_us", static_cast<int>(p50.count()));
  RecordProperty("p99_us", static_cast<int>(p99.count()));
  EXPECT_GT(latencies.size(), 50u);
  EXPECT_LT(p99, 200ms);

  if (std::chrono::seconds(seconds) > kHeadTimeout + 1s) {
    // Every slow head was cut off by the head time-out, not merely when the client went.
    EXPECT_EQ(loris.closed(), kLoris);
    auto longest = loris.longest_open();
    std::cout << "slow heads closed after at most " << ms(longest) << " ms\n";
    EXPECT_LT(longest, kHeadTimeout + 3s);
  } else {
    EXPECT_EQ(loris.closed(), 0) << "slow heads closed before the head time-out";
  }

  // The idle connections were kept and still serve.
  for (int i = 0; i < kIdle; i += 50) {
    ASSERT_EQ(::send(idle[i], listing.data(), listing.size(), MSG_NOSIGNAL), static_cast<ssize_t>(listing.size()));
    EXPECT_EQ(read_answer(idle[i], 5s), "HTTP/1.1 200 OK") << "idle connection " << i;
  }

  // Clients that leave give their descriptors back.
  const int loris_held = loris.close_half();
  for (int i = kIdle / 2; i < kIdle; ++i) ::close(idle[i]);
  idle.resize(kIdle / 2);
  const int expected_fds = idle_fds + kIdle / 2 + loris_held;
  EXPECT_TRUE(wait_fd_count(pid, expected_fds, 5s))
      << "open descriptors: " << open_fd_count(pid) << ", expected " << expected_fds;

  // An interrupt closes the remaining idle connections and unfinished heads and ends the process.
  auto t0 = Clock::now();
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(5s), 0);
  auto drain = Clock::now() - t0;
  for (int fd : idle) ::close(fd);
  std::cout << "drain with " << kIdle / 2 << " idle connections and " << loris_held
            << " unfinished heads: " << ms(drain) << " ms\n";
  RecordProperty("drain_ms", static_cast<int>(ms(drain)));
  EXPECT_LT(drain, 3s);
}
