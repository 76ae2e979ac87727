/*
 * Follows the event stream over a raw TCP socket. The constructor sends one GET for
 * /api/tunnel/events and starts a reader thread that appends every received byte to raw_ under
 * mutex_. events() parses "data: " lines from a copy of that buffer. The destructor sets stop_,
 * which the reader notices within its 200 ms receive timeout, then joins the thread and closes the
 * socket.
 */
#include "tests/tunnel/support/event_collector.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "tests/support/wait_until.hpp"

namespace vireon::testing {

EventCollector::EventCollector(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // A 200 ms receive timeout bounds how long the reader takes to see stop_ and exit.
  timeval tv{0, 200'000};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  // If connect fails, nothing is sent, and subscribed_ ends up false.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    const std::string request =
        "GET /api/tunnel/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    (void)::send(fd_, request.data(), request.size(), 0);
  }
  reader_ = std::thread([this] { read_loop(); });
  // Waits up to ten seconds for the end of the response headers, then records whether the status
  // line is "200 OK".
  wait_until([this] { return raw().find("\r\n\r\n") != std::string::npos; }, std::chrono::seconds(10));
  subscribed_ = raw().starts_with("HTTP/1.1 200 OK\r\n");
}

bool EventCollector::subscribed() const { return subscribed_; }

EventCollector::~EventCollector() {
  stop_ = true;
  reader_.join();
  ::close(fd_);
}

void EventCollector::read_loop() {
  char buffer[16384];
  while (!stop_) {
    const auto n = ::recv(fd_, buffer, sizeof(buffer), 0);
    // The server closed the stream. The thread ends, and raw_ keeps everything received so far.
    if (n == 0) return;
    if (n < 0) continue;  // time-out: look at stop_ again
    std::lock_guard lock(mutex_);
    raw_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string EventCollector::raw() const {
  std::lock_guard lock(mutex_);
  return raw_;
}

std::vector<nlohmann::json> EventCollector::events() const {
  // Each event is one chunk holding exactly one "data: {json}\n\n".
  const auto text = raw();
  std::vector<nlohmann::json> out;
  // Reads each "data: " payload up to its newline and resumes searching after that newline. A line
  // without a newline yet stops parsing, and payloads that are not JSON are skipped.
  for (std::size_t at = text.find("data: "); at != std::string::npos; at = text.find("data: ", at)) {
    const auto end = text.find('\n', at);
    if (end == std::string::npos) break;
    auto value = nlohmann::json::parse(text.substr(at + 6, end - at - 6), nullptr, false);
    if (!value.is_discarded()) out.push_back(std::move(value));
    at = end;
  }
  return out;
}

bool EventCollector::wait_for(const std::function<bool(const std::vector<nlohmann::json>&)>& done,
                              std::chrono::milliseconds timeout) const {
  // The whole buffer is parsed again on every check, so done always sees every event received so
  // far.
  return wait_until([&] { return done(events()); }, timeout);
}

}  // namespace vireon::testing
