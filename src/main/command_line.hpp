#pragma once
#include <optional>
#include <string>
#include <vector>

namespace vireon::main {

// The argument after the first one that is exactly "--tests-dir", whatever it holds; none when
// "--tests-dir" is missing or last. Every other argument is ignored.
std::optional<std::string> tests_dir_from_args(const std::vector<std::string>& args);

}  // namespace vireon::main
