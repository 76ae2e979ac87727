#pragma once
// A child process for tests: arguments, environment changes, captured standard output and error,
// optional standard input pipe. The destructor kills (SIGKILL) and reaps a child still running.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vireon::testing {

struct ChildOptions {
  std::vector<std::string> args;                          // args[0] is the program (PATH searched)
  std::map<std::string, std::optional<std::string>> env;  // set (value) or unset (nullopt)
  bool pipe_stdin = false;
  bool close_stdio = false;  // start with descriptors 0-2 closed
  std::string working_dir;
};

class ChildProcess {
 public:
  explicit ChildProcess(ChildOptions options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void send_signal(int sig);
  void write_stdin(const std::string& data);
  void close_stdin();

  // Waits for the exit; the raw wait status, or nullopt on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Exit code of a normal exit; -1 for a signal; nullopt on time-out.
  std::optional<int> wait_exit_code(std::chrono::milliseconds timeout);

  std::string stdout_text();
  std::string stderr_text();
  // Waits until standard output contains `needle`; false on time-out or exit.
  bool wait_for_stdout(const std::string& needle, std::chrono::milliseconds timeout);
  bool wait_for_stderr(const std::string& needle, std::chrono::milliseconds timeout);

 private:
  void reader(int fd, std::string* sink);
  bool wait_for(std::string* sink, const std::string& needle, std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int stdin_fd_ = -1;
  std::mutex mutex_;
  std::string out_, err_;
  std::jthread out_reader_, err_reader_;
};

}  // namespace vireon::testing
