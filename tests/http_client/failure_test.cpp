// Requests that fail before an answer: no connection, the time limits; and the shared lazy client.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "client_fixture.hpp"
#include "http_client/lazy_client.hpp"

namespace vireon::http_client::testing {
namespace {

using std::chrono::milliseconds;

// Covers requests that fail before any answer arrives: a refused connection, running out of
// descriptors, the connect, overall and head time limits, and LazyClient being built once under
// concurrent first use. FailureTest cases run once per kPaths entry, while the ClientTest ones
// build HttpClient directly from executor(). unused_port, since and silent are small helpers the
// tests share, and DescriptorsUsedUp takes away every free descriptor for one scope. Send failures
// are checked through kind, is_timeout and the text format "error sending request for url (URL):
// reason".
class FailureTest : public PathTest {};

// Binding to port 0 lets the system pick a free port. The acceptor is closed on return, so nothing
// listens there afterwards.
unsigned short unused_port() {
  asio::io_context context;
  tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

milliseconds since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

// Reads the request and then never answers.
TestServer::Handler silent() {
  // After reading the request it only waits, up to 20 s, for the client to close.
  return [](Peer& peer) -> asio::awaitable<void> {
    if (co_await peer.read_request()) co_await peer.wait_closed(std::chrono::seconds(20));
  };
}

TEST_P(FailureTest, RefusedConnectionSaysSoAndNamesTheUrl) {
  std::string url = "http://127.0.0.1:" + std::to_string(unused_port()) + "/";
  HttpClient client = make_client();
  Fetched got = run(fetch(client, request_to(url)));
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->kind, ClientErrorKind::Connect);
  EXPECT_FALSE(got.error->is_timeout());
  EXPECT_EQ(got.error->text(), "error sending request for url (" + url + "): connection refused");
}

// While it lives, no descriptor can be made: the limit is lowered to a little above the highest
// one open (so that filling it takes few) and every free one below it is taken. All is given
// back when it ends.
class DescriptorsUsedUp {
 public:
  // The current limit is saved first, so the destructor can restore it.
  DescriptorsUsedUp() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    // Reads the open descriptors of this process from /proc/self/fd to find the highest number in
    // use.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    rlimit low = saved_;
    // The new limit is 16 above the highest open descriptor, but never above the current limit.
    // For example, with the highest at 12 the limit becomes 28.
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highest) + 16);
    ::setrlimit(RLIMIT_NOFILE, &low);
    // Opens /dev/null until open fails, keeping every descriptor so none can be handed out.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
    // Read right after the failing open, so it holds that call's errno.
    error_ = errno;
  }
  // Closes the taken descriptors and then restores the saved limit.
  ~DescriptorsUsedUp() {
    for (int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;
  int error() const { return error_; }  // why the last open failed

 private:
  // The limit found at construction, put back by the destructor.
  rlimit saved_{};
  std::vector<int> taken_;
  int error_ = 0;
};

// With every descriptor in use, a request that needs a new connection fails saying so (it was not
// cancelled); once there are descriptors again, the same client makes connections again.
TEST_P(FailureTest, OutOfDescriptorsSaysSo) {
  TestServer server(answer_each([](const RawRequest&) { return http_answer(200, {}, "fine"); }));
  HttpClient client = make_client();
  // What the client keeps (its engine, a pooled connection) is made while it can be.
  ASSERT_EQ(run(fetch(client, request_to(server.url("/")))).body, "fine");
  // No listener here, so a request must open a new connection rather than reuse a pooled one.
  const std::string url = "http://127.0.0.1:" + std::to_string(unused_port()) + "/";
  Fetched got;
  {
    DescriptorsUsedUp used_up;
    // EMFILE shows the descriptors ran out because of the per-process limit, not for another
    // reason.
    ASSERT_EQ(used_up.error(), EMFILE);
    // The scope closes right after the fetch, so the descriptors are back before the checks and
    // the second fetch.
    got = run(fetch(client, request_to(url)));
  }
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->kind, ClientErrorKind::Connect);
  // 24 is EMFILE's number on Linux, reported alongside its message.
  EXPECT_EQ(got.error->text(), "error sending request for url (" + url + "): Too many open files (os error 24)");
  // With descriptors free again, the same client connects once more and is refused by the unused
  // port.
  Fetched refused = run(fetch(client, request_to(url)));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->text(), "error sending request for url (" + url + "): connection refused");
}

