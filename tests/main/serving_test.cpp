#include "main/serving.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <future>
#include <thread>

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(Serving, AListenerThatFailsEndsServingWithTheErrorAndStatusOne) {
  asio::io_context ioc;
  auto work = asio::make_work_guard(ioc);
  std::thread runner([&] { ioc.run(); });
  // Bound but not listening: every accept on it fails, as on a listener that went bad.
  asio::ip::tcp::acceptor acceptor(ioc, asio::ip::tcp::v4());
  acceptor.bind({asio::ip::make_address_v4("127.0.0.1"), 0});

  ::testing::internal::CaptureStderr();
  auto status = std::async(std::launch::async, [&] {
    return vireon::main::serve_until_interrupted(ioc, std::move(acceptor), vireon::http::Router{}, {});
  });
  const bool ended = status.wait_for(10s) == std::future_status::ready;
  if (!ended) ::kill(::getpid(), SIGINT);  // drains a server that went on instead
  const int code = status.get();
  const std::string written = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(ended);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(written, "server error: Invalid argument (os error 22)\n");
  work.reset();
  runner.join();
}
