#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "binary_fixture.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/wait_until.hpp"

using namespace std::chrono_literals;
using vireon::testing::BinaryTest;

namespace {

// Holds 127.0.0.1:7777 open for as long as it lives.
struct PortHolder {
  int fd = -1;
  PortHolder() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(7777);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // bound is true only when both bind and listen succeed; the listening socket is what keeps the
    // program from binding.
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0;
  }
  ~PortHolder() { ::close(fd); }
  bool bound = false;
};

}  // namespace

TEST_F(BinaryTest, PrintsTheListeningLineAndStopsOnSigint) {
  auto child = start(options());
  EXPECT_EQ(child->stdout_text(), "Vireon listening on http://localhost:7777\n");
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
  EXPECT_EQ(child->stderr_text(), "");
  // Start-up neither reads nor creates the data directory.
  EXPECT_FALSE(std::filesystem::exists(home() / ".mcp-vireon"));
}

TEST_F(BinaryTest, BindFailurePrintsOnlyTheErrorAndExitsOne) {
  PortHolder holder;
  ASSERT_TRUE(holder.bound);
  // If the launcher ran, it would create HOME/launched; the empty HOME below shows it did not, and
  // that no data directory was made.
  set_launcher("touch \"$HOME/launched\"");
  vireon::testing::ChildProcess child(options());
  EXPECT_EQ(child.wait_exit_code(20s), 1);
  EXPECT_EQ(child.stdout_text(), "");
  EXPECT_EQ(child.stderr_text(), "error: failed to bind on 127.0.0.1:7777: Address already in use (os error 98)\n");
  EXPECT_TRUE(std::filesystem::is_empty(home()));
}

TEST_F(BinaryTest, LauncherFailureGivesOneWarningAndServingStarts) {
  struct Case {
    std::string launcher_body;
    std::string warning;
  } cases[] = {
      {"exit 1",
       "warning: could not open browser: Launcher \"xdg-open\" \"http://localhost:7777\" failed with "
       "ExitStatus(unix_wait_status(256))\n"},
      {"exit 0", ""},
  };
  for (const auto& c : cases) {
    // Removes the previous case's marker so each case proves its own launch.
    std::filesystem::remove(home() / "launched");
    set_launcher("touch \"$HOME/launched\"; " + c.launcher_body);
    auto child = start(options());
    // The launcher can still be running after start returns, so the marker is polled for.
    EXPECT_TRUE(vireon::testing::wait_until([&] { return std::filesystem::exists(home() / "launched"); }, 10s));
    if (!c.warning.empty()) {
      EXPECT_TRUE(child->wait_for_stderr(c.warning, 10s)) << c.launcher_body;
    }
    child->send_signal(SIGINT);
    EXPECT_EQ(child->wait_exit_code(20s), 0);
    // The failing case must print its warning exactly once, and the succeeding case must print
    // nothing.
    EXPECT_EQ(child->stderr_text(), c.warning) << c.launcher_body;
  }
}

TEST_F(BinaryTest, LauncherIsGivenTheAddressWithNullStdio) {
  // Records the first argument. When stdin is not a terminal, it copies stdin to a file, which
  // must end up empty. The final echo must not reach the program's stdout.
  set_launcher("echo \"$1\" > \"$HOME/arg\"; [ -t 0 ] || cat > \"$HOME/stdin\"; echo visible");
  auto child = start(options());
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
  EXPECT_EQ(child->stdout_text(), "Vireon listening on http://localhost:7777\n");
  std::ifstream arg(home() / "arg");
  std::string text;
  std::getline(arg, text);
  EXPECT_EQ(text, "http://localhost:7777");
  EXPECT_EQ(std::filesystem::file_size(home() / "stdin"), 0u);
}

TEST_F(BinaryTest, StartsWithStandardDescriptorsClosed) {
  auto opts = options();
  opts.close_stdio = true;
  set_launcher("touch \"$HOME/launched\"");
  // Built directly because start waits for a stdout line that a program with closed stdio cannot
  // deliver.
  vireon::testing::ChildProcess child(std::move(opts));
  bool launched = false;
  // Up to 200 checks of 50 ms (10 s) for the launcher's marker.
  for (int i = 0; i < 200 && !launched; ++i) {
    launched = std::filesystem::exists(home() / "launched");
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(launched);
  child.send_signal(SIGINT);
  EXPECT_EQ(child.wait_exit_code(20s), 0);
}

TEST_F(BinaryTest, UnreadableOrInvalidConfigIsLeftUntouched) {
  struct Case {
    std::string name, content;
  } cases[] = {
      {"invalid JSON", "{not json"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"valid", "{\n  \"auth\": null,\n  \"tunnel\": null\n}"},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(home() / ".mcp-vireon");
    auto path = home() / ".mcp-vireon" / "config.json";
    // Binary mode with truncation writes exactly the case's bytes, including the byte-order mark.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    auto before = std::filesystem::last_write_time(path);
    auto child = start(options());
    child->send_signal(SIGINT);
    EXPECT_EQ(child->wait_exit_code(20s), 0) << c.name;
    EXPECT_EQ(child->stderr_text(), "") << c.name;
    EXPECT_EQ(child->stdout_text(), "Vireon listening on http://localhost:7777\n") << c.name;
    EXPECT_EQ(vireon::testing::file_text(path), c.content) << c.name;
    // An unchanged write time shows the file was not rewritten with the same content.
    EXPECT_EQ(std::filesystem::last_write_time(path), before) << c.name;
  }
}

TEST_F(BinaryTest, ServesThePageShellOnUnknownPaths) {
  auto child = start(options());
  // Unknown paths, including one under /api, get 200 with the HTML shell.
  for (const char* target : {"/", "/some/page", "/api/nothing"}) {
    auto answer =
        http_exchange(std::string("GET ") + target + " HTTP/1.1\r\nHost: localhost:7777\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << target << "\n" << answer;
    EXPECT_NE(answer.find("\r\ncontent-type: text/html\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("<html"), std::string::npos) << target;
  }
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
}
