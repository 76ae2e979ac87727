// Tunnel benchmark, all on loopback: a small MCP-like upstream, the stand-in relay, a tunnel opened
// to the upstream through it, and a client that measures side by side
//   - small JSON-RPC exchanges (POST, ~60-byte answer): requests per second, p50 and p99 latency,
//     direct to the upstream and through the public URL;
//   - one 20 MB streamed answer (text/event-stream, 64 KiB chunks): MB/s direct and tunnelled.
// Through the tunnel every answer byte crosses the relay link Base64-encoded (4 bytes per 3), so
// the link carries 4/3 of the payload: a link-bound tunnel reaches 3/4 of the direct rate.
// Prints one line of figures per path ("direct ..." and "tunnel ..."), for bench/tunnel/run.sh.
//
// With --programs DIR the tunnel is the one users get: DIR/vireon-relay-standin and
// DIR/mcp-vireon-local-relay (the program, with its own worker threads) run as processes of their
// own; the program is signed in through the stand-in cloud and starts the tunnel through its API.
// Only the upstream, the cloud stand-in and the client stay in this process. The program binds
// 127.0.0.1:7777: run this in a network namespace of its own.
//
//   tunnel_bench [--part exchanges|stream] [--requests N] [--concurrency C] [--stream-mb M]
//                [--programs DIR]
#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "http/router.hpp"
#include "http/server.hpp"
#include "http_client/http_client.hpp"
#include "log/log.hpp"
#include "standin_relay.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tools/cloud/standin_cloud.hpp"
#include "tunnel/tunnel_start.hpp"

namespace asio = boost::asio;
using namespace std::chrono;
using namespace vireon;

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// The streamed answer: `total` bytes of SSE-looking text in 64 KiB chunks.
class BigStream final : public BodySource {
 public:
  explicit BigStream(std::size_t total) : left_(total), chunk_(kChunk, 'x') {}
  asio::awaitable<BodyChunk> next() override {
    if (left_ == 0) co_return std::optional<std::string>{};
    const auto n = std::min(left_, kChunk);
    left_ -= n;
    co_return std::optional<std::string>(chunk_.substr(0, n));
  }

 private:
  std::size_t left_;
  std::string chunk_;
};

http::Router upstream_router(std::size_t stream_bytes) {
  http::Router router;
  router.post("/mcp", [](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    (void)co_await ctx.read_body();
    co_return http::Response::bytes(200, "application/json", R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})");
  });
  router.get("/mcp/big", [stream_bytes](http::RequestContext&) -> asio::awaitable<http::Response> {
    HeaderMap h;
    h.append("content-type", "text/event-stream");
    co_return http::Response::streamed(200, std::move(h), std::make_unique<BigStream>(stream_bytes));
  });
  return router;
}

asio::awaitable<void> wait_forever(asio::steady_timer& t) {
  co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
}

struct Latencies {
  double seconds = 0;
  std::vector<double> ms;
  int failures = 0;
};

asio::awaitable<void> worker(const http_client::HttpClient& client, std::string url, int count, Latencies& out,
                             std::mutex& mutex) {
  for (int i = 0; i < count; ++i) {
    http_client::ClientRequest req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"content-type", "application/json"}};
    req.body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const auto t0 = steady_clock::now();
    auto answer = co_await client.async_send(std::move(req));
    bool ok = answer && answer->status == 200;
    if (ok) ok = static_cast<bool>(co_await http_client::async_read_all(*answer->body));
    const double ms = duration<double, std::milli>(steady_clock::now() - t0).count();
    std::lock_guard lock(mutex);
    if (ok) out.ms.push_back(ms);
    else ++out.failures;
  }
}

