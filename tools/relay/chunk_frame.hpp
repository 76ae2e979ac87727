#pragma once
// The stand-in's quick reading of a response chunk. A tunnel client writes each piece of an answer
// as {"kind":"response_chunk","id":"...","data":"...","last":false} in that member order, compact,
// with an id and a Base64 text that need no escapes; read through the general strict reader, a
// 64 kB piece (some 87 kB of text) costs more than everything else the stand-in does for it.
// A text of exactly that form is read here; anything else (other order, spaces, escapes, other
// characters) gives none and goes to the general reader, which takes it or refuses it as before.
#include <optional>
#include <string_view>

#include "client/tunnel_message.hpp"

namespace vireon::standin {

std::optional<relay::ResponseChunk> read_chunk_frame(std::string_view text);

}  // namespace vireon::standin
