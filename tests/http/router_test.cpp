// The router's matching and layering, driven without sockets.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "http/router.hpp"

using namespace vireon::http;
namespace asio = boost::asio;

namespace {

// The request is built by hand, and split_target fills path and query from the target, so
// "/t/abc?x=1" is matched as "/t/abc". dispatch runs on a private io_context until it completes.
// io.run returns only after the completion handler has either filled out or rethrown, so *out is
// set whenever run returns normally.
Response run(const Router& router, std::string method, std::string target) {
  Request req;
  req.method = std::move(method);
  req.target = std::move(target);
  split_target(req.target, req.path, req.query);
  asio::io_context io;
  RequestContext ctx(std::move(req), nullptr);
  std::optional<Response> out;
  asio::co_spawn(io, router.dispatch(ctx), [&](std::exception_ptr e, Response r) {
    // Rethrowing here propagates out of io.run, so a throwing handler fails the test rather than
    // leaving out empty.
    if (e) std::rethrow_exception(e);
    out.emplace(std::move(r));
  });
  io.run();
  return std::move(*out);
}

Handler says(std::string text) {
  return [text](RequestContext& ctx) -> asio::awaitable<Response> {
    std::string body = text;
    // route_pattern is empty for the fallback, which is why those cases expect "pattern=" with
    // nothing after it.
    body += " pattern=" + ctx.route_pattern();
    // Only id and name are probed, and a missing parameter adds nothing to the body.
    for (auto name : {"id", "name"})
      if (auto p = ctx.param(name)) body += std::string(" ") + name + "=" + std::string(*p);
    co_return Response::text(200, body);
  };
}

}  // namespace

TEST(Router, MatchesPatternsMethodsAndFallback) {
  Router r;
  r.get("/a/{id}", says("param"));
  // The literal is registered after the parameter route and still wins for "/a/special".
  r.get("/a/special", says("literal"));
  // Registration calls return the router, so methods for one pattern can be chained. The 405 cases
  // show that the allow list follows registration order, with HEAD inserted after GET.
  r.get("/t/{name}", says("get")).put("/t/{name}", says("put")).del("/t/{name}", says("delete"));
  r.route("PUT", "/p/{id}", says("update")).route("DELETE", "/p/{id}", says("remove"));
  r.post("/p/{id}/activate", says("activate"));
  r.fallback(says("fallback"));

  struct Case {
    std::string method, target;
    unsigned status;
    std::string body;
    std::string allow;
  } cases[] = {
      {"GET", "/a/special", 200, "literal pattern=/a/special", ""},  // a literal beats a parameter
      {"GET", "/a/other", 200, "param pattern=/a/{id} id=other", ""},
      {"GET", "/t/abc?x=1", 200, "get pattern=/t/{name} name=abc", ""},
      {"HEAD", "/t/abc", 200, "get pattern=/t/{name} name=abc", ""},  // HEAD runs the GET handler
      {"DELETE", "/t/abc", 200, "delete pattern=/t/{name} name=abc", ""},
      {"POST", "/t/abc", 405, "", "GET,HEAD,PUT,DELETE"},
      {"get", "/t/abc", 405, "", "GET,HEAD,PUT,DELETE"},  // methods are case-sensitive
      {"GET", "/p/1", 405, "", "PUT,DELETE"},
      {"POST", "/p/1/activate", 200, "activate pattern=/p/{id}/activate id=1", ""},
      {"GET", "/p/1/activate", 405, "", "POST"},
      {"GET", "/t/", 200, "fallback pattern=", ""},  // a parameter never matches an empty segment
      {"GET", "/t/a/b", 200, "fallback pattern=", ""},
      {"PATCH", "/nothing/here", 200, "fallback pattern=", ""},
      {"GET", "/t/a%2Fb", 200, "get pattern=/t/{name} name=a/b", ""},
      {"GET", "/t/%FF", 400, "Invalid URL: Invalid UTF-8 in `name`", ""},
  };
  // Each case runs through a fresh io_context. A missing allow header is compared as an empty
  // string.
  for (const auto& c : cases) {
    auto res = run(r, c.method, c.target);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(res.body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(std::string(res.headers.get("allow").value_or("")), c.allow) << c.method << " " << c.target;
  }
}

TEST(Router, WithoutFallbackUnmatchedPathsAre404) {
  Router r;
  r.get("/x", says("x"));
  auto res = run(r, "GET", "/y");
  // Without a fallback, an unmatched path gets 404 with an empty body.
  EXPECT_EQ(res.status, 404);
  EXPECT_TRUE(res.body.empty());
}

TEST(Router, LayersWrapRoutesMethodNotAllowedAndFallbackOutermostLast) {
  Router r;
  r.post("/x", says("x"));
  r.fallback(says("fallback"));
  auto tag = [](std::string name) {
    return [name](RequestContext& ctx, const Handler& next) -> asio::awaitable<Response> {
      // Each layer awaits the inner handler before appending, so the first layer added appends
      // first. The three targets cover a matched route, a 405 for GET /x, and the fallback, and
      // all three pass through both layers.
      auto res = co_await next(ctx);
      res.headers.append("x-layers", name);
      co_return res;
    };
  };
  r.layer(tag("inner")).layer(tag("outer"));
  for (auto [method, target] : {std::pair{"POST", "/x"}, {"GET", "/x"}, {"GET", "/elsewhere"}}) {
    auto res = run(r, method, target);
    auto layers = res.headers.get_all("x-layers");
    ASSERT_EQ(layers.size(), 2u) << method << " " << target;
    EXPECT_EQ(layers[0], "inner");
    EXPECT_EQ(layers[1], "outer");
  }
}

TEST(Router, AllowHeaderPutsHeadAfterGet) {
  // allow_header keeps the given order and puts HEAD straight after GET wherever GET appears, for
  // example {"PUT","GET"} gives "PUT,GET,HEAD". A list without GET gets no HEAD.
  EXPECT_EQ(Router::allow_header({"POST"}), "POST");
  EXPECT_EQ(Router::allow_header({"GET", "PUT", "DELETE"}), "GET,HEAD,PUT,DELETE");
  EXPECT_EQ(Router::allow_header({"PUT", "GET"}), "PUT,GET,HEAD");
}
