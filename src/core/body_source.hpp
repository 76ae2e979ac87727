#pragma once
// A streamed body: a source of byte chunks pulled one at a time by its consumer.
//
// The consumer (the server sending a response, the proxy passing an upstream answer on) calls next()
// only after it has dealt with the previous chunk, so a slow consumer slows the producer down
// instead of growing a buffer (back-pressure). Destroying the source releases whatever feeds it
// (for an upstream answer: its connection) and is how a consumer that goes away gives up.
//
// next() must honour Asio's per-operation cancellation (terminal): when the awaiting operation is
// cancelled — e.g. raced against a timer or a client-close watch with awaitable operators — it
// completes promptly with an error, and the source may then be destroyed.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "core/expected.hpp"

namespace vireon {

// One pull: a data chunk, the end of the body (nullopt), or an error text.
using BodyChunk = Expected<std::optional<std::string>, std::string>;

class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual boost::asio::awaitable<BodyChunk> next() = 0;
};

}  // namespace vireon
