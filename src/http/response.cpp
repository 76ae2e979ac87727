/*
 * Builds Response values. Each factory starts from a default Response and sets the status. It then
 * fills either a content-type header with whole body bytes, or the caller's headers with a
 * streamed source. text and json both go through bytes; json renders the value with compact_json
 * first.
 */
#include "http/response.hpp"

#include <nlohmann/json.hpp>

#include "json/write.hpp"

namespace vireon::http {

Response Response::empty(std::uint16_t status) {
  Response r;
  r.status = status;
  return r;
}

Response Response::text(std::uint16_t status, std::string body) { return bytes(status, kTextPlain, std::move(body)); }

Response Response::json(std::uint16_t status, const nlohmann::json& value) {
  return bytes(status, kApplicationJson, compact_json(value));
}

Response Response::bytes(std::uint16_t status, std::string_view content_type, std::string body) {
  Response r;
  r.status = status;
  r.headers.insert("content-type", content_type);
  r.body = std::move(body);
  return r;
}

Response Response::streamed(std::uint16_t status, HeaderMap headers, std::unique_ptr<BodySource> source) {
  Response r;
  r.status = status;
  // The caller's headers replace the map whole; no content type is added for a streamed answer.
  r.headers = std::move(headers);
  r.stream = std::move(source);
  return r;
}

std::string compact_json(const nlohmann::json& value) { return json::dump(value, json::Style::Compact); }

}  // namespace vireon::http
