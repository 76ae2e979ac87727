// The workspace stores of the real executable under concurrent mixed reads, saves and deletions of
// the same items: no answer shows a document cut short, the state left behind is the one a last
// acknowledged save or deletion gave, and profiles.json always parses, even read by another
// process in the middle of the run.
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "stress_support.hpp"
#include "tests/e2e/binary_fixture.hpp"

using namespace std::chrono_literals;
using nlohmann::json;
using vireon::testing::Answer;
using vireon::testing::BinaryTest;
using vireon::testing::Client;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 16;
const std::vector<std::string> kItems = {"alpha", "beta", "gamma", "delta"};

// A document that shows whether it arrived whole: its padding's length is written inside it.
json document(const std::string& item, int writer, long seq, std::size_t pad) {
  return {{"name", item},
          {"description", "writer " + std::to_string(writer)},
          {"testId", item},
          {"startedAt", seq},
          {"writer", writer},
          {"seq", seq},
          {"pad", std::string(pad, static_cast<char>('a' + writer % 26))},
          {"pad_length", pad}};
}

// Empty when the text is a whole document of the form above, else what is wrong with it.
std::string check_whole(const std::string& text) {
  auto doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return "not JSON: " + text.substr(0, 80);
  if (!doc.is_object() || !doc.contains("pad") || !doc.contains("pad_length"))
    return "not a document: " + text.substr(0, 80);
  if (doc["pad"].get<std::string>().size() != doc["pad_length"].get<std::size_t>()) return "padding cut short";
  return {};
}

struct Op {
  enum Kind { Save, Delete } kind;
  Clock::time_point start, end;
  long writer_seq;  // writer * 1e9 + seq of a save
};

struct StoreRun {
  std::string route;  // "/api/vireon/tests" or "/api/vireon/run-results"
  std::mutex mutex;
  std::map<std::string, std::vector<Op>> writes;  // acknowledged saves and deletions by item
  std::map<std::string, long> outcomes;
  std::vector<std::string> faults;

  void count(const std::string& key, const std::string& fault = {}) {
    std::lock_guard lock(mutex);
    ++outcomes[key];
    if (!fault.empty() && faults.size() < 10) faults.push_back(key + ": " + fault);
  }
};