Latencies run_exchanges(asio::io_context& io, const http_client::HttpClient& client, const std::string& url,
                        int requests, int concurrency) {
  Latencies out;
  std::mutex mutex;
  std::vector<std::future<void>> done;
  const auto t0 = steady_clock::now();
  for (int c = 0; c < concurrency; ++c)
    done.push_back(asio::co_spawn(io, worker(client, url, requests / concurrency, out, mutex), asio::use_future));
  for (auto& d : done) d.get();
  out.seconds = duration<double>(steady_clock::now() - t0).count();
  std::sort(out.ms.begin(), out.ms.end());
  return out;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

struct StreamTimes {
  double seconds = -1;  // the whole answer; negative on failure
  double head_ms = 0;   // until the answer's head
  double first_ms = 0;  // until its first body bytes
};

// Reads the whole streamed answer.
StreamTimes run_stream(asio::io_context& io, const http_client::HttpClient& client, const std::string& url,
                       std::size_t expected) {
  auto task = [](const http_client::HttpClient& http, std::string u, std::size_t want) -> asio::awaitable<StreamTimes> {
    StreamTimes times;
    const auto t0 = steady_clock::now();
    auto since = [&t0] { return duration<double, std::milli>(steady_clock::now() - t0).count(); };
    auto answer = co_await http.async_send({"GET", u, {}, std::nullopt, std::nullopt});
    if (!answer) co_return times;
    times.head_ms = since();
    std::size_t got = 0;
    for (;;) {
      auto chunk = co_await answer->body->next();
      if (!chunk) co_return times;
      if (!*chunk) break;
      if (got == 0) times.first_ms = since();
      got += (*chunk)->size();
    }
    if (got == want) times.seconds = since() / 1000;
    co_return times;
  };
  return asio::co_spawn(io, task(client, url, expected), asio::use_future).get();
}

// A JSON answer of the program's API, or a null value on any failure.
nlohmann::json call_api(asio::io_context& io, const http_client::HttpClient& client, const std::string& path,
                        const nlohmann::json& body) {
  auto task = [](const http_client::HttpClient& http, std::string url,
                 std::string text) -> asio::awaitable<std::string> {
    http_client::ClientRequest req;
    req.method = "POST";
    req.url = std::move(url);
    req.headers = {{"content-type", "application/json"}};
    req.body = std::move(text);
    auto answer = co_await http.async_send(std::move(req));
    if (!answer || answer->status != 200) co_return std::string();
    auto all = co_await http_client::async_read_all(*answer->body);
    co_return all ? std::move(*all) : std::string();
  };
  auto text = asio::co_spawn(io, task(client, "http://127.0.0.1:7777" + path, body.dump()), asio::use_future).get();
  return nlohmann::json::parse(text, nullptr, false);
}

// The stand-in relay and the program as processes of their own, the tunnel opened through the
// program's API to `upstream`.
class ProgramTunnel {
 public:
  ProgramTunnel(const std::string& dir, asio::io_context& io, const http_client::HttpClient& client,
                const std::string& upstream) {
    std::vector<std::string> relay_args = {dir + "/vireon-relay-standin"};
    for (const auto& token : cloud_.model().project_tunnel_tokens()) {
      relay_args.emplace_back("--token");
      relay_args.push_back(token);
    }
    testing::ChildOptions relay_options;
    relay_options.args = std::move(relay_args);
    relay_options.env = {{"MCP_VIREON_LOG", "warn"}};
    relay_.emplace(std::move(relay_options));
    if (!relay_->wait_for_stdout("public URLs:", 10s)) throw std::runtime_error("the stand-in relay did not start");
    const std::string out = relay_->stdout_text();
    const auto at = out.find("http://"), end = out.find('\n', at);
    if (at == std::string::npos || end == std::string::npos) throw std::runtime_error("no relay URL: " + out);
    const std::string relay_url = out.substr(at, end - at);

    // No browser is opened: a launcher that does nothing comes first in PATH.
    const auto bin = home_.path() / "bin";
    std::filesystem::create_directories(bin);
    {
      std::ofstream launcher(bin / "xdg-open");
      launcher << "#!/bin/sh\nexit 0\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    testing::ChildOptions program_options;
    program_options.args = {dir + "/mcp-vireon-local-relay", "--relay-url", relay_url};
    program_options.env = {{"HOME", home_.path().string()},
                           {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
                           {"NO_COLOR", "1"},
                           {"MCP_VIREON_CLOUD_URL", cloud_.base_url()}};
    program_.emplace(std::move(program_options));
    if (!program_->wait_for_stdout("listening on", 10s))
      throw std::runtime_error("the program did not start: " + program_->stderr_text());

    auto login = call_api(io, client, "/api/auth/login", {{"email", "bench@example.test"}});
    if (!login.is_object() || !login.contains("request_id")) throw std::runtime_error("sign-in did not start");
    const std::string request_id = login["request_id"];
    auto code = cloud_.model().code_for(request_id);
    if (!code || call_api(io, client, "/api/auth/verify", {{"request_id", request_id}, {"code", *code}}).is_discarded())
      throw std::runtime_error("sign-in failed");
    auto started = call_api(io, client, "/api/tunnel/start", {{"mcp_url", upstream}, {"subdomain", "bench"}});
    if (!started.is_object() || !started.contains("url")) throw std::runtime_error("the tunnel did not start");
    url_ = started["url"];
  }
  ~ProgramTunnel() {
    for (auto* child : {&program_, &relay_}) {
      if (!*child) continue;
      (*child)->send_signal(SIGTERM);
      (void)(*child)->wait(5s);
    }
  }
  ProgramTunnel(const ProgramTunnel&) = delete;
  ProgramTunnel& operator=(const ProgramTunnel&) = delete;
  const std::string& url() const { return url_; }

 private:
  standin::StandinCloud cloud_;
  testing::TempDir home_;
  std::optional<testing::ChildProcess> relay_;
  std::optional<testing::ChildProcess> program_;
  std::string url_;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int requests = 2000, concurrency = 8, stream_mb = 20;
  std::string part = "exchanges";
  std::string programs;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (arg == "--requests") requests = value;
    else if (arg == "--concurrency") concurrency = value;
    else if (arg == "--stream-mb") stream_mb = value;
    else if (arg == "--part") part = argv[i + 1];
    else if (arg == "--programs") programs = argv[i + 1];
  }
  log::set_filter("warn");
  const std::size_t stream_bytes = static_cast<std::size_t>(stream_mb) * 1024 * 1024;

  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });

  asio::steady_timer never(io, asio::steady_timer::time_point::max());
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const auto upstream_port = acceptor.local_endpoint().port();
  asio::co_spawn(io, http::serve(std::move(acceptor), upstream_router(stream_bytes), wait_forever(never)),
                 asio::detached);
  const std::string direct = "http://127.0.0.1:" + std::to_string(upstream_port) + "/mcp";

  // One client for the whole run, released only at the end.
  http_client::HttpClient client(io.get_executor(), {});
  std::string tunnelled;
  std::optional<standin::StandinRelay> relay;
  std::optional<ProgramTunnel> program;
  if (programs.empty()) {
    standin::Options relay_options;
    relay_options.tokens = {"bench-token"};
    relay_options.record_frames = false;
    relay.emplace(relay_options);
    tunnel::TunnelLock lock;
    tunnel::EventSender events(256);
    auto open = [](tunnel::TunnelLock l, tunnel::EventSender e, std::string up,
                   std::string relay_url) -> asio::awaitable<std::optional<Expected<tunnel::TunnelInfo, std::string>>> {
      co_return co_await tunnel::open_tunnel(std::move(l), std::move(e), std::move(up), std::move(relay_url),
                                             "bench-token", "bench");
    };
    auto opened = *asio::co_spawn(io, open(lock, events, direct, relay->relay_url()), asio::use_future).get();
    if (!opened) {
      std::fprintf(stderr, "tunnel start failed: %s\n", opened.error().c_str());
      return 1;
    }
    tunnelled = opened->url;
  } else {
    try {
      program.emplace(programs, io, client, direct);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    tunnelled = program->url();
  }

  const std::pair<const char*, std::string> paths[] = {{"direct", direct}, {"tunnel", tunnelled}};
  if (part == "stream") {
    const double mb = static_cast<double>(stream_bytes) / 1e6;
    for (const auto& [name, url] : paths) {
      const auto t = run_stream(io, client, url + "/big", stream_bytes);
      std::printf("%s stream_mb=%.1f seconds=%.3f mb_per_s=%.1f head_ms=%.2f first_ms=%.2f failures=%d\n", name, mb,
                  t.seconds, t.seconds > 0 ? mb / t.seconds : 0.0, t.head_ms, t.first_ms, t.seconds > 0 ? 0 : 1);
    }
  } else {
    for (const auto& [name, url] : paths) {
      (void)run_exchanges(io, client, url, concurrency * 10, concurrency);  // warm-up
      auto r = run_exchanges(io, client, url, requests, concurrency);
      std::printf("%s requests=%zu concurrency=%d rps=%.0f p50_ms=%.3f p99_ms=%.3f failures=%d\n", name, r.ms.size(),
                  concurrency, static_cast<double>(r.ms.size()) / r.seconds, percentile(r.ms, 0.50),
                  percentile(r.ms, 0.99), r.failures);
    }
  }

  program.reset();
  never.cancel();
  work.reset();
  io.stop();
  for (auto& t : threads) t.join();
  return 0;
}
