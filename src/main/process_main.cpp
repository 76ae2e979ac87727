#include "main/process_main.hpp"

#include <cstdio>
#include <iostream>

#include "main/app_main.hpp"
#include "main/runtime.hpp"
#include "main/stdio_guard.hpp"

namespace vireon::startup {

int process_main(const std::vector<std::string>& args, const app::RouterSettings& settings) {
  prepare_process();
  std::string error;
  auto workers = worker_count(&error);
  if (!workers) {
    std::cerr << "Failed building the Runtime: " << error << std::endl;
    return 101;
  }
  int status = 0;
  {
    Runtime runtime(*workers);
    status = app_main(runtime.context(), runtime.executors(), args, settings);
  }
  std::fflush(stdout);
  return status;
}

}  // namespace vireon::startup
