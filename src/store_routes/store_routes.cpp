#include "store_routes/store_routes.hpp"

#include <fmt/format.h>

#include "log/log.hpp"
#include "server/api_error.hpp"

namespace vireon::store_routes {
namespace {

std::string param_of(const http::RequestContext& ctx, const DocumentStore& store) {
  auto v = ctx.param(store.param);
  return v ? std::string(*v) : std::string();
}

}  // namespace

server::ApiError api_error_from(const storage::StoreError& error) {
  switch (error.kind) {
    case storage::StoreError::Kind::BadRequest: return server::ApiError::bad_request(error.message);
    case storage::StoreError::Kind::NotFound: return server::ApiError::not_found(error.message);
    case storage::StoreError::Kind::Internal: break;
  }
  return server::ApiError::internal(error.message);
}

http::Response store_error_response(const storage::StoreError& error, const log::SpanRef& span) {
  return server::api_error_into_response(api_error_from(error), span);
}

http::Response json_text_response(std::string text) {
  return http::Response::bytes(200, http::kApplicationJson, std::move(text));
}

boost::asio::awaitable<http::Response> list_documents(http::RequestContext& ctx, const DocumentStore& store) {
  auto dir = store.dir();
  if (!dir) co_return store_error_response(dir.error(), ctx.span());
  json::Writer w;
  w.begin_array();
  auto listed = storage::for_each_stored_document(*dir, [&](const storage::JsonFileEntry& e, nlohmann::json&& doc) {
    store.write_summary(w, e.name, e, std::move(doc));
  });
  if (!listed) co_return store_error_response(listed.error(), ctx.span());
  w.end_array();
  co_return json_text_response(w.take());
}

boost::asio::awaitable<http::Response> get_document(http::RequestContext& ctx, const DocumentStore& store) {
  auto name = param_of(ctx, store);
  auto path = store.item_path(name);
  if (!path) co_return store_error_response(path.error(), ctx.span());
  auto doc = storage::read_stored_document(*path, fmt::format("{} `{}` not found", store.noun, name));
  if (!doc) co_return store_error_response(doc.error(), ctx.span());
  co_return json_text_response(json::dump(*doc));
}

boost::asio::awaitable<http::Response> put_document(http::RequestContext& ctx, const DocumentStore& store) {
  auto body = co_await ctx.read_json();
  if (!body) co_return std::move(body).error();
  if (store.check_body) {
    if (auto s = store.check_body(*body); !s) co_return store_error_response(s.error(), ctx.span());
  }
  auto name = param_of(ctx, store);
  auto path = store.item_path(name);
  if (!path) co_return store_error_response(path.error(), ctx.span());
  auto entry = storage::save_stored_document(*path, name, *body);
  if (!entry) co_return store_error_response(entry.error(), ctx.span());
  json::Writer w;
  store.write_summary(w, name, *entry, std::move(*body));
  co_return json_text_response(w.take());
}

boost::asio::awaitable<http::Response> delete_document(http::RequestContext& ctx, const DocumentStore& store) {
  auto path = store.item_path(param_of(ctx, store));
  if (!path) co_return store_error_response(path.error(), ctx.span());
  if (auto s = storage::delete_stored_document(*path); !s) co_return store_error_response(s.error(), ctx.span());
  co_return http::Response::empty(204);
}

}  // namespace vireon::store_routes
