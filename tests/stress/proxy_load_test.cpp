// The proxy of the real executable under 64 concurrent keep-alive clients against a local upstream:
// every answer is the upstream's own for that request, and afterwards the process's resident memory
// has stayed within a bound and its descriptors are back to their idle count.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "stress_support.hpp"
#include "tests/e2e/binary_fixture.hpp"
#include "tests/support/sanitizer.hpp"
#include "tests/support/scripted_upstream.hpp"

using namespace std::chrono_literals;
using vireon::testing::Answer;
using vireon::testing::BinaryTest;
using vireon::testing::Client;
using vireon::testing::ProcessFigures;
using vireon::testing::RecordedRequest;
using vireon::testing::ScriptedReply;
using vireon::testing::ScriptedUpstream;

namespace {

constexpr int kClients = 64;
// Growth of the resident set allowed between the idle point after a warm-up at full concurrency and
// the end of the measured run: room for allocator caches, far below what a per-request leak of even
// a few hundred bytes over the run's tens of thousands of requests would add.
constexpr long kRssGrowthBoundKib = 8 * 1024;

// The program's options; in a sanitizer build without AddressSanitizer's quarantine, which holds
// freed memory back from reuse (up to 256 MiB) and so would grow the resident set whatever the
// program does. Use-after-free is caught by the other tests; this one is about memory in use, and
// a leak still fails it (and LeakSanitizer at exit).
vireon::testing::ChildOptions program_options(vireon::testing::ChildOptions options) {
  if (vireon::testing::kSanitized) {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] = std::string(inherited ? inherited : "") + ":quarantine_size_mb=0";
  }
  return options;
}

// The id member of a JSON-RPC text written as {"jsonrpc":"2.0","id":N,...}.
std::string id_of(const std::string& body) {
  auto at = body.find("\"id\":");
  if (at == std::string::npos) return {};
  at += 5;
  return body.substr(at, body.find_first_of(",}", at) - at);
}

std::string rpc(long id) { return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/list"})"; }
std::string result_of(const std::string& id) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"tools":[{"name":"echo"}]}})";
}
std::string event_of(const std::string& id, int n) {
  return "event: message\ndata: "
         "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":{\"progressToken\":" +
         id + ",\"progress\":" + std::to_string(n) + "}}\n\n";
}

// /json answers the request's id as a buffered JSON-RPC result, /sse as an event stream of three
// events carrying it.
ScriptedReply answer_for(const RecordedRequest& req) {
  ScriptedReply reply;
  const auto id = id_of(req.body);
  if (req.target == "/sse") {
    reply.headers = {{"content-type", "text/event-stream"}, {"mcp-session-id", "s-" + id}};
    reply.chunked = true;
    reply.pieces = {event_of(id, 1), event_of(id, 2), "event: message\ndata: " + result_of(id) + "\n\n"};
  } else {
    reply.headers = {{"content-type", "application/json"}};
    reply.pieces = {result_of(id)};
  }
  return reply;
}

std::string expected_body(const std::string& path, const std::string& id) {
  if (path == "/sse") return event_of(id, 1) + event_of(id, 2) + "event: message\ndata: " + result_of(id) + "\n\n";
  return result_of(id);
}

struct Tally {
  std::mutex mutex;
  std::map<std::string, long> outcomes;  // "200 /json", "200 /sse", or what went wrong
  std::vector<std::string> wrong;        // the first few wrong answers, for the failure message
  long requests = 0;

  void add(const std::string& key, const std::string& detail) {
    std::lock_guard lock(mutex);
    ++outcomes[key];
    ++requests;
    if (!detail.empty() && wrong.size() < 5) wrong.push_back(detail);
  }
};

// kClients threads, each on its own keep-alive connection, alternating buffered and streamed
// proxied calls until the deadline; every answer is checked against what the upstream sent for
// that very request.
void run_clients(const ScriptedUpstream& upstream, std::chrono::milliseconds length, Tally& tally) {
  const auto deadline = std::chrono::steady_clock::now() + length;
  std::vector<std::jthread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      Client client;
      for (long n = 0; std::chrono::steady_clock::now() < deadline; ++n) {
        const std::string path = (n + c) % 2 == 0 ? "/json" : "/sse";
        const std::string id = std::to_string(c * 10'000'000L + n);
        Answer a = client.send("POST", vireon::testing::proxy_target(upstream.url(path)), rpc(c * 10'000'000L + n),
                               {{"accept", "application/json, text/event-stream"}});
        std::string key = std::to_string(a.status) + " " + path;
        std::string detail;
        if (!a.complete) {
          key += " incomplete";
          detail = path + " " + a.error;
        } else if (a.body != expected_body(path, id)) {
          key += " wrong body";
          detail = path + " id " + id + ": " + a.body.substr(0, 200);
        } else if (path == "/sse" && (!a.chunked || a.headers["mcp-session-id"] != "s-" + id ||
                                      a.headers["access-control-expose-headers"] != "mcp-session-id")) {
          key += " wrong headers";
          detail = path + " id " + id;
        }
        tally.add(key, detail);
      }
    });
  }
}

