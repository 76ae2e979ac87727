#pragma once
// Answering the relay's subdomain offer: by itself when the choice is obvious, otherwise by asking on
// the terminal.
#include <string>
#include <string_view>
#include <vector>

#include "client/terminal.hpp"
#include "core/expected.hpp"

namespace vireon::relay_client {

// The pick for an offer (or a failure text). An empty offer fails; a single concrete name is taken
// without a word; anything else prompts on the terminal once and reads one line.
Expected<std::string, std::string> answer_subdomain_offer(const std::vector<std::string>& offer,
                                                          const Terminal& terminal);

// The pieces, exposed for tests.
std::string offer_prompt_text(const std::vector<std::string>& offer);
// The pick for an answer already trimmed: a number 1..n names an entry (a wildcard entry is refused);
// any other text is the pick as it stands.
Expected<std::string, std::string> pick_from_answer(const std::vector<std::string>& offer, std::string_view answer);
// One line from fd, up to and including its line feed or the end of input, checked to be UTF-8.
Expected<std::string, std::string> read_answer_line(int fd);
// Unicode white space removed at both ends (the text is valid UTF-8).
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace vireon::relay_client
