// The upstream of the proxy benchmark, on 127.0.0.1 and an ephemeral port (printed as "port=N").
//   POST /rpc   a small JSON-RPC answer
//   POST /sse   an event stream: one event, a 10 ms pause, a second event, the end
//   POST /big   a 50 MB application/octet-stream answer with a content-length
// Runs until standard input closes.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/support/scripted_upstream.hpp"

using vireon::testing::RecordedRequest;
using vireon::testing::ScriptedReply;
using vireon::testing::ScriptedUpstream;

int main(int argc, char** argv) {
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4;
  const std::string rpc = R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})";
  const auto big = std::make_shared<const std::string>(50 * 1000 * 1000, 'x');
  const std::string event = "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n";
  ScriptedUpstream upstream(
      [&](const RecordedRequest& req) {
        ScriptedReply reply;
        if (req.target == "/sse") {
          reply.headers = {{"content-type", "text/event-stream"}, {"cache-control", "no-cache"}};
          reply.chunked = true;
          reply.pieces = {event, event};
          reply.pause = std::chrono::milliseconds(10);
        } else if (req.target == "/big") {
          reply.headers = {{"content-type", "application/octet-stream"}};
          reply.shared_body = big;
        } else {
          reply.headers = {{"content-type", "application/json"}};
          reply.pieces = {rpc};
        }
        return reply;
      },
      threads);
  std::printf("port=%u\n", upstream.port());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
