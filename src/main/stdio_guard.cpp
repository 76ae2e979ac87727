#include "main/stdio_guard.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "main/descriptor_limit.hpp"

namespace vireon::main {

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
  raise_descriptor_limit(system_descriptor_calls());
}

}  // namespace vireon::main
