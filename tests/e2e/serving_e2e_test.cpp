/*
 * Starts the program through BinaryTest, sends hand-built HTTP/1.1 requests and checks status
 * lines, bodies, log lines on stdout and files under the temporary HOME. Nearly every test ends by
 * sending SIGINT and expecting exit code 0, so the log output is complete before the final checks.
 * Requests carry Connection: close, so read_all returns once the program closes the socket.
 * put_request and json_request build request text, while body_of and string_member pick values out
 * of answers. One test also runs a separate cloud program and takes a login code from its console.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "binary_fixture.hpp"
#include "tests/support/wait_until.hpp"

using namespace std::chrono_literals;
using vireon::testing::BinaryTest;

namespace {

// Content-Length is the byte size of the body; {"name":"abc"} gives 14.
std::string put_request(const std::string& path, const std::string& body) {
  return "PUT " + path + " HTTP/1.1\r\nHost: localhost:7777\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

// The expected outcomes are: a separate value after --tests-dir is used even after --help, and
// when the option is repeated the first value wins. The =-joined form and a bare --tests-dir both
// fall back to HOME/.mcp-vireon/tests.
TEST_F(BinaryTest, TestsDirOptionPlacesSavedTests) {
  struct Case {
    std::vector<std::string> args;
    bool in_override;
  } cases[] = {
      {{"--tests-dir", "OVERRIDE"}, true},
      {{"--help", "--tests-dir", "OVERRIDE", "--tests-dir", "/nonexistent/other"}, true},
      {{"--tests-dir=OVERRIDE"}, false},
      {{"--tests-dir"}, false},
  };
  int n = 0;
  // Each case is copied, so the replacement below edits only this pass's arguments.
  for (auto c : cases) {
    // The directory is numbered per case (override0, override1, ...), so a file saved by an
    // earlier case cannot satisfy a later one.
    auto override_dir = home() / ("override" + std::to_string(n++));
    for (auto& a : c.args)
      if (auto pos = a.find("OVERRIDE"); pos != std::string::npos) a.replace(pos, 8, override_dir.string());
    auto child = start(options(c.args));
    auto answer = http_exchange(put_request("/api/vireon/tests/abc", "{\"name\":\"abc\"}"));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
    auto in_override = std::filesystem::exists(override_dir / "abc.json");
    auto in_data_dir = std::filesystem::exists(home() / ".mcp-vireon" / "tests" / "abc.json");
    EXPECT_EQ(in_override, c.in_override) << c.args[0];
    EXPECT_EQ(in_data_dir, !c.in_override) << c.args[0];
    // Clears the data directory between cases, so in_data_dir reflects only the current case.
    std::filesystem::remove_all(home() / ".mcp-vireon");
    child->send_signal(SIGINT);
    EXPECT_EQ(child->wait_exit_code(20s), 0);
  }
}

// The expectations are: NO_COLOR="1" turns colour off, while an empty or unset NO_COLOR keeps it
// on. An invalid filter behaves like the default and still shows the warn line. "error" hides the
// 4xx line, and the per-target debug directive adds the request-start line.
TEST_F(BinaryTest, ColoursAndFilterFromTheEnvironment) {
  struct Case {
    std::optional<std::string> no_color, filter;
    bool expect_colour, expect_warn_line, expect_debug_line;
  } cases[] = {
      {"1", std::nullopt, false, true, false},
      {"", std::nullopt, true, true, false},
      {std::nullopt, std::nullopt, true, true, false},
      {"1", "not a [valid directive", false, true, false},
      {"1", "error", false, false, false},
      {"1", "warn,mcp_vireon::http::trace=debug", false, true, true},
  };
  for (const auto& c : cases) {
    auto opts = options();
    // Replaces the fixture's NO_COLOR=1 with the case's value, including the unset form.
    opts.env["NO_COLOR"] = c.no_color;
    opts.env["MCP_VIREON_LOG"] = c.filter;
    auto child = start(std::move(opts));
    // DELETE is not registered for reports: a 405, logged as a client error.
    auto answer =
        http_exchange("DELETE /api/vireon/reports/x HTTP/1.1\r\nHost: localhost:7777\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 405 ")) << answer;
    // The lines that are due are out before the interrupt (all of them are by the exit).
    if (c.expect_warn_line) {
      EXPECT_TRUE(child->wait_for_stdout("4xx response", 10s));
    }
    if (c.expect_debug_line) {
      EXPECT_TRUE(child->wait_for_stdout("started processing request", 10s));
    }
    child->send_signal(SIGINT);
    EXPECT_EQ(child->wait_exit_code(20s), 0);
    auto out = child->stdout_text();
    std::string label = c.filter.value_or("<unset>") + " / NO_COLOR=" + c.no_color.value_or("<unset>");
    // Checked again after exit, so an absence is real and not a line that had not been written
    // yet.
    EXPECT_EQ(out.find("4xx response") != std::string::npos, c.expect_warn_line) << label << "\n" << out;
    // ESC followed by '[' starts an ANSI escape sequence, which is how colour shows in the output.
    EXPECT_EQ(out.find("\x1b[") != std::string::npos, c.expect_colour) << label << "\n" << out;
    EXPECT_EQ(out.find("started processing request") != std::string::npos, c.expect_debug_line) << label << "\n" << out;
    EXPECT_EQ(child->stderr_text(), "") << label;
  }
}

TEST_F(BinaryTest, RefusesForeignHostAndOrigin) {
  auto child = start(options());
  struct Case {
    std::string headers;
    std::string status;
  } cases[] = {
      {"Host: localhost:7777\r\n", "200"},
      {"Host: 127.0.0.1:7777\r\n", "200"},
      {"Host: evil.example:7777\r\n", "403"},
      {"Host: localhost:7777\r\nOrigin: http://localhost:7777\r\n", "200"},
      {"Host: localhost:7777\r\nOrigin: http://evil.example\r\n", "403"},
  };
  for (const auto& c : cases) {
    auto answer = http_exchange("GET /api/vireon/tests HTTP/1.1\r\n" + c.headers + "Connection: close\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + " ")) << c.headers << "\n" << answer;
  }
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
}

TEST_F(BinaryTest, InterruptLetsTheRequestInProgressComplete) {
  auto opts = options();
  opts.env["MCP_VIREON_LOG"] = "info,mcp_vireon::http::trace=debug";  // says when the request is begun
  auto child = start(std::move(opts));
  int fd = connect_7777();
  ASSERT_GE(fd, 0);
  // The body is 1011 bytes (9 before the x's, 1000 x's, 2 after). Half of that is 505, so the
  // first send stops 505 bytes short of the end and the request stays incomplete.
  std::string body = "{\"slow\":\"" + std::string(1000, 'x') + "\"}";
  auto request = put_request("/api/vireon/tests/slow", body);
  auto half = request.size() - body.size() / 2;
  ASSERT_EQ(::send(fd, request.data(), half, MSG_NOSIGNAL), static_cast<ssize_t>(half));
  // Waiting for the debug line makes sure the interrupt arrives after the program has begun this
  // request.
  ASSERT_TRUE(
      child->wait_for_stdout("uri=/api/vireon/tests/slow}: mcp_vireon::http::trace: started processing request", 10s))
      << child->stdout_text();

  child->send_signal(SIGINT);
  // New connections are refused once the drain has begun, and while the exchange is still open.
  auto refused = [&] {
    int late = connect_7777();
    if (late >= 0) ::close(late);
    return late < 0;
  };
  // Polls until a fresh connect is refused; the half-sent exchange is still open at that point.
  EXPECT_TRUE(vireon::testing::wait_until(refused, 10s));
  child->send_signal(SIGINT);  // a second interrupt changes nothing
  EXPECT_TRUE(refused());
  // An empty result from wait means the program was still running after 300 ms.
  EXPECT_EQ(child->wait(300ms), std::nullopt) << "exited before the exchange completed";

  // Only now is the request completed; it must still get a 200, be saved, and be followed by a
  // clean exit.
  ASSERT_EQ(::send(fd, request.data() + half, request.size() - half, MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size() - half));
  auto answer = read_all(fd);
  ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
  EXPECT_EQ(child->wait_exit_code(20s), 0);
  EXPECT_TRUE(std::filesystem::exists(home() / ".mcp-vireon" / "tests" / "slow.json"));
}

TEST_F(BinaryTest, ProxyRouteIsMountedFirst) {
  auto child = start(options());
  struct Case {
    std::string request, status_line, must_contain;
  } cases[] = {
      {"GET /api/mcp-proxy HTTP/1.1\r\nHost: localhost:7777\r\nConnection: close\r\n\r\n", "HTTP/1.1 405 ",
       "\r\nallow: POST\r\n"},
      {"POST /api/mcp-proxy?url=ftp://x HTTP/1.1\r\nHost: localhost:7777\r\nContent-Length: 2\r\nConnection: "
       "close\r\n\r\n{}",
       "HTTP/1.1 400 ", "{\"error\":\"url must be http:// or https://\"}"},
      {"POST /api/mcp-proxy?url=http://127.0.0.1:1/mcp HTTP/1.1\r\nHost: localhost:7777\r\nContent-Length: "
       "2\r\nConnection: close\r\n\r\n{}",
       "HTTP/1.1 502 ", "upstream request failed: "},
  };
  for (const auto& c : cases) {
    auto answer = http_exchange(c.request);
    EXPECT_TRUE(answer.starts_with(c.status_line)) << answer;
    EXPECT_NE(answer.find(c.must_contain), std::string::npos) << answer;
  }
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
  auto out = child->stdout_text();
  // Both proxy log lines must have appeared; they are read after exit, when stdout is complete.
  EXPECT_NE(out.find("proxy: received request"), std::string::npos) << out;
  EXPECT_NE(out.find("proxy: upstream connection failed"), std::string::npos) << out;
}

// The first listing creates profiles.json with a "default" entry.
TEST_F(BinaryTest, ProfilesAreSeededOnFirstListing) {
  auto child = start(options());
  auto answer = http_exchange("GET /api/vireon/profiles HTTP/1.1\r\nHost: localhost:7777\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
  EXPECT_NE(answer.find("\"name\":\"default\""), std::string::npos) << answer;
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
  auto file = home() / ".mcp-vireon" / "profiles.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  // Masking with perms::all leaves only the permission bits, which must be owner read and write
  // alone.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

namespace {

// Content-Type and Content-Length are added only when a body is given, so a body-less POST like
// logout carries neither.
std::string json_request(const std::string& method, const std::string& path, const std::string& body = "") {
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: localhost:7777\r\nConnection: close\r\n";
  if (!body.empty())
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  return request + "\r\n" + body;
}

// Everything after the first blank line, or empty when there is none (for example, an empty answer
// from a refused connection).
std::string body_of(const std::string& answer) {
  auto pos = answer.find("\r\n\r\n");
  return pos == std::string::npos ? std::string() : answer.substr(pos + 4);
}

// The value of `"name":"` ... `"` in a compact JSON text.
std::string string_member(const std::string& json, const std::string& name) {
  // For name request_id, the key is "request_id":" and the value runs to the next quote. A missing
  // member yields an empty string.
  auto key = "\"" + name + "\":\"";
  auto pos = json.find(key);
  if (pos == std::string::npos) return {};
  pos += key.size();
  return json.substr(pos, json.find('"', pos) - pos);
}

}  // namespace

// With a fresh HOME nothing is signed in. Status routes answer 200 with null or false, routes
// needing an account answer 401, and logout still answers 204 with an empty body.
TEST_F(BinaryTest, CloudAndTunnelRoutesAnswerWhenSignedOut) {
  auto child = start(options());
  struct Case {
    std::string request, status_line, body;
  } cases[] = {
      {json_request("GET", "/api/auth/status"), "HTTP/1.1 200 ", "{\"email\":null}"},
      {json_request("GET", "/api/tunnel/status"), "HTTP/1.1 200 ", "{\"active\":false,\"info\":null}"},
      {json_request("GET", "/api/tunnel/endpoints"), "HTTP/1.1 401 ", "{\"error\":\"sign in required\"}"},
      {json_request("POST", "/api/tunnel/start", "{\"mcp_url\":\"http://127.0.0.1:1/mcp\",\"subdomain\":null}"),
       "HTTP/1.1 401 ", "{\"error\":\"sign in required\"}"},
      {json_request("POST", "/api/auth/logout"), "HTTP/1.1 204 ", ""},
  };
  for (const auto& c : cases) {
    auto answer = http_exchange(c.request);
    EXPECT_TRUE(answer.starts_with(c.status_line)) << c.request << "\n" << answer;
    EXPECT_EQ(body_of(answer), c.body) << c.request;
  }
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
}

TEST_F(BinaryTest, SignInThroughTheStandInCloud) {
  vireon::testing::ChildOptions cloud_options;
  // Port 0 lets the cloud program choose its port; its URL is then read back from its banner.
  cloud_options.args = {VIREON_CLOUD_STANDIN, "--port", "0", "--projects", "one"};
  vireon::testing::ChildProcess cloud(cloud_options);
  ASSERT_TRUE(cloud.wait_for_stdout("tunnel token: ", 10s)) << cloud.stdout_text() << cloud.stderr_text();
  auto banner = cloud.stdout_text();
  auto url_at = banner.find("http://");
  ASSERT_NE(url_at, std::string::npos) << banner;
  auto cloud_url = banner.substr(url_at, banner.find('\n', url_at) - url_at);

  auto opts = options();
  opts.env["MCP_VIREON_CLOUD_URL"] = cloud_url;
  auto child = start(std::move(opts));

  auto login = http_exchange(json_request("POST", "/api/auth/login", "{\"email\":\"dev@example.com\"}"));
  ASSERT_TRUE(login.starts_with("HTTP/1.1 200 ")) << login;
  auto request_id = string_member(body_of(login), "request_id");
  ASSERT_FALSE(request_id.empty()) << login;
  // The cloud program prints the login code it issued; the code is read from its console.
  ASSERT_TRUE(cloud.wait_for_stdout("login code for dev@example.com: ", 5s)) << cloud.stdout_text();
  auto console = cloud.stdout_text();
  auto code_at = console.find("login code for dev@example.com: ") + 32;
  auto code = console.substr(code_at, console.find('\n', code_at) - code_at);

  // The steps run in order and each depends on the session state left by the one before. A wrong
  // code gets any 4xx, the right code signs in, endpoints then answer 200 with a JSON array, and
  // logout returns status to null.
  struct Step {
    std::string request, status_line, body_contains;
  } steps[] = {
      {json_request("POST", "/api/auth/verify", "{\"request_id\":\"" + request_id + "\",\"code\":\"wrong\"}"),
       "HTTP/1.1 4", "error"},
      {json_request("POST", "/api/auth/verify", "{\"request_id\":\"" + request_id + "\",\"code\":\"" + code + "\"}"),
       "HTTP/1.1 200 ", "{\"email\":\"dev@example.com\"}"},
      {json_request("GET", "/api/auth/status"), "HTTP/1.1 200 ", "{\"email\":\"dev@example.com\"}"},
      {json_request("GET", "/api/tunnel/endpoints"), "HTTP/1.1 200 ", "["},
      {json_request("POST", "/api/auth/logout"), "HTTP/1.1 204 ", ""},
      {json_request("GET", "/api/auth/status"), "HTTP/1.1 200 ", "{\"email\":null}"},
  };
  for (const auto& s : steps) {
    auto answer = http_exchange(s.request);
    EXPECT_TRUE(answer.starts_with(s.status_line)) << s.request << "\n" << answer;
    EXPECT_NE(body_of(answer).find(s.body_contains), std::string::npos) << s.request << "\n" << answer;
  }
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
  // The cloud program is stopped only after the program that talks to it has exited.
  cloud.send_signal(SIGINT);
  EXPECT_EQ(cloud.wait_exit_code(10s), 0);
}
