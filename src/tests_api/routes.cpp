/*
 * Registers the saved-tests HTTP routes by filling one store_routes::DocumentStore with the route
 * parameter, the noun, a directory lookup, a per-name file path and a summary writer, then binding
 * list, get, put and delete handlers to it. Each handler lambda captures its own copy of the
 * store, and the path lambdas capture their own copy of the override, so the routes keep working
 * after this function returns.
 */
#include "tests_api/routes.hpp"

#include "store_routes/store_routes.hpp"
#include "tests_api/test_store.hpp"

namespace vireon::tests_api {

void register_tests_routes(http::Router& router, std::optional<std::filesystem::path> tests_dir_override) {
  store_routes::DocumentStore store;
  store.param = "name";
  store.noun = "test";
  // tests_dir runs each time this lambda is called, so a directory error comes back from that call
  // and not from registration.
  store.dir = [override_dir = tests_dir_override] { return tests_dir(override_dir); };
  store.item_path = [override_dir =
                         tests_dir_override](const std::string& name) -> storage::StoreResult<std::filesystem::path> {
    auto dir = tests_dir(override_dir);
    // A directory error is passed on unchanged, and the name is checked only after the directory
    // was found.
    if (!dir) return unexpected(std::move(dir).error());
    return test_file_path(*dir, name);
  };
  store.write_summary = [](json::Writer& w, const std::string& name, const storage::JsonFileEntry& e,
                           nlohmann::json&& doc) { write_test_summary(w, test_summary_from_json(name, e, doc)); };
  using store_routes::DocumentStore;
  router.get("/api/vireon/tests",
             [store](http::RequestContext& ctx) { return store_routes::list_documents(ctx, store); });
  router.get("/api/vireon/tests/{name}",
             [store](http::RequestContext& ctx) { return store_routes::get_document(ctx, store); });
  router.put("/api/vireon/tests/{name}",
             [store](http::RequestContext& ctx) { return store_routes::put_document(ctx, store); });
  router.del("/api/vireon/tests/{name}",
             [store](http::RequestContext& ctx) { return store_routes::delete_document(ctx, store); });
}

}  // namespace vireon::tests_api
