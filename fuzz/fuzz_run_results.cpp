// The run-results listing query. The first line of the input is a raw query string; each further
// line is a stored document. Properties:
//  - the query decodes exactly when none of limit, offset and test_id is repeated and limit and
//    offset are decimal numbers (one leading '+' allowed) within the unsigned 64-bit range, with
//    those values; other keys do not matter;
//  - GET /api/vireon/run-results with that query over a small fixed store answers 400 exactly when
//    the query does not decode, else the runs a plain filter-then-page model picks, newest first,
//    each with the summary's members in their order;
//  - the summary of each document line reports testId only when it is a string and the number
//    members only as plain unsigned integers; the summaries the query keeps are the model's.
#include <fcntl.h>
#include <sys/stat.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.hpp"
#include "http/router.hpp"
#include "json/document.hpp"
#include "json/write.hpp"
#include "run_results_api/routes.hpp"
#include "run_results_api/run_result_store.hpp"
#include "run_results_api/run_results_query.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace http = vireon::http;
namespace rr = vireon::run_results_api;
using TestIds = std::vector<std::optional<std::string>>;

constexpr const char* kMembers[] = {"id",          "size",     "modified_ms", "test_id",      "started_at",
                                    "finished_at", "run_type", "filter",      "env",          "summary",
                                    "test_name",   "status",   "duration_ms", "run_group_id", "profile_name"};

// The fixed store, newest first: id, document, and the testId the summary should report.
struct StoredRun {
  const char* id;
  const char* document;
  std::optional<std::string> test_id;
};
const StoredRun kStore[] = {
    {"r5", R"({"testId":"t1","startedAt":17})", "t1"},
    {"r4", R"({"testId":"t2","durationMs":1.0})", "t2"},
    {"r3", R"({"testId":"t1","filter":{"z":1,"a":2}})", "t1"},
    {"r2", R"([{"testId":"t1"}])", std::nullopt},
    {"r1", R"({"testId":""})", ""},
    {"r0", R"({"testId":"a b","env":null})", "a b"},
};

fs::path g_home;

void make_store() {
  char templ[] = "/tmp/fuzz-run-results-XXXXXX";
  FUZZ_CHECK(::mkdtemp(templ) != nullptr);
  g_home = templ;
  auto dir = g_home / ".mcp-vireon" / "run-results";
  fs::create_directories(dir);
  long when = 1'700'000'000;
  for (const auto& run : kStore) {
    auto path = dir / (std::string(run.id) + ".json");
    std::ofstream(path) << run.document;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    FUZZ_CHECK(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0);
    --when;
  }
  ::setenv("HOME", g_home.c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_home, ec);
  });
}