void store_client(StoreRun& run, int writer, Clock::time_point deadline) {
  std::mt19937 random(static_cast<unsigned>(writer) * 7919u);
  Client client;
  for (long seq = 0; Clock::now() < deadline; ++seq) {
    const std::string item = kItems[random() % kItems.size()];
    const std::string path = run.route + "/" + item;
    const unsigned pick = random() % 10;
    const auto start = Clock::now();
    if (pick < 4) {  // save, 0 to 256 KiB of padding
      const auto doc = document(item, writer, seq, random() % (256 * 1024));
      Answer a = client.send("PUT", path, doc.dump());
      const auto end = Clock::now();
      if (a.status == 200) {
        std::lock_guard lock(run.mutex);
        run.writes[item].push_back({Op::Save, start, end, writer * 1'000'000'000L + seq});
      }
      run.count("PUT " + std::to_string(a.status), a.status == 200 ? "" : a.body + a.error);
    } else if (pick < 6) {
      Answer a = client.send("DELETE", path);
      const auto end = Clock::now();
      if (a.status == 204) {
        std::lock_guard lock(run.mutex);
        run.writes[item].push_back({Op::Delete, start, end, 0});
      }
      run.count("DELETE " + std::to_string(a.status), a.status == 204 ? "" : a.body + a.error);
    } else if (pick < 9) {
      Answer a = client.send("GET", path);
      std::string fault;
      if (a.status == 200) fault = check_whole(a.body);
      else if (a.status != 404) fault = a.body + a.error;
      run.count("GET " + std::to_string(a.status) + (fault.empty() ? "" : " bad"), fault);
    } else {
      Answer a = client.send("GET", run.route);
      std::string fault;
      auto listing = json::parse(a.body, nullptr, false);
      if (a.status == 200) {
        if (!listing.is_array()) fault = "listing not an array: " + a.body.substr(0, 80);
      } else if (a.status == 500 && a.body == R"x({"error":"No such file or directory (os error 2)"})x") {
        // An item deleted between reading the directory and reading that entry's status fails the
        // whole listing: that is how listings are defined, counted apart below.
      } else {
        fault = a.body + a.error;
      }
      run.count("LIST " + std::to_string(a.status) + (fault.empty() ? "" : " bad"), fault);
    }
  }
}

// The acknowledged writes that nothing acknowledged later can have followed: a write X is a
// candidate for the final state unless another write began after X had been answered.
std::vector<Op> last_candidates(const std::vector<Op>& writes) {
  std::vector<Op> out;
  for (const auto& x : writes) {
    bool followed = false;
    for (const auto& y : writes)
      if (y.start > x.end) followed = true;
    if (!followed) out.push_back(x);
  }
  return out;
}

void check_final_state(StoreRun& run) {
  Client client;
  for (const auto& item : kItems) {
    const auto& writes = run.writes[item];
    if (writes.empty()) continue;
    Answer a = client.send("GET", run.route + "/" + item);
    auto candidates = last_candidates(writes);
    bool matched = false;
    for (const auto& c : candidates) {
      if (c.kind == Op::Delete && a.status == 404) matched = true;
      if (c.kind == Op::Save && a.status == 200) {
        auto doc = json::parse(a.body, nullptr, false);
        if (!doc.is_discarded() && doc.value("writer", -1L) * 1'000'000'000L + doc.value("seq", -1L) == c.writer_seq)
          matched = check_whole(a.body).empty();
      }
    }
    EXPECT_TRUE(matched) << run.route << "/" << item << " ends as " << a.status << " " << a.body.substr(0, 120)
                         << ", not the result of any of the " << candidates.size()
                         << " writes that could have been last";
  }
}

std::string summary(const std::map<std::string, long>& outcomes) {
  std::string out;
  for (const auto& [k, n] : outcomes) out += k + ": " + std::to_string(n) + "; ";
  return out;
}

}  // namespace

TEST_F(BinaryTest, StoresKeepWholeDocumentsUnderConcurrentSavesReadsAndDeletes) {
  auto child = start(options());
  const auto deadline = Clock::now() + vireon::testing::stress_duration(4s);
  std::vector<std::unique_ptr<StoreRun>> runs;
  for (const char* route : {"/api/vireon/tests", "/api/vireon/run-results"}) {
    runs.push_back(std::make_unique<StoreRun>());
    runs.back()->route = route;
  }
  {
    std::vector<std::jthread> clients;
    for (int c = 0; c < kClients; ++c) clients.emplace_back([&, c] { store_client(*runs[c % 2], c, deadline); });
  }
  for (auto& run : runs) {
    std::printf("%s: %s\n", run->route.c_str(), summary(run->outcomes).c_str());
    for (const auto& f : run->faults) ADD_FAILURE() << f;
    EXPECT_GT(run->outcomes["PUT 200"], 0);
    EXPECT_GT(run->outcomes["GET 200"], 0);
    check_final_state(*run);
  }
  // Nothing but whole documents is left in the directories: no temporary file, every file parses.
  for (const char* dir : {"tests", "run-results"}) {
    for (const auto& entry : std::filesystem::directory_iterator(home() / ".mcp-vireon" / dir)) {
      EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
      EXPECT_EQ(check_whole(vireon::testing::file_text(entry.path())), "") << entry.path();
    }
  }
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
}

namespace {

struct ProfileRun {
  std::mutex mutex;
  std::map<std::string, long> outcomes;
  std::vector<std::string> faults;
  std::vector<std::string> known_ids;                    // every id created, for activation by anyone
  std::map<std::string, std::string> expected;           // surviving profile id -> its last name
  std::vector<std::pair<Op, std::string>> default_urls;  // acknowledged updates of "default"

  void count(const std::string& key, const std::string& fault = {}) {
    std::lock_guard lock(mutex);
    ++outcomes[key];
    if (!fault.empty() && faults.size() < 10) faults.push_back(key + ": " + fault);
  }
};

void profile_client(ProfileRun& run, int writer, const std::string& default_id, Clock::time_point deadline) {
  std::mt19937 random(static_cast<unsigned>(writer) * 104729u);
  Client client;
  std::map<std::string, std::string> mine;  // id -> last name
  for (long k = 0; Clock::now() < deadline; ++k) {
    const std::string name = "t" + std::to_string(writer) + "-" + std::to_string(k);
    Answer created = client.send("POST", "/api/vireon/profiles",
                                 json{{"name", name}, {"server_url", "http://127.0.0.1:1/" + name}}.dump());
    auto profile = json::parse(created.body, nullptr, false);
    if (created.status != 200 || profile.is_discarded() || !profile.contains("id")) {
      run.count("POST " + std::to_string(created.status) + " bad", created.body + created.error);
      continue;
    }
    run.count("POST 200");
    const std::string id = profile["id"];
    {
      std::lock_guard lock(run.mutex);
      run.known_ids.push_back(id);
    }
    mine[id] = name;

    const std::string renamed = name + "-v2";
    Answer updated = client.send("PUT", "/api/vireon/profiles/" + id, json{{"name", renamed}}.dump());
    run.count("PUT " + std::to_string(updated.status), updated.status == 200 ? "" : updated.body);
    if (updated.status == 200) mine[id] = renamed;

    const std::string url = "http://127.0.0.1:1/" + name;
    const auto start = Clock::now();
    Answer shared = client.send("PUT", "/api/vireon/profiles/" + default_id, json{{"server_url", url}}.dump());
    if (shared.status == 200) {
      std::lock_guard lock(run.mutex);
      run.default_urls.push_back({Op{Op::Save, start, Clock::now(), 0}, url});
    }
    run.count("PUT default " + std::to_string(shared.status), shared.status == 200 ? "" : shared.body);

    std::string someone;
    {
      std::lock_guard lock(run.mutex);
      someone = run.known_ids[random() % run.known_ids.size()];
    }
    Answer activated = client.send("POST", "/api/vireon/profiles/" + someone + "/activate");
    const bool activation_ok =
        (activated.status == 200 && json::parse(activated.body, nullptr, false).value("active_id", "") == someone) ||
        activated.status == 404;  // deleted by its owner in the meantime
    run.count("ACTIVATE " + std::to_string(activated.status), activation_ok ? "" : activated.body);

    if (k % 3 == 2) {  // delete one of this client's own profiles
      auto victim = std::next(mine.begin(), static_cast<long>(random() % mine.size()));
      Answer deleted = client.send("DELETE", "/api/vireon/profiles/" + victim->first);
      run.count("DELETE " + std::to_string(deleted.status), deleted.status == 204 ? "" : deleted.body);
      if (deleted.status == 204) mine.erase(victim);
    }
    Answer listed = client.send("GET", "/api/vireon/profiles");
    auto file = json::parse(listed.body, nullptr, false);
    run.count("LIST " + std::to_string(listed.status),
              listed.status == 200 && file.contains("profiles") ? "" : listed.body.substr(0, 80));
  }
  std::lock_guard lock(run.mutex);
  run.expected.insert(mine.begin(), mine.end());
}

}  // namespace

TEST_F(BinaryTest, ProfilesLoseNoChangeUnderConcurrentCycles) {
  auto child = start(options());
  Client setup;
  auto seeded = json::parse(setup.send("GET", "/api/vireon/profiles").body, nullptr, false);
  ASSERT_TRUE(seeded.contains("profiles")) << seeded;
  const std::string default_id = seeded["profiles"][0]["id"];
  const auto file = home() / ".mcp-vireon" / "profiles.json";

  ProfileRun run;
  const auto deadline = Clock::now() + vireon::testing::stress_duration(4s);
  long disk_reads = 0, disk_unparsable = 0;
  {
    std::vector<std::jthread> clients;
    for (int c = 0; c < 8; ++c) clients.emplace_back([&, c] { profile_client(run, c, default_id, deadline); });
    // Another reader of the file, outside the program, all through the run.
    clients.emplace_back([&] {
      while (Clock::now() < deadline) {
        ++disk_reads;
        if (json::parse(vireon::testing::file_text(file), nullptr, false).is_discarded()) ++disk_unparsable;
      }
    });
  }
  std::printf("profiles: %s; profiles.json read %ld times from disk, %ld unparsable\n", summary(run.outcomes).c_str(),
              disk_reads, disk_unparsable);
  for (const auto& f : run.faults) ADD_FAILURE() << f;
  EXPECT_EQ(disk_unparsable, 0);
  EXPECT_GT(run.outcomes["POST 200"], 8);

  // Every profile created and not deleted is there with its last name, and nothing else is.
  auto final_file = json::parse(setup.send("GET", "/api/vireon/profiles").body, nullptr, false);
  ASSERT_TRUE(final_file.contains("profiles"));
  std::map<std::string, std::string> found;
  std::string default_url;
  for (const auto& p : final_file["profiles"]) {
    if (p["id"] == default_id) default_url = p["server_url"];
    else found[p["id"]] = p["name"];
  }
  EXPECT_EQ(found, run.expected);
  // The shared profile holds the address of one of the updates that could have been last.
  std::vector<Op> ops;
  for (const auto& [op, url] : run.default_urls) ops.push_back(op);
  std::set<std::string> possible;
  for (const auto& c : last_candidates(ops))
    for (const auto& [op, url] : run.default_urls)
      if (op.start == c.start && op.end == c.end) possible.insert(url);
  EXPECT_TRUE(possible.count(default_url)) << default_url;

  EXPECT_EQ(json::parse(vireon::testing::file_text(file), nullptr, false), final_file);
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
}
