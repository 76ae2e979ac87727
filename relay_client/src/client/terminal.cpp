#include "client/terminal.hpp"

#include <cerrno>
#include <cstdlib>

namespace vireon::relay_client {

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool set_and_not_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

bool terminal_colours(const ColourSettings& settings) {
  if (set_and_not_empty(settings.no_color)) return false;
  if (set_and_not_empty(settings.clicolor_force) && *settings.clicolor_force != "0") return true;
  if (settings.clicolor == "0") return false;
  return settings.stdout_is_terminal;
}

ColourSettings process_colour_settings() {
  ColourSettings s;
  s.no_color = environment("NO_COLOR");
  s.clicolor_force = environment("CLICOLOR_FORCE");
  s.clicolor = environment("CLICOLOR");
  s.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  return s;
}

Terminal process_terminal() {
  Terminal t;
  t.colours = terminal_colours(process_colour_settings());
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

}  // namespace vireon::relay_client
