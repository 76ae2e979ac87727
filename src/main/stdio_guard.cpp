#include "main/stdio_guard.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace vireon::startup {

void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_RDWR);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    rlim_t old = files.rlim_cur;
    files.rlim_cur = files.rlim_max;
    // Some systems refuse an unlimited soft value; a large one then. On failure the old stays.
    if (setrlimit(RLIMIT_NOFILE, &files) != 0 && old < 65536) {
      files.rlim_cur = 65536;
      setrlimit(RLIMIT_NOFILE, &files);
    }
  }
}

}  // namespace vireon::startup
