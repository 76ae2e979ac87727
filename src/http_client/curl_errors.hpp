#pragma once
// The client's error for a failed curl transfer.
#include <curl/curl.h>

#include <string>

#include "http_client/client_types.hpp"

namespace vireon::http_client::detail {

// rc: the transfer's result; error_buffer: curl's message for it (may be empty); os_errno: the
// system error of a failed connect (0 when none); url: the URL of the failing hop.
// in_body: the failure came after the final head (a Body error unless it is a time-out).
// The text with the first letter of a capitalised first word in lower case, without a line end
// (curl's messages start upper case).
std::string lower_first(std::string text);

ClientError curl_failure(CURLcode rc, const char* error_buffer, long os_errno, std::string url, bool in_body);

}  // namespace vireon::http_client::detail
