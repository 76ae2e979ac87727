// Load generator of the proxy benchmark. Speaks MCP over Streamable HTTP (JSON-RPC POSTs) on
// keep-alive connections to 127.0.0.1:<port><target> and prints one line of figures.
//
//   loadgen rpc  <port> <target> <concurrency> <requests> [options]   "tools/list": p50/p99 latency, req/s
//   loadgen tool <port> <target> <requests> <steps> [options]         "tools/call" answered as an event
//       stream: time to its first event, time to its result, and whether the <steps> progress
//       notifications arrived on that stream, in order, before the result
//   loadgen big  <port> <target> <requests>                           a large buffered answer: MB/s
// options:
//   --session       open an MCP session on each connection first ("initialize", then
//                   "notifications/initialized") and send its mcp-session-id on every request
//                   (a proxy that is itself an MCP client, such as the Inspector's, needs one)
//   -H 'name: value'  one more request header (repeatable), e.g. the Inspector's auth token
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Settings from the command line. Each Client keeps a reference to them, so they must outlive
// every Client.
struct Options {
  bool session = false;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct Connection {
  asio::io_context ctx;
  tcp::socket socket{ctx};
  beast::flat_buffer buffer;
  explicit Connection(unsigned short port) {
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    socket.set_option(tcp::no_delay(true));
  }
};

double micros_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Sorts `v` in place, so the caller's vector is reordered. The index is rounded from p·(n−1): with
// 100 samples and p = 0.99, 98.01 + 0.5 gives index 98. An empty vector gives 0.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// An id of 0 or less leaves the id out, which turns the message into a notification, as
// "notifications/initialized" is sent.
std::string rpc_text(const std::string& method, int id, json params) {
  json m = {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
  if (id > 0) m["id"] = id;
  return m.dump();
}

// One MCP client on one keep-alive connection (re-opened when the server closes it).
class Client {
 public:
  // Connects in the constructor, so creating a Client throws when the port refuses.
  Client(unsigned short port, std::string target, const Options& options)
      : port_(port), target_(std::move(target)), options_(options), conn_(std::make_unique<Connection>(port)) {}

  // The session id header is set only after open_session stored a non-empty one, and the protocol
  // version header only after initialize succeeded. prepare_payload fills in content-length from
  // the body.
  http::request<http::string_body> request(const std::string& body) const {
    http::request<http::string_body> req{http::verb::post, target_, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    req.set(http::field::content_type, "application/json");
    req.set(http::field::accept, "application/json, text/event-stream");
    for (const auto& [name, value] : options_.headers) req.set(name, value);
    if (!session_id_.empty()) req.set("mcp-session-id", session_id_);
    if (initialized_) req.set("mcp-protocol-version", "2025-06-18");
    req.body() = body;
    req.prepare_payload();
    return req;
  }

  // Sends the request; once more on a fresh connection when the kept-alive one was closed.
  void send(const http::request<http::string_body>& req) {
    try {
      http::write(conn_->socket, req);
    } catch (const beast::system_error&) {
      conn_ = std::make_unique<Connection>(port_);
      http::write(conn_->socket, req);
    }
  }

  // Unlike send, the retry here covers the read as well. `res` is reset so nothing half-parsed
  // from the dead connection is kept, and the new Connection brings an empty buffer. A second
  // failure propagates as an exception.
  http::response<http::string_body> exchange(const std::string& body) {
    auto req = request(body);
    http::response<http::string_body> res;
    try {
      http::write(conn_->socket, req);
      http::read(conn_->socket, conn_->buffer, res);
    } catch (const beast::system_error&) {
      conn_ = std::make_unique<Connection>(port_);
      res = {};
      http::write(conn_->socket, req);
      http::read(conn_->socket, conn_->buffer, res);
    }
    return res;
  }

  // Does nothing without --session. A missing mcp-session-id header leaves session_id_ empty, so
  // no session header is sent later. initialized_ is set before the notification so that the
  // notification already carries the protocol version. Any 2xx answer is accepted for it, such as
  // the upstream's 202.
  void open_session() {
    if (!options_.session) return;
    const json params = {{"protocolVersion", "2025-06-18"},
                         {"capabilities", json::object()},
                         {"clientInfo", {{"name", "bench-loadgen"}, {"version", "1"}}}};
    auto res = exchange(rpc_text("initialize", next_id(), params));
    if (res.result_int() != 200) throw std::runtime_error("initialize answered " + std::to_string(res.result_int()));
    session_id_ = std::string(res["mcp-session-id"]);
    initialized_ = true;
    res = exchange(rpc_text("notifications/initialized", 0, json::object()));
    if (res.result_int() / 100 != 2)
      throw std::runtime_error("initialized answered " + std::to_string(res.result_int()));
  }

  // Ids start at 1 and grow per client, so they are unique only within one connection.
  int next_id() { return id_++; }
  Connection& connection() { return *conn_; }

 private:
  unsigned short port_;
  std::string target_;
  const Options& options_;
  std::unique_ptr<Connection> conn_;
  std::string session_id_;
  bool initialized_ = false;
  int id_ = 1;
};

// Runs in two phases. First, threads create the clients and open sessions. Then the timed threads
// share the atomic `next`, each fetch_add claiming one request, so `requests` calls are spread
// over all threads. A client whose setup failed stays null, and its thread does no work.
int run_rpc(unsigned short port, const std::string& target, int concurrency, int requests, const Options& options) {
  std::vector<std::vector<double>> per_thread(static_cast<std::size_t>(concurrency));
  std::atomic<int> next{0}, failures{0};
  std::vector<std::unique_ptr<Client>> clients(static_cast<std::size_t>(concurrency));
  std::vector<std::thread> threads;
  // Sessions are opened before the clock starts.
  for (int t = 0; t < concurrency; ++t)
    threads.emplace_back([&, t] {
      try {
        auto c = std::make_unique<Client>(port, target, options);
        c->open_session();
        clients[static_cast<std::size_t>(t)] = std::move(c);
      } catch (const std::exception& e) {
        ++failures;
        std::fprintf(stderr, "loadgen: %s\n", e.what());
      }
    });
  for (auto& th : threads) th.join();
  threads.clear();
  auto start = Clock::now();
  for (int t = 0; t < concurrency; ++t)
    threads.emplace_back([&, t] {
      auto& c = clients[static_cast<std::size_t>(t)];
      // The client's setup failure was already counted in the first phase.
      if (!c) return;
      try {
        while (next.fetch_add(1) < requests) {
          const auto body = rpc_text("tools/list", c->next_id(), json::object());
          const auto t0 = Clock::now();
          auto res = c->exchange(body);
          const double us = micros_since(t0);
          // The latency is kept even when the answer is not a JSON-RPC result, so `ok` counts
          // every completed exchange.
          if (res.result_int() != 200 || res.body().find("\"result\"") == std::string::npos) ++failures;
          // Each thread appends only to its own vector, which is why no lock is needed.
          per_thread[static_cast<std::size_t>(t)].push_back(us);
        }
      } catch (const std::exception& e) {
        ++failures;
        std::fprintf(stderr, "loadgen: %s\n", e.what());
      }
    });
  for (auto& th : threads) th.join();
  // The measured time includes starting the threads. rps is the number of completed exchanges
  // divided by this time.
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& v : per_thread) all.insert(all.end(), v.begin(), v.end());
  std::printf("p50_us=%.1f p99_us=%.1f rps=%.0f ok=%zu failures=%d\n", percentile(all, 0.50), percentile(all, 0.99),
              static_cast<double>(all.size()) / secs, all.size(), failures.load());
  return failures.load() == 0 ? 0 : 1;
}

// Sends one POST and reads the answer's body as it arrives; on_piece(bytes read) after each read.
template <class OnPiece>
unsigned stream_answer(Client& client, const http::request<http::string_body>& req, OnPiece on_piece) {
  // Sends with the single retry of send, then parses the answer with a buffer_body. The parser
  // writes body bytes straight into `buf`, and need_buffer only means `buf` is full. Lifting the
  // body limit allows the 50 MB answer.
  client.send(req);
  auto& c = client.connection();
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);
  http::read_header(c.socket, c.buffer, parser);
  // Reads go through c.buffer, and Beast reads no more than its free capacity (at least 512
  // bytes): without room there, a large body would come in 512-byte reads.
  c.buffer.reserve(1 << 16);
  std::vector<char> buf(1 << 16);
  while (!parser.is_done()) {
    parser.get().body().data = buf.data();
    parser.get().body().size = buf.size();
    boost::system::error_code ec;
    http::read_some(c.socket, c.buffer, parser, ec);
    if (ec && ec != http::error::need_buffer) throw beast::system_error(ec);
    // After the read, body().size is the room left in `buf`, so the bytes delivered are buf.size()
    // minus that room. The callback may receive an empty piece.
    on_piece(std::string_view(buf.data(), buf.size() - parser.get().body().size));
  }
  // The HTTP status is returned, and callers judge success from it.
  return parser.get().result_int();
}

// Takes the complete events out of `text` (an event stream read so far) and returns their data.
std::vector<std::string> take_events(std::string& text) {
  std::vector<std::string> events;
  for (std::size_t r; (r = text.find("\r")) != std::string::npos;) text.erase(r, 1);
  for (std::size_t end; (end = text.find("\n\n")) != std::string::npos;) {
    // The block keeps its final '\n', so the line loop also finds the block's last line.
    std::string data, block = text.substr(0, end + 1);
    text.erase(0, end + 2);
    for (std::size_t pos = 0, nl; (nl = block.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      auto line = std::string_view(block).substr(pos, nl - pos);
      if (line.starts_with("data:")) {
        line.remove_prefix(line.starts_with("data: ") ? 6 : 5);
        // Several data lines of one event are joined with '\n'. An event without data lines is
        // dropped.
        if (!data.empty()) data += '\n';
        data += line;
      }
    }
    if (!data.empty()) events.push_back(std::move(data));
  }
  return events;
}

// Runs the calls one after another on one client. Call i uses i as its progressToken, so every
// progress notification can be matched to its call.
int run_tool(unsigned short port, const std::string& target, int requests, int steps, const Options& options) {
  Client client(port, target, options);
  client.open_session();
  std::vector<double> first, result;
  int in_order = 0, progress_seen = 0, failures = 0;
  for (int i = 1; i <= requests; ++i) {
    const json params = {{"name", "slow"}, {"arguments", json::object()}, {"_meta", {{"progressToken", i}}}};
    const int id = client.next_id();
    auto req = client.request(rpc_text("tools/call", id, params));
    const auto t0 = Clock::now();
    std::string text;
    int expected = 1;
    bool ordered = true, got_result = false, seen_first = false;
    const unsigned status = stream_answer(client, req, [&](std::string_view piece) {
      text += piece;
      for (const auto& data : take_events(text)) {
        // Time to the first event of any kind, whether progress or result.
        if (!seen_first) first.push_back(micros_since(t0));
        seen_first = true;
        const json m = json::parse(data, nullptr, false);
        if (m.value("method", "") == "notifications/progress") {
          ++progress_seen;
          const json& p = m["params"];
          // A call stays in order only if every progress notification comes before the result,
          // carries token i, and counts 1, 2, 3 and so on.
          ordered = ordered && !got_result && p.value("progressToken", -1) == i && p.value("progress", -1) == expected;
          ++expected;
        } else if (m.contains("result") && m.value("id", -1) == id) {
          result.push_back(micros_since(t0));
          got_result = true;
        }
      }
    });
    if (status != 200 || !got_result) ++failures;
    // `expected` ends one past the number of progress notifications seen, so steps + 1 means
    // exactly `steps` of them arrived.
    if (ordered && got_result && expected == steps + 1) ++in_order;
  }
  std::printf(
      "first_event_p50_us=%.1f first_event_p99_us=%.1f result_p50_us=%.1f progress_seen=%d progress_sent=%d "
      "in_order_calls=%d calls=%d failures=%d\n",
      percentile(first, 0.5), percentile(first, 0.99), percentile(result, 0.5), progress_seen, steps * requests,
      in_order, requests, failures);
  return failures == 0 ? 0 : 1;
}

// Posts a "tools/list" body to `target`, whose answer is read only for its size. The status is not
// checked, and no session is opened in this mode.
int run_big(unsigned short port, const std::string& target, int requests, const Options& options) {
  Client client(port, target, options);
  std::vector<double> rates;
  std::size_t bytes = 0;
  for (int i = 0; i < requests; ++i) {
    auto req = client.request(rpc_text("tools/list", client.next_id(), json::object()));
    auto t0 = Clock::now();
    bytes = 0;
    stream_answer(client, req, [&](std::string_view piece) { bytes += piece.size(); });
    // The rate is in units of 10^6 bytes per second: 50,000,000 bytes in 0.5 s gives 100.
    rates.push_back(static_cast<double>(bytes) / (micros_since(t0) / 1e6) / 1e6);
  }
  // Prints the median rate and the byte count of the last request only.
  std::printf("mb_per_s=%.1f bytes=%zu\n", percentile(rates, 0.5), bytes);
  return 0;
}

}  // namespace

// Flags may appear anywhere. Everything else becomes positional: mode, port, target, then numbers.
// atoi turns a non-numeric value into 0.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--session") {
      options.session = true;
    } else if (a == "-H" && i + 1 < argc) {
      const std::string h = argv[++i];
      const auto colon = h.find(':');
      if (colon == std::string::npos) continue;
      const auto value = h.find_first_not_of(' ', colon + 1);
      options.headers.emplace_back(h.substr(0, colon), value == std::string::npos ? "" : h.substr(value));
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: loadgen rpc|tool|big <port> <target> ... (see the head of loadgen.cpp)\n");
    return 2;
  }
  const std::string& mode = args[0];
  auto port = static_cast<unsigned short>(std::atoi(args[1].c_str()));
  const std::string& target = args[2];
  auto num = [&](std::size_t i) { return std::atoi(args[i].c_str()); };
  try {
    if (mode == "rpc" && args.size() >= 5) return run_rpc(port, target, num(3), num(4), options);
    if (mode == "tool" && args.size() >= 5) return run_tool(port, target, num(3), num(4), options);
    // "big" needs only the four arguments already checked. A mode with too few arguments falls
    // through to "bad arguments".
    if (mode == "big") return run_big(port, target, num(3), options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "loadgen: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "loadgen: bad arguments\n");
  return 2;
}
