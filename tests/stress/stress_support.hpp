#pragma once
// What the load and fault tests of the real executable share: a keep-alive HTTP/1.1 client of
// 127.0.0.1:7777 and the mounts that the file-system faults need (with the helpers of
// tests/support they use: figures of a running process read from /proc among them).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/file_text.hpp"
#include "tests/support/process_figures.hpp"
#include "tests/support/proxy_target.hpp"
#include "tests/support/stress_duration.hpp"

namespace vireon::testing {

struct Answer {
  unsigned status = 0;                         // 0: no status line arrived (connect or read failure)
  std::map<std::string, std::string> headers;  // names in lower case, last value
  std::string body;
  bool chunked = false;
  bool complete = false;  // the whole message arrived
  std::string error;      // what went wrong when not complete
};

// One keep-alive HTTP/1.1 connection to 127.0.0.1:7777, opened on first use and again after the
// server closed it.
class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Answer send(std::string_view method, const std::string& target, const std::string& body = {},
              const std::vector<std::pair<std::string, std::string>>& headers = {});
  // Closes the connection now.
  void close();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A tmpfs mounted on a directory for the life of this object (lazily unmounted at the end).
class TmpfsMount {
 public:
  // Mounts or fails with the reason in error().
  TmpfsMount(std::filesystem::path where, std::size_t bytes);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Remounts read-only; the reason on failure, empty on success.
  std::string make_read_only();

 private:
  std::filesystem::path where_;
  std::string error_;
};

// Gives this test process a mount namespace of its own (with every mount private), so that the
// mounts of a test are seen only by the test and the programs it starts, and go away with them.
// Must run while the process has one thread. The reason on failure, empty on success.
std::string private_mount_namespace();

}  // namespace vireon::testing
