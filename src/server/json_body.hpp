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
  if (!record) co_return unexpected(http::json_data_rejection(record.error().text()));
  co_return std::move(*record);
}

}  // namespace vireon::server
