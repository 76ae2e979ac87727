#pragma once
// The path router: routes in registration order with `{name}` segment parameters, method routing
// (HEAD served by the GET handler), 405 with `allow` for a known path and an unknown method, a
// fallback for every other path, and layers that wrap whatever answers a request.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/context.hpp"
#include "http/response.hpp"

namespace vireon::http {

// A handler. It is stored in the router and called by reference, so a lambda's captures live as
// long as the router: a coroutine lambda may use them freely.
using Handler = std::function<boost::asio::awaitable<Response>(RequestContext&)>;
// A layer around every route, 405 answer and the fallback; it calls `next` to go on inwards.
using Layer = std::function<boost::asio::awaitable<Response>(RequestContext&, const Handler& next)>;

class Router {
 public:
  // Adds a handler for a method on a pattern such as "/api/vireon/tests/{name}". Methods added to
  // the same pattern keep their order (it is the order of the `allow` header).
  Router& route(std::string_view method, std::string_view pattern, Handler handler);
  Router& get(std::string_view pattern, Handler h) { return route("GET", pattern, std::move(h)); }
  Router& post(std::string_view pattern, Handler h) { return route("POST", pattern, std::move(h)); }
  Router& put(std::string_view pattern, Handler h) { return route("PUT", pattern, std::move(h)); }
  Router& del(std::string_view pattern, Handler h) { return route("DELETE", pattern, std::move(h)); }

  // Answers every path that no route matches, with any method. Without one: 404, empty body.
  Router& fallback(Handler handler);

  // Wraps everything answered so far: the layer added last is the outermost.
  Router& layer(Layer layer);

  // The limit of the body extractors (52,428,800 bytes unless set).
  Router& body_limit(std::uint64_t limit);
  std::uint64_t body_limit() const { return body_limit_; }

  // Matches the request of the context, records the route and its parameters in it, and answers
  // through the layers.
  boost::asio::awaitable<Response> dispatch(RequestContext& ctx) const;

  // The `allow` header of a pattern's methods (HEAD right after GET); exposed for tests.
  static std::string allow_header(const std::vector<std::string>& methods);

 private:
  struct Segment {
    std::string text;
    bool param = false;
  };
  struct MethodHandler {
    std::string method;
    Handler handler;
  };
  struct Route {
    std::string pattern;
    std::vector<Segment> segments;
    std::vector<MethodHandler> methods;
    std::string allow;
  };

  const Route* match(std::string_view path, std::vector<std::pair<std::string, std::string>>& params) const;
  boost::asio::awaitable<Response> run_layers(RequestContext& ctx, std::size_t index, const Handler& inner) const;

  std::vector<Route> routes_;
  Handler fallback_;
  std::vector<Layer> layers_;  // innermost first
  std::uint64_t body_limit_ = kDefaultBodyLimit;
};

}  // namespace vireon::http
