#pragma once
// Runs the real executable with a temporary HOME and a stand-in browser launcher first on PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace vireon::testing {

class BinaryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the stand-in launcher script (its body after the shebang line).
  void set_launcher(const std::string& body);
  ChildOptions options(std::vector<std::string> extra_args = {});
  // Starts the program and waits for its listening line.
  std::unique_ptr<ChildProcess> start(ChildOptions opts);

  std::filesystem::path home() const { return home_->path(); }
  std::filesystem::path bin_dir() const { return bin_->path(); }

  // One HTTP/1.1 exchange with the running program; the whole raw answer. With a time-out, what
  // arrived until the program fell silent for that long (a program that stopped serving still
  // completes connections from its listen queue).
  static std::string http_exchange(const std::string& raw_request);
  static std::string http_exchange(const std::string& raw_request, std::chrono::seconds timeout);
  // A connection to the program's port, or -1 when it is refused.
  static int connect_7777();
  // Everything the peer sends until it closes.
  static std::string read_all(int fd);

 private:
  int lock_fd_ = -1;
  std::unique_ptr<TempDir> home_, bin_;
};

}  // namespace vireon::testing
