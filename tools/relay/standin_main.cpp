// vireon-relay-standin: a development stand-in for the relay service, on 127.0.0.1 only.
//
//   vireon-relay-standin --token SECRET [--token ...] [--relay-port N] [--public-port N]
//                        [--offer alpha,beta,*.team]
//
// Port 0 (the default) lets the system pick a free port. Once both ports listen it prints
//   vireon stand-in relay on http://127.0.0.1:RELAY_PORT
//   public URLs: http://<subdomain>.localhost:PUBLIC_PORT
// and runs until Ctrl-C. The operator endpoints are described in control.hpp.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "log/log.hpp"
#include "standin_relay.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: vireon-relay-standin --token TOKEN [--token TOKEN ...] [--relay-port N] [--public-port N]\n"
    "                            [--offer NAME[,NAME...]]\n";

std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::vector<std::string> split_commas(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    auto comma = text.find(',');
    auto part = text.substr(0, comma);
    if (!part.empty()) out.emplace_back(part);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::optional<vireon::standin::Options> parse_args(int argc, char** argv) {
  vireon::standin::Options options;
  options.record_frames = false;  // nobody reads them back here
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    std::string_view value = argv[++i];
    if (arg == "--token") {
      options.tokens.emplace_back(value);
    } else if (arg == "--offer") {
      options.offer = split_commas(value);
    } else if (arg == "--relay-port" || arg == "--public-port") {
      auto port = parse_port(value);
      if (!port) return std::nullopt;
      (arg == "--relay-port" ? options.relay_port : options.public_port) = *port;
    } else {
      return std::nullopt;
    }
  }
  if (options.tokens.empty()) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  vireon::log::init_from_env();
  auto options = parse_args(argc, argv);
  if (!options) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  try {
    vireon::standin::StandinRelay relay(std::move(*options));
    std::printf("vireon stand-in relay on %s\npublic URLs: %s\n", relay.relay_url().c_str(),
                relay.public_url("<subdomain>").c_str());
    std::fflush(stdout);
    boost::asio::io_context signals_io;
    boost::asio::signal_set signals(signals_io, SIGINT, SIGTERM);
    signals.async_wait([](const boost::system::error_code&, int) {});
    signals_io.run();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
