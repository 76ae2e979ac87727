/*
 * Answers the relay's operator requests by parsing the target, then choosing on path and method.
 * It can list the connected tunnels, evict or drop one by subdomain, or send back a 404 that
 * points to the subdomain host form.
 */
#include "control.hpp"

#include <boost/url/parse.hpp>

#include "tunnel_link.hpp"

namespace vireon::standin {

namespace http = boost::beast::http;

std::pair<http::status, std::string> answer_control(RelayState& state, const http::request<http::string_body>& req) {
  auto target = boost::urls::parse_origin_form(req.target());
  // A target not in origin form is answered with 400.
  if (!target) return {http::status::bad_request, "bad request target\n"};
  auto path = target->path();
  auto params = target->params();
  // A missing parameter yields an empty string. When a key repeats, the first match is used.
  auto param = [&](std::string_view key) -> std::string {
    auto it = params.find(key);
    return it == params.end() ? std::string() : std::string((*it).value);
  };

  if (path == "/_relay/tunnels" && req.method() == http::verb::get) {
    std::string out;
    for (const auto& s : state.subdomains()) out += s + " " + state.public_url(s) + "\n";
    return {http::status::ok, out};
  }
  // The method is checked before the lookup, so a GET on these paths answers 405 even for an
  // unknown subdomain.
  if ((path == "/_relay/evict" || path == "/_relay/drop") && req.method() != http::verb::post)
    return {http::status::method_not_allowed, "use POST\n"};
  if (path == "/_relay/evict" || path == "/_relay/drop") {
    auto subdomain = param("subdomain");
    auto link = state.find(subdomain);
    if (!link) return {http::status::not_found, "no tunnel is connected for " + subdomain + "\n"};
    if (path == "/_relay/evict") {
      link->evict(param("reason"));
      return {http::status::ok, "evicting " + subdomain + "\n"};
    }
    link->drop();
    return {http::status::ok, "dropped " + subdomain + "\n"};
  }
  return {http::status::not_found,
          "not a tunnel host: use http://<subdomain>.localhost:" + std::to_string(state.public_port) + "/\n"};
}

}  // namespace vireon::standin
