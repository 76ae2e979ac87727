#pragma once
// A curl easy handle for one hop of a transfer: options, method, body, header lines, callbacks.
#include <chrono>
#include <optional>

#include "http_client/transfer.hpp"

namespace vireon::http_client::detail {

// Sets t.easy and t.header_list; false when curl cannot make a handle. time_left: what remains of
// the overall time limit, if any.
bool setup_easy(Transfer& t, const ClientSettings& settings, std::optional<std::chrono::milliseconds> time_left);

}  // namespace vireon::http_client::detail
