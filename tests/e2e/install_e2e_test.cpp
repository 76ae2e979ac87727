// `cmake --install` of the build tree: the program alone, and it runs from where it was put.
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "binary_fixture.hpp"

using namespace std::chrono_literals;
using vireon::testing::BinaryTest;

TEST_F(BinaryTest, InstallsTheProgramAloneAndTheInstalledProgramStarts) {
  vireon::testing::TempDir prefix;
  vireon::testing::ChildOptions install;
  // Installs into an empty temporary prefix, so every file found afterwards was put there by the
  // install step.
  install.args = {VIREON_CMAKE_COMMAND, "--install", VIREON_BUILD_DIR, "--prefix", prefix.path().string()};
  vireon::testing::ChildProcess installer(std::move(install));
  ASSERT_EQ(installer.wait_exit_code(120s), 0) << installer.stdout_text() << installer.stderr_text();

  std::vector<std::string> installed;
  // Collects each non-directory entry as a prefix-relative path; exactly one, bin/mcp-vireon, may
  // exist.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix.path()))
    if (!entry.is_directory()) installed.push_back(std::filesystem::relative(entry.path(), prefix.path()).string());
  EXPECT_EQ(installed, std::vector<std::string>{"bin/mcp-vireon"});

  auto opts = options();
  // Keeps the fixture's environment and swaps only the executable for the installed copy.
  opts.args[0] = (prefix.path() / "bin" / "mcp-vireon").string();
  auto child = start(std::move(opts));
  // start already waited for this line; exact equality also proves nothing else was printed.
  EXPECT_EQ(child->stdout_text(), "Vireon listening on http://localhost:7777\n");
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
  EXPECT_EQ(child->stderr_text(), "");
}
