#pragma once
// Plain sockets to servers the tests start on 127.0.0.1.

namespace vireon::testing {

// A TCP connection to 127.0.0.1:port (blocking socket); -1 when it cannot be made.
int connect_loopback(unsigned short port);

}  // namespace vireon::testing