TEST_P(FailureTest, ConnectTimeout) {
  // A listener whose accept queue is full drops further connection attempts, so connecting hangs.
  asio::io_context io;
  tcp::acceptor full(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  ::listen(full.native_handle(), 0);
  std::vector<tcp::socket> fillers;
  for (int i = 0; i < 4; ++i) {
    fillers.emplace_back(io);
    // The handlers never run, but the kernel still completes the handshake of a connection it
    // queues.
    fillers.back().async_connect(full.local_endpoint(), [](boost::system::error_code) {});  // io never runs
  }
  // Full once the connection of one of them is in the queue (the others go unanswered).
  auto connected = [](tcp::socket& s) {
    // A zero timeout makes poll only look. POLLOUT alone, with no error bits, means the connection
    // is established.
    pollfd p{s.native_handle(), POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && p.revents == POLLOUT;
  };
  ASSERT_TRUE(eventually([&] { return std::any_of(fillers.begin(), fillers.end(), connected); }));
  ClientSettings settings;
  // With 300 ms allowed, the bounds below of 250 ms and 5 s leave room for timer slack and a slow
  // machine.
  settings.connect_timeout = milliseconds(300);
  HttpClient client = make_client(settings);
  auto start = std::chrono::steady_clock::now();
  std::string url = "http://127.0.0.1:" + std::to_string(full.local_endpoint().port()) + "/";
  Fetched got = run(fetch(client, request_to(url)));
  ASSERT_TRUE(got.error);
  EXPECT_TRUE(got.error->is_timeout()) << got.error->text();
  EXPECT_THAT(got.error->text(), ::testing::StartsWith("error sending request for url (" + url + "): "));
  EXPECT_THAT(got.error->text(), ::testing::HasSubstr("timed out"));
  EXPECT_GE(since(start), milliseconds(250));
  EXPECT_LT(since(start), milliseconds(5000));
}

TEST_F(ClientTest, OverallTimeoutBeforeTheHead) {
  TestServer server(silent());
  ClientSettings settings;
  settings.overall_timeout = milliseconds(300);
  // Built directly on the fixture's executor instead of through make_client.
  HttpClient client(executor(), settings);
  auto start = std::chrono::steady_clock::now();
  Fetched got = run(fetch(client, request_to(server.url("/slow"))));
  ASSERT_TRUE(got.error);
  EXPECT_TRUE(got.error->is_timeout()) << got.error->text();
  EXPECT_THAT(got.error->text(),
              ::testing::StartsWith("error sending request for url (" + server.url("/slow") + "): "));
  EXPECT_GE(since(start), milliseconds(250));
  EXPECT_LT(since(start), milliseconds(5000));
}

TEST_F(ClientTest, OverallTimeoutCoversTheBody) {
  TestServer server([](Peer& peer) -> asio::awaitable<void> {
    if (!co_await peer.read_request()) co_return;
    // The head promises 10 bytes but only 3 arrive, so the overall time limit expires while the
    // body is being read.
    co_await peer.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    co_await peer.wait_closed(std::chrono::seconds(20));
  });
  ClientSettings settings;
  settings.overall_timeout = milliseconds(400);
  HttpClient client(executor(), settings);
  Fetched got = run(fetch(client, request_to(server.url("/"))));
  // The send itself succeeded, so error is empty. The failure shows up only as ok being false and
  // a body_error.
  ASSERT_FALSE(got.error);
  EXPECT_EQ(got.status, 200u);
  EXPECT_FALSE(got.ok);
  EXPECT_THAT(got.body_error, ::testing::HasSubstr("timed out"));
}

TEST_F(ClientTest, HeadTimeoutOfOneRequestAbandonsIt) {
  std::atomic<bool> closed{false};
  TestServer server([&](Peer& peer) -> asio::awaitable<void> {
    if (!co_await peer.read_request()) co_return;
    // Records whether the client closed the connection within 10 s.
    closed = co_await peer.wait_closed(std::chrono::seconds(10));
  });
  HttpClient client(executor());
  ClientRequest r = request_to(server.url("/"));
  r.head_timeout = milliseconds(200);
  Fetched got = run(fetch(client, r));
  ASSERT_TRUE(got.error);
  EXPECT_TRUE(got.error->is_timeout());
  EXPECT_EQ(got.error->text(),
            "error sending request for url (" + server.url("/") + "): timed out waiting for response headers");
  // Abandoning the request closes its connection rather than returning it to the pool.
  EXPECT_TRUE(eventually([&] { return closed.load(); }));
}

TEST_F(ClientTest, HeadTimeoutDoesNotLimitTheBody) {
  TestServer server([](Peer& peer) -> asio::awaitable<void> {
    if (!co_await peer.read_request()) co_return;
    // The head arrives at once. The rest of the body follows 400 ms later, longer than the 200 ms
    // head timeout.
    co_await peer.write("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc");
    co_await peer.sleep(milliseconds(400));
    co_await peer.write("def");
  });
  HttpClient client(executor());
  ClientRequest r = request_to(server.url("/"));
  r.head_timeout = milliseconds(200);
  Fetched got = run(fetch(client, r));
  ASSERT_TRUE(got.ok) << got.body_error;
  EXPECT_EQ(got.body, "abcdef");
}

TEST_F(ClientTest, LazyClientIsBuiltOnceUnderConcurrentFirstUse) {
  LazyClient lazy;
  std::vector<const HttpClient*> seen(16, nullptr);
  std::vector<std::thread> threads;
  // 16 threads race to make the first call, and each records the address it received.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &lazy.get(executor()); });
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  TestServer server(answer_each([](const RawRequest&) { return http_answer(200, {}, "fine"); }));
  // The client built under contention also works for a real request.
  Fetched got = run(fetch(lazy.get(executor()), request_to(server.url("/"))));
  EXPECT_EQ(got.body, "fine");
}

INSTANTIATE_TEST_SUITE_P(BothPaths, FailureTest, kPaths);

}  // namespace
}  // namespace vireon::http_client::testing
