// The accept loop: a connection that cannot be set up is one lost connection, not the end of serving.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <memory>
#include <thread>

#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/sanitizer.hpp"

using namespace vireon;
using namespace vireon::testing;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// While it lives, this process cannot open a single descriptor more.
class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = ::open("/dev/null", O_RDONLY);
    ::close(lowest_free);
    rlimit none = saved_;
    none.rlim_cur = static_cast<rlim_t>(lowest_free);
    ::setrlimit(RLIMIT_NOFILE, &none);
  }
  ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

 private:
  rlimit saved_{};
};

// A server whose one worker has made no socket or timer yet: the worker's event machinery is
// built with the first connection handed to it, and that needs descriptors. The server is bound
// at once but runs only from start_serving on.
class AcceptLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VIREON_SKIP_WITHOUT_DESCRIPTORS_UNDER_SANITIZER();
    worker_ = std::thread([this] { fresh_.run(); });
    http::ServeOptions options;
    options.workers = {fresh_.get_executor()};
    http::Router router;
    router.get("/hello", [](http::RequestContext&) -> asio::awaitable<http::Response> {
      co_return http::Response::text(200, "hi");
    });
    server_ = std::make_unique<TestServer>(std::move(router), options, 0);
  }

  void TearDown() override {
    if (!server_) return;  // skipped
    server_->shutdown();
    if (!server_->finished_within(5s)) server_->io().stop();
    if (serving_.joinable()) serving_.join();
    server_.reset();
    fresh_work_.reset();
    fresh_.stop();
    worker_.join();
  }

  void start_serving() {
    serving_ = std::thread([this] { server_->io().run(); });
  }
  bool set_up_failed() { return logs_.wait_for({"ERROR", "failed to prepare a connection", "Too many open files"}); }

  LogCapture logs_{"info"};
  asio::io_context fresh_{1};
  asio::executor_work_guard<asio::io_context::executor_type> fresh_work_ = asio::make_work_guard(fresh_);
  std::thread worker_, serving_;
  std::unique_ptr<TestServer> server_;
};

}  // namespace

TEST_F(AcceptLoopTest, ServingGoesOnOnceTheWorkerCanTakeConnections) {
  RawClient client(server_->port());  // waits in the listen queue
  {
    NoFreeDescriptors shortage;
    start_serving();
    EXPECT_TRUE(set_up_failed());
  }
  auto res = client.exchange("GET", "/hello");
  EXPECT_TRUE(res && res->body == "hi");
  server_->shutdown();
  ASSERT_TRUE(server_->finished_within(5s));
  EXPECT_EQ(server_->result(), std::nullopt);
}

TEST_F(AcceptLoopTest, ADrainDuringThePauseAfterAFailureEndsServing) {
  {
    NoFreeDescriptors shortage;
    start_serving();
    EXPECT_TRUE(set_up_failed());
    server_->shutdown();
  }
  // With descriptors back and no client, only the drain can end the loop.
  ASSERT_TRUE(server_->finished_within(3s));
  EXPECT_EQ(server_->result(), std::nullopt);
}
