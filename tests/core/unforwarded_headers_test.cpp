/*
 * Checks is_unforwarded_header against a table. The listed names must be recognized in any letter
 * case, while similar names such as proxy-connection, trailers and "te " with a trailing space,
 * other names, and the empty name must not.
 */
#include "core/unforwarded_headers.hpp"

#include <gtest/gtest.h>

namespace vireon {
namespace {

TEST(UnforwardedHeaders, NamesAndLookAlikes) {
  struct Case {
    const char* name;
    bool unforwarded;
  };
  const Case cases[] = {
      {"te", true},
      {"TE", true},
      {"Trailer", true},
      {"upgrade", true},
      {"Connection", true},
      {"KEEP-ALIVE", true},
      {"content-length", true},
      {"Transfer-Encoding", true},
      {"proxy-authenticate", true},
      {"Proxy-Authorization", true},
      {"proxy-connection", false},
      {"trailers", false},
      {"host", false},
      {"te ", false},
      {"content-type", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_unforwarded_header(c.name), c.unforwarded) << "name: '" << c.name << "'";
}

}  // namespace
}  // namespace vireon
