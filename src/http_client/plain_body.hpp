#pragma once
// The body of a plain-HTTP answer, read from its connection as the reader asks for it (see
// core/body_source.hpp). Nothing is read ahead of the reader beyond what the socket delivered with
// the last read, so a slow reader holds the server back. Once the body has been read to its end,
// the connection goes back to the pool (when the answer allows keep-alive); a body given up before
// its end closes the connection.
#include <memory>
#include <optional>
#include <string>

#include "core/body_source.hpp"
#include "http_client/plain_pool.hpp"

namespace vireon::http_client::detail {

class PlainBody final : public BodySource {
 public:
  PlainBody(std::shared_ptr<PlainPool> pool, std::unique_ptr<PlainConnection> conn, std::string url);
  ~PlainBody() override;
  PlainBody(const PlainBody&) = delete;
  PlainBody& operator=(const PlainBody&) = delete;

  boost::asio::awaitable<BodyChunk> next() override;
  // The rest of the body at once.
  boost::asio::awaitable<Expected<std::string, std::string>> read_all();

 private:
  // Reads what comes next into the connection's scratch room; the bytes received (0 at the end).
  boost::asio::awaitable<Expected<std::size_t, std::string>> read_some();
  void finish();

  std::shared_ptr<PlainPool> pool_;
  std::unique_ptr<PlainConnection> conn_;  // none once the body has ended
  std::string url_;
  std::optional<std::string> error_;  // the body failed: every later read says so
  bool reading_ = false;
};

}  // namespace vireon::http_client::detail
