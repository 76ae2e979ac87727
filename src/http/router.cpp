/*
 * Registers routes, matches a request path against them segment by segment, picks a handler by
 * method and runs the answer through the layers. route merges methods added under the same pattern
 * string into one Route and rebuilds its allow text each time. match scans every route and keeps
 * the most specific one. dispatch builds the innermost handler (the chosen one, a 405, or the
 * fallback), and run_layers wraps it, calling layers from the last added inwards through `next`.
 */
#include "http/router.hpp"

#include <boost/container/small_vector.hpp>

namespace vireon::http {

namespace {

// A path's segments; paths of up to eight segments (all of the routes') take no heap memory.
using Segments = boost::container::small_vector<std::string_view, 8>;

Segments split_path(std::string_view path) {
  Segments out;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    // One leading slash is dropped, then every slash splits. So "/" gives one empty segment, "/a/"
    // gives "a" and "", and "/a//b" keeps an empty middle segment.
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace

std::string Router::allow_header(const std::vector<std::string>& methods) {
  std::string out;
  for (const auto& m : methods) {
    if (!out.empty()) out.push_back(',');
    out += m;
    // HEAD follows GET because dispatch answers HEAD with the GET handler; ["GET","POST"] gives
    // "GET,HEAD,POST".
    if (m == "GET") out += ",HEAD";
  }
  return out;
}

Router& Router::route(std::string_view method, std::string_view pattern, Handler handler) {
  Route* target = nullptr;
  // Patterns are compared as whole strings, so "/a/{x}" and "/a/{y}" become two separate routes.
  for (auto& r : routes_)
    if (r.pattern == pattern) target = &r;
  if (!target) {
    Route r;
    r.pattern = std::string(pattern);
    for (auto seg : split_path(pattern)) {
      // Only a segment wrapped in both braces is a parameter: "{}" is one with an empty name,
      // while "{x" stays literal text.
      bool param = seg.size() >= 2 && seg.front() == '{' && seg.back() == '}';
      r.segments.push_back({std::string(param ? seg.substr(1, seg.size() - 2) : seg), param});
    }
    routes_.push_back(std::move(r));
    target = &routes_.back();
  }
  target->methods.push_back({std::string(method), std::move(handler)});
  std::vector<std::string> names;
  for (const auto& m : target->methods) names.push_back(m.method);
  target->allow = allow_header(names);
  return *this;
}

Router& Router::fallback(Handler handler) {
  fallback_ = std::move(handler);
  return *this;
}

Router& Router::layer(Layer layer) {
  layers_.push_back(std::move(layer));
  return *this;
}

Router& Router::body_limit(std::uint64_t limit) {
  body_limit_ = limit;
  return *this;
}

// Among the routes that match, a literal segment wins over a parameter at the first place where
// two patterns differ; between equals the earlier route wins.
const Router::Route* Router::match(std::string_view path,
                                   std::vector<std::pair<std::string, std::string>>& params) const {
  auto segments = split_path(path);
  const Route* best = nullptr;
  for (const auto& r : routes_) {
    if (r.segments.size() != segments.size()) continue;
    bool ok = true;
    for (std::size_t i = 0; i < segments.size() && ok; ++i)
      ok = r.segments[i].param ? !segments[i].empty() : r.segments[i].text == segments[i];
    if (!ok) continue;
    if (best) {
      bool better = false;
      for (std::size_t i = 0; i < segments.size(); ++i) {
        if (best->segments[i].param == r.segments[i].param) continue;
        // At the first place where the kept route and this one differ in kind, the new one wins
        // only if its segment there is literal. For "/t/x", the route "/t/x" beats "/t/{n}"
        // whichever was registered first.
        better = !r.segments[i].param;
        break;
      }
      if (!better) continue;
    }
    best = &r;
  }
  if (best) {
    // params is cleared and filled only on a match; otherwise it is left as the caller passed it.
    params.clear();
    for (std::size_t i = 0; i < segments.size(); ++i)
      if (best->segments[i].param) params.emplace_back(best->segments[i].text, std::string(segments[i]));
  }
  return best;
}

boost::asio::awaitable<Response> Router::dispatch(RequestContext& ctx) const {
  std::vector<std::pair<std::string, std::string>> params;
  const std::string& method = ctx.request().method;
  Handler inner;
  if (const Route* r = match(ctx.request().path, params)) {
    ctx.set_route(r->pattern, std::move(params));
    const Handler* chosen = nullptr;
    for (const auto& m : r->methods)
      if (m.method == method) chosen = &m.handler;
    // HEAD falls back to GET only when the route has no HEAD handler of its own.
    if (!chosen && method == "HEAD")
      for (const auto& m : r->methods)
        if (m.method == "GET") chosen = &m.handler;
    if (chosen) {
      inner = [chosen](RequestContext& c) -> boost::asio::awaitable<Response> {
        // Parameters are decoded inside the innermost handler, so a decoding rejection passes out
        // through the layers like any other answer.
        if (auto rejection = c.decode_params()) co_return std::move(*rejection);
        co_return co_await (*chosen)(c);
      };
    } else {
      inner = [allow = r->allow](RequestContext&) -> boost::asio::awaitable<Response> {
        auto res = Response::empty(405);
        res.headers.insert("allow", allow);
        co_return res;
      };
    }
  } else {
    ctx.set_fallback();
    if (fallback_) inner = [this](RequestContext& c) { return fallback_(c); };
    else inner = [](RequestContext&) -> boost::asio::awaitable<Response> { co_return Response::empty(404); };
  }
  co_return co_await run_layers(ctx, 0, inner);
}

boost::asio::awaitable<Response> Router::run_layers(RequestContext& ctx, std::size_t index,
                                                    const Handler& inner) const {
  if (index == layers_.size()) co_return co_await inner(ctx);
  // layers_ is innermost first, so index 0 picks the last added layer, the outermost.
  const Layer& outer = layers_[layers_.size() - 1 - index];
  // `next` refers to what it goes on with rather than holding it: a capture of one reference fits
  // in std::function's own room, where three would take heap memory for every layer of a request.
  struct Rest {
    const Router* router;
    std::size_t index;
    const Handler* inner;
  } rest{this, index + 1, &inner};
  // rest lives in this coroutine's frame, which stays alive while outer is awaited; `next`
  // therefore holds only while outer runs.
  Handler next = [&rest](RequestContext& c) { return rest.router->run_layers(c, rest.index, *rest.inner); };
  co_return co_await outer(ctx, next);
}

}  // namespace vireon::http