std::optional<std::uint64_t> number_model(std::string_view text) {
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The query as the model reads the decoded pairs; nullopt when it must be refused.
std::optional<rr::RunResultsQuery> query_model(const http::Query& query) {
  std::vector<const std::string*> limit, offset, test_id;
  for (const auto& [name, value] : query.pairs()) {
    if (name == "limit") limit.push_back(&value);
    if (name == "offset") offset.push_back(&value);
    if (name == "test_id") test_id.push_back(&value);
  }
  if (limit.size() > 1 || offset.size() > 1 || test_id.size() > 1) return std::nullopt;
  rr::RunResultsQuery q;
  if (!limit.empty() && !(q.limit = number_model(*limit[0]))) return std::nullopt;
  if (!offset.empty() && !(q.offset = number_model(*offset[0]))) return std::nullopt;
  if (!test_id.empty()) q.test_id = *test_id[0];
  return q;
}

// Indices of the runs kept: filter by test_id, then skip offset, then at most limit.
std::vector<std::size_t> select_model(const TestIds& test_ids, const rr::RunResultsQuery& q) {
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < test_ids.size(); ++i)
    if (!q.test_id || test_ids[i] == q.test_id) kept.push_back(i);
  std::uint64_t offset = q.offset.value_or(0);
  if (offset >= kept.size()) return {};
  std::uint64_t count = kept.size() - offset;
  if (q.limit && *q.limit < count) count = *q.limit;
  return {kept.begin() + static_cast<std::ptrdiff_t>(offset),
          kept.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

void check_member_order(const nlohmann::ordered_json& summary) {
  FUZZ_CHECK(summary.is_object() && summary.size() == std::size(kMembers));
  std::size_t i = 0;
  for (const auto& item : summary.items()) FUZZ_CHECK(item.key() == kMembers[i++]);
}

http::Response list(std::string_view raw_query) {
  static asio::io_context ioc;
  static const http::Router router = [] {
    http::Router r;
    rr::register_run_results_routes(r);
    return r;
  }();
  http::Request req;
  req.method = "GET";
  req.target = "/api/vireon/run-results?" + std::string(raw_query);
  http::split_target(req.target, req.path, req.query);
  http::RequestContext ctx(std::move(req), nullptr);
  std::optional<http::Response> answer;
  asio::co_spawn(ioc, router.dispatch(ctx), [&](std::exception_ptr e, http::Response res) {
    FUZZ_CHECK(!e);
    answer = std::move(res);
  });
  ioc.run();
  ioc.restart();
  FUZZ_CHECK(answer.has_value());
  return std::move(*answer);
}

void check_route(std::string_view raw_query, const std::optional<rr::RunResultsQuery>& expected) {
  auto res = list(raw_query);
  if (!expected) {
    FUZZ_CHECK(res.status == 400);
    FUZZ_CHECK(res.body.starts_with("Failed to deserialize query string: "));
    return;
  }
  FUZZ_CHECK(res.status == 200);
  TestIds store_ids;
  for (const auto& run : kStore) store_ids.push_back(run.test_id);
  auto picked = select_model(store_ids, *expected);
  auto answer = nlohmann::ordered_json::parse(res.body);
  FUZZ_CHECK(answer.is_array() && answer.size() == picked.size());
  for (std::size_t i = 0; i < picked.size(); ++i) {
    check_member_order(answer[i]);
    FUZZ_CHECK(answer[i]["id"] == kStore[picked[i]].id);
  }
}

// The written form of a number member: a plain unsigned integer, or null.
void check_unsigned(const std::optional<std::uint64_t>& value, const nlohmann::json* member) {
  if (!value) return;
  FUZZ_CHECK(member != nullptr);
  FUZZ_CHECK(vireon::json::dump(*member, vireon::json::Style::Compact) == std::to_string(*value));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_store();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto line_end = input.find('\n');
  std::string_view raw_query = input.substr(0, line_end);
  std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : input.substr(line_end + 1);

  auto query = http::Query::parse(raw_query);
  auto expected = query_model(query);
  auto decoded = rr::decode_run_results_query(query);
  FUZZ_CHECK(decoded.has_value() == expected.has_value());
  if (decoded) {
    FUZZ_CHECK(decoded->limit == expected->limit);
    FUZZ_CHECK(decoded->offset == expected->offset);
    FUZZ_CHECK(decoded->test_id == expected->test_id);
  } else {
    FUZZ_CHECK(decoded.error().status == 400);
  }
  check_route(raw_query, expected);

  // The document lines, as the listing would summarise them.
  std::vector<rr::RunResultSummary> summaries;
  TestIds test_ids;
  for (std::size_t i = 0; !rest.empty(); ++i) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    auto parsed = vireon::json::parse_document(line);
    nlohmann::json doc = parsed ? std::move(*parsed) : nlohmann::json(nullptr);
    vireon::storage::JsonFileEntry entry{"d" + std::to_string(i), line.size(), i};
    auto s = rr::run_result_summary_from_json(entry.name, entry, doc);

    auto member = [&](const char* key) -> const nlohmann::json* {
      if (!doc.is_object()) return nullptr;
      auto it = doc.find(key);
      return it == doc.end() ? nullptr : &*it;
    };
    const auto* test_id = member("testId");
    std::optional<std::string> model_test_id;
    if (test_id && test_id->is_string()) model_test_id = test_id->get<std::string>();
    FUZZ_CHECK(s.test_id == model_test_id);
    check_unsigned(s.started_at, member("startedAt"));
    check_unsigned(s.finished_at, member("finishedAt"));
    check_unsigned(s.duration_ms, member("durationMs"));

    vireon::json::Writer w;
    rr::write_run_result_summary(w, s);
    auto text = w.take();
    check_member_order(nlohmann::ordered_json::parse(text));
    auto written = vireon::json::parse_document(text);
    FUZZ_CHECK(written.has_value());
    for (const char* key : {"filter", "env", "summary"}) {
      const auto* original = member(key);
      FUZZ_CHECK((*written)[key] == (original ? *original : nlohmann::json(nullptr)));
    }
    test_ids.push_back(std::move(model_test_id));
    summaries.push_back(std::move(s));
  }
  if (!decoded) return 0;
  auto picked = select_model(test_ids, *decoded);
  auto selected = rr::select_run_results(std::move(summaries), *decoded);
  FUZZ_CHECK(selected.size() == picked.size());
  for (std::size_t i = 0; i < picked.size(); ++i) FUZZ_CHECK(selected[i].entry.name == "d" + std::to_string(picked[i]));
  return 0;
}
