#pragma once
// The records of the cloud API: what the client sends and the answers it reads. Answers are read
// strictly (json/decode.hpp): object or positional array form, unknown members skipped, a repeated
// member, a missing required member or a member of the wrong type is an error.
#include <optional>
#include <string>

#include "json/decode.hpp"

namespace vireon::cloud {

struct LoginReq {
  std::string email;
};
struct LoginAck {
  std::string request_id;
};
struct VerifyReq {
  std::string request_id;
  std::string code;
};
struct User {
  std::string id;
  std::string email;
  std::optional<std::string> name;
};
struct VerifyAck {
  std::string token;  // the cloud sign-in token
  User user;
};
struct Project {
  std::string id;
  std::string name;
  std::string slug;
};
struct TunnelToken {
  std::string id;
  std::string token;
  std::optional<std::string> name;
};
struct Endpoint {
  std::string id;
  std::string name;
};

json::ReadStatus decode(json::Value v, LoginReq& out);
json::ReadStatus decode(json::Value v, LoginAck& out);
json::ReadStatus decode(json::Value v, VerifyReq& out);
json::ReadStatus decode(json::Value v, User& out);
json::ReadStatus decode(json::Value v, VerifyAck& out);
json::ReadStatus decode(json::Value v, Project& out);
json::ReadStatus decode(json::Value v, TunnelToken& out);
json::ReadStatus decode(json::Value v, Endpoint& out);

// Compact request bodies, members in declaration order.
std::string login_body(const LoginReq& req);
std::string verify_body(const VerifyReq& req);
std::string token_request_body(std::string_view name);

}  // namespace vireon::cloud
