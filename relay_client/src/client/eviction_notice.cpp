/*
 * Builds the indented eviction line, wrapping "evicted" in ANSI yellow escape codes when colours
 * are on, and writes it to the terminal's output descriptor.
 */
#include "client/eviction_notice.hpp"

namespace vireon::relay_client {

std::string eviction_notice(std::string_view reason, bool colours) {
  std::string out = "  ";
  out += colours ? "\x1b[33mevicted\x1b[0m" : "evicted";
  out += " tunnel evicted: ";
  out += reason;
  out += '\n';
  return out;
}

void print_eviction_notice(const Terminal& terminal, std::string_view reason) {
  write_all(terminal.output_fd, eviction_notice(reason, terminal.colours));
}

}  // namespace vireon::relay_client
