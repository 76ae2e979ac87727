#include <gtest/gtest.h>

#include "http/status.hpp"

using namespace vireon::http;

TEST(StatusText, StandardAndUnknownCodes) {
  struct Case {
    unsigned code;
    std::string_view text;
  } cases[] = {
      {200, "200 OK"},
      {404, "404 Not Found"},
      {405, "405 Method Not Allowed"},
      {413, "413 Payload Too Large"},
      {422, "422 Unprocessable Entity"},
      {500, "500 Internal Server Error"},
      {502, "502 Bad Gateway"},
      {503, "503 Service Unavailable"},
      {599, "599 <unknown status code>"},
      {299, "299 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_text(c.code), c.text);
}
