#pragma once
// A curl easy handle for one hop of a transfer: options, method, body, header lines, callbacks.
#include <chrono>
#include <optional>

#include "http_client/transfer.hpp"

namespace vireon::http_client::detail {

// Sets up `easy` (new, or reset since its last transfer) for t's current hop and stores it in t.easy,
// with t.header_list. time_left: what remains of the overall time limit, if any.
void setup_easy(Transfer& t, CURL* easy, const ClientSettings& settings,
                std::optional<std::chrono::milliseconds> time_left);

}  // namespace vireon::http_client::detail
