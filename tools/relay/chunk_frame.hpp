#pragma once
// The stand-in's quick reading of a response chunk. A tunnel client writes each piece of an answer
// as {"kind":"response_chunk","id":"...","data":"...","last":false} in that member order, compact,
// with an id and a Base64 text that need no escapes; read through the general strict reader, a
// 64 kB piece (some 87 kB of text) costs more than everything else the stand-in does for it.
// A text of exactly that form is read here; anything else (other order, spaces, escapes, other
// characters) gives none and goes to the general reader, which takes it or refuses it as before.
// The data is taken up to its closing quote unchecked: its decoding, base64_decode_into, refuses
// every character a plain JSON string could not hold as it is, and a text whose data it refuses
// goes to the general reader as well.
#include <optional>
#include <string_view>

namespace vireon::standin {

struct ChunkFrame {
  std::string_view id;    // in the frame's text
  std::string_view data;  // in the frame's text, still in Base64
  bool last = false;
};

std::optional<ChunkFrame> read_chunk_frame(std::string_view text);

}  // namespace vireon::standin
