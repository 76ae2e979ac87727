// A request pipelined behind another, whose body comes late, against the real executable: the
// program keeps serving (it once wrote the late body into freed memory and crashed), and both
// requests are answered in order.
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "peers.hpp"
#include "tests/e2e/binary_fixture.hpp"
#include "tests/support/proxy_target.hpp"
#include "tests/support/scripted_upstream.hpp"

using namespace std::chrono_literals;
using namespace vireon::testing;
namespace bhttp = boost::beast::http;

namespace {

// Reads `count` whole answers (or what comes before the program falls silent); their status lines.
std::vector<std::string> read_answers(int fd, std::size_t count) {
  // Each pass builds a fresh parser over every byte buffered so far, so a half-received answer is
  // parsed again from its start once more bytes arrive.
  std::vector<std::string> lines;
  std::string got;
  char buf[16 * 1024];
  while (lines.size() < count) {
    bhttp::response_parser<bhttp::string_body> p;
    // With eager set, put parses the body as well as the head, and the body limit is lifted so
    // that a long echoed body is not refused.
    p.eager(true);
    p.body_limit(boost::none);
    boost::beast::error_code ec;
    auto n = p.put(boost::asio::buffer(got.data(), got.size()), ec);
    if (p.is_done()) {
      // Only the bytes the parser consumed are dropped, so an answer that arrived in the same read
      // is parsed on the next pass.
      got.erase(0, n);
      // The code and the first 40 body bytes are kept, which is enough to match the echoed body of
      // the second request.
      lines.push_back(std::to_string(p.get().result_int()) + " " + p.get().body().substr(0, 40));
      continue;
    }
    // need_more means that more bytes are wanted; any other error stops reading, and the test then
    // finds fewer than two lines.
    if (ec && ec != bhttp::error::need_more) break;
    if (!wait_readable(fd, 5s)) break;
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    got.append(buf, static_cast<std::size_t>(r));
  }
  return lines;
}

}  // namespace

TEST_F(BinaryTest, APipelinedRequestWhoseBodyComesLateIsServedInOrder) {
  // The upstream echoes the request body as its JSON reply, so the second answer's body is the
  // body that was sent late.
  ScriptedUpstream upstream([](const RecordedRequest& req) {
    ScriptedReply reply;
    reply.headers = {{"content-type", "application/json"}};
    reply.pieces = {req.body};
    return reply;
  });
  auto child = start(options());
  const std::string url = upstream.url("/mcp");
  struct Case {
    const char* name;
    std::string first;
    std::size_t body_bytes;
  } cases[] = {
      {"after a GET, 205 bytes", local_request("GET", "/api/vireon/tests"), 205},
      {"after a GET, 3 kB", local_request("GET", "/api/vireon/tests"), 3000},
      {"after a GET, 20 kB", local_request("GET", "/api/vireon/tests"), 20000},
      {"after a proxied request, 205 bytes", proxy_request(url), 205},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"pad":")";
    // The padding makes the total length exact: the prefix is 57 characters, so for 205 bytes
    // there are 205 - 57 - 3 = 145 'x' before the closing quote and two braces.
    body += std::string(c.body_bytes - body.size() - 3, 'x') + "\"}}";
    ASSERT_EQ(body.size(), c.body_bytes);
    // Only the head of the second request is sent at first; its Content-Length announces the body
    // that follows after the pause.
    const std::string second = "POST " + proxy_target(url) +
                               " HTTP/1.1\r\nHost: localhost:7777\r\nContent-Type: application/json\r\n"
                               "Content-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n";
    int fd = connect_7777();
    ASSERT_GE(fd, 0);
    const std::string opening = c.first + second;
    ::send(fd, opening.data(), opening.size(), MSG_NOSIGNAL);
    // The pause lets the program take in the first request and the second head before the body
    // comes.
    std::this_thread::sleep_for(300ms);
    ::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
    auto lines = read_answers(fd, 2);
    ::close(fd);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("200 ")) << lines[0];
    // The second answer must be the echo of the late body, which shows both that the answers came
    // in order and that the body arrived intact.
    EXPECT_EQ(lines[1], "200 " + body.substr(0, 40));
    // wait(0ms) gives nullopt while the child is still running.
    ASSERT_EQ(child->wait(0ms), std::nullopt) << "the program ended";
  }
  // After all cases, an interrupt must end the program with exit code 0.
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(5s), 0);
}
