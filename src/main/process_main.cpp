/*
 * Runs the process: prepares it, picks the worker count, builds the runtime and hands its contexts
 * to the start-up sequence. A bad worker count or a runtime that cannot be built prints a message
 * and exits with status 101.
 */
#include "main/process_main.hpp"

#include <boost/system/system_error.hpp>
#include <cstdio>
#include <iostream>
#include <optional>
#include <system_error>

#include "main/app_main.hpp"
#include "main/runtime.hpp"
#include "main/stdio_guard.hpp"
#include "storage/io_error.hpp"

namespace vireon::main {

namespace {

// A runtime that could not be built ends the process the way a failed start-up assertion does.
int runtime_failure(const std::string& error) {
  std::cerr << "Failed building the Runtime: " << error << std::endl;
  std::fflush(stdout);
  return 101;
}

}  // namespace

int process_main(const std::vector<std::string>& args, const app::RouterSettings& settings) {
  prepare_process();
  std::string error;
  auto workers = worker_count(&error);
  if (!workers) return runtime_failure(error);
  std::optional<Runtime> runtime;
  try {
    runtime.emplace(*workers);
  } catch (const boost::system::system_error& e) {
    return runtime_failure(storage::IoError::os(e.code().value()).text());
  } catch (const std::system_error& e) {
    return runtime_failure(storage::IoError::os(e.code().value()).text());
  }
  const int status = app_main(runtime->context(), runtime->executors(), args, settings);
  // The runtime is destroyed before the final flush, so its workers are joined and its queued
  // tasks dropped first.
  runtime.reset();
  std::fflush(stdout);
  return status;
}

}  // namespace vireon::main