// Waits until the process has no served connection left and at most `fds` descriptors.
ProcessFigures settle(pid_t pid, unsigned short upstream_port, int fds) {
  ProcessFigures f;
  for (int i = 0; i < 100; ++i) {
    f = vireon::testing::process_figures(pid, 7777, upstream_port);
    if (f.fds.served == 0 && (fds < 0 || f.fds.total <= fds)) break;
    std::this_thread::sleep_for(50ms);
  }
  return f;
}

std::string describe(const ProcessFigures& f) {
  char text[200];
  std::snprintf(text, sizeof text,
                "VmRSS %ld KiB, %d threads, %d fds (%d listening, %d other; connections: %d served, %d to upstream)",
                f.rss_kib, f.threads, f.fds.total, f.fds.listening, f.fds.other, f.fds.served, f.fds.to_upstream);
  return text;
}

}  // namespace

TEST_F(BinaryTest, ProxyUnderSixtyFourClientsKeepsMemoryAndDescriptors) {
  ScriptedUpstream upstream(answer_for, 4);
  auto child = start(program_options(options()));
  const pid_t pid = child->pid();

  // Warm-up at full concurrency: the worker threads, the proxy's client and its connection pool
  // reach their working size.
  Tally warm;
  run_clients(upstream, 1500ms, warm);
  ASSERT_EQ(warm.outcomes["200 /json"] + warm.outcomes["200 /sse"], warm.requests);
  const auto idle = settle(pid, upstream.port(), -1);
  ASSERT_EQ(idle.fds.served, 0) << describe(idle);

  Tally tally;
  const auto length = vireon::testing::stress_duration(5s);
  const auto t0 = std::chrono::steady_clock::now();
  run_clients(upstream, length, tally);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto after = settle(pid, upstream.port(), idle.fds.total);

  std::string outcomes;
  for (const auto& [key, count] : tally.outcomes) outcomes += key + ": " + std::to_string(count) + "; ";
  std::printf("proxy load: %d clients, %.1f s, %ld requests (%.0f/s); %s\n", kClients, seconds, tally.requests,
              static_cast<double>(tally.requests) / seconds, outcomes.c_str());
  std::printf("idle after warm-up: %s\nafter the run:      %s\nVmRSS growth %ld KiB (bound %ld KiB)\n",
              describe(idle).c_str(), describe(after).c_str(), after.rss_kib - idle.rss_kib, kRssGrowthBoundKib);

  // Every answer was a 200 carrying the upstream's answer to that request.
  EXPECT_GT(tally.requests, kClients * 10L);
  EXPECT_EQ(tally.outcomes["200 /json"] + tally.outcomes["200 /sse"], tally.requests) << outcomes;
  for (const auto& w : tally.wrong) ADD_FAILURE() << w;
  EXPECT_GE(static_cast<long>(upstream.requests().size()), warm.requests + tally.requests);

  EXPECT_LE(after.rss_kib - idle.rss_kib, kRssGrowthBoundKib) << describe(idle) << " -> " << describe(after);
  EXPECT_EQ(after.fds.served, 0) << describe(after);
  EXPECT_LE(after.fds.total, idle.fds.total) << describe(idle) << " -> " << describe(after);
  EXPECT_LE(after.fds.to_upstream, kClients) << describe(after);
  EXPECT_EQ(after.threads, idle.threads);

  // Still serving, and it stops cleanly.
  Client probe;
  EXPECT_EQ(probe.send("GET", "/api/vireon/tests").status, 200u);
  probe.close();
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
}
