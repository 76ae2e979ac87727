#pragma once
// Level filter made of comma-separated directives: "level", "target", "target=level".
// The most specific matching target directive decides; a bare level is the default for the rest.
// Of two directives for the same target (or two bare levels) the later one counts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace vireon::log {

class Filter {
 public:
  // nullopt when any directive is invalid.
  static std::optional<Filter> parse(std::string_view text);
  static Filter info();

  bool enabled(Level level, std::string_view target) const noexcept;
  Level max_level() const noexcept { return max_; }

 private:
  void add(std::string_view target, Level level);

  struct Directive {
    std::string target;  // empty: the default directive
    Level level;
  };
  std::vector<Directive> directives_;  // targets sorted longest first
  Level default_ = Level::Off;
  Level max_ = Level::Off;
};

std::optional<Level> parse_level(std::string_view text) noexcept;

}  // namespace vireon::log
