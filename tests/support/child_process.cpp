/*
 * Starts a program with posix_spawnp and captures its stdout and stderr through pipes. Two reader
 * threads drain those pipes into strings guarded by one mutex, and an optional pipe can feed the
 * child's stdin. wait polls waitpid and, once the child is reaped, joins the readers so the
 * captured text is final. wait_exit_code and the destructor build on wait. wait_for polls the
 * captured text until a string appears, the child is seen to exit, or the time runs out.
 */
#include "tests/support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vireon::testing {

ChildProcess::ChildProcess(ChildOptions options) {
  // in stays at -1 without a stdin pipe, which the fd > 2 filter and the cleanup below rely on.
  int out[2], err[2], in[2] = {-1, -1};
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  if (options.pipe_stdin && pipe(in) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // With 0 to 2 closed the child holds no write end of the output pipes, so the captured text
  // stays empty.
  if (options.close_stdio) {
    posix_spawn_file_actions_addclose(&fa, 0);
    posix_spawn_file_actions_addclose(&fa, 1);
    posix_spawn_file_actions_addclose(&fa, 2);
  } else {
    if (options.pipe_stdin) posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  }
  // Closes the child's copies of the pipe ends after the dup2s and skips the -1 entries. If the
  // child kept in[1], its stdin would never reach end of file after close_stdin.
  for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]})
    if (fd > 2) posix_spawn_file_actions_addclose(&fa, fd);
  if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.working_dir.c_str());

  // Inherited variables first, then options.env on top: a set value overrides, and an empty
  // optional removes the variable.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : options.env) {
    if (v) env[k] = *v;
    else env.erase(k);
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp and argv point into env_strings and options.args, which must stay alive until the spawn
  // call returns.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : options.args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int rc = posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent drops its write ends so each reader sees end of file once the child and its
  // descendants close theirs.
  close(out[1]);
  close(err[1]);
  if (in[0] >= 0) close(in[0]);
  stdin_fd_ = in[1];
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    if (stdin_fd_ >= 0) close(stdin_fd_);
    throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
  }
  // Each reader thread owns its read end and closes it when done.
  out_reader_ = std::jthread([this, fd = out[0]] { reader(fd, &out_); });
  err_reader_ = std::jthread([this, fd = err[0]] { reader(fd, &err_); });
}

ChildProcess::~ChildProcess() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // Waits so the child is reaped and the readers joined. If this times out, the jthread members
    // still join on destruction.
    wait(std::chrono::milliseconds(10000));
  }
  close_stdin();
}

void ChildProcess::reader(int fd, std::string* sink) {
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // Retries on EINTR; end of file or any other error ends the thread.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    sink->append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
}

void ChildProcess::send_signal(int sig) {
  // Once reaped, the pid may belong to another process, so no signal is sent.
  if (!reaped_) ::kill(pid_, sig);
}

void ChildProcess::write_stdin(const std::string& data) {
  if (stdin_fd_ < 0) return;
  const char* p = data.data();
  std::size_t left = data.size();
  while (left) {
    ssize_t n = ::write(stdin_fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    // Any other error stops quietly, leaving the rest of data unwritten.
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // The status is cached because a second waitpid on a reaped pid would fail.
  if (reaped_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = status;
      if (out_reader_.joinable()) out_reader_.join();
      if (err_reader_.joinable()) err_reader_.join();
      return status_;
    }
    // A failure other than EINTR gives nullopt without marking the child reaped.
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<int> ChildProcess::wait_exit_code(std::chrono::milliseconds timeout) {
  auto status = wait(timeout);
  if (!status) return std::nullopt;
  // A death by signal gives -1; for example, an exit(0) after handling SIGINT gives 0.
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string ChildProcess::stdout_text() {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string ChildProcess::stderr_text() {
  std::lock_guard lock(mutex_);
  return err_;
}

bool ChildProcess::wait_for(std::string* sink, const std::string& needle, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Checks the captured text every 10 ms under the mutex the readers append under.
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (sink->find(needle) != std::string::npos) return true;
    }
    if (reaped_ || waitpid(pid_, nullptr, WNOHANG | WNOWAIT) == pid_) {
      // exited: one last look after the readers drained
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::lock_guard lock(mutex_);
      return sink->find(needle) != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool ChildProcess::wait_for_stdout(const std::string& needle, std::chrono::milliseconds timeout) {
  return wait_for(&out_, needle, timeout);
}
bool ChildProcess::wait_for_stderr(const std::string& needle, std::chrono::milliseconds timeout) {
  return wait_for(&err_, needle, timeout);
}

}  // namespace vireon::testing
