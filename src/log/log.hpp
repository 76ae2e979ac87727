#pragma once
// Structured logging: events with a level, a target, a message and typed fields, written as one
// line each on standard output in the "full" format:
//
//   2026-05-01T09:30:00.123456Z  INFO http{method=POST path=/x uri=/x?y}: mcp_vireon::proxy: msg id=1
//
// Threads write standard output one at a time, each text to its end, so every line comes out
// whole whatever the output is (a pipe keeps only writes up to PIPE_BUF whole).
//
// Spans are explicit values (SpanRef) carried by whoever needs them — a request context, a task —
// never thread-local state, because coroutines move between threads.
//
// Use the VLOG macro: it checks the filter before any field is built, so an event that the filter
// drops costs one comparison.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vireon::log {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level) noexcept;  // "ERROR", "WARN", ...

// Debug form of a text: double-quoted, with quotes, backslashes and control characters escaped.
struct Quoted {
  std::string text;
};
// Debug form of a list of texts: ["a", "b"], each element quoted as Quoted.
struct DebugList {
  std::vector<std::string> items;
};
// The same form of a list of name=value pairs (["a=1", "b=2"]), the texts referred to rather than
// copied: they must outlive the event.
struct DebugPairs {
  std::vector<std::pair<std::string_view, std::string_view>> items;
};

// A field value. Plain texts (std::string, const char*, string_view) are written as they are.
// A value lives only as long as the event (or span) being made from it, so a text that is not a
// temporary is referred to, not copied.
class Value {
 public:
  Value(std::string_view v) : v_(v) {}
  Value(const std::string& v) : v_(std::string_view(v)) {}
  Value(std::string&& v) : v_(std::move(v)) {}
  Value(const char* v) : v_(std::string_view(v)) {}
  Value(bool v) : v_(v) {}
  Value(int v) : v_(static_cast<std::int64_t>(v)) {}
  Value(long v) : v_(static_cast<std::int64_t>(v)) {}
  Value(long long v) : v_(static_cast<std::int64_t>(v)) {}
  Value(unsigned v) : v_(static_cast<std::uint64_t>(v)) {}
  Value(unsigned long v) : v_(static_cast<std::uint64_t>(v)) {}
  Value(unsigned long long v) : v_(static_cast<std::uint64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(Quoted v) : v_(std::move(v)) {}
  Value(DebugList v) : v_(std::move(v)) {}
  Value(DebugPairs v) : v_(std::move(v)) {}

  // Appends the value's written form to out.
  void render(std::string& out) const;
  std::string rendered() const {
    std::string s;
    render(s);
    return s;
  }

 private:
  std::variant<std::string_view, std::string, bool, std::int64_t, std::uint64_t, double, Quoted, DebugList, DebugPairs>
      v_;
};

struct Field {
  std::string_view name;
  Value value;
};

// An open span: a name and fields, with an optional parent. Immutable once made; share it freely.
class Span;
using SpanRef = std::shared_ptr<const Span>;

class Span {
 public:
  static SpanRef make(Level level, std::string_view target, std::string_view name, std::initializer_list<Field> fields,
                      SpanRef parent = nullptr);

  Level level() const { return level_; }
  const std::string& target() const { return target_; }
  const SpanRef& parent() const { return parent_; }
  // The span's own part of a line, "name{a=1 b=2}:" (no braces without fields), with or without
  // colours. A span is made once for the many lines it shows in, so both forms are written then.
  std::string_view shown(bool colours) const {
    return std::string_view(shown_).substr(colours ? plain_size_ : 0, colours ? std::string_view::npos : plain_size_);
  }

  // `shown` holds the plain form followed by the coloured one, which starts at `plain_size`.
  Span(Level level, std::string target, std::string shown, std::size_t plain_size, SpanRef parent)
      : level_(level),
        target_(std::move(target)),
        shown_(std::move(shown)),
        plain_size_(plain_size),
        parent_(std::move(parent)) {}

 private:
  Level level_;
  std::string target_;
  std::string shown_;
  std::size_t plain_size_;
  SpanRef parent_;
};

// Reads the filter (MCP_VIREON_LOG) and colour (NO_COLOR) settings from the environment and
// installs the facility. Called once at start-up; until then the filter is "info" with colours.
void init_from_env();

// Sets the filter from a directive text such as "info" or "warn,mcp_vireon::tunnel=trace".
// Returns false (and sets "info") when any directive is invalid.
bool set_filter(std::string_view directives);
void set_colours(bool on);

// Replaces where formatted lines go (standard output by default); each call receives one whole
// line including its line end. Pass an empty function to go back to standard output.
void set_writer(std::function<void(std::string_view)> writer);

bool enabled(Level level, std::string_view target) noexcept;

void emit(Level level, std::string_view target, const SpanRef& span, std::string_view message,
          std::initializer_list<Field> fields);

// Lines of a thread that runs an event loop, held and written together. While a ThreadLines
// lives on a thread, the lines of that thread's events (each formatted, and so stamped, when it
// happens) are kept in order and written in one go: when flush_thread_lines() is called (a server
// calls it before it writes an answer, so a request's lines are out by then), when the function
// handed to `post` runs (an event loop runs it a moment later, or behind the work already queued),
// when many have gathered, and when the ThreadLines ends. `post` is called once for each such
// gathering and must run its argument on this same thread. Other threads write at once.
class ThreadLines {
 public:
  using Post = std::function<void(void (*)())>;
  explicit ThreadLines(Post post);
  ThreadLines(const ThreadLines&) = delete;
  ThreadLines& operator=(const ThreadLines&) = delete;
  ~ThreadLines();
};

// How many lines this thread holds, not yet written.
std::size_t thread_lines_held() noexcept;
// Writes the lines this thread holds, if any.
void flush_thread_lines();

// The formatted line (without the line end) for the given event; exposed for tests.
std::string format_line(Level level, std::string_view target, const Span* span, std::string_view message,
                        std::initializer_list<Field> fields, bool colours);
// The same line appended to `out`.
void append_line(std::string& out, Level level, std::string_view target, const Span* span, std::string_view message,
                 std::initializer_list<Field> fields, bool colours);

}  // namespace vireon::log

// VLOG(level, target, span, message, {"name", value}, ...)
#define VLOG(level_, target_, span_, message_, ...)                                 \
  do {                                                                              \
    if (::vireon::log::enabled((level_), (target_)))                                \
      ::vireon::log::emit((level_), (target_), (span_), (message_), {__VA_ARGS__}); \
  } while (0)

#define VLOG_ERROR(target_, span_, message_, ...) \
  VLOG(::vireon::log::Level::Error, target_, span_, message_, __VA_ARGS__)
#define VLOG_WARN(target_, span_, message_, ...) VLOG(::vireon::log::Level::Warn, target_, span_, message_, __VA_ARGS__)
#define VLOG_INFO(target_, span_, message_, ...) VLOG(::vireon::log::Level::Info, target_, span_, message_, __VA_ARGS__)
#define VLOG_DEBUG(target_, span_, message_, ...) \
  VLOG(::vireon::log::Level::Debug, target_, span_, message_, __VA_ARGS__)
#define VLOG_TRACE(target_, span_, message_, ...) \
  VLOG(::vireon::log::Level::Trace, target_, span_, message_, __VA_ARGS__)
