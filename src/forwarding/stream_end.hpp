#pragma once
// How a tapped streamed body ended, and the report its tap sends once at the end.
#include <cstdint>
#include <string>
#include <string_view>

namespace vireon::forwarding {

enum class StreamEndReason {
  StreamEnded,    // the upstream body reached its end
  StreamErrored,  // the upstream body failed
  Dropped,        // the tap was released before either happened (e.g. the browser went away)
};

// The bare value name ("StreamEnded", ...), as the end_reason log fields show it.
std::string_view stream_end_reason_name(StreamEndReason reason) noexcept;

struct StreamEndReport {
  std::string body_preview;
  std::uint64_t bytes = 0;
  StreamEndReason end_reason = StreamEndReason::StreamEnded;
};

}  // namespace vireon::forwarding
