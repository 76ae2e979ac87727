#include "run_results_api/run_results_query.hpp"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/parse_query.hpp>
#include <fmt/format.h>

namespace vireon::run_results_api {
namespace {

Expected<std::uint64_t, std::string> parse_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return unexpected(std::string("cannot parse integer from empty string"));
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return unexpected(std::string("invalid digit found in string"));
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return unexpected(std::string("number too large to fit in target type"));
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

Expected<RunResultsQuery, std::string> decode_run_results_query(std::string_view raw) {
  RunResultsQuery q;
  auto params = boost::urls::parse_query(raw);
  if (!params) return unexpected(std::string("invalid query string: ") + params.error().message());
  boost::urls::encoding_opts form;
  form.space_as_plus = true;
  for (auto p : *params) {
    if (p.key.empty() && !p.has_value) continue;  // an empty pair such as in "a=1&&b=2"
    std::string key = p.key.decode(form);
    std::string value = p.has_value ? p.value.decode(form) : std::string();
    auto duplicate = [&] { return unexpected(fmt::format("duplicate field `{}`", key)); };
    if (key == "limit" || key == "offset") {
      auto& slot = key == "limit" ? q.limit : q.offset;
      if (slot) return duplicate();
      auto n = parse_number(value);
      if (!n) return unexpected(n.error());
      slot = *n;
    } else if (key == "test_id") {
      if (q.test_id) return duplicate();
      q.test_id = std::move(value);
    }
  }
  return q;
}

std::vector<RunResultSummary> select_run_results(std::vector<RunResultSummary> all, const RunResultsQuery& query) {
  std::vector<RunResultSummary> out;
  std::uint64_t skip = query.offset.value_or(0);
  for (auto& s : all) {
    if (query.test_id && s.test_id != query.test_id) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    if (query.limit && out.size() >= *query.limit) break;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vireon::run_results_api
