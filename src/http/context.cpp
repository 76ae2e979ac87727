/*
 * Provides the request context's extractors and the plain-text rejections they return.
 * read_json_text and read_json both go through read_json_bytes (content-type check) and then
 * read_body, which reads through the connection's BodyReader at most once.
 */
#include "http/context.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "http/json_check.hpp"
#include "http/text.hpp"
#include "json/document.hpp"

namespace vireon::http {

Response json_syntax_rejection(std::string_view detail) {
  return Response::text(400, fmt::format("Failed to parse the request body as JSON: {}", detail));
}

Response json_data_rejection(std::string_view detail) {
  return Response::text(422, fmt::format("Failed to deserialize the JSON body into the target type: {}", detail));
}

bool is_json_content_type(const HeaderMap& headers) {
  auto value = headers.get("content-type");
  if (!value) return false;
  // Parameters after ';' are dropped and spaces and tabs trimmed, then compared in lower case:
  // "Application/Problem+JSON; charset=utf-8" becomes "application/problem+json" and passes.
  std::string_view mime = value->substr(0, value->find(';'));
  while (!mime.empty() && (mime.front() == ' ' || mime.front() == '\t')) mime.remove_prefix(1);
  while (!mime.empty() && (mime.back() == ' ' || mime.back() == '\t')) mime.remove_suffix(1);
  std::string lower = ascii_lower(mime);
  auto slash = lower.find('/');
  if (slash == std::string::npos) return false;
  std::string_view type = std::string_view(lower).substr(0, slash);
  std::string_view subtype = std::string_view(lower).substr(slash + 1);
  if (type != "application" || subtype.find_first_of(" \t/") != std::string_view::npos) return false;
  // The size check refuses a bare "+json" subtype (five characters) that has no name before the
  // suffix.
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

RequestContext::RequestContext(Request request, BodyReader* body, std::uint64_t body_limit)
    : request_(std::move(request)), body_(body), body_limit_(body_limit) {}

std::optional<std::string_view> RequestContext::param(std::string_view name) const {
  // A linear scan; when a name repeats, the first pair wins.
  for (const auto& [n, v] : params_)
    if (n == name) return std::string_view(v);
  return std::nullopt;
}

void RequestContext::set_route(std::string pattern, std::vector<std::pair<std::string, std::string>> raw_params) {
  matched_ = true;
  route_pattern_ = std::move(pattern);
  params_ = std::move(raw_params);
}

std::optional<Response> RequestContext::decode_params() {
  // Values are replaced in place, so a failure on one parameter leaves the ones before it already
  // decoded.
  for (auto& [name, value] : params_) {
    std::string decoded = percent_decode(value);
    if (!is_valid_utf8(decoded)) return Response::text(400, fmt::format("Invalid URL: Invalid UTF-8 in `{}`", name));
    value = std::move(decoded);
  }
  return std::nullopt;
}

boost::asio::awaitable<Expected<std::string, Response>> RequestContext::read_body() {
  // A null reader or a second call gives an empty body, not a rejection.
  if (!body_ || body_taken_) co_return std::string();
  // Marked taken before the read, so even a failed read cannot be repeated.
  body_taken_ = true;
  auto result = co_await body_->read_all(body_limit_);
  if (result) co_return std::move(*result);
  // The reader's length refusal becomes 413; any other failure becomes 400 carrying the reader's
  // error text.
  if (result.error().too_large)
    co_return unexpected(Response::text(413, "Failed to buffer the request body: length limit exceeded"));
  co_return unexpected(Response::text(400, fmt::format("Failed to buffer the request body: {}", result.error().error)));
}

boost::asio::awaitable<Expected<std::string, Response>> RequestContext::read_json_bytes() {
  if (!is_json_content_type(request_.headers))
    co_return unexpected(Response::text(415, "Expected request with `Content-Type: application/json`"));
  co_return co_await read_body();
}

boost::asio::awaitable<Expected<std::string, Response>> RequestContext::read_json_text() {
  auto body = co_await read_json_bytes();
  if (!body) co_return body;
  // Only the syntax is checked; on success the original bytes are returned unchanged for the
  // handler's own reader.
  if (auto error = json_syntax_error(*body)) co_return unexpected(json_syntax_rejection(*error));
  co_return body;
}

boost::asio::awaitable<Expected<nlohmann::json, Response>> RequestContext::read_json() {
  auto body = co_await read_json_bytes();
  if (!body) co_return unexpected(std::move(body).error());
  // Uses the same options as the syntax check, so the same depth limit applies; a value the
  // document cannot hold fails here as a 400.
  auto doc = json::parse_document(*body, kJsonBodyOptions);
  if (!doc) co_return unexpected(json_syntax_rejection(doc.error().text()));
  co_return std::move(*doc);
}

}  // namespace vireon::http
