/*
 * Gives each end-to-end test exclusive use of port 7777, a fresh HOME and a bin directory holding
 * a fake xdg-open, then starts the real program and talks raw HTTP to it. SetUp must run before
 * options() or start(), because both read the temporary directories it creates. http_exchange
 * connects, sends once, then reads with read_all until the peer closes.
 */
#include "binary_fixture.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/loopback.hpp"

namespace vireon::testing {

void BinaryTest::SetUp() {
  // Close-on-exec: the programs a test starts must not hold the lock after the test lets it go.
  lock_fd_ = ::open("/tmp/vireon-7777.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  ASSERT_GE(lock_fd_, 0);
  // Blocks until no other process holds the lock on this file, so tests that share port 7777 run
  // one at a time.
  ASSERT_EQ(::flock(lock_fd_, LOCK_EX), 0);
  home_ = std::make_unique<TempDir>();
  bin_ = std::make_unique<TempDir>();
  // Every test begins with a launcher that succeeds; tests that need another one replace it.
  set_launcher("exit 0");
}

void BinaryTest::TearDown() {
  if (lock_fd_ >= 0) {
    ::flock(lock_fd_, LOCK_UN);
    ::close(lock_fd_);
  }
}

void BinaryTest::set_launcher(const std::string& body) {
  auto path = bin_->path() / "xdg-open";
  // The temporary stream is flushed and closed at the end of this statement, before chmod makes it
  // executable.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

ChildOptions BinaryTest::options(std::vector<std::string> extra_args) {
  ChildOptions o;
  o.args = {VIREON_BINARY};
  for (auto& a : extra_args) o.args.push_back(std::move(a));
  const char* path = std::getenv("PATH");
  // The bin directory comes first, so the program finds this xdg-open ahead of any real one. When
  // PATH is unset, "/usr/bin:/bin" is used.
  o.env["PATH"] = bin_->path().string() + ":" + (path ? path : "/usr/bin:/bin");
  o.env["HOME"] = home_->path().string();
  o.env["NO_COLOR"] = "1";
  // Set to an empty optional, the form the serving tests label <unset>, so each test picks the log
  // filter itself.
  o.env["MCP_VIREON_LOG"] = std::nullopt;
  return o;
}

std::unique_ptr<ChildProcess> BinaryTest::start(ChildOptions opts) {
  auto child = std::make_unique<ChildProcess>(std::move(opts));
  EXPECT_TRUE(child->wait_for_stdout("Vireon listening on http://localhost:7777\n", std::chrono::seconds(20)))
      << "stdout: " << child->stdout_text() << "\nstderr: " << child->stderr_text();
  // Serving (and with it the interrupt handling) has begun once a request is answered.
  for (int i = 0; i < 200; ++i) {
    if (http_exchange("GET / HTTP/1.1\r\nHost: localhost:7777\r\nConnection: close\r\n\r\n").starts_with("HTTP/1.1 "))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return child;
}

int BinaryTest::connect_7777() { return connect_loopback(7777); }

std::string BinaryTest::read_all(int fd) {
  std::string answer;
  char buf[4096];
  while (true) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero (peer closed), an error, or an expired SO_RCVTIMEO all end the read.
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  return answer;
}

std::string BinaryTest::http_exchange(const std::string& raw_request) { return http_exchange(raw_request, {}); }

std::string BinaryTest::http_exchange(const std::string& raw_request, std::chrono::seconds timeout) {
  int fd = connect_7777();
  if (fd < 0) return {};
  // A zero timeout, the one-argument overload's default, leaves the socket blocking.
  if (timeout.count() > 0) {
    timeval tv{static_cast<time_t>(timeout.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ::send(fd, raw_request.data(), raw_request.size(), MSG_NOSIGNAL);
  std::string answer = read_all(fd);
  ::close(fd);
  return answer;
}

}  // namespace vireon::testing
