#pragma once
// The per-request context a handler receives: the request, the matched route and its decoded path
// parameters, the request's log span, and the extractors for query and body. A handler calls the
// extractors in the order it needs (so it can refuse a bad query before the body is read); each
// failed extraction gives the framework's plain-text rejection, which the handler returns as is.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.hpp"
#include "http/query.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "log/log.hpp"

namespace vireon::http {

inline constexpr std::uint64_t kDefaultBodyLimit = 52'428'800;  // 50 MiB

struct BodyFailure {
  bool too_large = false;  // the body is longer than the limit
  std::string error;       // why it could not be read otherwise
};

// The connection's side of the body extractors.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads the whole request body, refusing one longer than `limit` bytes.
  virtual boost::asio::awaitable<Expected<std::string, BodyFailure>> read_all(std::uint64_t limit) = 0;
};

// 400, plain text: "Failed to parse the request body as JSON: " and the detail. For a body that
// is not well-formed JSON, or holds a value the reader needs that cannot be held (1e400).
Response json_syntax_rejection(std::string_view detail);

// 422, plain text: "Failed to deserialize the JSON body into the target type: " and the detail.
// Handlers with their own strict readers return this for a body of the wrong shape.
Response json_data_rejection(std::string_view detail);

// Whether the content type is application/json or another application/...+json type.
bool is_json_content_type(const HeaderMap& headers);

class RequestContext {
 public:
  // `body` may be null (no body to read); it must outlive the context.
  RequestContext(Request request, BodyReader* body, std::uint64_t body_limit = kDefaultBodyLimit);

  const Request& request() const { return request_; }

  // The pattern of the matched route ("/api/vireon/tests/{name}"), empty when no route matched.
  const std::string& route_pattern() const { return route_pattern_; }
  bool matched_route() const { return matched_; }
  // A path parameter, percent-decoded.
  std::optional<std::string_view> param(std::string_view name) const;

  // The request's span; every event a handler logs should carry it.
  const log::SpanRef& span() const { return span_; }
  void set_span(log::SpanRef span) { span_ = std::move(span); }

  // The query string, form-decoded. Use Query::required/optional for the rejections.
  Query query() const { return Query::parse(request_.query); }

  // The whole body, up to the body limit (413 above it, 400 when it cannot be read). The body can
  // be read once; later calls give an empty body.
  boost::asio::awaitable<Expected<std::string, Response>> read_body();
  // A JSON body as text, checked for content type (415) and syntax (400), for strict readers.
  boost::asio::awaitable<Expected<std::string, Response>> read_json_text();
  // A JSON body parsed into a value (400 also for a value that a document cannot hold).
  boost::asio::awaitable<Expected<nlohmann::json, Response>> read_json();

  // Used by the router.
  void set_route(std::string pattern, std::vector<std::pair<std::string, std::string>> raw_params);
  void set_fallback() {
    matched_ = false;
    route_pattern_.clear();
  }
  // Percent-decodes the path parameters; the 400 rejection when one is not valid UTF-8.
  std::optional<Response> decode_params();

 private:
  // The body of a request with a JSON content type (415 otherwise).
  boost::asio::awaitable<Expected<std::string, Response>> read_json_bytes();

  Request request_;
  BodyReader* body_;
  std::uint64_t body_limit_;
  bool body_taken_ = false;
  bool matched_ = false;
  std::string route_pattern_;
  std::vector<std::pair<std::string, std::string>> params_;
  log::SpanRef span_;
};

}  // namespace vireon::http
