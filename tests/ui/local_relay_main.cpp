// mcp-vireon-local-relay: the program built from the same start-up code as mcp-vireon, with the relay
// endpoint taken from its command line instead of the built-in one. For tests against the stand-in
// relay only; it is not part of the shipped program, whose relay endpoint is fixed.
//
//   mcp-vireon-local-relay --relay-url http://127.0.0.1:PORT [the program's own arguments]
#include <iostream>
#include <string>
#include <vector>

#include "app/build_router.hpp"
#include "main/process_main.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::string relay_url;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::string(argv[i]) == "--relay-url" && i + 1 < argc) {
      relay_url = argv[++i];
    } else {
      args.emplace_back(argv[i]);
    }
  }
  if (relay_url.empty()) {
    std::cerr << "usage: mcp-vireon-local-relay --relay-url URL [--tests-dir DIR]\n";
    return 2;
  }
  auto settings = vireon::app::builtin_router_settings();
  settings.relay_url = relay_url;
  return vireon::main::process_main(args, settings);
}
