/*
 * Implements the blocking test client. exchange connects to the given loopback port and writes one
 * request built from the ClientCall. It then reads the response header and pulls the body through
 * a fixed 16 KiB buffer, recording each piece's arrival time and handing the piece to on_body. The
 * reply is marked complete only when the parser reaches the end of the message; a read error, or
 * on_body returning false, returns the partial reply. all and get compare names exactly against
 * the lower-cased stored names, so callers must pass lower-case names.
 */
#include "tests/proxy/test_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace vireon::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using asio::ip::tcp;

std::vector<std::string> ClientReply::all(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& h : headers)
    if (h.name == name) out.push_back(h.value);
  return out;
}

std::optional<std::string> ClientReply::get(const std::string& name) const {
  auto values = all(name);
  if (values.empty()) return std::nullopt;
  return values.front();
}

ClientReply exchange(unsigned short port, const ClientCall& call) {
  asio::io_context ctx;
  tcp::socket socket(ctx);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  socket.set_option(tcp::no_delay(true));

  bhttp::request<bhttp::string_body> req;
  req.method_string(call.method);
  req.target(call.target);
  req.version(11);
  req.set(bhttp::field::host, "127.0.0.1");
  for (const auto& h : call.headers) req.insert(h.name, h.value);
  req.body() = call.body;
  // A Content-Length given by the caller is sent unchanged; only without one does prepare_payload
  // derive the length from the body.
  if (!req.has_content_length()) req.prepare_payload();
  bhttp::write(socket, req);

  ClientReply reply;
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::buffer_body> parser;
  // No body limit, so large streamed answers are not cut off by the parser.
  parser.body_limit(boost::none);
  bhttp::read_header(socket, buffer, parser);
  reply.status = parser.get().result_int();
  for (const auto& f : parser.get()) {
    std::string name(f.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers.push_back({name, std::string(f.value())});
  }
  reply.chunked = parser.chunked();
  char piece[16 * 1024];
  while (!parser.is_done()) {
    parser.get().body().data = piece;
    parser.get().body().size = sizeof piece;
    beast::error_code ec;
    bhttp::read_some(socket, buffer, parser, ec);
    // read_some shrinks body().size by the bytes it stored, so the difference is the count just
    // read.
    std::size_t n = sizeof piece - parser.get().body().size;
    if (n > 0) {
      reply.arrivals.push_back(std::chrono::steady_clock::now());
      std::string data(piece, n);
      reply.body += data;
      if (call.on_body && !call.on_body(data)) return reply;  // closes the connection
    }
    if (ec && ec != bhttp::error::need_buffer) return reply;  // cut off
  }
  reply.complete = true;
  return reply;
}

}  // namespace vireon::testing
