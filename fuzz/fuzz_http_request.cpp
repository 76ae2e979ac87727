// The server's request reading: raw bytes (heads, Content-Length and chunked bodies, pipelined
// requests) go to a real http::Connection over a socket pair, with the server's own options, and a
// router whose handlers read the body, note what they saw and echo it. Properties:
//  - the bytes sent back are whole HTTP/1.x answers: one per request the router dispatched, then
//    at most one refusal (400, 431, 501, 505) that ends the connection; nothing follows an answer
//    that does not keep the connection alive; an echoed body comes back as it was read;
//  - a 431 only for more bytes than the head limit (or a folded field); a first answer 505 only for
//    a first request line "method target HTTP/d.d" with a version other than 1.0 and 1.1; a 501
//    only for a Transfer-Encoding the server does not implement;
//  - the requests as read, written again plainly (lower-case names, Content-Length), read the same.
#include <sys/socket.h>
#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cctype>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "http/connection.hpp"
#include "http/options.hpp"
#include "http/router.hpp"
#include "log/log.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = vireon::http;
using local = asio::local::stream_protocol;
constexpr auto kTok = asio::as_tuple(asio::use_awaitable);
constexpr std::uint64_t kBodyLimit = 1024;  // small, so that the 413 path is reached

// What one handler saw of its request.
struct Seen {
  std::size_t index = 0;  // among the dispatched requests
  std::string method, target;
  unsigned version = 11;
  std::vector<vireon::HeaderPair> headers;
  std::optional<std::string> param;
  bool body_read = false;
  std::string body;
  bool operator==(const Seen&) const = default;
};

struct Record {
  std::vector<std::string> methods;  // of every dispatched request
  std::vector<Seen> seen;
};

Record* g_record = nullptr;

asio::awaitable<http::Response> note_request(http::RequestContext& ctx) {
  Seen s;
  s.index = g_record->methods.size() - 1;
  const auto& req = ctx.request();
  s.method = req.method;
  s.target = req.target;
  s.version = req.version;
  for (auto& h : req.headers.pairs())
    if (h.name != "content-length" && h.name != "transfer-encoding") s.headers.push_back(std::move(h));
  if (auto id = ctx.param("id")) s.param = std::string(*id);
  auto body = co_await ctx.read_body();
  s.body_read = body.has_value();
  if (body) s.body = *body;
  g_record->seen.push_back(std::move(s));
  if (!body) co_return std::move(body).error();
  co_return http::Response::bytes(200, "application/octet-stream", std::move(*body));
}

std::shared_ptr<const http::Router> make_router() {
  http::Router r;
  r.get("/items/{id}", note_request);
  r.put("/items/{id}", note_request);
  r.fallback(note_request);
  r.layer([](http::RequestContext& ctx, const http::Handler& next) -> asio::awaitable<http::Response> {
    g_record->methods.push_back(ctx.request().method);
    co_return co_await next(ctx);
  });
  r.body_limit(kBodyLimit);
  return std::make_shared<const http::Router>(std::move(r));
}

asio::awaitable<void> send_all(local::socket& s, std::string_view bytes) {
  co_await asio::async_write(s, asio::buffer(bytes), kTok);
  boost::system::error_code ec;
  s.shutdown(local::socket::shutdown_send, ec);
}

asio::awaitable<void> receive_all(local::socket& s, std::string& out) {
  char buf[16 * 1024];
  for (;;) {
    auto [ec, n] = co_await s.async_read_some(asio::buffer(buf), kTok);
    out.append(buf, n);
    if (ec) co_return;
  }
}

