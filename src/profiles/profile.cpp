#include "profiles/profile.hpp"

#include "json/decode.hpp"

namespace vireon::profiles {

json::ReadStatus decode(json::Value v, ProfileAuth& out) {
  auto t = json::Tagged::open(v, "internally tagged enum ProfileAuth", "method", {"none", "bearer", "custom", "oauth"});
  if (!t) return unexpected(t.error());
  switch (t->index()) {
    case 1: {
      auto f = t->fields("struct variant ProfileAuth::Bearer", {"token"});
      if (!f) return unexpected(f.error());
      AuthBearer b;
      if (auto s = f->required(0, b.token); !s) return s;
      out = std::move(b);
      return json::ok();
    }
    case 2: {
      auto f = t->fields("struct variant ProfileAuth::Custom", {"headers"});
      if (!f) return unexpected(f.error());
      AuthCustom c;
      if (auto s = f->required(0, c.headers); !s) return s;
      out = std::move(c);
      return json::ok();
    }
    case 3: out = AuthOauth{}; return t->unit("unit variant ProfileAuth::Oauth");
    default: out = AuthNone{}; return t->unit("unit variant ProfileAuth::None");
  }
}

json::ReadStatus decode(json::Value v, Profile& out) {
  auto f = json::Fields::open(v, "struct Profile", {"id", "name", "server_url", "auth"});
  if (!f) return unexpected(f.error());
  if (auto s = f->required(0, out.id); !s) return s;
  if (auto s = f->required(1, out.name); !s) return s;
  if (auto s = f->required(2, out.server_url); !s) return s;
  return f->optional(3, out.auth);
}

json::ReadStatus decode(json::Value v, ProfilesFile& out) {
  auto f = json::Fields::open(v, "struct ProfilesFile", {"profiles", "active_id"});
  if (!f) return unexpected(f.error());
  if (auto s = f->defaulted(0, out.profiles); !s) return s;
  return f->optional(1, out.active_id);
}

void write_auth(json::Writer& w, const ProfileAuth& auth) {
  w.begin_object();
  if (std::holds_alternative<AuthNone>(auth)) {
    w.member("method", "none");
  } else if (const auto* b = std::get_if<AuthBearer>(&auth)) {
    w.member("method", "bearer").member("token", b->token);
  } else if (const auto* c = std::get_if<AuthCustom>(&auth)) {
    w.member("method", "custom").key("headers").begin_object();
    for (const auto& [name, value] : c->headers) w.member(name, value);
    w.end_object();
  } else {
    w.member("method", "oauth");
  }
  w.end_object();
}

void write_profile(json::Writer& w, const Profile& p) {
  w.begin_object().member("id", p.id).member("name", p.name).member("server_url", p.server_url);
  if (p.auth) {
    w.key("auth");
    write_auth(w, *p.auth);
  }
  w.end_object();
}

void write_profiles_file(json::Writer& w, const ProfilesFile& f) {
  w.begin_object().key("profiles").begin_array();
  for (const auto& p : f.profiles) write_profile(w, p);
  w.end_array().member("active_id", f.active_id).end_object();
}

std::string profile_json(const Profile& p) {
  json::Writer w;
  write_profile(w, p);
  return w.take();
}

std::string profiles_file_json(const ProfilesFile& f) {
  json::Writer w;
  write_profiles_file(w, f);
  return w.take();
}

std::string profiles_file_pretty(const ProfilesFile& f) {
  json::Writer w(json::Style::Pretty);
  write_profiles_file(w, f);
  return w.take();
}

}  // namespace vireon::profiles
