#pragma once
// The terminal side of the tunnel client: where the subdomain prompt and the eviction notice go, and
// where the prompt's answer comes from. Tests point these at pipes.
#include <unistd.h>

#include <string_view>

namespace vireon::relay {

struct Terminal {
  int input_fd = STDIN_FILENO;    // the prompt's answer
  int output_fd = STDERR_FILENO;  // the prompt and the eviction notice
  bool colours = true;            // whether the notice's word is coloured
};

// The terminal the program runs on: standard input and standard error, with colours unless NO_COLOR
// holds a non-empty value (the same rule as the log output).
Terminal process_terminal();

// Writes all of text to fd, retrying interrupted writes; a failure is dropped.
void write_all(int fd, std::string_view text);

}  // namespace vireon::relay
