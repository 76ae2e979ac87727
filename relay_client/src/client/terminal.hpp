#pragma once
// The terminal side of the tunnel client: where the subdomain prompt and the eviction notice go, and
// where the prompt's answer comes from. Tests point these at pipes.
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

namespace vireon::relay_client {

struct Terminal {
  int input_fd = STDIN_FILENO;    // the prompt's answer
  int output_fd = STDERR_FILENO;  // the prompt and the eviction notice
  bool colours = true;            // whether the notice's word is coloured
};

// What decides whether the terminal gets colours: three environment variables (none: unset) and
// whether standard output is a terminal.
struct ColourSettings {
  std::optional<std::string> no_color;
  std::optional<std::string> clicolor_force;
  std::optional<std::string> clicolor;
  bool stdout_is_terminal = false;
};

// The terminal-colour rule, first match wins:
//   NO_COLOR not empty                      off, whatever else is set
//   CLICOLOR_FORCE not empty and not "0"    on, also when standard output is not a terminal
//   CLICOLOR "0"                            off
//   otherwise                               on when standard output is a terminal
bool terminal_colours(const ColourSettings& settings);

// The settings of this process: its environment and isatty(STDOUT_FILENO).
ColourSettings process_colour_settings();

// The terminal the program runs on: standard input and standard error, with colours by
// terminal_colours(process_colour_settings()).
Terminal process_terminal();

// Writes all of text to fd, retrying interrupted writes; a failure is dropped.
void write_all(int fd, std::string_view text);

}  // namespace vireon::relay_client
