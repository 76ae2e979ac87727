/*
 * Sends one HTTP request through the program's own client on the test runtime and reads the whole
 * answer body, so a test gets status, headers and body back as plain values. post_json is
 * fetch_url with a POST method and a JSON content-type header. Failures end up as text in error,
 * never as exceptions.
 */
#include "tests/tunnel/support/fetch.hpp"

#include "http_client/http_client.hpp"

namespace vireon::testing {

namespace asio = boost::asio;

Fetched fetch_url(Runtime& runtime, std::string method, std::string url, std::vector<HeaderPair> headers,
                  std::optional<std::string> body) {
  // A new client is built on the runtime's executor for every call. A failed send leaves status at
  // 0. A failed body read keeps the status and headers that were already copied and sets error
  // instead of body.
  auto task = [](asio::any_io_executor ex, http_client::ClientRequest request) -> asio::awaitable<Fetched> {
    http_client::HttpClient client(ex, {});
    Fetched out;
    auto answer = co_await client.async_send(std::move(request));
    if (!answer) {
      out.error = answer.error().text();
      co_return out;
    }
    out.status = answer->status;
    out.headers = answer->headers;
    auto whole = co_await http_client::async_read_all(*answer->body);
    if (whole) out.body = std::move(*whole);
    else out.error = whole.error();
    co_return out;
  };
  http_client::ClientRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = std::move(body);
  return runtime.run(task(runtime.executor(), std::move(request)));
}

Fetched post_json(Runtime& runtime, std::string url, std::string json) {
  return fetch_url(runtime, "POST", std::move(url), {{"content-type", "application/json"}}, std::move(json));
}

}  // namespace vireon::testing
