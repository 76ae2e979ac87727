#include <gtest/gtest.h>

#include "http/sse.hpp"

using namespace vireon::http;

TEST(SseEvent, Framing) {
  struct Case {
    std::string_view data, wire;
  } cases[] = {
      {R"({"a":1})", "data: {\"a\":1}\n\n"},    {"", "data: \n\n"},
      {"one\ntwo", "data: one\ndata: two\n\n"}, {"one\r\ntwo\rthree", "data: one\ndata: two\ndata: three\n\n"},
      {"end\n", "data: end\ndata: \n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(sse_event(c.data), c.wire);
  EXPECT_EQ(kSseKeepAlive, ":\n\n");
}
