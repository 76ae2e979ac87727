// vireon-tunnel-driver: opens a tunnel through a relay to a local HTTP port, for trying the relay
// client on one machine (with vireon-relay-standin) without the program's tunnel start.
//
//   vireon-tunnel-driver --relay http://127.0.0.1:8900 --token SECRET --port 8000 [--subdomain demo]
//
// Prints the public URL and serves until the relay ends the session or Ctrl-C.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/tunnel_connect.hpp"
#include "log/log.hpp"

namespace {

constexpr std::string_view kTarget = "vireon_tunnel_driver";
constexpr std::string_view kUsage =
    "usage: vireon-tunnel-driver --relay URL --token TOKEN --port LOCAL_PORT [--subdomain NAME]\n";

struct Args {
  std::string relay, token;
  std::optional<std::string> subdomain;
  std::uint16_t port = 0;
};

// Reads flags as name/value pairs starting at argv[1]. A repeated flag keeps its last value, and
// any unknown flag refuses the whole command line.
std::optional<Args> parse_args(int argc, char** argv) {
  Args a;
  bool have_port = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view name = argv[i];
    std::string value = argv[i + 1];
    if (name == "--relay") {
      a.relay = value;
    } else if (name == "--token") {
      a.token = value;
    } else if (name == "--subdomain") {
      a.subdomain = value;
    } else if (name == "--port") {
      unsigned p = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), p);
      // The end check refuses trailing bytes such as "80x", and from_chars refuses a sign, so only
      // 1 to 65535 written as plain digits is accepted.
      if (ec != std::errc() || end != value.data() + value.size() || p == 0 || p > 65535) return std::nullopt;
      a.port = static_cast<std::uint16_t>(p);
      have_port = true;
    } else {
      return std::nullopt;
    }
  }
  // An even argc means a flag was left without a value; the loop stops before that flag, so it is
  // caught here.
  if (argc % 2 == 0 || a.relay.empty() || a.token.empty() || !have_port) return std::nullopt;
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  vireon::log::init_from_env();
  auto args = parse_args(argc, argv);
  if (!args) {
    std::fputs(kUsage.data(), stderr);
    // Exit status 2 marks a usage error, as opposed to 1 for a tunnel failure.
    return 2;
  }
  boost::asio::io_context io;
  // With the work guard, run() does not return when work runs out, so only io.stop() (from a
  // signal, a close, or a failure) ends the program.
  auto work = boost::asio::make_work_guard(io);
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
  int status = 0;

  auto on_connected = [](const std::string& url) { VLOG_INFO(kTarget, nullptr, "tunnel connected", {"url", url}); };
  // Whether the relay evicted the tunnel or the connection just ended, the program stops; status
  // is left at 0.
  auto on_closed = [&io](bool evicted) {
    VLOG_WARN(kTarget, nullptr, evicted ? "tunnel evicted by relay" : "tunnel disconnected");
    io.stop();
  };
  auto start = [&]() -> boost::asio::awaitable<void> {
    auto url = co_await vireon::relay_client::tunnel_connect(args->relay, args->token, args->subdomain, args->port,
                                                             on_connected, on_closed);
    // A failed connect prints the error text it returned and exits with status 1.
    if (!url) {
      std::fprintf(stderr, "error: %s\n", url.error().c_str());
      status = 1;
      io.stop();
      co_return;
    }
    std::printf("Public URL: %s\n", url->c_str());
    std::fflush(stdout);
  };
  // The completion handler only sees an exception when the coroutine throws; a normal return
  // leaves status untouched.
  boost::asio::co_spawn(io, start(), [&](std::exception_ptr e) {
    if (!e) return;
    std::fputs("error: tunnel client failed\n", stderr);
    status = 1;
    io.stop();
  });

  // The main thread runs io as well, so the total is max(2, hardware threads). A
  // hardware_concurrency of 0 still gives one extra worker.
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
    workers.emplace_back([&] { io.run(); });
  io.run();
  for (auto& t : workers) t.join();
  return status;
}
