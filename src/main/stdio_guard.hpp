#pragma once

namespace vireon::main {

// Opens the null device on each of the descriptors 0, 1 and 2 that is closed, and ignores SIGPIPE
// so that writing to a closed connection or pipe fails with an error instead of ending the process.
// Raises the soft limit of open descriptors as far as the system allows (see descriptor_limit.hpp).
void prepare_process();

}  // namespace vireon::main
