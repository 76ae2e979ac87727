#include "main/descriptor_limit.hpp"

#include <algorithm>
#include <vector>

#if defined(__APPLE__)
#include <limits.h>  // OPEN_MAX
#include <sys/sysctl.h>
#endif

namespace vireon::main {
namespace {

// What is asked for when a hard limit without a ceiling is refused.
constexpr rlim_t kFallbackSoftLimit = 65536;

#if defined(__APPLE__)
// The hard limit is often unlimited here, which setrlimit refuses as a soft limit: its manual asks
// for OPEN_MAX at most, and the kernel refuses more than kern.maxfilesperproc.
std::optional<rlim_t> system_ceiling() {
  rlim_t ceiling = OPEN_MAX;
  int per_process = 0;
  std::size_t size = sizeof per_process;
  if (::sysctlbyname("kern.maxfilesperproc", &per_process, &size, nullptr, 0) == 0 && per_process > 0)
    ceiling = std::min(ceiling, static_cast<rlim_t>(per_process));
  return ceiling;
}
#else
// The hard limit is the only bound: setrlimit refuses what lies above the kernel's own most.
std::optional<rlim_t> system_ceiling() { return std::nullopt; }
#endif

// The soft limits to ask for, in order, until one is taken.
std::vector<rlim_t> soft_limits_to_try(const DescriptorLimits& now, std::optional<rlim_t> ceiling) {
  std::vector<rlim_t> out;
  if (ceiling) {
    if (rlim_t wanted = std::min(now.hard, *ceiling); wanted > now.soft) out.push_back(wanted);
    return out;
  }
  if (now.hard > now.soft) out.push_back(now.hard);
  if (now.hard > kFallbackSoftLimit && now.soft < kFallbackSoftLimit) out.push_back(kFallbackSoftLimit);
  return out;
}

}  // namespace

DescriptorLimitCalls system_descriptor_calls() {
  DescriptorLimitCalls calls;
  calls.get = []() -> std::optional<DescriptorLimits> {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return std::nullopt;
    return DescriptorLimits{files.rlim_cur, files.rlim_max};
  };
  calls.set = [](const DescriptorLimits& limits) {
    rlimit files{limits.soft, limits.hard};
    return ::setrlimit(RLIMIT_NOFILE, &files) == 0;
  };
  calls.ceiling = system_ceiling;
  return calls;
}

std::optional<rlim_t> raise_descriptor_limit(const DescriptorLimitCalls& calls) {
  auto now = calls.get();
  if (!now) return std::nullopt;
  for (rlim_t wanted : soft_limits_to_try(*now, calls.ceiling())) {
    if (calls.set({wanted, now->hard})) return wanted;
  }
  return now->soft;
}

}  // namespace vireon::main
