/*
 * Matches each call's method and path to one of five cloud routes, counts the call and applies any
 * injected failure. Otherwise it runs the route's handler. login stores a pending request with a
 * six-digit code, and verify trades that code once for a session token. projects, tokens and
 * endpoints each need that token as a bearer. All state sits behind mutex_. handle and the public
 * accessors take the lock, and the private helpers expect it to be held already.
 */
#include "tools/cloud/cloud_model.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace vireon::standin {

namespace {

CloudAnswer text_answer(std::uint16_t status, std::string body) {
  return {status, "text/plain; charset=utf-8", std::move(body), {}};
}
CloudAnswer json_answer(const nlohmann::json& value) {
  // The replace error handler substitutes invalid UTF-8 in echoed strings such as an email or
  // token name, so dump does not throw on it.
  return {200, "application/json", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
}

// The string member `name` of a JSON object body, if the body is one and holds it.
std::optional<std::string> string_member(const std::string& body, const char* name) {
  // Parsing with exceptions off turns a malformed body into a discarded value. That value is not
  // an object, so the result is none.
  auto v = nlohmann::json::parse(body, nullptr, false);
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(name);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Matching is exact and case-sensitive.
std::optional<ProjectSet> parse_project_set(std::string_view text) {
  if (text == "none") return ProjectSet::None;
  if (text == "one") return ProjectSet::One;
  if (text == "three") return ProjectSet::Three;
  return std::nullopt;
}

std::string_view cloud_route_name(CloudRoute route) noexcept {
  switch (route) {
    case CloudRoute::Login: return "login";
    case CloudRoute::Verify: return "verify";
    case CloudRoute::Projects: return "projects";
    case CloudRoute::Tokens: return "tokens";
    case CloudRoute::Endpoints: return "endpoints";
  }
  // Reached only for a value outside the enum.
  return "";
}

std::optional<CloudRoute> parse_cloud_route(std::string_view name) {
  // Inverts cloud_route_name by trying each of the five routes in turn.
  for (auto r :
       {CloudRoute::Login, CloudRoute::Verify, CloudRoute::Projects, CloudRoute::Tokens, CloudRoute::Endpoints})
    if (cloud_route_name(r) == name) return r;
  return std::nullopt;
}

// The generator is seeded from random_device, so request ids, codes and session tokens differ from
// run to run.
CloudModel::CloudModel(ProjectSet projects, Console console, std::string token_seed)
    : console_(std::move(console)), token_seed_(std::move(token_seed)), random_(std::random_device{}()) {
  set_projects(projects);
}

void CloudModel::set_projects(ProjectSet projects) {
  std::lock_guard lock(mutex_);
  projects_.clear();
  // None leaves the list empty. One keeps only alpha, and Three adds beta and gamma after it.
  if (projects == ProjectSet::None) return;
  projects_.push_back({"prj_alpha", "Alpha", "alpha"});
  if (projects == ProjectSet::Three) {
    projects_.push_back({"prj_beta", "Beta", "beta"});
    projects_.push_back({"prj_gamma", "Gamma", "gamma"});
  }
}

void CloudModel::inject(CloudRoute route, CloudFailure failure) {
  std::lock_guard lock(mutex_);
  // Replaces any failure already set for the route, including what is left of its count.
  failures_[route] = std::move(failure);
}

void CloudModel::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

std::optional<std::string> CloudModel::code_for(const std::string& request_id) const {
  std::lock_guard lock(mutex_);
  auto it = logins_.find(request_id);
  if (it == logins_.end()) return std::nullopt;
  return it->second.code;
}

// Depends only on the slug and the seed, so a project gets the same token on every call. Slug
// alpha with seed standin gives vtt_alpha_standin.
std::string CloudModel::tunnel_token_of(const Project& project) const {
  return "vtt_" + project.slug + "_" + token_seed_;
}

std::vector<std::string> CloudModel::project_tunnel_tokens() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& p : projects_) out.push_back(tunnel_token_of(p));
  return out;
}

std::vector<IssuedTunnelToken> CloudModel::issued_tunnel_tokens() const {
  std::lock_guard lock(mutex_);
  return tunnel_tokens_;
}

int CloudModel::calls(CloudRoute route) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(route);
  return it == calls_.end() ? 0 : it->second;
}

// Caller holds mutex_. A failure with times 2 hits two calls and is then erased. A times value of
// 0 or below is never counted down, so it stays until clear_failures or a new inject.
std::optional<CloudFailure> CloudModel::take_failure(CloudRoute route) {
  auto it = failures_.find(route);
  if (it == failures_.end()) return std::nullopt;
  // Copied before the count changes, so the returned failure stays valid after erase.
  CloudFailure failure = it->second;
  if (it->second.times > 0 && --it->second.times == 0) failures_.erase(it);
  return failure;
}

