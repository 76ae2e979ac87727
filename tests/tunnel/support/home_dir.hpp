#pragma once
// HOME pointed at a fresh temporary directory for the life of the object (the data directory is
// then <it>/.mcp-vireon), restored afterwards.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace vireon::testing {

class HomeDir {
 public:
  HomeDir() {
    if (const char* old = std::getenv("HOME")) old_ = old;
    setenv("HOME", dir_.path().c_str(), 1);
  }
  ~HomeDir() {
    if (old_) setenv("HOME", old_->c_str(), 1);
    else unsetenv("HOME");
  }
  HomeDir(const HomeDir&) = delete;
  HomeDir& operator=(const HomeDir&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path config_file() const { return dir_.path() / ".mcp-vireon" / "config.json"; }
  // Makes the data directory impossible to create: HOME becomes a regular file.
  void make_unwritable() {
    const auto file = dir_.path() / "not-a-directory";
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (f) std::fclose(f);
    setenv("HOME", file.c_str(), 1);
  }

 private:
  TempDir dir_;
  std::optional<std::string> old_;
};

}  // namespace vireon::testing
