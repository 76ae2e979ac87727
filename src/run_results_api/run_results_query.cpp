/*
 * Decodes the listing's query parameters and selects a page of summaries from them.
 */
#include "run_results_api/run_results_query.hpp"

namespace vireon::run_results_api {

Expected<RunResultsQuery, http::Response> decode_run_results_query(const http::Query& query) {
  RunResultsQuery q;
  auto limit = query.optional_unsigned("limit");
  // The keys are decoded one at a time, and the first rejection is returned unchanged.
  if (!limit) return unexpected(std::move(limit).error());
  auto offset = query.optional_unsigned("offset");
  if (!offset) return unexpected(std::move(offset).error());
  auto test_id = query.optional("test_id");
  if (!test_id) return unexpected(std::move(test_id).error());
  q.limit = *limit;
  q.offset = *offset;
  q.test_id = std::move(*test_id);
  return q;
}

std::vector<RunResultSummary> select_run_results(std::vector<RunResultSummary> all, const RunResultsQuery& query) {
  std::vector<RunResultSummary> out;
  std::uint64_t skip = query.offset.value_or(0);
  for (auto& s : all) {
    // The test_id filter applies before the offset, so offset counts only matching summaries; e.g.
    // offset 1, limit 2 over matches A, B, C, D gives B, C.
    if (query.test_id && s.test_id != query.test_id) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    // With limit 0 the result is an empty list.
    if (query.limit && out.size() >= *query.limit) break;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vireon::run_results_api
