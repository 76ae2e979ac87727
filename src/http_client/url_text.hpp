#pragma once
// A URL given as text, made ready for the URL parser by the rules that browsers and HTTP clients
// apply to URLs people type or paste.
#include <string>

namespace vireon::http_client::detail {

// In place: TAB, LF and CR are removed wherever they are; C0 control bytes and blanks at either end
// are stripped; in the path, the query and the fragment every byte outside the component's allowed
// set is percent-encoded:
//   path      C0 controls, blank, " < > ` { }, DEL and every byte 0x80 and above
//   query     C0 controls, blank, " < > ', DEL and every byte 0x80 and above
//   fragment  C0 controls, blank, " < > `, DEL and every byte 0x80 and above
// so UTF-8 text arrives as its percent-encoded UTF-8 bytes. Percent signs stay as they are (an
// escape already written is not encoded twice). The scheme and the authority are left to the
// parser, which refuses what they cannot hold. A text without "://" is only trimmed.
void normalize_url(std::string& url);

}  // namespace vireon::http_client::detail
