#pragma once
// The behaviour of the stand-in cloud service, without any transport: the five calls of the cloud
// API with their bearer checks, one-time sign-in codes, projects, tunnel tokens and endpoints, and
// failure injection for tests. Thread-safe; the HTTP front (cloud_server.hpp) and tests share one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::standin {

// How many projects the account has.
enum class ProjectSet { None, One, Three };
std::optional<ProjectSet> parse_project_set(std::string_view text);  // "none", "one", "three"

// The calls of the cloud API.
enum class CloudRoute { Login, Verify, Projects, Tokens, Endpoints };
std::string_view cloud_route_name(CloudRoute route) noexcept;
std::optional<CloudRoute> parse_cloud_route(std::string_view name);  // "login", ..., "endpoints"

struct CloudCall {
  std::string method;
  std::string path;  // without the query
  std::optional<std::string> authorization;
  std::string body{};
};

struct CloudAnswer {
  std::uint16_t status = 200;
  std::string content_type = "application/json";
  std::string body{};
  std::chrono::milliseconds delay{0};  // wait this long before answering
};

// What an injected failure does to the calls of one route.
struct CloudFailure {
  std::optional<std::uint16_t> status{};  // answer this status with `body` (text/plain)
  std::string body{};
  std::optional<std::string> malformed{};  // answer 200 with this body (application/json)
  std::chrono::milliseconds delay{0};      // a slow answer: wait before answering
  int times = -1;                          // how many calls it hits; -1: every call
};

struct IssuedTunnelToken {
  std::string project_id;
  std::string token;
};

class CloudModel {
 public:
  // Gets one line per login: "login code for {email}: {code}".
  using Console = std::function<void(std::string_view line)>;

  // token_seed: tunnel tokens are "vtt_{project slug}_{seed}", the same for every call on a project,
  // so that a stand-in relay started with them accepts what this cloud hands out.
  explicit CloudModel(ProjectSet projects = ProjectSet::One, Console console = {}, std::string token_seed = "standin");

  // The tunnel token of each project (whether or not it was asked for yet), in project order.
  std::vector<std::string> project_tunnel_tokens() const;

  CloudAnswer handle(const CloudCall& call);

  void set_projects(ProjectSet projects);
  void inject(CloudRoute route, CloudFailure failure);
  void clear_failures();

  // The code the last login for this request id printed (tests read it instead of the console).
  std::optional<std::string> code_for(const std::string& request_id) const;
  // Every tunnel token handed out, in call order.
  std::vector<IssuedTunnelToken> issued_tunnel_tokens() const;
  // Calls that reached a route (failed ones included).
  int calls(CloudRoute route) const;

 private:
  struct Project {
    std::string id, name, slug;
  };
  struct PendingLogin {
    std::string email, code;
  };

  std::optional<CloudFailure> take_failure(CloudRoute route);
  CloudAnswer route_call(CloudRoute route, const CloudCall& call, const std::string& project_id);
  CloudAnswer login(const CloudCall& call);
  CloudAnswer verify(const CloudCall& call);
  CloudAnswer projects(const CloudCall& call);
  CloudAnswer create_token(const CloudCall& call, const std::string& project_id);
  CloudAnswer endpoints(const CloudCall& call);
  bool bearer_ok(const CloudCall& call) const;
  std::string random_hex(std::size_t bytes);
  std::string tunnel_token_of(const Project& project) const;

  mutable std::mutex mutex_;
  Console console_;
  std::string token_seed_;
  std::vector<Project> projects_;
  std::map<std::string, PendingLogin> logins_;   // request id -> pending login
  std::map<std::string, std::string> sessions_;  // sign-in token -> email
  std::vector<IssuedTunnelToken> tunnel_tokens_;
  std::map<CloudRoute, CloudFailure> failures_;
  std::map<CloudRoute, int> calls_;
  std::mt19937_64 random_;
  int next_id_ = 1;
};

}  // namespace vireon::standin
