/*
 * Implements the shared client and mount helpers: Client keeps one Beast socket in Impl, which
 * open() makes on demand at each send. Any failed write or read, and any response refusing
 * keep-alive, closes that socket, so the next send connects again. send fills an Answer as far as
 * the response got: status and headers come through even when the body was cut off, with complete
 * left false. TmpfsMount mounts in its constructor and records any failure in error_, and the
 * destructor unmounts only a mount that succeeded. private_mount_namespace unshares the mount
 * table and marks every mount private.
 */
#include "stress_support.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vireon::testing {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
namespace fs = std::filesystem;

struct Client::Impl {
  asio::io_context ctx;
  std::optional<tcp::socket> socket;
  beast::flat_buffer buffer;

  bool open(std::string& error) {
    // An open socket is reused; after close() or a failed connect the optional is empty and a new
    // socket is made.
    if (socket && socket->is_open()) return true;
    socket.emplace(ctx);
    // Leftover bytes from a previous connection would otherwise be parsed as the start of the next
    // response.
    buffer.clear();
    boost::system::error_code ec;
    socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 7777), ec);
    if (ec) {
      error = "connect: " + ec.message();
      // Reset so the next send tries to connect again instead of using a socket that never
      // connected.
      socket.reset();
      return false;
    }
    // Disables Nagle's delay so small requests leave at once; a failure here is not reported.
    socket->set_option(tcp::no_delay(true), ec);
    return true;
  }
};

Client::Client() : impl_(std::make_unique<Impl>()) {}
Client::~Client() = default;

void Client::close() {
  if (impl_->socket) {
    boost::system::error_code ec;
    impl_->socket->close(ec);
    impl_->socket.reset();
  }
}

Answer Client::send(std::string_view method, const std::string& target, const std::string& body,
                    const std::vector<std::pair<std::string, std::string>>& headers) {
  Answer answer;
  if (!impl_->open(answer.error)) return answer;
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "localhost:7777");
  for (const auto& [name, value] : headers) req.set(name, value);
  // POST and PUT always carry a Content-Length, even with an empty body, such as "Content-Length:
  // 0" for an activation. Other methods with no body send none. A Content-Type passed in headers
  // wins over the JSON default.
  if (!body.empty() || method == "POST" || method == "PUT") {
    if (req.find(http::field::content_type) == req.end()) req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
  }
  boost::system::error_code ec;
  http::write(*impl_->socket, req, ec);
  if (ec) {
    answer.error = "write: " + ec.message();
    close();
    return answer;
  }
  http::response_parser<http::string_body> parser;
  // Lifts Beast's default body limit so large answers, such as documents with 256 KiB of padding,
  // are read whole.
  parser.body_limit(boost::none);
  http::read(*impl_->socket, impl_->buffer, parser, ec);
  // Taken even when the read failed afterwards, so an answer cut mid-body still shows its status
  // and headers.
  if (parser.is_header_done()) {
    const auto& res = parser.get();
    answer.status = res.result_int();
    for (const auto& field : res) {
      std::string name(field.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      answer.headers[name] = std::string(field.value());
    }
    answer.chunked = parser.chunked();
    answer.body = res.body();
  }
  if (ec) {
    answer.error = "read: " + ec.message();
    close();
    return answer;
  }
  answer.complete = true;
  // The server asked to close, so the socket is dropped and the next send connects again.
  if (!parser.keep_alive()) close();
  return answer;
}

TmpfsMount::TmpfsMount(fs::path where, std::size_t bytes) : where_(std::move(where)) {
  std::error_code ec;
  fs::create_directories(where_, ec);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("vireon-test", where_.c_str(), "tmpfs", 0, options.c_str()) != 0)
    error_ = std::string("mount tmpfs: ") + std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH lets the unmount go ahead even while a started program still has files open inside.
  if (ok()) ::umount2(where_.c_str(), MNT_DETACH);
}

std::string TmpfsMount::make_read_only() {
  if (::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    return std::string("remount read-only: ") + std::strerror(errno);
  return {};
}

std::string private_mount_namespace() {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("make mounts private: ") + std::strerror(errno);
  return {};
}

}  // namespace vireon::testing
