/*
 * Checks the text open_browser returns for each way a launcher can end, using scripts made in a
 * temporary directory that succeed, exit with a code, kill themselves or do not exist. Success
 * gives no message, and a launcher that ends badly gives a message quoting the launcher, the URL
 * and the raw wait status.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "main/browser.hpp"
#include "tests/support/temp_dir.hpp"

using vireon::main::open_browser;

namespace {

// Writes a shell script with the given body and gives it mode 0755 so it can be executed.
std::string write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
  auto path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
  return path.string();
}

}  // namespace

TEST(Browser, LauncherOutcomes) {
  vireon::testing::TempDir dir;
  auto marker = dir.path() / "called";
  // The script writes its first argument to the marker file so the URL passed on can be checked,
  // and it prints to both streams to show that this output does not count as a failure.
  auto ok = write_script(dir.path(), "ok", "echo \"$1\" > " + marker.string() + "; echo noise; echo noise >&2");
  auto fails = write_script(dir.path(), "fails", "exit 1");
  auto fails3 = write_script(dir.path(), "fails3", "exit 3");
  auto killed = write_script(dir.path(), "killed", "kill -9 $$");

  EXPECT_EQ(open_browser(ok, "http://localhost:7777"), std::nullopt);
  std::ifstream in(marker);
  std::string arg;
  std::getline(in, arg);
  EXPECT_EQ(arg, "http://localhost:7777");

  // The status is the raw wait value: exit code 1 shifted left eight bits is 256, exit 3 gives
  // 768, and death by signal 9 gives 9.
  EXPECT_EQ(open_browser(fails, "http://localhost:7777"),
            "Launcher \"" + fails + "\" \"http://localhost:7777\" failed with ExitStatus(unix_wait_status(256))");
  EXPECT_EQ(open_browser(fails3, "http://localhost:7777"),
            "Launcher \"" + fails3 + "\" \"http://localhost:7777\" failed with ExitStatus(unix_wait_status(768))");
  EXPECT_EQ(open_browser(killed, "u"), "Launcher \"" + killed + "\" \"u\" failed with ExitStatus(unix_wait_status(9))");
  EXPECT_EQ(open_browser((dir.path() / "missing").string(), "u"), "No such file or directory (os error 2)");
}
