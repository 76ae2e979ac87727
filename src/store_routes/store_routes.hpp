#pragma once
// The route steps that the document stores (saved tests, run results, reports) share: list,
// read, save and delete one JSON document per item, each store naming its directory, its path
// rule, its summary and its not-found text.
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "http/context.hpp"
#include "http/response.hpp"
#include "json/write.hpp"
#include "server/api_error.hpp"
#include "storage/store.hpp"

namespace vireon::store_routes {

struct DocumentStore {
  // The path parameter that names an item ("name" or "id").
  std::string param;
  // What the not-found text calls an item: "test" gives "test `x` not found".
  std::string noun;
  // The store's directory, for listings.
  std::function<storage::StoreResult<std::filesystem::path>()> dir;
  // An item's path: the name check and the directory, in the store's order.
  std::function<storage::StoreResult<std::filesystem::path>(const std::string& name)> item_path;
  // Writes one summary from the item's name, its entry and its document.
  std::function<void(json::Writer&, const std::string& name, const storage::JsonFileEntry&, nlohmann::json&&)>
      write_summary;
  // Checks of a saved body that come before the path rule; none when empty.
  std::function<storage::StoreStatus(const nlohmann::json&)> check_body;
};

// The API error of a failed step (BadRequest, NotFound, Internal; the message unchanged).
server::ApiError api_error_from(const storage::StoreError& error);
// Its answer: the status and {"error": message}; a 5xx is logged as a handler failure.
http::Response store_error_response(const storage::StoreError& error, const log::SpanRef& span);
// 200 with a JSON text.
http::Response json_text_response(std::string text);

boost::asio::awaitable<http::Response> list_documents(http::RequestContext& ctx, const DocumentStore& store);
boost::asio::awaitable<http::Response> get_document(http::RequestContext& ctx, const DocumentStore& store);
boost::asio::awaitable<http::Response> put_document(http::RequestContext& ctx, const DocumentStore& store);
boost::asio::awaitable<http::Response> delete_document(http::RequestContext& ctx, const DocumentStore& store);

}  // namespace vireon::store_routes
