#pragma once
// ApiError, the one error type of the REST handlers, its text form, and its HTTP answer.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "cloud/cloud_error.hpp"
#include "core/expected.hpp"
#include "http/response.hpp"
#include "log/log.hpp"

namespace vireon::server {

class ApiError {
 public:
  enum class Kind { Unauthorized, Cloud, NotFound, BadRequest, Internal };

  static ApiError unauthorized() { return ApiError(Kind::Unauthorized, {}); }
  static ApiError cloud(cloud::CloudError error) {
    ApiError e(Kind::Cloud, {});
    e.cloud_ = std::move(error);
    return e;
  }
  static ApiError not_found(std::string message) { return ApiError(Kind::NotFound, std::move(message)); }
  static ApiError bad_request(std::string message) { return ApiError(Kind::BadRequest, std::move(message)); }
  static ApiError internal(std::string message) { return ApiError(Kind::Internal, std::move(message)); }

  Kind kind() const { return kind_; }
  // The message of NotFound, BadRequest and Internal.
  const std::string& message() const { return message_; }
  // The failure of Cloud.
  const cloud::CloudError& cloud_error() const { return cloud_; }

 private:
  ApiError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
  cloud::CloudError cloud_;
};

// The text form, used only in the log field `error`: "unauthorized", "cloud: {cloud error}",
// "not found: {message}", "bad request: {message}", "internal: {message}".
void display_api_error(const ApiError& error, std::string& out);
std::string api_error_text(const ApiError& error);

// 401, the cloud's own status (100 to 999, else 502) or 502, 404, 400, 500.
std::uint16_t api_error_status(const ApiError& error);

// The answer: the status, content-type application/json and {"error":"..."}. A 5xx answer first
// logs ERROR "request handler failed" with the text form, inside the request's span.
http::Response api_error_into_response(ApiError error, const log::SpanRef& span);

// What REST handlers return.
using ApiResult = Expected<nlohmann::json, ApiError>;

// 200 with the value as compact JSON, or the error's answer.
http::Response into_response(ApiResult result, const log::SpanRef& span);

}  // namespace vireon::server
