#pragma once
// The program's JSON toolkit: one strict reader for every record it receives, one exact writer.
//
// Reading a record (object or positional array form; duplicates, missing members and wrong
// types are errors with line and column; unknown members are skipped):
//
//   struct AuthConfig { std::string jwt, email, cloud_url; std::optional<std::string> tunnel_token; };
//
//   json::ReadStatus decode(json::Value v, AuthConfig& out) {       // next to the type, for ADL
//     auto f = json::Fields::open(v, "struct AuthConfig", {"jwt", "email", "cloud_url", "tunnel_token"});
//     if (!f) return vireon::unexpected(f.error());
//     if (auto s = f->required(0, out.jwt); !s) return s;
//     if (auto s = f->required(1, out.email); !s) return s;
//     if (auto s = f->required(2, out.cloud_url); !s) return s;
//     return f->optional(3, out.tunnel_token);                        // missing or null -> none
//   }
//
//   auto config = json::read<AuthConfig>(text);                        // Result<AuthConfig>
//   auto frame = json::read<TunnelMessage>(text, {.nesting_limit = 128});
//   if (!config) log(config.error().text());    // "missing field `jwt` at line 1 column 2"
//
// Null versus missing: Fields::get(i) gives none for a missing member and a Value whose
// is_null() holds for null; defaulted() leaves the output alone when the member is missing.
// Tagged records (a "method"/"kind" member, or the tag first in the array form):
//
//   auto t = json::Tagged::open(v, "internally tagged enum ProfileAuth", "method",
//                               {"none", "bearer", "custom", "oauth"});
//   switch (t->index()) { case 1: { auto f = t->fields("struct variant ProfileAuth::Bearer", {"token"}); ... } }
//
// ReadError::kind tells a malformed text (Syntax) from one of the wrong shape (Data).
// Generic documents (any value, members sorted, last repeat kept): parse_document().
// Writing: json::Writer (write.hpp), compact or two-space pretty, members in the order given.
#include "json/decode.hpp"
#include "json/document.hpp"
#include "json/tree.hpp"
#include "json/write.hpp"
