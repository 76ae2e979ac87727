/*
 * Spawns the platform's browser launcher with the URL, its standard streams on /dev/null, and
 * waits for it to exit; a spawn, wait or nonzero-exit failure becomes a warning text rather than
 * an error.
 */
#include "main/browser.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/os_error.hpp"

extern char** environ;

namespace vireon::main {

namespace {

// Closes the spawn attributes whatever happens.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

std::string browser_launcher() {
#if defined(__APPLE__)
  return "/usr/bin/open";
#else
  return "xdg-open";
#endif
}

std::optional<std::string> open_browser(const std::string& launcher, const std::string& url) {
  FileActions fa;
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&fa.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // argv needs mutable char pointers, so launcher and URL are copied into local strings whose
  // buffers outlive the spawn.
  std::string arg0 = launcher, arg1 = url;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  int err = posix_spawnp(&pid, launcher.c_str(), &fa.actions, nullptr, argv, environ);
  if (err != 0) return os_error_text(err);
  int status = 0;
  // Retry the wait when a signal interrupts it; any other failure ends with its OS error text.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return os_error_text(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  return fmt::format("Launcher \"{}\" \"{}\" failed with ExitStatus(unix_wait_status({}))", launcher, url, status);
}

}  // namespace vireon::main
