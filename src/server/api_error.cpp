/*
 * Turns an ApiError into its log text, its HTTP status and its JSON answer.
 * api_error_into_response chooses the status, takes the message shown to the client separately
 * from the log text, logs 5xx failures in the request's span and builds {"error": message}.
 * into_response uses it for failed ApiResults and answers 200 otherwise.
 */
#include "server/api_error.hpp"

#include <nlohmann/json.hpp>

#include "server/trace.hpp"

namespace vireon::server {

void display_api_error(const ApiError& error, std::string& out) {
  switch (error.kind()) {
    case ApiError::Kind::Unauthorized: out += "unauthorized"; return;
    case ApiError::Kind::Cloud: out += "cloud: " + cloud::display_cloud_error(error.cloud_error()); return;
    case ApiError::Kind::NotFound: out += "not found: " + error.message(); return;
    case ApiError::Kind::BadRequest: out += "bad request: " + error.message(); return;
    case ApiError::Kind::Internal: out += "internal: " + error.message(); return;
  }
}

std::string api_error_text(const ApiError& error) {
  std::string out;
  display_api_error(error, out);
  return out;
}

std::uint16_t api_error_status(const ApiError& error) {
  switch (error.kind()) {
    case ApiError::Kind::Unauthorized: return 401;
    case ApiError::Kind::Cloud: {
      const auto& c = error.cloud_error();
      if (c.is_network()) return 502;
      // A cloud status outside 100..999, e.g. 0 or 1200, becomes 502.
      return c.status >= 100 && c.status <= 999 ? c.status : 502;
    }
    case ApiError::Kind::NotFound: return 404;
    case ApiError::Kind::BadRequest: return 400;
    case ApiError::Kind::Internal: return 500;
  }
  // Reached only for a kind value outside the enumerators.
  return 500;
}

namespace {

std::string answer_message(ApiError& error) {
  switch (error.kind()) {
    case ApiError::Kind::Unauthorized: return "sign in required";
    case ApiError::Kind::Cloud: {
      const auto& c = error.cloud_error();
      // A non-network cloud failure passes the upstream body through as the message; a network
      // failure uses the error's display text.
      return c.is_network() ? cloud::display_cloud_error(c) : c.body;
    }
    default: return error.message();
  }
}

}  // namespace

http::Response api_error_into_response(ApiError error, const log::SpanRef& span) {
  std::uint16_t status = api_error_status(error);
  std::string message = answer_message(error);
  // Only 5xx answers are logged here; 4xx answers produce no log record.
  if (status >= 500 && status <= 599)
    VLOG_ERROR(kServerTarget, span, "request handler failed", {"error", api_error_text(error)});
  return http::Response::json(status, nlohmann::json{{"error", std::move(message)}});
}

http::Response into_response(ApiResult result, const log::SpanRef& span) {
  if (!result) return api_error_into_response(std::move(result).error(), span);
  return http::Response::json(200, *result);
}

}  // namespace vireon::server
