#pragma once
// A JSON request body read strictly as a record: the framework's rejections for the content type
// (415), the syntax (400) and the shape (422).
#include <boost/asio/awaitable.hpp>

#include "core/expected.hpp"
#include "http/context.hpp"
#include "json/decode.hpp"

namespace vireon::server {

template <class T>
boost::asio::awaitable<Expected<T, http::Response>> read_json_record(http::RequestContext& ctx) {
  auto text = co_await ctx.read_json_text();
  if (!text) co_return unexpected(std::move(text).error());
  auto record = json::read<T>(*text);
  if (!record) {
    // A member the record uses that holds a value beyond reach (1e400, "\ud800") is a fault of
    // the text, not of its shape.
    const auto& e = record.error();
    co_return unexpected(e.kind == json::ReadError::Kind::Syntax ? http::json_syntax_rejection(e.text())
                                                                 : http::json_data_rejection(e.text()));
  }
  co_return std::move(*record);
}

}  // namespace vireon::server
