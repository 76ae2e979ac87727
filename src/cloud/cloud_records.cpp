#include "cloud/cloud_records.hpp"

#include "json/write.hpp"

namespace vireon::cloud {

json::ReadStatus decode(json::Value v, LoginReq& out) {
  auto f = json::Fields::open(v, "struct LoginReq", {"email"});
  if (!f) return unexpected(std::move(f).error());
  return f->required(0, out.email);
}

json::ReadStatus decode(json::Value v, LoginAck& out) {
  auto f = json::Fields::open(v, "struct LoginAck", {"request_id"});
  if (!f) return unexpected(std::move(f).error());
  return f->required(0, out.request_id);
}

json::ReadStatus decode(json::Value v, VerifyReq& out) {
  auto f = json::Fields::open(v, "struct VerifyReq", {"request_id", "code"});
  if (!f) return unexpected(std::move(f).error());
  if (auto s = f->required(0, out.request_id); !s) return s;
  return f->required(1, out.code);
}

json::ReadStatus decode(json::Value v, User& out) {
  auto f = json::Fields::open(v, "struct User", {"id", "email", "name"});
  if (!f) return unexpected(std::move(f).error());
  if (auto s = f->required(0, out.id); !s) return s;
  if (auto s = f->required(1, out.email); !s) return s;
  return f->optional(2, out.name);
}

json::ReadStatus decode(json::Value v, VerifyAck& out) {
  auto f = json::Fields::open(v, "struct VerifyAck", {"token", "user"});
  if (!f) return unexpected(std::move(f).error());
  if (auto s = f->required(0, out.token); !s) return s;
  return f->required(1, out.user);
}

json::ReadStatus decode(json::Value v, Project& out) {
  auto f = json::Fields::open(v, "struct Project", {"id", "name", "slug"});
  if (!f) return unexpected(std::move(f).error());
  if (auto s = f->required(0, out.id); !s) return s;
  if (auto s = f->required(1, out.name); !s) return s;
  return f->required(2, out.slug);
}

json::ReadStatus decode(json::Value v, TunnelToken& out) {
  auto f = json::Fields::open(v, "struct TunnelToken", {"id", "token", "name"});
  if (!f) return unexpected(std::move(f).error());
  if (auto s = f->required(0, out.id); !s) return s;
  if (auto s = f->required(1, out.token); !s) return s;
  return f->optional(2, out.name);
}

json::ReadStatus decode(json::Value v, Endpoint& out) {
  auto f = json::Fields::open(v, "struct Endpoint", {"id", "name"});
  if (!f) return unexpected(std::move(f).error());
  if (auto s = f->required(0, out.id); !s) return s;
  return f->required(1, out.name);
}

std::string login_body(const LoginReq& req) {
  json::Writer w;
  w.begin_object().member("email", req.email).end_object();
  return w.take();
}

std::string verify_body(const VerifyReq& req) {
  json::Writer w;
  w.begin_object().member("request_id", req.request_id).member("code", req.code).end_object();
  return w.take();
}

std::string token_request_body(std::string_view name) {
  json::Writer w;
  w.begin_object().member("name", name).end_object();
  return w.take();
}

}  // namespace vireon::cloud
