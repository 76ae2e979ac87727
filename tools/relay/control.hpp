#pragma once
// Operator endpoints of the stand-in relay, served on its public port for requests that are not for
// a tunnel subdomain (Host 127.0.0.1 or localhost):
//
//   GET  /_relay/tunnels                          one line per tunnel: subdomain and public URL
//   POST /_relay/evict?subdomain=S[&reason=R]     close S's connection with code 4002 and reason R
//   POST /_relay/drop?subdomain=S                 close S's TCP connection without a close frame
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <utility>

#include "relay_state.hpp"

namespace vireon::standin {

std::pair<boost::beast::http::status, std::string> answer_control(
    RelayState& state, const boost::beast::http::request<boost::beast::http::string_body>& req);

}  // namespace vireon::standin
