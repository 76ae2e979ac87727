#pragma once
// Raising the soft limit of open descriptors at start-up: every connection holds one, and the
// common defaults (1024 on Linux, 256 on macOS) are soon reached by a browser's connections plus
// the proxied upstreams.
#include <sys/resource.h>

#include <functional>
#include <optional>

namespace vireon::main {

struct DescriptorLimits {
  rlim_t soft = 0;
  rlim_t hard = 0;
};

// The system calls behind the raise, so that tests can play any system.
struct DescriptorLimitCalls {
  std::function<std::optional<DescriptorLimits>()> get;  // none when the limits cannot be read
  std::function<bool(const DescriptorLimits&)> set;      // true when the system took them
  // The most descriptors the system lets one process have besides its hard limit, where it has
  // such a bound (macOS: OPEN_MAX and kern.maxfilesperproc); none where the hard limit is all.
  std::function<std::optional<rlim_t>()> ceiling;
};

// getrlimit and setrlimit on RLIMIT_NOFILE, and this system's ceiling.
DescriptorLimitCalls system_descriptor_calls();

// Raises the soft limit to the hard limit, or to the ceiling where that is smaller. Without a
// ceiling a refused hard limit (an unlimited one, say) is followed by a try at 65536. The soft
// limit is never lowered and the hard limit is kept. Returns the soft limit in effect afterwards;
// none when the limits cannot be read.
std::optional<rlim_t> raise_descriptor_limit(const DescriptorLimitCalls& calls);

}  // namespace vireon::main
