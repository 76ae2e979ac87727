// The program when descriptors run short: it either cannot start (and says why) or keeps serving.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "binary_fixture.hpp"
#include "tests/support/sanitizer.hpp"

using namespace std::chrono_literals;
using vireon::testing::BinaryTest;
using vireon::testing::ChildOptions;

namespace {

// The program started with both its soft and hard descriptor limit at `limit` (start-up raises
// the soft limit to the hard one, so only a hard limit holds it).
ChildOptions with_descriptor_limit(ChildOptions options, int limit, const std::string& workers) {
  options.args.insert(options.args.begin(),
                      {"/bin/sh", "-c", "ulimit -n \"$0\" && exec \"$@\"", std::to_string(limit)});
  options.env["VIREON_WORKER_THREADS"] = workers;
  return options;
}

const std::string kGetRoot = "GET / HTTP/1.1\r\nHost: localhost:7777\r\nConnection: close\r\n\r\n";

}  // namespace

TEST_F(BinaryTest, ServingGoesOnOnceDescriptorsRunOutAndComeBack) {
  VIREON_SKIP_WITHOUT_DESCRIPTORS_UNDER_SANITIZER();
  // 64 workers take 192 of the 256 descriptors for their event machinery; 300 clients take the rest.
  auto child = start(with_descriptor_limit(options(), 256, "64"));
  std::vector<int> clients;
  for (int i = 0; i < 300; ++i)
    if (int fd = connect_7777(); fd >= 0) clients.push_back(fd);
  EXPECT_TRUE(child->wait_for_stdout("accept error", 10s)) << child->stdout_text();
  for (int fd : clients) ::close(fd);

  EXPECT_TRUE(http_exchange(kGetRoot, 10s).starts_with("HTTP/1.1 200 OK\r\n")) << child->stdout_text();
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
  EXPECT_EQ(child->stderr_text(), "");
}

TEST_F(BinaryTest, ARuntimeWithoutDescriptorsForItsWorkersIsAStartUpFailure) {
  VIREON_SKIP_WITHOUT_DESCRIPTORS_UNDER_SANITIZER();
  vireon::testing::ChildProcess child(with_descriptor_limit(options(), 100, "64"));
  EXPECT_EQ(child.wait_exit_code(20s), 101);
  EXPECT_EQ(child.stderr_text(), "Failed building the Runtime: Too many open files (os error 24)\n");
  EXPECT_EQ(child.stdout_text(), "");
}
