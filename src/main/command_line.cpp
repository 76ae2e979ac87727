/*
 * Scans the arguments for the first exact "--tests-dir" and returns the argument after it, if
 * there is one.
 */
#include "main/command_line.hpp"

namespace vireon::main {

std::optional<std::string> tests_dir_from_args(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--tests-dir") {
      if (i + 1 < args.size()) return args[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace vireon::main
