#include "client/terminal.hpp"

#include <cerrno>
#include <cstdlib>

namespace vireon::relay {

Terminal process_terminal() {
  Terminal t;
  const char* no_colour = std::getenv("NO_COLOR");
  t.colours = !(no_colour && *no_colour);
  return t;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace vireon::relay
