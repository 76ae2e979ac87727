/*
 * Registers the report listing, read and write routes over one DocumentStore, which is filled with
 * the report name rule, body check and summary writer and captured by value in each handler
 * lambda.
 */
#include "reports_api/routes.hpp"

#include "reports_api/report_store.hpp"
#include "storage/data_dir.hpp"
#include "store_routes/store_routes.hpp"

namespace vireon::reports_api {

void register_reports_routes(http::Router& router) {
  store_routes::DocumentStore store;
  store.param = "name";
  store.noun = "report";
  // Without a data directory the listing fails with Internal "no home directory", the same error
  // report_file_path gives.
  store.dir = []() -> storage::StoreResult<std::filesystem::path> {
    auto dir = storage::reports_dir();
    if (!dir) return unexpected(storage::internal_error(storage::IoError::no_home()));
    return *dir;
  };
  store.item_path = report_file_path;
  store.write_summary = [](json::Writer& w, const std::string& name, const storage::JsonFileEntry& e,
                           nlohmann::json&& doc) { write_report_summary(w, report_summary_from_json(name, e, doc)); };
  store.check_body = check_report_body;
  router.get("/api/vireon/reports",
             [store](http::RequestContext& ctx) { return store_routes::list_documents(ctx, store); });
  router.get("/api/vireon/reports/{name}",
             [store](http::RequestContext& ctx) { return store_routes::get_document(ctx, store); });
  router.put("/api/vireon/reports/{name}",
             [store](http::RequestContext& ctx) { return store_routes::put_document(ctx, store); });
}

}  // namespace vireon::reports_api