CloudAnswer CloudModel::handle(const CloudCall& call) {
  std::optional<CloudRoute> route;
  std::string project_id;
  const std::string_view path = call.path;
  if (call.method == "POST" && path == "/api/auth/cli/login") {
    route = CloudRoute::Login;
  } else if (call.method == "POST" && path == "/api/auth/cli/verify") {
    route = CloudRoute::Verify;
  } else if (call.method == "GET" && path == "/api/projects") {
    route = CloudRoute::Projects;
  } else if (call.method == "GET" && path == "/api/endpoints") {
    route = CloudRoute::Endpoints;
  } else if (call.method == "POST" && path.starts_with("/api/projects/") && path.ends_with("/tokens")) {
    // 14 and 7 are the lengths of /api/projects/ and /tokens. /api/projects/prj_alpha/tokens gives
    // the id prj_alpha.
    const auto id = path.substr(14, path.size() - 14 - 7);
    // An empty id, or one containing a further slash, leaves the route unset and falls to 404.
    if (!id.empty() && id.find('/') == std::string_view::npos) {
      route = CloudRoute::Tokens;
      project_id = std::string(id);
    }
  }
  // Unmatched calls answer before the lock and are not counted.
  if (!route) return text_answer(404, "no such route");

  std::lock_guard lock(mutex_);
  // Counted before the failure is consulted, so failed calls are counted too.
  ++calls_[*route];
  auto failure = take_failure(*route);
  CloudAnswer answer;
  // When a failure sets both status and malformed, status wins.
  if (failure && failure->status) {
    answer = text_answer(*failure->status, failure->body);
  } else if (failure && failure->malformed) {
    answer = {200, "application/json", *failure->malformed, {}};
  } else {
    answer = route_call(*route, call, project_id);
  }
  // A failure with only a delay still gets the real handler's answer, sent late.
  if (failure) answer.delay = failure->delay;
  return answer;
}

CloudAnswer CloudModel::route_call(CloudRoute route, const CloudCall& call, const std::string& project_id) {
  switch (route) {
    case CloudRoute::Login: return login(call);
    case CloudRoute::Verify: return verify(call);
    case CloudRoute::Projects: return projects(call);
    case CloudRoute::Tokens: return create_token(call, project_id);
    case CloudRoute::Endpoints: return endpoints(call);
  }
  return text_answer(500, "unknown route");
}

std::string CloudModel::random_hex(std::size_t bytes) {
  std::string out;
  // Each byte is the low 8 bits of one 64-bit draw, written as two lowercase hex digits, so 8
  // bytes give 16 characters.
  for (std::size_t i = 0; i < bytes; ++i) out += fmt::format("{:02x}", static_cast<unsigned>(random_() & 0xff));
  return out;
}

bool CloudModel::bearer_ok(const CloudCall& call) const {
  // The prefix must be exactly "Bearer " with one space. The rest is looked up as a session token.
  if (!call.authorization || !call.authorization->starts_with("Bearer ")) return false;
  return sessions_.contains(call.authorization->substr(7));
}

CloudAnswer CloudModel::login(const CloudCall& call) {
  auto email = string_member(call.body, "email");
  if (!email) return text_answer(400, "email required");
  const auto request_id = "req_" + random_hex(8);
  // Zero-padded to six digits, so a draw ending in 4207 gives 004207.
  const auto code = fmt::format("{:06}", random_() % 1000000);
  logins_[request_id] = {*email, code};
  // The console runs while mutex_ is held.
  if (console_) console_(fmt::format("login code for {}: {}", *email, code));
  return json_answer({{"request_id", request_id}});
}

CloudAnswer CloudModel::verify(const CloudCall& call) {
  auto request_id = string_member(call.body, "request_id");
  auto code = string_member(call.body, "code");
  if (!request_id || !code) return text_answer(400, "request_id and code required");
  auto it = logins_.find(*request_id);
  if (it == logins_.end()) return text_answer(404, "unknown request id");
  // A wrong code leaves the pending login in place, so the right code can still be tried.
  if (it->second.code != *code) return text_answer(401, "invalid code");
  const auto email = it->second.email;
  logins_.erase(it);  // a code is good for one sign-in
  const auto token = "jwt_" + random_hex(16);
  sessions_[token] = email;
  // next_id_ is shared with token ids. A first verify gives usr_1, and a token created after it
  // gets tok_2.
  const auto user_id = fmt::format("usr_{}", next_id_++);
  return json_answer({{"token", token}, {"user", {{"id", user_id}, {"email", email}, {"name", nullptr}}}});
}

CloudAnswer CloudModel::projects(const CloudCall& call) {
  if (!bearer_ok(call)) return text_answer(401, "unauthorized");
  auto list = nlohmann::json::array();
  for (const auto& p : projects_) list.push_back({{"id", p.id}, {"name", p.name}, {"slug", p.slug}});
  return json_answer(list);
}

CloudAnswer CloudModel::create_token(const CloudCall& call, const std::string& project_id) {
  if (!bearer_ok(call)) return text_answer(401, "unauthorized");
  const Project* project = nullptr;
  for (const auto& p : projects_)
    if (p.id == project_id) project = &p;
  // The project is checked before the body, so an unknown project answers 404 even without a name.
  if (!project) return text_answer(404, "no such project");
  auto name = string_member(call.body, "name");
  if (!name) return text_answer(400, "name required");
  IssuedTunnelToken issued{project->id, tunnel_token_of(*project)};
  tunnel_tokens_.push_back(issued);
  return json_answer({{"id", fmt::format("tok_{}", next_id_++)}, {"token", issued.token}, {"name", *name}});
}

CloudAnswer CloudModel::endpoints(const CloudCall& call) {
  if (!bearer_ok(call)) return text_answer(401, "unauthorized");
  auto list = nlohmann::json::array();
  for (const auto& p : projects_) list.push_back({{"id", "ep_" + p.slug}, {"name", p.name + " endpoint"}});
  return json_answer(list);
}

}  // namespace vireon::standin
