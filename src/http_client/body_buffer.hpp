#pragma once
// What both engines share about the bodies they hand over: the size of a streamed piece, the most
// reserved at once for a body read whole, and the memory advice for a large one.
#include <cstddef>
#include <string>
#include <string_view>

namespace vireon::http_client::detail {

// Body bytes a reader may have waiting before reading pauses (the largest piece handed over), and
// the most of a redirect answer's body that is read (and thrown away) to keep its connection.
constexpr std::size_t kChunkLimit = 64 * 1024;
// The most of an announced content-length reserved at once for a body read whole.
constexpr std::size_t kReserveLimit = 64 * 1024 * 1024;

// Errors of a reader, the same from both engines.
constexpr std::string_view kAlreadyReading = "the response body is already being read";
constexpr std::string_view kReadCancelled = "reading the response body was cancelled";

// A large body read whole is written page by page as it arrives; with the 2 MB pages of the
// system's transparent huge pages (where they are given on request) that costs a few dozen page
// faults instead of one per 4 kB. Advice only: nothing else changes when it is not taken.
void advise_huge_pages(std::string& buffer);

}  // namespace vireon::http_client::detail
