// The runtime's workers hold their log lines and write them together: with the next answer (a
// server flushes them before it writes one), or a moment after they were made when none comes.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "log/log.hpp"
#include "main/runtime.hpp"
#include "tests/support/log_capture.hpp"

using namespace vireon;
using vireon::testing::LogCapture;
using namespace std::chrono_literals;

namespace {

// Runs `f` on the worker and waits for it.
template <class F>
void on_worker(boost::asio::any_io_executor worker, F f) {
  std::promise<void> done;
  boost::asio::post(worker, [&] {
    f();
    done.set_value();
  });
  done.get_future().wait();
}

bool appears_within(const LogCapture& logs, std::string_view text, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (logs.matching({text}).empty()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

}  // namespace

TEST(RuntimeLines, AWorkersLinesWaitForAnAnswerOnlyAMoment) {
  LogCapture logs("info");
  vireon::main::Runtime runtime(2);
  auto worker = runtime.executors().back();

  // A line that no answer follows goes out a moment later, with nothing else happening.
  on_worker(worker, [] { VLOG_INFO("mcp_vireon::test", nullptr, "held line", {"n", 1}); });
  EXPECT_TRUE(appears_within(logs, "held line", 2000ms));

  // Before an answer the worker writes what it holds at once.
  on_worker(worker, [] {
    VLOG_INFO("mcp_vireon::test", nullptr, "answered line", {"n", 2});
    log::flush_thread_lines();
  });
  EXPECT_FALSE(logs.matching({"answered line"}).empty());
}
