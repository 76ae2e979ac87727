/*
 * Checks that make_request_id yields lowercase version-4 UUID text, and that ids made concurrently
 * on four threads never collide.
 */
#include "forwarding/request_id.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

using vireon::forwarding::make_request_id;

TEST(RequestId, LowerCaseVersion4Form) {
  // The third group starts with version 4; the fourth starts with 8, 9, a or b.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 600; ++i) {  // across refills of the random supply
    auto id = make_request_id();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, form)) << id;
  }
}

TEST(RequestId, DistinctAcrossThreads) {
  std::vector<std::vector<std::string>> per_thread(4);
  std::vector<std::thread> threads;
  for (auto& ids : per_thread)
    threads.emplace_back([&ids] {
      for (int i = 0; i < 1000; ++i) ids.push_back(make_request_id());  // several refills of the supply
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& ids : per_thread) all.insert(ids.begin(), ids.end());
  // 4000 distinct ids means no duplicates within or across threads.
  EXPECT_EQ(all.size(), 4000u);
}
