#pragma once
// Room for the large texts of answer pieces (a 64 KiB piece is an 87 kB text), passed round between
// the request tasks, which write pieces into it, and the writer, which gives it back once a text
// has gone out. A stream then allocates no fresh block per piece (each one page-faulted in after
// the heap had been trimmed). At most kKept texts are kept, only while the session lasts; any
// thread may take and give.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace vireon::relay_client {

class TextPool {
 public:
  static constexpr std::size_t kKept = 4;
  static constexpr std::size_t kSmallest = 16 * 1024;  // smaller texts are not worth keeping

  // An empty text, with the room of one given back when there is one.
  std::string take();
  // Keeps the text's room (emptied) when it is large and fewer than kKept are kept; else frees it.
  void give(std::string text);
  std::size_t kept() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> kept_;
};

}  // namespace vireon::relay_client
