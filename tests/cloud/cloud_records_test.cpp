#include "cloud/cloud_records.hpp"

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace vireon::cloud {
namespace {

// Reads text as T and gives the error text, or "" on success.
template <class T>
std::string read_error(std::string_view text) {
  auto r = json::read<T>(text);
  return r ? "" : r.error().text();
}

struct Case {
  const char* text;
  const char* error;  // "" when the text must be accepted; else a part of the error text
};

template <class T>
void run_cases(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    const auto err = read_error<T>(c.text);
    if (std::string_view(c.error).empty()) {
      EXPECT_EQ(err, "") << c.text;
    } else {
      EXPECT_NE(err.find(c.error), std::string::npos) << c.text << " gave: " << err;
    }
  }
}

TEST(CloudRecords, LoginAckShapes) {
  run_cases<LoginAck>({
      {R"({"request_id":"r1"})", ""},
      {" \n{\"request_id\":\"r1\"}\t ", ""},
      {R"({"other":[1,{"x":null}],"request_id":"r1"})", ""},
      {R"(["r1"])", ""},
      {R"(["r1","r2"])", "invalid length 2, expected struct LoginAck with 1 element"},
      {R"({})", "missing field `request_id`"},
      {R"({"request_id":7})", "invalid type: integer `7`, expected a string"},
      {R"({"request_id":"a","request_id":"b"})", "duplicate field `request_id`"},
      {R"({"request_id":"a"} x)", "line 1"},
      {R"("r1")", "expected struct LoginAck"},
      {R"({"request_id":null})", "invalid type: null"},
  });
}

TEST(CloudRecords, VerifyAckWithItsUser) {
  run_cases<VerifyAck>({
      {R"({"token":"t","user":{"id":"u","email":"a@b"}})", ""},
      {R"({"token":"t","user":{"id":"u","email":"a@b","name":null}})", ""},
      {R"({"token":"t","user":{"id":"u","email":"a@b","name":"Ann"}})", ""},
      {R"({"token":"t","user":["u","a@b",null]})", ""},
      {R"({"token":"t","user":["u","a@b"]})", "invalid length 2, expected struct User with 3 elements"},
      {R"({"token":"t","user":{"id":"u","email":"a@b","name":5}})", "invalid type: integer `5`"},
      {R"({"token":"t","user":{"id":1,"email":"a@b"}})", "invalid type: integer `1`"},
      {R"({"token":"t","user":{"id":"u"}})", "missing field `email`"},
      {R"({"token":"t"})", "missing field `user`"},
      {R"({"user":{"id":"u","email":"a@b"}})", "missing field `token`"},
  });
  auto ack = json::read<VerifyAck>(R"({"user":{"email":"a@b","id":"u"},"token":"jwt"})");
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->token, "jwt");
  EXPECT_EQ(ack->user.email, "a@b");
  EXPECT_FALSE(ack->user.name);
}

TEST(CloudRecords, ProjectLists) {
  run_cases<std::vector<Project>>({
      {"[]", ""},
      {R"([{"id":"p","name":"n","slug":"s","created":123}])", ""},
      {R"([["p","n","s"]])", ""},
      {"{}", "invalid type: map, expected a sequence"},
      {R"([{"id":"p","name":"n"}])", "missing field `slug`"},
      {R"([{"id":3,"name":"n","slug":"s"}])", "invalid type: integer `3`"},
  });
  auto list =
      json::read<std::vector<Project>>(R"([{"id":"a","name":"A","slug":"a"},{"id":"b","name":"B","slug":"b"}])");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, "a");
}

TEST(CloudRecords, TunnelTokenNameIsOptional) {
  run_cases<TunnelToken>({
      {R"({"id":"i","token":"t"})", ""},
      {R"({"id":"i","token":"t","name":null})", ""},
      {R"({"id":"i","token":"t","name":"mcp-vireon"})", ""},
      {R"({"id":"i","token":"t","name":1})", "invalid type: integer `1`"},
      {R"({"id":"i"})", "missing field `token`"},
  });
}

TEST(CloudRecords, EndpointListNeedsBothMembers) {
  run_cases<std::vector<Endpoint>>({
      {R"([{"id":"e","name":"n","url":"x"}])", ""},
      {R"([{"id":"e"}])", "missing field `name`"},
      {R"([{"id":"e","name":"n","name":"m"}])", "duplicate field `name`"},
  });
}

TEST(CloudRecords, RequestBodiesAreCompactInMemberOrder) {
  EXPECT_EQ(login_body({"a\"b@c"}), R"({"email":"a\"b@c"})");
  EXPECT_EQ(login_body({""}), R"({"email":""})");
  EXPECT_EQ(verify_body({"r 1", "12\n3"}), R"({"request_id":"r 1","code":"12\n3"})");
  EXPECT_EQ(token_request_body("mcp-vireon"), R"({"name":"mcp-vireon"})");
}

TEST(CloudRecords, LocalRequestRecordsNameThemselves) {
  EXPECT_NE(read_error<LoginReq>("5").find("struct LoginReq"), std::string::npos);
  EXPECT_NE(read_error<VerifyReq>("true").find("struct VerifyReq"), std::string::npos);
  EXPECT_EQ(read_error<LoginReq>(R"({"email":"","x":1})"), "");
}

}  // namespace
}  // namespace vireon::cloud
