#pragma once
// What the client checks in a request before sending it, the header lines it hands to curl, and
// how a followed redirect changes the request.
#include <curl/curl.h>

#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "http_client/client_types.hpp"

namespace vireon::http_client::detail {

// The text without leading and trailing blanks and TABs.
std::string_view trim_blanks(std::string_view text);

// Makes the URL ready to send (normalize_url), then checks method, URL and header fields, before
// anything is sent. Errors name the URL as it will be sent.
Status<ClientError> prepare_request(ClientRequest& request);

// Whether curl sends the body as POST data for this request (a body is sent with every method but
// HEAD; GET with an empty body sends none).
bool sends_body(const ClientRequest& request);

// The header lines for curl: the caller's pairs in order (`content-length` left out), and the
// lines that keep curl from adding `accept`, `expect` or a form `content-type` of its own.
curl_slist* build_header_list(const ClientRequest& request, const ClientSettings& settings);

bool is_followed_redirect(unsigned status);

// The request of the next hop: 301/302/303 turn every method but GET and HEAD into GET without a
// body; 307/308 keep method and body. Credentials are not carried to another host or port.
ClientRequest redirected_request(ClientRequest request, unsigned status, std::string next_url);

}  // namespace vireon::http_client::detail
