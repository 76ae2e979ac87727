#pragma once
// The body of an answer as it arrives from curl (see core/body_source.hpp).
#include <memory>

#include "core/body_source.hpp"

namespace vireon::http_client::detail {

class Engine;
struct Transfer;

class CurlBody final : public BodySource {
 public:
  CurlBody(std::shared_ptr<Engine> engine, std::shared_ptr<Transfer> transfer);
  ~CurlBody() override;
  CurlBody(const CurlBody&) = delete;
  CurlBody& operator=(const CurlBody&) = delete;

  boost::asio::awaitable<BodyChunk> next() override;
  // The rest of the body at once, collected as it arrives.
  boost::asio::awaitable<Expected<std::string, std::string>> read_all();

 private:
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<Transfer> transfer_;
};

}  // namespace vireon::http_client::detail
