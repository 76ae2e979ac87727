/*
 * Tests the file helpers. write_file_atomic and write_private_file replace a file whole and create
 * missing parents. They leave no extra entry beside the target, even when the write fails. Their
 * failures come back as IoError values whose text is the OS message with its errno. create_dir_all
 * and the text forms of IoError close the file.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include "storage/files.hpp"
#include "tests/storage/test_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace vireon::storage {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::read_text;
using testing::write_text;

// Counts directory entries, so a test can tell that no temporary file was left beside the target.
std::size_t entries_in(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicWrite, ModesOfNewReplacedAndPrivateFiles) {
  vireon::testing::TempDir tmp;
  // A umask of 022 fixes the expected modes: 0644 for new files and 0755 for new directories.
  mode_t mask = ::umask(022);
  auto fresh = tmp.path() / "a" / "b" / "fresh.json";
  ASSERT_TRUE(write_file_atomic(fresh, "1"));
  EXPECT_EQ(mode_of(fresh), 0644u);
  EXPECT_EQ(mode_of(fresh.parent_path()), 0755u);

  ::chmod(fresh.c_str(), 0640);
  ASSERT_TRUE(write_file_atomic(fresh, "22"));
  EXPECT_EQ(mode_of(fresh), 0640u);  // a replaced file keeps its mode
  EXPECT_EQ(read_text(fresh), "22");

  ::chmod(fresh.c_str(), 0644);
  // write_private_file sets 0600 even over a 0644 file.
  ASSERT_TRUE(write_private_file(fresh, "333"));
  EXPECT_EQ(mode_of(fresh), 0600u);
  EXPECT_EQ(read_text(fresh), "333");
  EXPECT_EQ(entries_in(fresh.parent_path()), 1u);  // no temporary file left behind
  ::umask(mask);
}

TEST(AtomicWrite, WritesThroughASymbolicLink) {
  vireon::testing::TempDir tmp;
  write_text(tmp.path() / "real.json", "old");
  fs::create_symlink("real.json", tmp.path() / "link.json");
  ASSERT_TRUE(write_file_atomic(tmp.path() / "link.json", "new"));
  EXPECT_TRUE(fs::is_symlink(tmp.path() / "link.json"));
  EXPECT_EQ(read_text(tmp.path() / "real.json"), "new");
}

TEST(AtomicWrite, AFailedWriteLeavesTheOldFileWhole) {
  vireon::testing::TempDir tmp;
  auto file = tmp.path() / "doc.json";
  write_text(file, "original content");

  // Let the file-size limit cut the write short.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto s = write_file_atomic(file, std::string(100, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "File too large (os error 27)");
  EXPECT_EQ(read_text(file), "original content");
  // Only doc.json remains, so the partly written temporary was removed.
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

TEST(AtomicWrite, FailuresAreTheSystemsErrors) {
  vireon::testing::TempDir tmp;
  write_text(tmp.path() / "plain", "x");
  fs::create_directory(tmp.path() / "dir.json");
  // A path below a file gives ENOTDIR. A parent that is a file gives EEXIST, as create_dir_all
  // does below. A target that is a directory gives EISDIR.
  struct Case {
    fs::path path;
    const char* error;
  } cases[] = {
      {tmp.path() / "plain" / "sub" / "x.json", "Not a directory (os error 20)"},
      {tmp.path() / "plain" / "x.json", "File exists (os error 17)"},
      {tmp.path() / "dir.json", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto s = write_private_file(c.path, "{}");
    ASSERT_FALSE(s) << c.path;
    EXPECT_EQ(s.error().text(), c.error) << c.path;
  }
  // Nothing was created beyond plain and dir.json.
  EXPECT_EQ(entries_in(tmp.path()), 2u);
}

// An existing directory counts as success, so a repeated call is fine; a file at the path gives
// EEXIST.
TEST(CreateDirAll, AcceptsExistingDirectoriesOnly) {
  vireon::testing::TempDir tmp;
  EXPECT_TRUE(create_dir_all(tmp.path() / "x" / "y"));
  EXPECT_TRUE(create_dir_all(tmp.path() / "x" / "y"));
  write_text(tmp.path() / "f", "");
  auto s = create_dir_all(tmp.path() / "f");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "File exists (os error 17)");
}

TEST(IoErrorText, Forms) {
  EXPECT_EQ(IoError::os(13).text(), "Permission denied (os error 13)");
  EXPECT_EQ(IoError::os(2).text(), "No such file or directory (os error 2)");
  EXPECT_EQ(IoError::no_home().text(), "no home directory");
  // no_home carries no errno, so is_os is false.
  EXPECT_FALSE(IoError::no_home().is_os());
}

}  // namespace
}  // namespace vireon::storage
