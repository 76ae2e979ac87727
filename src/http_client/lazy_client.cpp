/*
 * Builds the shared client once, with the first caller's executor and the stored settings.
 */
#include "http_client/lazy_client.hpp"

namespace vireon::http_client {

const HttpClient& LazyClient::get(const boost::asio::any_io_executor& executor) {
  // A throwing build leaves once_ unset, so the next call tries again.
  std::call_once(once_, [&] { client_.emplace(executor, settings_); });
  return *client_;
}

}  // namespace vireon::http_client
