#pragma once
#include <string>
#include <vector>

#include "app/build_router.hpp"

namespace vireon::main {

// The whole life of the process once its arguments are read: prepares the process, builds the
// runtime and runs the start-up sequence with `settings`. Returns the process's exit status.
int process_main(const std::vector<std::string>& args, const app::RouterSettings& settings);

}  // namespace vireon::main
