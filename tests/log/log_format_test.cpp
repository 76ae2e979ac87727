#include <gtest/gtest.h>

#include "log/filter.hpp"
#include "log/log.hpp"

using namespace vireon::log;

TEST(LogFormat, PlainLineHasSpanTargetMessageAndFields) {
  set_filter("info");
  auto span = Span::make(Level::Info, "mcp_vireon::server", "http", {{"method", "POST"}, {"path", "/api/x"}});
  auto line = format_line(Level::Info, "mcp_vireon::proxy", span.get(), "proxy: received request",
                          {{"id", "abc"}, {"body_bytes", 42}}, false);
  // timestamp, two blanks before INFO (right-aligned in five columns)
  ASSERT_GT(line.size(), 27u);
  EXPECT_EQ(line[26], 'Z');
  EXPECT_EQ(line.substr(27), "  INFO http{method=POST path=/api/x}: mcp_vireon::proxy: proxy: received request id=abc body_bytes=42");
}
