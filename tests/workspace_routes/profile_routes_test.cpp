/*
 * Exercises the profile routes against the store file profiles.json in the data directory. The
 * tests cover seeding of a default profile on first access, refusals that write nothing, create,
 * update, activate and delete, setting aside an unreadable file, an unusable data directory, and
 * concurrent creates. Tests that seed a file do so before serve(), so the routes find it on their
 * first call.
 */
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json/decode.hpp"
#include "profiles/profile.hpp"
#include "tests/workspace_routes/route_fixture.hpp"

namespace vireon::workspace_testing {
namespace {

namespace fs = std::filesystem;
using storage::testing::mode_of;
using storage::testing::read_text;
using storage::testing::write_text;

class ProfileRoutes : public RouteFixture {
 protected:
  fs::path file() const { return data_dir() / "profiles.json"; }
  // Parses the stored file. On failure the test is marked failed and an empty ProfilesFile is
  // returned, so later size checks fail instead of indexing into nothing.
  profiles::ProfilesFile stored() {
    auto r = json::read<profiles::ProfilesFile>(read_text(file()));
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : profiles::ProfilesFile{};
  }
  void seed(const char* text) {
    fs::create_directories(data_dir());
    write_text(file(), text);
  }
};

// With no file, GET creates one profile named default, using the server URL the fixture
// registered. Its id is generated, so the expected body is built from the stored id.
TEST_F(ProfileRoutes, ListSeedsAndSavesOnEveryCallHeadIncluded) {
  serve();
  auto list = call("GET", "/api/vireon/profiles");
  ASSERT_EQ(list.status, 200u);
  auto f = stored();
  ASSERT_EQ(f.profiles.size(), 1u);
  EXPECT_EQ(list.body, R"({"profiles":[{"id":")" + f.profiles[0].id +
                           R"(","name":"default","server_url":"https://demo.example/mcp"}],"active_id":")" +
                           f.profiles[0].id + R"("})");
  EXPECT_EQ(mode_of(file()), 0600u);
  // The file is removed, then HEAD is sent. The file coming back shows that HEAD runs the same
  // seeding and saving path as GET.
  fs::remove(file());
  EXPECT_EQ(call("HEAD", "/api/vireon/profiles").status, 200u);
  EXPECT_TRUE(fs::exists(file()));
}

// None of these refusals may create the store file. Blank names are refused after trimming, with
// 400. Type errors give 422 with the parser's own text, line and column included. DELETE of an
// unknown id gets the last-profile 400 rather than a 404, because only the seeded default exists.
TEST_F(ProfileRoutes, RefusalsLeaveTheStoreAsItWas) {
  serve();
  struct Case {
    std::string method, target;
    std::optional<std::string> body;
    unsigned status;
    std::string answer;
  } cases[] = {
      {"POST", "/api/vireon/profiles", R"({"name":"   "})", 400, R"({"error":"name is required"})"},
      {"POST", "/api/vireon/profiles", R"({"name":""})", 400, R"({"error":"name is required"})"},
      {"POST", "/api/vireon/profiles", R"({"name":"a","server_url":null})", 422,
       "Failed to deserialize the JSON body into the target type: invalid type: null, expected a string at line 1 "
       "column 29"},
      {"POST", "/api/vireon/profiles", R"({"server_url":"u"})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `name` at line 1 column 18"},
      {"POST", "/api/vireon/profiles", R"({"name":"a","auth":{"method":"Bearer"}})", 422,
       "Failed to deserialize the JSON body into the target type: unknown variant `Bearer`, expected one of `none`, "
       "`bearer`, `custom`, `oauth` at line 1 column 37"},
      {"PUT", "/api/vireon/profiles/nope", R"({"name":""})", 404, R"({"error":"profile `nope` not found"})"},
      {"DELETE", "/api/vireon/profiles/nope", std::nullopt, 400, R"({"error":"cannot delete the last profile"})"},
      {"POST", "/api/vireon/profiles/nope/activate", std::nullopt, 404, R"({"error":"profile `nope` not found"})"},
  };
  for (const auto& c : cases) {
    auto res = call(c.method, c.target, c.body);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.target << " " << c.body.value_or("");
    EXPECT_EQ(res.body, c.answer) << c.method << " " << c.target;
    EXPECT_FALSE(fs::exists(file())) << c.method << " " << c.target;
  }
  // A raw fetch sends no content-type header. call() always adds one when there is a body, so it
  // cannot produce this 415.
  auto bad_type = testing::fetch(server_->port(), "POST", "/api/vireon/profiles", {}, std::string(R"({"name":"a"})"));
  ASSERT_TRUE(bad_type);
  EXPECT_EQ(bad_type->status, 415u);
  EXPECT_EQ(call("GET", "/api/vireon/profiles/x").status, 405u);
}

