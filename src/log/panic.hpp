#pragma once
// The message of a request that is abandoned because its handler failed without an answer (it
// threw): one whole line on standard error, after the log lines this thread holds, so that the
// log and the message keep the order in which things happened.
#include <string_view>

namespace vireon::log {

// Writes "request handler panicked: " and `what`, and a line end.
void handler_panicked(std::string_view what);

}  // namespace vireon::log
