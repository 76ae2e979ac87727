#include "profiles/routes.hpp"

#include <memory>

#include "profiles/profile_ops.hpp"
#include "server/json_body.hpp"
#include "store_routes/store_routes.hpp"

namespace vireon::profiles {
namespace {

namespace asio = boost::asio;

struct Deps {
  ProfileLock lock;
  std::string demo_server_url;
  CycleContext context(const http::RequestContext& ctx) const { return {demo_server_url, ctx.span()}; }
};

std::string id_of(const http::RequestContext& ctx) {
  auto v = ctx.param("id");
  return v ? std::string(*v) : std::string();
}

http::Response failure(const storage::StoreError& e, const http::RequestContext& ctx) {
  return store_routes::store_error_response(e, ctx.span());
}

asio::awaitable<http::Response> list_profiles(http::RequestContext& ctx, Deps& deps) {
  auto guard = co_await deps.lock.async_write();
  auto r = list_profiles_cycle(deps.context(ctx));
  if (!r) co_return failure(r.error(), ctx);
  co_return store_routes::json_text_response(profiles_file_json(*r));
}

asio::awaitable<http::Response> create_profile(http::RequestContext& ctx, Deps& deps) {
  auto body = co_await server::read_json_record<CreateProfileReq>(ctx);
  if (!body) co_return std::move(body).error();
  auto guard = co_await deps.lock.async_write();
  auto r = create_profile_cycle(deps.context(ctx), *body);
  if (!r) co_return failure(r.error(), ctx);
  co_return store_routes::json_text_response(profile_json(*r));
}

asio::awaitable<http::Response> update_profile(http::RequestContext& ctx, Deps& deps) {
  auto body = co_await server::read_json_record<UpdateProfileReq>(ctx);
  if (!body) co_return std::move(body).error();
  auto guard = co_await deps.lock.async_write();
  auto r = update_profile_cycle(deps.context(ctx), id_of(ctx), *body);
  if (!r) co_return failure(r.error(), ctx);
  co_return store_routes::json_text_response(profile_json(*r));
}

asio::awaitable<http::Response> delete_profile(http::RequestContext& ctx, Deps& deps) {
  auto guard = co_await deps.lock.async_write();
  auto r = delete_profile_cycle(deps.context(ctx), id_of(ctx));
  if (!r) co_return failure(r.error(), ctx);
  co_return http::Response::empty(204);
}

asio::awaitable<http::Response> activate_profile(http::RequestContext& ctx, Deps& deps) {
  auto guard = co_await deps.lock.async_write();
  auto r = activate_profile_cycle(deps.context(ctx), id_of(ctx));
  if (!r) co_return failure(r.error(), ctx);
  co_return store_routes::json_text_response(profiles_file_json(*r));
}

}  // namespace

void register_profile_routes(http::Router& router, ProfileLock lock, std::string demo_server_url) {
  auto deps = std::make_shared<Deps>(Deps{std::move(lock), std::move(demo_server_url)});
  auto bind = [deps](auto handler) {
    return [deps, handler](http::RequestContext& ctx) { return handler(ctx, *deps); };
  };
  router.get("/api/vireon/profiles", bind(list_profiles));
  router.post("/api/vireon/profiles", bind(create_profile));
  router.put("/api/vireon/profiles/{id}", bind(update_profile));
  router.del("/api/vireon/profiles/{id}", bind(delete_profile));
  router.post("/api/vireon/profiles/{id}/activate", bind(activate_profile));
}

}  // namespace vireon::profiles
