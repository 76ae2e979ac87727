/*
 * Flushes this thread's held log lines, then writes the message line to standard error with raw
 * writes.
 */
#include "log/panic.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "log/log.hpp"

namespace vireon::log {

void handler_panicked(std::string_view what) {
  flush_thread_lines();
  std::string line = "request handler panicked: ";
  line += what;
  line += '\n';
  const char* p = line.data();
  std::size_t left = line.size();
  // Partial writes advance p; interrupted ones are retried.
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // standard error is gone: nothing more to do
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace vireon::log
