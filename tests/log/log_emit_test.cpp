#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/log.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scoped_env.hpp"

namespace vireon::log {
namespace {

// The writer got exactly these lines, in this order, one line per call.
void expect_lines(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
    EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\n'), lines[i].ends_with('\n') ? 1 : 0) << lines[i];
  }
}

// VLOG checks the filter before any field expression is evaluated.
TEST(Vlog, FieldsOfAFilteredOutEventAreNotEvaluated) {
  vireon::testing::LogCapture capture("warn,mcp_vireon::proxy=debug");
  int evaluated = 0;
  auto field = [&] { return ++evaluated; };
  VLOG_INFO("mcp_vireon::tunnel", nullptr, "dropped", {"n", field()});
  VLOG_DEBUG("mcp_vireon::tunnel", nullptr, "dropped", {"n", field()});
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(capture.lines().empty());

  VLOG_DEBUG("mcp_vireon::proxy", nullptr, "kept", {"n", field()});
  VLOG_WARN("mcp_vireon::tunnel", nullptr, "kept too", {"n", field()});
  VLOG_ERROR("mcp_vireon::tunnel", nullptr, "no fields");
  EXPECT_EQ(evaluated, 2);
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" DEBUG mcp_vireon::proxy: kept n=1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("  WARN mcp_vireon::tunnel: kept too n=2"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" ERROR mcp_vireon::tunnel: no fields"), std::string::npos) << lines[2];
}

// On a thread with a ThreadLines, lines are held in their order, each stamped when it happened,
// and written together (a line per call to a writer): when the thread's loop gets to the flush it
// was handed (behind the work queued before it), when flushed, or when the ThreadLines ends. A
// thread without one writes at once.
enum class HeldUntil { loop_turn, flush, end };
struct HeldCase {
  const char* name;
  HeldUntil until;
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }
class ThreadLinesTable : public ::testing::TestWithParam<HeldCase> {};

TEST_P(ThreadLinesTable, HoldsLinesUntilTheyAreWrittenTogether) {
  const auto until = GetParam().until;
  vireon::testing::LogCapture capture("info");
  boost::asio::io_context io(1);
  std::size_t while_held = 99, behind = 99, after_flush = 99, held_count = 99;
  auto emit_some = [&] {
    VLOG_INFO("mcp_vireon::proxy", nullptr, "first", {"n", 1});
    VLOG_INFO("mcp_vireon::proxy", nullptr, "then");
    VLOG_DEBUG("mcp_vireon::proxy", nullptr, "filtered out");
    VLOG_INFO("mcp_vireon::proxy", nullptr, "then more");
    std::thread([] { VLOG_INFO("mcp_vireon::proxy", nullptr, "other thread"); }).join();
    VLOG_WARN("mcp_vireon::proxy", nullptr, "second");
    while_held = capture.lines().size();
    held_count = thread_lines_held();
    if (until == HeldUntil::flush) {
      flush_thread_lines();
      after_flush = capture.lines().size();
    }
  };
  {
    ThreadLines lines([&](void (*flush)()) { boost::asio::post(io, [flush] { flush(); }); });
    if (until == HeldUntil::end) {
      emit_some();
      EXPECT_EQ(thread_lines_held(), 4u);
    } else {
      boost::asio::post(io, emit_some);
      boost::asio::post(io, [&] { behind = capture.lines().size(); });
      io.run();
    }
  }
  EXPECT_EQ(while_held, 1u);  // only the other thread's
  EXPECT_EQ(held_count, 4u);
  if (until == HeldUntil::loop_turn) {
    EXPECT_EQ(behind, 1u);
  }
  if (until == HeldUntil::flush) {
    EXPECT_EQ(after_flush, 5u);
    EXPECT_EQ(behind, 5u);
  }
  auto lines = capture.lines();
  ASSERT_NO_FATAL_FAILURE(expect_lines(
      lines,
      {"  INFO mcp_vireon::proxy: other thread", "  INFO mcp_vireon::proxy: first n=1",
       "  INFO mcp_vireon::proxy: then", "  INFO mcp_vireon::proxy: then more", "  WARN mcp_vireon::proxy: second"}));
  // "first" was stamped when it was emitted, before "other thread" was.
  EXPECT_LE(lines[1].substr(0, 27), lines[0].substr(0, 27));
  // Lines made after the ThreadLines has ended go out at once.
  VLOG_INFO("mcp_vireon::proxy", nullptr, "after");
  EXPECT_EQ(capture.lines().size(), 6u);
  EXPECT_EQ(thread_lines_held(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, ThreadLinesTable,
                         ::testing::Values(HeldCase{"loop_turn", HeldUntil::loop_turn},
                                           HeldCase{"flush", HeldUntil::flush}, HeldCase{"end", HeldUntil::end}),
                         [](const ::testing::TestParamInfo<HeldCase>& p) { return std::string(p.param.name); });

// Standard output is a pipe with a slow reader, written by four threads at once with lines over
// the 4 KiB a pipe keeps whole: every line comes out as one whole record, and each thread's lines
// in their order, whether the threads hold their lines (workers of an event loop) or write each at
// once, and also when the pipe is non-blocking (as a parent that shares it may have set it).
struct PipeCase {
  const char* name;
  bool held;
  bool nonblocking;
};
void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }
class PipeOutput : public ::testing::TestWithParam<PipeCase> {};

constexpr int kPipeThreads = 4;
constexpr int kPipeLines = 60;
constexpr std::size_t kFill = 5000;

// The thread and the number of a line that is one whole record of the test's, or -1, -1.
std::pair<int, int> record_of(std::string_view line) {
  constexpr std::size_t kStamp = 27;  // 2026-05-01T09:30:00.123456Z
  const std::string_view key = "  INFO mcp_vireon::proxy: record thread=";
  if (line.size() < kStamp || line.substr(kStamp, key.size()) != key) return {-1, -1};
  const char* p = line.data() + kStamp + key.size();
  const char* end = line.data() + line.size();
  int thread = -1, seq = -1;
  p = std::from_chars(p, end, thread).ptr;
  if (std::string_view(p, static_cast<std::size_t>(end - p)).substr(0, 5) != " seq=") return {-1, -1};
  p = std::from_chars(p + 5, end, seq).ptr;
  if (thread < 0 || thread >= kPipeThreads || seq < 0) return {-1, -1};
  const std::string rest = " fill=" + std::string(kFill, static_cast<char>('a' + thread));
  if (std::string_view(p, static_cast<std::size_t>(end - p)) != rest) return {-1, -1};
  return {thread, seq};
}

TEST_P(PipeOutput, EveryLineIsAWholeRecordInItsThreadsOrder) {
  const auto& c = GetParam();
  set_colours(false);
  set_filter("info");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  if (c.nonblocking) {
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  }
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(fds[1], STDOUT_FILENO), 0);
  ::close(fds[1]);
  // Nothing may print to standard output (no failed expectation either) until it is back.
  std::string got;
  std::thread reader([&] {
    char piece[1024];
    for (;;) {
      auto n = ::read(fds[0], piece, sizeof piece);
      if (n <= 0) break;
      got.append(piece, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kPipeThreads; ++t)
    threads.emplace_back([t, held = c.held] {
      const std::string fill(kFill, static_cast<char>('a' + t));
      auto emit_line = [&](int seq) {
        VLOG_INFO("mcp_vireon::proxy", nullptr, "record", {"thread", t}, {"seq", seq}, {"fill", fill});
      };
      if (!held) {
        for (int seq = 0; seq < kPipeLines; ++seq) emit_line(seq);
        return;
      }
      boost::asio::io_context io(1);
      ThreadLines lines([&io](void (*flush)()) { boost::asio::post(io, [flush] { flush(); }); });
      for (int seq = 0; seq < kPipeLines; seq += 3)  // a few lines a turn
        boost::asio::post(io, [&, seq] {
          for (int i = seq; i < std::min(seq + 3, kPipeLines); ++i) emit_line(i);
        });
      io.run();
    });
  for (auto& thread : threads) thread.join();
  ::dup2(saved, STDOUT_FILENO);  // the pipe's last writing end closes: the reader sees its end
  ::close(saved);
  reader.join();
  ::close(fds[0]);
  set_colours(true);

  std::vector<int> next(kPipeThreads, 0);
  std::size_t torn = 0, out_of_order = 0, lines = 0;
  std::string_view rest(got);
  while (!rest.empty()) {
    auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    ++lines;
    auto [thread, seq] = record_of(line);
    if (thread < 0) {
      ++torn;
      continue;
    }
    if (seq != next[thread]) ++out_of_order;
    next[thread] = seq + 1;
  }
  EXPECT_EQ(torn, 0u) << "of " << lines << " lines";
  EXPECT_EQ(out_of_order, 0u);
  EXPECT_EQ(next, std::vector<int>(kPipeThreads, kPipeLines));
  EXPECT_TRUE(got.ends_with('\n'));
}

INSTANTIATE_TEST_SUITE_P(Table, PipeOutput,
                         ::testing::Values(PipeCase{"held", true, false}, PipeCase{"at_once", false, false},
                                           PipeCase{"held_nonblocking", true, true},
                                           PipeCase{"at_once_nonblocking", false, true}),
                         [](const ::testing::TestParamInfo<PipeCase>& p) { return std::string(p.param.name); });

using vireon::testing::ScopedEnv;

struct EnvCase {
  const char* name;
  const char* no_color;    // nullptr: unset
  const char* log_filter;  // nullptr: unset
  bool colours;
  bool debug_enabled;  // for target mcp_vireon::proxy
  bool info_enabled;
};

void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }

class EnvSetup : public ::testing::TestWithParam<EnvCase> {};

TEST_P(EnvSetup, ColoursAndFilterComeFromTheEnvironment) {
  const auto& c = GetParam();
  ScopedEnv no_color("NO_COLOR", c.no_color);
  ScopedEnv filter("MCP_VIREON_LOG", c.log_filter);
  init_from_env();
  std::vector<std::string> lines;
  std::mutex mutex;
  set_writer([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  VLOG_INFO("mcp_vireon::proxy", nullptr, "hello", {"n", 1});
  set_writer({});
  EXPECT_EQ(enabled(Level::Debug, "mcp_vireon::proxy"), c.debug_enabled);
  EXPECT_EQ(enabled(Level::Info, "mcp_vireon::proxy"), c.info_enabled);
  ASSERT_EQ(lines.size(), c.info_enabled ? 1u : 0u);
  if (!lines.empty()) {
    EXPECT_EQ(lines[0].find('\x1b') != std::string::npos, c.colours) << lines[0];
    EXPECT_EQ(lines[0].back(), '\n');
  }
  set_filter("info");
  set_colours(true);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnvSetup,
    ::testing::Values(EnvCase{"defaults", nullptr, nullptr, true, false, true},
                      EnvCase{"no_color_empty_keeps_colours", "", nullptr, true, false, true},
                      EnvCase{"no_color_set", "1", nullptr, false, false, true},
                      EnvCase{"no_color_not_utf8", "\xff", nullptr, true, false, true},
                      EnvCase{"no_color_overlong_is_not_utf8", "\xc0\xaf", nullptr, true, false, true},
                      EnvCase{"filter_debug", "1", "mcp_vireon::proxy=debug", false, true, true},
                      EnvCase{"filter_warn", "1", "warn", false, false, false},
                      EnvCase{"invalid_filter_is_info", "1", "mcp_vireon::proxy=loud", false, false, true},
                      EnvCase{"filter_not_utf8_is_info", "1", "debug\xff", false, false, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace vireon::log
