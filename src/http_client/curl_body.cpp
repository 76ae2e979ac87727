#include "http_client/curl_body.hpp"

#include "http_client/engine.hpp"

namespace vireon::http_client::detail {

CurlBody::CurlBody(std::shared_ptr<Engine> engine, std::shared_ptr<Transfer> transfer)
    : engine_(std::move(engine)), transfer_(std::move(transfer)) {}

CurlBody::~CurlBody() { engine_->release(transfer_); }

boost::asio::awaitable<BodyChunk> CurlBody::next() { return Engine::next_chunk(engine_, transfer_); }

boost::asio::awaitable<Expected<std::string, std::string>> CurlBody::read_all() {
  return Engine::read_rest(engine_, transfer_);
}

}  // namespace vireon::http_client::detail
