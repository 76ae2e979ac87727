// The stand-in relay's quick reading of response chunks: it takes exactly the texts the client
// writes, with the same result as the general reader, and leaves every other text to that reader.
#include <gtest/gtest.h>

#include "chunk_frame.hpp"
#include "client/tunnel_message.hpp"
#include "core/base64.hpp"

namespace vireon::standin {
namespace {

// What the stand-in takes on the quick path: the form, and data that decodes.
struct Quick {
  std::string id;
  std::string bytes;
  bool last = false;
};
std::optional<Quick> quick_read(std::string_view text) {
  auto frame = read_chunk_frame(text);
  if (!frame) return std::nullopt;
  Quick out{std::string(frame->id), "room of an earlier piece", frame->last};
  if (!base64_decode_into(frame->data, out.bytes)) return std::nullopt;
  return out;
}

TEST(ChunkFrame, TakesWhatTheClientWritesAsTheGeneralReaderDoes) {
  const relay_client::ResponseChunk chunks[] = {{"r1", "aGVsbG8=", false}, {"r-2", "", true}, {"", "QUJD+/8=", false}};
  for (const auto& chunk : chunks) {
    const std::string text = relay_client::serialize_tunnel_message(chunk);
    auto quick = quick_read(text);
    ASSERT_TRUE(quick) << text;
    auto general = relay_client::deserialize_tunnel_message(text);
    ASSERT_TRUE(general) << text;
    const auto& read = std::get<relay_client::ResponseChunk>(*general);
    EXPECT_EQ(quick->id, read.id);
    EXPECT_EQ(std::optional<std::string>(quick->bytes), base64_decode(read.data)) << text;
    EXPECT_EQ(quick->last, read.last);
  }
}

TEST(ChunkFrame, LeavesAnyOtherFormToTheGeneralReader) {
  const char* others[] = {
      R"({"kind":"response_chunk","data":"aGk=","id":"r1","last":false})",    // other order
      R"({"kind": "response_chunk","id":"r1","data":"aGk=","last":false})",   // a space
      R"({"kind":"response_chunk","id":"r\"1","data":"aGk=","last":false})",  // an escape
      R"({"kind":"response_chunk","id":"r1","data":"a\u0047k=","last":false})",
      R"({"kind":"response_chunk","id":"r1","data":"aGk=","last":false} )",  // trailing text
      R"({"kind":"response_chunk","id":"r1","data":"aGk=","last":0})",
      R"({"kind":"response_chunk","id":"r1","data":"aGk=","last":false,"x":1})",
      R"({"kind":"response_chunk","id":"r1","data":"aGk=")",  // cut short
      R"({"kind":"response_head","id":"r1","status":200,"headers":[]})",
      "\xC3\xA9",
      // data the general reader takes but that is no Base64: it reports the fault as before
      R"({"kind":"response_chunk","id":"r1","data":"aGk","last":false})",
      R"({"kind":"response_chunk","id":"r1","data":"QUJD+/==","last":false})",  // bits beyond the bytes
      R"({"kind":"response_chunk","id":"r1","data":"a\u00e9k=","last":false})",
      "{\"kind\":\"response_chunk\",\"id\":\"r1\",\"data\":\"a\xC3\xA9k=\",\"last\":false}",
  };
  for (const char* text : others) EXPECT_FALSE(quick_read(text)) << text;
}

}  // namespace
}  // namespace vireon::standin