// Serves the bytes on one connection; returns what came back.
std::string serve_bytes(std::string_view input, Record& record) {
  static asio::io_context ioc;
  static auto router = make_router();
  g_record = &record;
  int fds[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
  asio::ip::tcp::socket server_side(ioc);
  server_side.assign(asio::ip::tcp::v4(), fds[0]);
  local::socket client(ioc, local(), fds[1]);
  auto connection = std::make_shared<http::Connection>(std::move(server_side), router, http::ServeOptions{});
  std::string output;
  asio::co_spawn(ioc, connection->run(), asio::detached);
  asio::co_spawn(ioc, send_all(client, input), asio::detached);
  asio::co_spawn(ioc, receive_all(client, output), asio::detached);
  ioc.run();
  ioc.restart();
  g_record = nullptr;
  return output;
}

struct Answer {
  unsigned status = 0;
  unsigned version = 0;
  bool keep_alive = false;
  std::string body;
};

// Splits the bytes into answers (interim 1xx answers left out); the body of an answer to HEAD is
// not sent. Every answer must be whole and well-formed.
std::vector<Answer> read_answers(std::string_view bytes, const std::vector<std::string>& methods) {
  std::vector<Answer> answers;
  while (!bytes.empty()) {
    beast::http::response_parser<beast::http::string_body> p;
    p.eager(true);
    p.body_limit(boost::none);
    p.header_limit(1024 * 1024);
    bool head = answers.size() < methods.size() && methods[answers.size()] == "HEAD";
    p.skip(head);
    for (;;) {
      beast::error_code ec;
      auto n = p.put(asio::buffer(bytes.data(), bytes.size()), ec);
      bytes.remove_prefix(n);
      if (p.is_done()) break;
      FUZZ_CHECK(!ec || ec == beast::http::error::need_more);  // a malformed answer
      FUZZ_CHECK(n > 0);                                       // an answer cut short
    }
    auto& m = p.get();
    if (m.result_int() >= 100 && m.result_int() < 200) continue;
    answers.push_back({m.result_int(), m.version(), p.keep_alive(), m.body()});
  }
  return answers;
}

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Whether the first line of the bytes (after the empty lines a server passes over) is a request line
// whose version is "HTTP/d.d" that is not 1.0 or 1.1.
bool first_line_has_other_version(std::string_view input) {
  input.remove_prefix(std::min(input.size(), input.find_first_not_of("\r\n")));
  // The line ends at its CRLF; a version is seen as soon as it is in, before the line end comes.
  std::string_view line = input.substr(0, input.find("\r\n"));
  for (char c : line)
    if (is_control(c)) return false;
  // method SP target SP version: neither of the first two holds a space.
  if (std::count(line.begin(), line.end(), ' ') != 2) return false;
  std::string_view v = line.substr(line.rfind(' ') + 1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (v.size() != 8 || !v.starts_with("HTTP/") || !digit(v[5]) || v[6] != '.' || !digit(v[7])) return false;
  return v != "HTTP/1.0" && v != "HTTP/1.1";
}

bool mentions_transfer_encoding(std::string_view input) {
  std::string lower(input);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("transfer-encoding") != std::string::npos;
}

// The requests in a plain form; nullopt when one head would be near the head limit.
std::optional<std::string> plain_form(const std::vector<Seen>& requests, std::uint32_t head_limit) {
  std::string out;
  for (const auto& s : requests) {
    std::string head = s.method + " " + s.target + (s.version == 10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    for (const auto& h : s.headers) head += h.name + ":" + h.value + "\r\n";
    if (!s.body.empty()) head += "content-length:" + std::to_string(s.body.size()) + "\r\n";
    head += "\r\n";
    if (head.size() + 16 > head_limit) return std::nullopt;
    out += head;
    out += s.body;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);
  vireon::log::set_writer([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::uint32_t head_limit = http::ServeOptions{}.header_limit;

  Record record;
  auto output = serve_bytes(input, record);
  auto answers = read_answers(output, record.methods);
  FUZZ_CHECK(answers.size() == record.methods.size() || answers.size() == record.methods.size() + 1);
  for (std::size_t i = 0; i + 1 < answers.size(); ++i) FUZZ_CHECK(answers[i].keep_alive);
  if (answers.size() > record.methods.size()) {
    const auto& refusal = answers.back();
    FUZZ_CHECK(refusal.status == 400 || refusal.status == 431 || refusal.status == 501 || refusal.status == 505);
    FUZZ_CHECK(!refusal.keep_alive && refusal.body.empty());
    // Beast also refuses one folded field value (obs-fold) of more than 4096 bytes this way.
    bool folded = input.find("\r\n ") != std::string_view::npos || input.find("\r\n\t") != std::string_view::npos;
    if (refusal.status == 431) FUZZ_CHECK(input.size() > head_limit || folded);
    if (refusal.status == 505 && answers.size() == 1) FUZZ_CHECK(first_line_has_other_version(input));
    if (refusal.status == 501) FUZZ_CHECK(mentions_transfer_encoding(input));
  }
  for (const auto& s : record.seen) {
    FUZZ_CHECK(s.index < answers.size());
    const auto& a = answers[s.index];
    FUZZ_CHECK(a.version == s.version);
    if (s.body_read) {
      FUZZ_CHECK(a.status == 200);
      if (s.method != "HEAD") FUZZ_CHECK(a.body == s.body);
    } else {
      FUZZ_CHECK(a.status == 400 || a.status == 413);
    }
  }

  // The requests read in full, up to the first whose body failed, written again plainly.
  std::vector<Seen> read_whole;
  for (const auto& s : record.seen) {
    if (!s.body_read) break;
    read_whole.push_back(s);
  }
  if (read_whole.empty()) return 0;
  auto plain = plain_form(read_whole, head_limit);
  if (!plain) return 0;
  Record again;
  auto plain_output = serve_bytes(*plain, again);
  auto plain_answers = read_answers(plain_output, again.methods);
  FUZZ_CHECK(again.seen.size() == read_whole.size());
  FUZZ_CHECK(plain_answers.size() == read_whole.size());
  for (std::size_t i = 0; i < read_whole.size(); ++i) {
    auto expected = read_whole[i];
    expected.index = i;
    FUZZ_CHECK(again.seen[i] == expected);
  }
  return 0;
}
