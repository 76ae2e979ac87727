/*
 * Tests the profile cycles, which read the profiles file under the home directory, act on it, save
 * it when they change it, and report failures as a StoreError with a kind and a message. The
 * fixture points the home at a temporary directory and seeds files through save_profiles, and
 * stored() rereads the file to see what a cycle saved. The cases cover seeding the default, checks
 * made before the store is touched, the update, delete and activate rules, a damaged file set
 * aside, and a home that cannot be written.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "json/decode.hpp"
#include "log/log.hpp"
#include "profiles/profile_ops.hpp"
#include "profiles/profile_store.hpp"
#include "tests/storage/test_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace vireon::profiles {
namespace {

namespace fs = std::filesystem;
using storage::StoreError;
using storage::testing::mode_of;
using storage::testing::read_text;
using storage::testing::write_text;

constexpr std::string_view kDemo = "https://demo.example/mcp";

class ProfileCycles : public ::testing::Test {
 protected:
  vireon::testing::TempDir home_;
  // Points the home at the temporary directory, so file_ below it is where the cycles keep the
  // store.
  storage::testing::ScopedHome scoped_{home_.path().string()};
  CycleContext ctx_{kDemo, nullptr};
  fs::path file_ = home_.path() / ".mcp-vireon" / "profiles.json";

  ProfilesFile stored() {
    auto r = json::read<ProfilesFile>(read_text(file_));
    // A file that cannot be read fails the test, and an empty ProfilesFile is returned in its
    // place.
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : ProfilesFile{};
  }
  // Two profiles a (active) and b.
  void seed_two() {
    ProfilesFile f{{{"a", "A", "u", std::nullopt}, {"b", "B", "v", AuthBearer{"t"}}}, "a"};
    ASSERT_TRUE(save_profiles(f));
  }
  static void expect_error(const StoreError& e, StoreError::Kind kind, const std::string& message) {
    EXPECT_EQ(e.kind, kind);
    EXPECT_EQ(e.message, message);
  }
};

TEST_F(ProfileCycles, ListSeedsTheDefaultAndSavesWithMode0600) {
  auto r = list_profiles_cycle(ctx_);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->profiles.size(), 1u);
  EXPECT_EQ(r->profiles[0].name, "default");
  EXPECT_EQ(r->profiles[0].server_url, kDemo);
  EXPECT_EQ(r->active_id, r->profiles[0].id);
  EXPECT_EQ(stored(), *r);
  // The file is readable and writable by its owner only, and it ends with the closing brace and no
  // trailing newline.
  EXPECT_EQ(mode_of(file_), 0600u);
  EXPECT_EQ(read_text(file_).back(), '}');
}

TEST_F(ProfileCycles, CreateChecksTheNameBeforeTouchingTheStore) {
  // The ideographic space U+3000 counts as white space, so all three names are blank once trimmed.
  for (const char* name : {"", "   ", "\xE3\x80\x80"}) {
    auto r = create_profile_cycle(ctx_, {name, "", std::nullopt});
    ASSERT_FALSE(r);
    expect_error(r.error(), StoreError::Kind::BadRequest, "name is required");
  }
  // The name is refused before the store is accessed, so the file is not even created.
  EXPECT_FALSE(fs::exists(file_));

  // The name and URL are trimmed. The first cycle seeds the default, so the new profile comes
  // second and the default stays active.
  auto p = create_profile_cycle(ctx_, {"  word  ", " https://x ", std::nullopt});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "word");
  EXPECT_EQ(p->server_url, "https://x");
  EXPECT_EQ(profile_json(*p).find("auth"), std::string::npos);
  auto f = stored();
  ASSERT_EQ(f.profiles.size(), 2u);
  EXPECT_EQ(f.profiles[0].name, "default");
  EXPECT_EQ(f.active_id, f.profiles[0].id);  // the new profile is not made active
  EXPECT_EQ(f.profiles[1], *p);
}

TEST_F(ProfileCycles, UpdateRules) {
  seed_two();
  auto missing = update_profile_cycle(ctx_, "zzz", {"", std::nullopt, {}});
  ASSERT_FALSE(missing);
  expect_error(missing.error(), StoreError::Kind::NotFound, "profile `zzz` not found");

  // A name that trims to empty is refused and the stored name is unchanged, while an absent name
  // keeps the old one.
  auto blank = update_profile_cycle(ctx_, "b", {" ", std::nullopt, {}});
  ASSERT_FALSE(blank);
  expect_error(blank.error(), StoreError::Kind::BadRequest, "name cannot be empty");
  EXPECT_EQ(stored().profiles[1].name, "B");

  // A URL of spaces trims to empty and replaces the old URL, while Keep leaves the bearer token in
  // place.
  auto keep = update_profile_cycle(ctx_, "b", {std::nullopt, "  ", {}});
  ASSERT_TRUE(keep);
  EXPECT_EQ(keep->name, "B");
  EXPECT_EQ(keep->server_url, "");
  EXPECT_EQ(keep->auth, ProfileAuth(AuthBearer{"t"}));

  auto removed = update_profile_cycle(ctx_, "b", {" new ", std::nullopt, {AuthChange::Kind::Remove, {}}});
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->name, "new");
  EXPECT_FALSE(removed->auth);

  auto replaced =
      update_profile_cycle(ctx_, "b", {std::nullopt, std::nullopt, {AuthChange::Kind::Replace, AuthOauth{}}});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(stored().profiles[1].auth, ProfileAuth(AuthOauth{}));
  EXPECT_EQ(stored().active_id, "a");
}

TEST_F(ProfileCycles, DeleteRules) {
  // With no file, the seeded default is the only profile, so deletion is refused even for an
  // unknown id and nothing is written.
  auto last = delete_profile_cycle(ctx_, "whatever");  // the store holds only the seeded default
  ASSERT_FALSE(last);
  expect_error(last.error(), StoreError::Kind::BadRequest, "cannot delete the last profile");
  EXPECT_FALSE(fs::exists(file_));

  // The repeated id a shows that deletion removes every profile carrying that id.
  ProfilesFile f{{{"a", "A", "", {}}, {"b", "B", "", {}}, {"a", "A2", "", {}}, {"c", "C", "", {}}}, "b"};
  ASSERT_TRUE(save_profiles(f));
  auto unknown = delete_profile_cycle(ctx_, "zzz");
  ASSERT_FALSE(unknown);
  expect_error(unknown.error(), StoreError::Kind::NotFound, "profile `zzz` not found");

  ASSERT_TRUE(delete_profile_cycle(ctx_, "a"));  // both profiles with that id go
  auto after = stored();
  ASSERT_EQ(after.profiles.size(), 2u);
  EXPECT_EQ(after.profiles[0].id, "b");
  // Deleting a profile that is not active leaves the active id as it was.
  EXPECT_EQ(after.active_id, "b");
  ASSERT_TRUE(delete_profile_cycle(ctx_, "b"));  // the active one: the first left becomes active
  EXPECT_EQ(stored().active_id, "c");
}

TEST_F(ProfileCycles, ActivateRules) {
  seed_two();
  auto before = read_text(file_);
  auto unknown = activate_profile_cycle(ctx_, "zzz");
  ASSERT_FALSE(unknown);
  expect_error(unknown.error(), StoreError::Kind::NotFound, "profile `zzz` not found");
  // A failed activation leaves the file exactly as it was.
  EXPECT_EQ(read_text(file_), before);
  auto r = activate_profile_cycle(ctx_, "b");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->active_id, "b");
  EXPECT_EQ(stored(), *r);
}

TEST_F(ProfileCycles, DamagedFileIsKeptAsideWithAWarning) {
  fs::create_directories(file_.parent_path());
  write_text(file_, "{\"profiles\": [ damaged");
  std::vector<std::string> lines;
  std::mutex m;
  log::set_colours(false);
  // Lines are collected under a lock, and colours are turned off so the level text can be searched
  // as plain text.
  log::set_writer([&](std::string_view line) {
    std::lock_guard lock(m);
    lines.emplace_back(line);
  });
  auto r = list_profiles_cycle(ctx_);
  // The writer is cleared before the checks so later logging does not reach the locals captured by
  // reference.
  log::set_writer({});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->profiles.size(), 1u);  // read as an empty store, then seeded

  std::vector<fs::path> backups;
  for (auto& e : fs::directory_iterator(file_.parent_path()))
    if (e.path().filename().string().starts_with("profiles.json.bak-")) backups.push_back(e.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(read_text(backups[0]), "{\"profiles\": [ damaged");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" WARN "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("mcp_vireon::profiles"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(backups[0].string()), std::string::npos) << lines[0];

  // The next cycle finds a sound file and keeps nothing aside.
  ASSERT_TRUE(list_profiles_cycle(ctx_));
  std::size_t count = 0;
  // Counts every entry other than the store file, so the one backup made earlier is all that
  // should remain.
  for (auto& e : fs::directory_iterator(file_.parent_path())) count += e.path().filename() != "profiles.json";
  EXPECT_EQ(count, 1u);
}

TEST(ProfileCyclesUnwritable, SaveFailuresAreInternalWithTheSystemsText) {
  vireon::testing::TempDir tmp;
  write_text(tmp.path() / "plain", "");
  // The home is a plain file, so creating the store directory under it fails with ENOTDIR, which
  // is reported as Internal with the system's own text.
  storage::testing::ScopedHome scoped((tmp.path() / "plain").string());
  CycleContext ctx{kDemo, nullptr};
  auto r = list_profiles_cycle(ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Internal);
  EXPECT_EQ(r.error().message, "Not a directory (os error 20)");
}

}  // namespace
}  // namespace vireon::profiles
