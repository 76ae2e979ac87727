// Process entry: prepares the process, builds the runtime and runs the start-up sequence.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "main/app_main.hpp"
#include "main/runtime.hpp"
#include "main/stdio_guard.hpp"

int main(int argc, char** argv) {
  vireon::startup::prepare_process();
  std::string error;
  auto workers = vireon::startup::worker_count(&error);
  if (!workers) {
    std::cerr << "Failed building the Runtime: " << error << std::endl;
    return 101;
  }
  std::vector<std::string> args(argv, argv + argc);
  int status = 0;
  {
    vireon::startup::Runtime runtime(*workers);
    status = vireon::startup::app_main(runtime.context(), args);
  }
  std::fflush(stdout);
  return status;
}
