#include "peers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/process_figures.hpp"
#include "tests/support/proxy_target.hpp"
#include "tests/support/wait_until.hpp"

namespace vireon::testing {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

int open_fd_count(pid_t pid) {
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec);
  if (ec) return -1;
  int n = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return -1;
    ++n;
  }
  return n;
}

int warmed_fd_count(pid_t pid, const std::function<void()>& exchange) {
  const unsigned rounds = 4 * std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < rounds; ++i) exchange();
  // The program closes the last connections of the warm-up after their clients did; a socket on
  // its way out is no longer listed as a connection, so the count is taken once it has also stayed
  // the same for 200 ms.
  ProcessFigures figures;
  EXPECT_TRUE(wait_until([&] { return (figures = process_figures(pid)).fds.served == 0; }, std::chrono::seconds(10)))
      << figures.fds.served << " connections of the warm-up still open";
  int count = figures.fds.total;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int again = open_fd_count(pid);
    if (again == count) break;
    count = again;
  }
  return count;
}

bool wait_fd_count(pid_t pid, int count, std::chrono::milliseconds timeout) {
  return wait_until([&] { return open_fd_count(pid) == count; }, timeout);
}

long raise_fd_limit(long wanted) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return -1;
  if (lim.rlim_cur != RLIM_INFINITY && static_cast<long>(lim.rlim_cur) < wanted) {
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(wanted)
                                                 : std::min(lim.rlim_max, static_cast<rlim_t>(wanted));
    ::setrlimit(RLIMIT_NOFILE, &lim);
    ::getrlimit(RLIMIT_NOFILE, &lim);
  }
  return lim.rlim_cur == RLIM_INFINITY ? wanted : static_cast<long>(lim.rlim_cur);
}

std::string local_request(const std::string& method, const std::string& target, const std::string& extra_headers,
                          const std::string& body) {
  std::string r = method + " " + target + " HTTP/1.1\r\nHost: localhost:7777\r\n" + extra_headers;
  if (!body.empty() || method == "POST" || method == "PUT")
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

std::string proxy_request(const std::string& url, const std::string& extra_headers) {
  return local_request("POST", proxy_target(url), "Content-Type: application/json\r\n" + extra_headers,
                       R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
}

bool wait_readable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

std::string read_until(int fd, const std::string& needle, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::string got;
  char buf[4096];
  while (needle.empty() || got.find(needle) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::string read_to_close(int fd, std::chrono::milliseconds timeout) { return read_until(fd, {}, timeout); }

bool peer_closes(int fd, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
}

void close_with_reset(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

std::chrono::microseconds percentile(std::vector<std::chrono::microseconds> values, double p) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

HoldingUpstream::HoldingUpstream(Mode mode) : mode_(mode) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 64);
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

HoldingUpstream::~HoldingUpstream() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::string HoldingUpstream::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }

bool HoldingUpstream::wait_requests(int count, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return requests_.load() >= count; }, timeout);
}

bool HoldingUpstream::wait_released(int count, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return released_.load() >= count; }, timeout);
}

void HoldingUpstream::run(const std::stop_token& stop) {
  struct Peer {
    int fd;
    std::string head;
    bool answered = false;
  };
  std::vector<Peer> peers;
  while (!stop.stop_requested()) {
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    for (auto& p : peers) fds.push_back({p.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd >= 0) peers.push_back({fd, {}});
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Peer& peer = peers[i - 1];
      char buf[4096];
      ssize_t n = ::recv(peer.fd, buf, sizeof buf, 0);
      if (n <= 0) {
        ::close(peer.fd);
        peer.fd = -1;
        released_.fetch_add(1);
        continue;
      }
      if (peer.answered) continue;  // the rest of the request body
      peer.head.append(buf, static_cast<std::size_t>(n));
      if (peer.head.find("\r\n\r\n") == std::string::npos) continue;
      peer.answered = true;
      std::string answer;
      if (mode_ == Mode::event_stream)
        answer =
            "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\ntransfer-encoding: chunked\r\n\r\n"
            "f\r\ndata: {\"a\":1}\n\n\r\n";
      else if (mode_ == Mode::partial_body)
        answer = "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 1000\r\n\r\n{\"result\":";
      if (!answer.empty()) ::send(peer.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      requests_.fetch_add(1);
    }
    std::erase_if(peers, [](const Peer& p) { return p.fd < 0; });
  }
  for (auto& p : peers) ::close(p.fd);
}

}  // namespace vireon::testing
