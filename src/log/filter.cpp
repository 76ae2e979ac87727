/*
 * Parses comma-separated log directives into a Filter and answers whether an event's level and
 * target pass it. parse fills the default level and the per-target directives through add. It then
 * sorts the targets longest first and records the highest level anywhere. With that, enabled
 * rejects many events with one comparison and otherwise takes the first directive whose module
 * path contains the target.
 */
#include "log/filter.hpp"

#include <algorithm>

#include "core/header_map.hpp"

namespace vireon::log {

std::optional<Level> parse_level(std::string_view text) noexcept {
  static constexpr std::pair<std::string_view, Level> names[] = {
      {"off", Level::Off},   {"error", Level::Error}, {"warn", Level::Warn},
      {"info", Level::Info}, {"debug", Level::Debug}, {"trace", Level::Trace},
  };
  // Each of the six names is compared with iequals_ascii; text that matches none gives nullopt.
  for (const auto& [name, level] : names)
    if (iequals_ascii(text, name)) return level;
  return std::nullopt;
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// True when target lies in the module path `prefix` (equal, or prefix followed by "::").
bool target_matches(std::string_view target, std::string_view prefix) {
  // For the prefix net, the targets net and net::tls match but network does not. A prefix that
  // already ends in :: matches anything after it.
  if (target.size() < prefix.size() || target.compare(0, prefix.size(), prefix) != 0) return false;
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::" || prefix.ends_with("::");
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  bool any = false;
  while (true) {
    auto comma = text.find(',');
    // find gives npos for the last part, and substr(0, npos) takes the rest. Parts that are empty
    // after trimming, as in a,,b or after a trailing comma, are skipped.
    auto part = trim(text.substr(0, comma));
    if (!part.empty()) {
      any = true;
      auto eq = part.find('=');
      if (eq == std::string_view::npos) {
        // A bare word is a level if it names one, otherwise a target enabled up to Trace. Anything
        // else rejects the whole text.
        if (auto level = parse_level(part)) {
          f.default_ = *level;
        } else if (valid_target(part)) {
          f.add(part, Level::Trace);
        } else {
          return std::nullopt;
        }
      } else {
        auto target = trim(part.substr(0, eq));
        auto level = parse_level(trim(part.substr(eq + 1)));
        // Both sides are trimmed, so "net = debug" is accepted as net=debug.
        if (!level || !valid_target(target)) return std::nullopt;
        f.add(target, *level);
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Empty or blank text gives the Info filter. Otherwise default_ keeps the Off it starts with
  // unless a bare level was given.
  if (!any) return info();
  // Longest first lets enabled stop at the first match as the most specific one, so net::tls is
  // checked before net.
  std::stable_sort(f.directives_.begin(), f.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  f.max_ = f.default_;
  for (const auto& d : f.directives_) f.max_ = std::max(f.max_, d.level);
  return f;
}

void Filter::add(std::string_view target, Level level) {
  // A later directive for the same target replaces the earlier one.
  for (auto& d : directives_)
    if (d.target == target) {
      d.level = level;
      return;
    }
  directives_.push_back({std::string(target), level});
}

Filter Filter::info() {
  Filter f;
  f.default_ = Level::Info;
  f.max_ = Level::Info;
  return f;
}

bool Filter::enabled(Level level, std::string_view target) const noexcept {
  // Every directive's level and the default compare no greater than max_, so a level above it
  // cannot pass anywhere and needs no scan.
  if (level > max_ || level == Level::Off) return false;
  for (const auto& d : directives_)
    if (target_matches(target, d.target)) return level <= d.level;
  return level <= default_;
}

}  // namespace vireon::log
