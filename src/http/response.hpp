#pragma once
// What a handler answers: a status, headers and either whole bytes or a streamed body.
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "core/body_source.hpp"
#include "core/header_map.hpp"

namespace vireon::http {

inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";
inline constexpr std::string_view kApplicationJson = "application/json";

struct Response {
  std::uint16_t status = 200;
  HeaderMap headers;
  std::string body;
  // When set, the body is sent from this source with chunked transfer coding and `body` is ignored.
  // The server pulls one chunk at a time (back-pressure) and destroys the source as soon as the
  // stream ends or the client goes away.
  std::unique_ptr<BodySource> stream;

  bool is_streamed() const { return stream != nullptr; }

  // A status with no body.
  static Response empty(std::uint16_t status);
  // A plain-text answer ("text/plain; charset=utf-8"), the form of every framework rejection.
  static Response text(std::uint16_t status, std::string body);
  // A compact JSON answer ("application/json") in the program's JSON form.
  static Response json(std::uint16_t status, const nlohmann::json& value);
  // Bytes with the given content type.
  static Response bytes(std::uint16_t status, std::string_view content_type, std::string body);
  // A streamed answer.
  static Response streamed(std::uint16_t status, HeaderMap headers, std::unique_ptr<BodySource> source);
};

// Compact JSON text (json::dump); invalid UTF-8 in strings is written as U+FFFD.
std::string compact_json(const nlohmann::json& value);

}  // namespace vireon::http
