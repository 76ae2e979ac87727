// Process entry: the program with the built-in outside addresses.
#include <string>
#include <vector>

#include "app/build_router.hpp"
#include "main/process_main.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return vireon::main::process_main(args, vireon::app::builtin_router_settings());
}
