#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding), strict on input.
#include <optional>
#include <string>
#include <string_view>

namespace vireon {

// Encodes bytes, padding the last group of four with "=".
std::string base64_encode(std::string_view bytes);
// The same text, added to the end of out.
void base64_encode_append(std::string& out, std::string_view bytes);

// Decodes text in the exact canonical form: length a multiple of four, "=" only as the padding of the
// last group, no whitespace or other characters, and no bits set in the last symbol beyond those of
// the encoded bytes. Anything else gives nullopt. An empty text decodes to an empty result.
std::optional<std::string> base64_decode(std::string_view text);
// The same into out, whose room is reused: true with out holding the bytes, or false (out then
// holds nothing of use).
bool base64_decode_into(std::string_view text, std::string& out);

}  // namespace vireon
