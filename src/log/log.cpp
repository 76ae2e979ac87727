#include "log/log.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "core/utf8.hpp"
#include "log/filter.hpp"

namespace vireon::log {

namespace {

struct State {
  std::mutex mutex;  // guards filter replacement and the writer
  std::shared_ptr<const Filter> filter = std::make_shared<const Filter>(Filter::info());
  // Counts filter replacements: each thread keeps the filter it saw last and looks again (under
  // the lock) only when this has moved, so checking an event takes no lock.
  std::atomic<std::uint64_t> filter_generation{1};
  std::atomic<Level> max_level{Level::Info};
  std::atomic<bool> colours{true};
  std::shared_ptr<const std::function<void(std::string_view)>> writer;
  std::atomic<bool> has_writer{false};  // a writer other than standard output is set
};

State& state() {
  static State s;
  return s;
}

std::shared_ptr<const Filter> current_filter() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.filter;
}

void install_filter(Filter f) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.max_level.store(f.max_level(), std::memory_order_relaxed);
  s.filter = std::make_shared<const Filter>(std::move(f));
  s.filter_generation.fetch_add(1, std::memory_order_release);
}

// The filter in force, as this thread last saw it (looked up again when it was replaced).
const Filter& thread_filter() {
  thread_local std::uint64_t seen = 0;
  thread_local std::shared_ptr<const Filter> filter;
  const auto generation = state().filter_generation.load(std::memory_order_acquire);
  if (generation != seen) {
    filter = current_filter();
    seen = generation;
  }
  return *filter;
}

constexpr std::size_t kKeptBuffer = 16 * 1024;

// Waits until standard output (set non-blocking by whoever shares it) takes more; false when it
// never will.
bool wait_writable() {
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  for (;;) {
    const int n = ::poll(&out, 1, -1);
    if (n > 0) return (out.revents & (POLLERR | POLLNVAL)) == 0;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Writes whole lines to standard output, one thread at a time and each text to its end: a pipe
// keeps a write whole only up to PIPE_BUF (4 KiB on Linux) and may take a longer one in pieces,
// between which another thread's write would land.
void write_stdout(std::string_view text) {
  static std::mutex writing;
  std::lock_guard lock(writing);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable()) continue;
      return;  // standard output is gone: logging must never take the process down
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void init_from_env() {
  const char* no_colour = std::getenv("NO_COLOR");
  set_colours(!(no_colour && *no_colour && is_valid_utf8(no_colour)));
  const char* filter = std::getenv("MCP_VIREON_LOG");
  if (filter && is_valid_utf8(filter)) set_filter(filter);
  else install_filter(Filter::info());
}

bool set_filter(std::string_view directives) {
  if (auto f = Filter::parse(directives)) {
    install_filter(std::move(*f));
    return true;
  }
  install_filter(Filter::info());
  return false;
}

void set_colours(bool on) { state().colours.store(on, std::memory_order_relaxed); }

void set_writer(std::function<void(std::string_view)> writer) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (writer) s.writer = std::make_shared<const std::function<void(std::string_view)>>(std::move(writer));
  else s.writer.reset();
  s.has_writer.store(s.writer != nullptr, std::memory_order_release);
}

bool enabled(Level level, std::string_view target) noexcept {
  auto& s = state();
  if (level > s.max_level.load(std::memory_order_relaxed) || level == Level::Off) return false;
  return thread_filter().enabled(level, target);
}

namespace {

// Hands formatted text (whole lines, each with its line end) to the writer or standard output.
void write_out(std::string_view text) {
  auto& s = state();
  if (!s.has_writer.load(std::memory_order_acquire)) return write_stdout(text);
  std::shared_ptr<const std::function<void(std::string_view)>> writer;
  {
    std::lock_guard lock(s.mutex);
    writer = s.writer;
  }
  if (writer) (*writer)(text);
  else write_stdout(text);
}

// Hands gathered lines on: in one piece, or a line per call when a writer is set (a writer takes
// a line per call); `ends` are where each line of `text` ends.
void write_lines(std::string_view text, const std::vector<std::size_t>& ends) {
  if (!state().has_writer.load(std::memory_order_acquire) || ends.empty()) return write_out(text);
  std::size_t begin = 0;
  for (auto end : ends) {
    write_out(text.substr(begin, end - begin));
    begin = end;
  }
}

// The lines a thread holds (see ThreadLines).
struct HeldLines {
  ThreadLines::Post post;
  std::string text;
  std::vector<std::size_t> ends;  // where each line of text ends: a writer takes a line per call
  bool posted = false;            // a flush is on its way
};
thread_local HeldLines* held = nullptr;

// Past this much, held lines are written at once.
constexpr std::size_t kHeldLimit = 64 * 1024;

void posted_flush() {
  if (!held) return;
  held->posted = false;
  flush_thread_lines();
}

// Takes note of lines just added to the held text.
void lines_added() {
  held->ends.push_back(held->text.size());
  if (held->text.size() >= kHeldLimit) return flush_thread_lines();
  if (held->posted) return;
  held->posted = true;
  try {
    held->post(&posted_flush);
  } catch (...) {
    held->posted = false;
    flush_thread_lines();
  }
}

void append_event(std::string& out, Level level, std::string_view target, const SpanRef& span, std::string_view message,
                  std::initializer_list<Field> fields) {
  append_line(out, level, target, span.get(), message, fields, state().colours.load(std::memory_order_relaxed));
  out.push_back('\n');
}

}  // namespace

void emit(Level level, std::string_view target, const SpanRef& span, std::string_view message,
          std::initializer_list<Field> fields) {
  if (held) {
    append_event(held->text, level, target, span, message, fields);
    return lines_added();
  }
  // Each thread formats into a buffer of its own, kept from one line to the next (not if a rare
  // long line made it large).
  thread_local std::string buffer;
  struct Release {
    std::string& text;
    ~Release() {
      text.clear();
      if (text.capacity() > kKeptBuffer) std::string().swap(text);
    }
  } release{buffer};
  append_event(buffer, level, target, span, message, fields);
  write_out(buffer);
}

ThreadLines::ThreadLines(Post post) {
  static thread_local HeldLines lines;  // one ThreadLines at a time on a thread
  lines.post = std::move(post);
  lines.posted = false;
  held = &lines;
}

ThreadLines::~ThreadLines() {
  flush_thread_lines();
  held->post = nullptr;
  held = nullptr;
}

std::size_t thread_lines_held() noexcept { return held ? held->ends.size() : 0; }

void flush_thread_lines() {
  if (!held || held->text.empty()) return;
  write_lines(held->text, held->ends);
  held->text.clear();
  held->ends.clear();
  if (held->text.capacity() > kHeldLimit) std::string().swap(held->text);
}

}  // namespace vireon::log
