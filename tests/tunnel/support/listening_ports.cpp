/*
 * Lists the IPv4 TCP ports this process listens on by probing its own file descriptors with socket
 * calls.
 */
#include "tests/tunnel/support/listening_ports.hpp"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace vireon::testing {

std::set<std::uint16_t> listening_ports() {
  std::set<std::uint16_t> ports;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Only descriptors below the open-file limit are probed, capped at 4096. A limit of 1024 probes
  // descriptors 0 to 1023.
  const int top = limit.rlim_cur > 4096 ? 4096 : static_cast<int>(limit.rlim_cur);
  for (int fd = 0; fd < top; ++fd) {
    int listening = 0;
    socklen_t len = sizeof(listening);
    // The call fails on closed or non-socket descriptors, so those are skipped along with sockets
    // that are not listening.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
    sockaddr_in addr{};
    socklen_t addr_len = sizeof(addr);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addr_len) == 0 && addr.sin_family == AF_INET)
      ports.insert(ntohs(addr.sin_port));
  }
  return ports;
}

}  // namespace vireon::testing
