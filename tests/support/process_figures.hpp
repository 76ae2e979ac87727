#pragma once
// Figures of a running process read from /proc: its resident memory, threads and descriptors.
#include <sys/types.h>

namespace vireon::testing {

// Open descriptors of a process, sorted by what they are. Connections are counted once however
// many descriptors refer to them (the HTTP client watches a duplicate of each of its sockets).
struct DescriptorCount {
  int total = 0;        // descriptors
  int listening = 0;    // descriptors of listening TCP sockets
  int served = 0;       // connections whose local port is `served_port`
  int to_upstream = 0;  // connections whose remote port is `upstream_port`
  int other = 0;        // descriptors of everything else (files, pipes, eventfds, other sockets)
};

struct ProcessFigures {
  long rss_kib = -1;  // VmRSS
  int threads = -1;   // Threads
  DescriptorCount fds;
};

ProcessFigures process_figures(pid_t pid, unsigned short served_port = 7777, unsigned short upstream_port = 0);

}  // namespace vireon::testing
