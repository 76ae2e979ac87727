// Load generator of the proxy benchmark. Sends POSTs over keep-alive connections to
// 127.0.0.1:<port><target> and prints one line of figures.
//
//   loadgen rpc  <port> <target> <concurrency> <requests>   small JSON-RPC POSTs: p50/p99 latency, req/s
//   loadgen ttfe <port> <target> <requests>                  time to the first event of an event stream
//   loadgen big  <port> <target> <requests>                  a large buffered answer: MB/s
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kRpcBody = R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})";

struct Connection {
  asio::io_context ctx;
  tcp::socket socket{ctx};
  beast::flat_buffer buffer;
  explicit Connection(unsigned short port) {
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    socket.set_option(tcp::no_delay(true));
  }
};

http::request<http::string_body> post(unsigned short port, const std::string& target) {
  http::request<http::string_body> req{http::verb::post, target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(http::field::content_type, "application/json");
  req.set(http::field::accept, "application/json, text/event-stream");
  req.body() = kRpcBody;
  req.prepare_payload();
  return req;
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

int run_rpc(unsigned short port, const std::string& target, int concurrency, int requests) {
  std::vector<std::vector<double>> per_thread(static_cast<std::size_t>(concurrency));
  std::atomic<int> next{0}, failures{0};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < concurrency; ++t)
    threads.emplace_back([&, t] {
      try {
        auto c = std::make_unique<Connection>(port);
        auto req = post(port, target);
        while (next.fetch_add(1) < requests) {
          auto t0 = Clock::now();
          http::response<http::string_body> res;
          try {
            http::write(c->socket, req);
            http::read(c->socket, c->buffer, res);
          } catch (const beast::system_error&) {
            // the server closed the kept-alive connection: once more on a new one
            c = std::make_unique<Connection>(port);
            t0 = Clock::now();
            http::write(c->socket, req);
            http::read(c->socket, c->buffer, res);
          }
          auto t1 = Clock::now();
          if (res.result_int() != 200) ++failures;
          per_thread[static_cast<std::size_t>(t)].push_back(
              std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
      } catch (const std::exception& e) {
        ++failures;
        std::fprintf(stderr, "loadgen: %s\n", e.what());
      }
    });
  for (auto& th : threads) th.join();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& v : per_thread) all.insert(all.end(), v.begin(), v.end());
  std::printf("p50_us=%.1f p99_us=%.1f rps=%.0f ok=%zu failures=%d\n", percentile(all, 0.50), percentile(all, 0.99),
              static_cast<double>(all.size()) / secs, all.size(), failures.load());
  return failures.load() == 0 ? 0 : 1;
}

// Sends one POST and reads the answer's body as it arrives; on_piece(bytes) after each read.
template <class OnPiece>
void stream_answer(Connection& c, unsigned short port, const std::string& target, OnPiece on_piece) {
  http::write(c.socket, post(port, target));
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);
  http::read_header(c.socket, c.buffer, parser);
  std::vector<char> buf(1 << 16);
  while (!parser.is_done()) {
    parser.get().body().data = buf.data();
    parser.get().body().size = buf.size();
    boost::system::error_code ec;
    http::read_some(c.socket, c.buffer, parser, ec);
    if (ec && ec != http::error::need_buffer) throw beast::system_error(ec);
    on_piece(buf.size() - parser.get().body().size);
  }
}

double micros_since(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

int run_ttfe(unsigned short port, const std::string& target, int requests) {
  std::vector<double> first, total;
  Connection c(port);
  for (int i = 0; i < requests; ++i) {
    auto t0 = Clock::now();
    bool seen_first = false;
    stream_answer(c, port, target, [&](std::size_t n) {
      if (n > 0 && !seen_first) {
        first.push_back(micros_since(t0));
        seen_first = true;
      }
    });
    total.push_back(micros_since(t0));
  }
  std::printf("first_event_p50_us=%.1f first_event_p99_us=%.1f stream_p50_us=%.1f\n", percentile(first, 0.5),
              percentile(first, 0.99), percentile(total, 0.5));
  return 0;
}

int run_big(unsigned short port, const std::string& target, int requests) {
  Connection c(port);
  std::vector<double> rates;
  std::size_t bytes = 0;
  for (int i = 0; i < requests; ++i) {
    auto t0 = Clock::now();
    bytes = 0;
    stream_answer(c, port, target, [&](std::size_t n) { bytes += n; });
    rates.push_back(static_cast<double>(bytes) / (micros_since(t0) / 1e6) / 1e6);
  }
  std::printf("mb_per_s=%.1f bytes=%zu\n", percentile(rates, 0.5), bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: loadgen rpc|ttfe|big <port> <target> [<concurrency>] <requests>\n");
    return 2;
  }
  std::string mode = argv[1];
  auto port = static_cast<unsigned short>(std::atoi(argv[2]));
  std::string target = argv[3];
  try {
    if (mode == "rpc" && argc >= 6) return run_rpc(port, target, std::atoi(argv[4]), std::atoi(argv[5]));
    if (mode == "ttfe") return run_ttfe(port, target, std::atoi(argv[4]));
    if (mode == "big") return run_big(port, target, std::atoi(argv[4]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "loadgen: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "loadgen: bad arguments\n");
  return 2;
}
