#pragma once
// What the relay session's outgoing queue holds and has not yet written, shared by the request
// tasks and the writer. A request task looks at it before it reads more of a local answer: while
// more than the limit is queued and unsent it waits (the local server's stream then feels the
// back-pressure of the relay link, instead of the answer gathering in memory); sending itself
// never waits. The writer reports each text it has written and hands back its room for the next
// pieces (TextPool).
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "client/text_pool.hpp"
#include "sync/cancellation_token.hpp"

namespace vireon::relay_client {

class SendWindow {
 public:
  // About six pieces of 64 KiB: enough to keep the writer busy, little to hold.
  static constexpr std::size_t kLimit = 512 * 1024;

  explicit SendWindow(std::size_t limit = kLimit) : limit_(limit) {}

  // A sender is about to queue `bytes` of text, or (unqueued) its text was refused after all.
  void queued(std::size_t bytes);
  void unqueued(std::size_t bytes) { written_bytes(bytes); }
  // The writer has written the text: its bytes leave the backlog, its room is kept for reuse.
  void written(std::string text);
  // The writer has ended: nobody waits for room any more.
  void close();

  bool has_room() const;
  // A token that is set once there is room: already set when there is room now, or the window is
  // closed.
  sync::CancellationToken room_signal();
  // An empty text, with the room of a written one when there is one.
  std::string take_room() { return room_.take(); }
  std::size_t backlog() const;

 private:
  void written_bytes(std::size_t bytes);

  const std::size_t limit_;
  TextPool room_;
  mutable std::mutex mutex_;
  std::size_t backlog_ = 0;
  bool closed_ = false;
  std::vector<sync::CancellationToken> waiting_;
};

}  // namespace vireon::relay_client
