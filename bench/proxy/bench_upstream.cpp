// The upstream of the proxy benchmark, on 127.0.0.1 and an ephemeral port (printed as "port=N").
//   POST /big   a 50 MB application/octet-stream answer with a content-length
//   /mcp        a small stateless MCP server over Streamable HTTP, enough for an MCP client that
//               sits in the middle (as the Inspector's proxy does): "initialize" and "tools/list"
//               answered as JSON with the request's id, notifications and responses with 202, GET
//               with 405 (no server-initiated stream), and "tools/call" answered as an event stream
//               of <steps> progress notifications (the request's progressToken) and then the result,
//               one event every <pause> milliseconds.
//   bench_upstream [threads] [steps] [pause ms]
// Runs until standard input closes.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/support/scripted_upstream.hpp"

using nlohmann::json;
using vireon::testing::RecordedRequest;
using vireon::testing::ScriptedReply;
using vireon::testing::ScriptedUpstream;

namespace {

std::string sse_event(const json& message) { return "event: message\ndata: " + message.dump() + "\n\n"; }

ScriptedReply json_reply(unsigned status, const std::string& body) {
  ScriptedReply reply;
  reply.status = status;
  if (!body.empty()) reply.headers = {{"content-type", "application/json"}};
  reply.pieces = {body};
  return reply;
}

ScriptedReply mcp_reply(const RecordedRequest& req, int steps, std::chrono::milliseconds pause) {
  if (req.method != "POST") return json_reply(405, "");
  const json message = json::parse(req.body, nullptr, false);
  if (!message.is_object() || !message.contains("method") || !message.contains("id")) return json_reply(202, "");
  const std::string method = message["method"].is_string() ? message["method"].get<std::string>() : "";
  const json& id = message["id"];
  if (method == "initialize") {
    const json params = message.value("params", json::object());
    const json result = {{"protocolVersion", params.value("protocolVersion", "2025-06-18")},
                         {"capabilities", {{"tools", json::object()}}},
                         {"serverInfo", {{"name", "bench-upstream"}, {"version", "1"}}}};
    return json_reply(200, json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump());
  }
  if (method == "tools/call") {
    json token = nullptr;
    if (auto p = message.find("params"); p != message.end() && p->is_object())
      if (auto m = p->find("_meta"); m != p->end() && m->is_object()) token = m->value("progressToken", json());
    ScriptedReply reply;
    reply.headers = {{"content-type", "text/event-stream"}, {"cache-control", "no-cache"}};
    reply.chunked = true;
    reply.pause = pause;
    for (int k = 1; k <= steps && !token.is_null(); ++k)
      reply.pieces.push_back(sse_event({{"jsonrpc", "2.0"},
                                        {"method", "notifications/progress"},
                                        {"params", {{"progressToken", token}, {"progress", k}, {"total", steps}}}}));
    const json result = {{"content", json::array({{{"type", "text"}, {"text", "done"}}})}};
    reply.pieces.push_back(sse_event({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}));
    return reply;
  }
  if (method == "tools/list")
    return json_reply(200, json{{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"tools", json::array()}}}}.dump());
  return json_reply(
      200, json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32601}, {"message", "no such method"}}}}.dump());
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4;
  const int steps = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::chrono::milliseconds step_pause(argc > 3 ? std::atoi(argv[3]) : 5);
  const auto big = std::make_shared<const std::string>(50 * 1000 * 1000, 'x');
  ScriptedUpstream upstream(
      [&](const RecordedRequest& req) {
        if (req.target == "/mcp") return mcp_reply(req, steps, step_pause);
        if (req.target != "/big") return json_reply(404, "");
        ScriptedReply reply;
        reply.headers = {{"content-type", "application/octet-stream"}};
        reply.shared_body = big;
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