TEST_F(ProfileRoutes, CreateUpdateActivateDelete) {
  serve();
  // The name is trimmed to "Staging" and server_url defaults to "". The new profile is appended
  // after the default, so it sits at index 1. Creating it does not move active_id.
  auto created =
      call("POST", "/api/vireon/profiles", R"({"name":"  Staging  ","auth":{"token":"t","method":"bearer"}})");
  ASSERT_EQ(created.status, 200u);
  auto f = stored();
  ASSERT_EQ(f.profiles.size(), 2u);
  const auto& p = f.profiles[1];
  EXPECT_EQ(created.body,
            R"({"id":")" + p.id + R"(","name":"Staging","server_url":"","auth":{"method":"bearer","token":"t"}})");
  EXPECT_EQ(f.active_id, f.profiles[0].id);

  // A null name keeps "Staging". A null auth drops the bearer auth, since the answer has no auth
  // member. server_url is trimmed.
  auto updated = call("PUT", "/api/vireon/profiles/" + p.id, R"({"name":null,"server_url":" https://s ","auth":null})");
  EXPECT_EQ(updated.body, R"({"id":")" + p.id + R"(","name":"Staging","server_url":"https://s"})");
  // A blank name on update gets a different message from the one used on create.
  EXPECT_EQ(call("PUT", "/api/vireon/profiles/" + p.id, R"({"name":" "})").body, R"({"error":"name cannot be empty"})");

  auto activated = call("POST", "/api/vireon/profiles/" + p.id + "/activate");
  EXPECT_EQ(activated.status, 200u);
  EXPECT_TRUE(activated.body.ends_with(R"("active_id":")" + p.id + R"("})")) << activated.body;

  // Deleting the active profile answers 204 with an empty body and makes the remaining profile
  // active.
  auto deleted = call("DELETE", "/api/vireon/profiles/" + p.id);
  EXPECT_EQ(deleted.status, 204u);
  EXPECT_EQ(deleted.body, "");
  f = stored();
  ASSERT_EQ(f.profiles.size(), 1u);
  EXPECT_EQ(f.active_id, f.profiles[0].id);
}

TEST_F(ProfileRoutes, DamagedFileIsKeptAside) {
  // Without server_url the file cannot be read as a ProfilesFile. The GET must still answer 200,
  // copy the original text unchanged into exactly one profiles.json.bak-* file, and write a fresh
  // store with one profile.
  seed(R"({"profiles":[{"id":"1","name":"n"}]})");  // no server_url: unreadable
  serve();
  EXPECT_EQ(call("GET", "/api/vireon/profiles").status, 200u);
  int backups = 0;
  for (auto& e : fs::directory_iterator(data_dir())) {
    if (!e.path().filename().string().starts_with("profiles.json.bak-")) continue;
    ++backups;
    EXPECT_EQ(read_text(e.path()), R"({"profiles":[{"id":"1","name":"n"}]})");
  }
  EXPECT_EQ(backups, 1);
  EXPECT_EQ(stored().profiles.size(), 1u);
}

TEST_F(ProfileRoutes, UnwritableDataDirectoryAnswers500) {
  make_data_dir_unusable();
  serve();
  auto list = call("GET", "/api/vireon/profiles");
  EXPECT_EQ(list.status, 500u);
  // The operating system's error text is passed through into the JSON error.
  EXPECT_EQ(list.body, R"x({"error":"Not a directory (os error 20)"})x");
}

// Forty clients create profiles at the same time. A lost update would show up as fewer than 41
// profiles, a duplicate id or a missing client name.
TEST_F(ProfileRoutes, ConcurrentCreatesAreAllKept) {
  serve();
  constexpr int kClients = 40;
  std::vector<std::thread> clients;
  std::vector<unsigned> statuses(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      auto res = testing::fetch(server_->port(), "POST", "/api/vireon/profiles", {{"content-type", "application/json"}},
                                R"({"name":"client-)" + std::to_string(i) + R"("})");
      // 0 marks a request that got no answer at all.
      statuses[i] = res ? res->status : 0;
    });
  }
  for (auto& t : clients) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(statuses[i], 200u) << i;
  auto f = stored();
  std::set<std::string> names, ids;
  for (const auto& p : f.profiles) {
    names.insert(p.name);
    ids.insert(p.id);
  }
  EXPECT_EQ(f.profiles.size(), static_cast<std::size_t>(kClients + 1));
  EXPECT_EQ(ids.size(), f.profiles.size());
  EXPECT_EQ(f.profiles[0].name, "default");  // seeded once, by the first cycle
  for (int i = 0; i < kClients; ++i) EXPECT_TRUE(names.count("client-" + std::to_string(i))) << i;
}

}  // namespace
}  // namespace vireon::workspace_testing
