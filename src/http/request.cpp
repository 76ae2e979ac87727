/*
 * Splits a request target into path and query for origin form, absolute form and the other forms.
 */
#include "http/request.hpp"

#include <boost/url/parse.hpp>

namespace vireon::http {

void split_target(std::string_view target, std::string& path, std::string& query) {
  path.clear();
  query.clear();
  if (target.empty() || target.front() == '/') {
    auto q = target.find('?');
    path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) query = std::string(target.substr(q + 1));
  } else if (auto uri = boost::urls::parse_absolute_uri(target)) {
    path = std::string(uri->encoded_path());
    if (uri->has_query()) query = std::string(uri->encoded_query());
  } else {
    path = std::string(target);  // asterisk or authority form: nothing to split
  }
  if (path.empty()) path.push_back('/');
}

}  // namespace vireon::http
