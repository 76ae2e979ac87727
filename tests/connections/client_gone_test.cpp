// A client that goes away in the middle of an exchange, against the real executable: its
// connection closes, what the handler waits on upstream is released, and draining can end.
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "peers.hpp"
#include "tests/e2e/binary_fixture.hpp"

using namespace std::chrono_literals;
using namespace vireon::testing;

namespace {

enum class Route { events, proxy_stream, proxy_silent, proxy_partial };
enum class Leave { close, half_close, reset };

class ClientGone : public BinaryTest {
 protected:
  // Sends the request of the route and waits until its exchange is under way; the connection.
  int begin(Route route, std::optional<HoldingUpstream>& upstream) {
    if (route == Route::proxy_stream) upstream.emplace(HoldingUpstream::Mode::event_stream);
    if (route == Route::proxy_silent) upstream.emplace(HoldingUpstream::Mode::silent);
    if (route == Route::proxy_partial) upstream.emplace(HoldingUpstream::Mode::partial_body);
    int fd = connect_7777();
    EXPECT_GE(fd, 0);
    if (fd < 0) return fd;
    auto request = route == Route::events ? local_request("GET", "/api/tunnel/events") : proxy_request(upstream->url());
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (route == Route::events) {
      auto head = read_until(fd, "\r\n\r\n", 5s);
      EXPECT_TRUE(head.starts_with("HTTP/1.1 200 ")) << head;
    } else if (route == Route::proxy_stream) {
      auto got = read_until(fd, "data: {\"a\":1}", 5s);
      EXPECT_NE(got.find("data: {\"a\":1}"), std::string::npos) << got;
    } else {
      EXPECT_TRUE(upstream->wait_requests(1, 5s));
      std::this_thread::sleep_for(100ms);  // the handler now waits on the upstream
      EXPECT_FALSE(wait_readable(fd, 0ms)) << "the program answered before the upstream did";
    }
    return fd;
  }

  // The program's descriptors once every worker's proxy client exists (each keeps a few of its own).
  int idle_fds(pid_t pid) {
    return warmed_fd_count(pid, [] {
      auto warm = http_exchange(proxy_request("http://127.0.0.1:1/mcp", "Connection: close\r\n"));
      EXPECT_TRUE(warm.starts_with("HTTP/1.1 502 ")) << warm;
    });
  }
};

}  // namespace

TEST_F(ClientGone, ItsConnectionClosesAndTheUpstreamIsReleased) {
  struct Case {
    const char* name;
    Route route;
    Leave leave;
  } cases[] = {
      {"event stream, close", Route::events, Leave::close},
      {"event stream, half close", Route::events, Leave::half_close},
      {"event stream, reset", Route::events, Leave::reset},
      {"proxied event stream, close", Route::proxy_stream, Leave::close},
      {"proxied event stream, half close", Route::proxy_stream, Leave::half_close},
      {"proxy waiting for the upstream head, close", Route::proxy_silent, Leave::close},
      {"proxy waiting for the upstream head, half close", Route::proxy_silent, Leave::half_close},
      {"proxy waiting for the upstream head, reset", Route::proxy_silent, Leave::reset},
      {"proxy reading a buffered upstream body, close", Route::proxy_partial, Leave::close},
  };
  auto child = start(options());
  const pid_t pid = child->pid();
  const int idle = idle_fds(pid);
  ASSERT_GT(idle, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<HoldingUpstream> upstream;
    int fd = begin(c.route, upstream);
    ASSERT_GE(fd, 0);
    switch (c.leave) {
      case Leave::close: ::close(fd); break;
      case Leave::reset: close_with_reset(fd); break;
      case Leave::half_close:
        ::shutdown(fd, SHUT_WR);
        EXPECT_TRUE(peer_closes(fd, 3s)) << "the program kept the half-closed connection open";
        ::close(fd);
        break;
    }
    if (upstream) {
      EXPECT_TRUE(upstream->wait_released(1, 3s)) << "the upstream request is still held";
    }
    EXPECT_TRUE(wait_fd_count(pid, idle, 3s)) << "open descriptors: " << open_fd_count(pid) << ", idle: " << idle;
  }
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(5s), 0);
}

TEST_F(ClientGone, DrainingEndsWhenTheClientOfAWaitingProxyLeaves) {
  auto child = start(options());
  std::optional<HoldingUpstream> upstream;
  int fd = begin(Route::proxy_silent, upstream);
  ASSERT_GE(fd, 0);
  child->send_signal(SIGINT);
  // The exchange in progress holds the drain open...
  EXPECT_EQ(child->wait(500ms), std::nullopt) << "exited while an exchange was in progress";
  // ...until its client goes away: the handler is cancelled, the upstream released, and the
  // process ends.
  auto left = std::chrono::steady_clock::now();
  ::close(fd);
  EXPECT_TRUE(upstream->wait_released(1, 3s));
  EXPECT_EQ(child->wait_exit_code(3s), 0);
  auto took = std::chrono::steady_clock::now() - left;
  RecordProperty("drain_after_client_left_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}
