#pragma once
// The state of one exchange of the client, from the first request to the end of the final
// answer's body (each redirect is a fresh curl transfer of the same exchange). Touched only under
// the engine's lock.
#include <curl/curl.h>

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/body_source.hpp"
#include "core/expected.hpp"
#include "http_client/client_types.hpp"
#include "http_client/waiter.hpp"

namespace vireon::http_client::detail {

class Engine;
using SendResult = Expected<ClientResponse, ClientError>;
using ReadAllResult = Expected<std::string, std::string>;

struct Transfer : std::enable_shared_from_this<Transfer> {
  explicit Transfer(Engine& owner, ClientRequest first) : engine(&owner), request(std::move(first)) {}

  Engine* engine;         // used by curl's callbacks, which only run while the engine lives
  ClientRequest request;  // the request of the current hop
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::optional<boost::asio::steady_timer> head_timer;
  int redirects = 0;
  bool aborted = false;  // given up: nothing more is delivered

  // The curl transfer of the current hop.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  // Why curl could not make a socket for this hop (0: no such failure), which curl itself does
  // not say; and whether it made one.
  int socket_errno = 0;
  bool socket_made = false;

  // The answer of the current hop.
  unsigned status = 0;
  std::vector<HeaderPair> response_headers;
  bool redirect_hop = false;  // this answer is a redirect that will be followed
  std::size_t discarded = 0;  // body bytes of a redirect answer thrown away
  bool head_done = false;     // the final head went to the caller

  std::optional<Waiter<SendResult>> head_waiter;

  // The final answer's body.
  std::string buffer;                           // received, not yet taken by the reader
  std::optional<std::size_t> announced_length;  // the final answer's content-length
  bool paused = false;
  bool finished = false;
  bool collect_all = false;  // the reader takes the whole body at once: never paused
  bool due = false;          // listed in the engine's due transfers
  std::optional<std::string> body_error;
  std::optional<Waiter<BodyChunk>> body_waiter;
  std::optional<Waiter<ReadAllResult>> all_waiter;
};

}  // namespace vireon::http_client::detail
