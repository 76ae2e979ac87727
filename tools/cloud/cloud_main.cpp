// vireon-cloud: the stand-in cloud service as a program of its own, on 127.0.0.1.
//
//   vireon-cloud [--port N] [--projects none|one|three] [--token-seed TEXT]
//
// Prints its base URL and the tunnel token of every project (start the stand-in relay with those
// tokens), then one line per login with the one-time code. Runs until SIGINT or SIGTERM.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "tools/cloud/standin_cloud.hpp"

namespace {

int usage() {
  std::cerr << "usage: vireon-cloud [--port N] [--projects none|one|three] [--token-seed TEXT]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vireon::standin::CloudOptions options;
  std::mutex out_mutex;
  options.console = [&out_mutex](std::string_view line) {
    std::lock_guard lock(out_mutex);
    std::cout << line << std::endl;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--port") {
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return usage();
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--projects") {
      auto set = vireon::standin::parse_project_set(value);
      if (!set) return usage();
      options.projects = *set;
    } else if (arg == "--token-seed") {
      options.token_seed = value;
    } else {
      return usage();
    }
  }

  boost::asio::io_context signals_context;
  boost::asio::signal_set signals(signals_context, SIGINT, SIGTERM);
  try {
    vireon::standin::StandinCloud cloud(std::move(options));
    {
      std::lock_guard lock(out_mutex);
      std::cout << "vireon stand-in cloud on " << cloud.base_url() << std::endl;
      for (const auto& token : cloud.model().project_tunnel_tokens())
        std::cout << "tunnel token: " << token << std::endl;
    }
    signals.async_wait([](const boost::system::error_code&, int) {});
    signals_context.run();
  } catch (const std::exception& e) {
    std::cerr << "vireon-cloud: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
