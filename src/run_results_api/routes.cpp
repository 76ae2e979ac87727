/*
 * Registers the run-result routes. Read, write and delete go through a shared DocumentStore, while
 * the listing has its own handler that filters and pages. The listing summarises every stored
 * document, select_run_results picks the page, and the page is written as one JSON array.
 */
#include "run_results_api/routes.hpp"

#include "run_results_api/run_result_store.hpp"
#include "run_results_api/run_results_query.hpp"
#include "storage/data_dir.hpp"
#include "store_routes/store_routes.hpp"

namespace vireon::run_results_api {
namespace {

boost::asio::awaitable<http::Response> list_run_results(http::RequestContext& ctx) {
  // The query is refused before anything is read.
  auto query = decode_run_results_query(ctx.query());
  if (!query) co_return std::move(query).error();
  auto dir = storage::run_results_dir();
  if (!dir)
    co_return store_routes::store_error_response(storage::internal_error(storage::IoError::no_home()), ctx.span());
  std::vector<RunResultSummary> all;
  // Every document is summarised before filtering, so even a single test_id query reads the whole
  // directory; a failure while iterating returns the store's error answer.
  auto listed = storage::for_each_stored_document(*dir, [&](const storage::JsonFileEntry& e, nlohmann::json&& doc) {
    all.push_back(run_result_summary_from_json(e.name, e, std::move(doc)));
  });
  if (!listed) co_return store_routes::store_error_response(listed.error(), ctx.span());
  json::Writer w;
  w.begin_array();
  // E.g. limit=2&offset=1 over summaries A, B, C, D yields B, C.
  for (const auto& s : select_run_results(std::move(all), *query)) write_run_result_summary(w, s);
  w.end_array();
  co_return store_routes::json_text_response(w.take());
}

}  // namespace

void register_run_results_routes(http::Router& router) {
  store_routes::DocumentStore store;
  // Unlike the report store, no dir or check_body is set here; listing goes through
  // list_run_results instead of the store.
  store.param = "id";
  store.noun = "run-result";
  store.item_path = run_result_file_path;
  store.write_summary = [](json::Writer& w, const std::string& id, const storage::JsonFileEntry& e,
                           nlohmann::json&& doc) {
    write_run_result_summary(w, run_result_summary_from_json(id, e, std::move(doc)));
  };
  router.get("/api/vireon/run-results", list_run_results);
  router.get("/api/vireon/run-results/{id}",
             [store](http::RequestContext& ctx) { return store_routes::get_document(ctx, store); });
  router.put("/api/vireon/run-results/{id}",
             [store](http::RequestContext& ctx) { return store_routes::put_document(ctx, store); });
  router.del("/api/vireon/run-results/{id}",
             [store](http::RequestContext& ctx) { return store_routes::delete_document(ctx, store); });
}

}  // namespace vireon::run_results_api
