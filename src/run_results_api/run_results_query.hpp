#pragma once
// The query of the run-results listing: limit, offset and test_id, from the form-decoded query
// string. Numbers are decimal digits with an optional leading '+', within the unsigned 64-bit
// range. Other keys are ignored; one of the three given twice refuses the query.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"
#include "http/query.hpp"
#include "http/response.hpp"
#include "run_results_api/run_result_store.hpp"

namespace vireon::run_results_api {

struct RunResultsQuery {
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> offset;
  std::optional<std::string> test_id;
};

// The query, or the framework's query rejection (400).
Expected<RunResultsQuery, http::Response> decode_run_results_query(const http::Query& query);

// Keeps the summaries that match test_id (in order), then skips offset and keeps at most limit.
std::vector<RunResultSummary> select_run_results(std::vector<RunResultSummary> all, const RunResultsQuery& query);

}  // namespace vireon::run_results_api
