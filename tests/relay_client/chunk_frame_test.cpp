// The stand-in relay's quick reading of response chunks: it takes exactly the texts the client
// writes, with the same result as the general reader, and leaves every other text to that reader.
#include <gtest/gtest.h>

#include "chunk_frame.hpp"
#include "client/tunnel_message.hpp"

namespace vireon::standin {
namespace {

TEST(ChunkFrame, TakesWhatTheClientWritesAsTheGeneralReaderDoes) {
  const relay::ResponseChunk chunks[] = {{"r1", "aGVsbG8=", false}, {"r-2", "", true}, {"", "QUJD+/==", false}};
  for (const auto& chunk : chunks) {
    const std::string text = relay::serialize_tunnel_message(chunk);
    auto quick = read_chunk_frame(text);
    ASSERT_TRUE(quick) << text;
    EXPECT_EQ(*quick, chunk);
    auto general = relay::deserialize_tunnel_message(text);
    ASSERT_TRUE(general) << text;
    EXPECT_EQ(relay::TunnelMessage(*quick), *general);
  }
}

TEST(ChunkFrame, LeavesAnyOtherFormToTheGeneralReader) {
  const char* others[] = {
      R"({"kind":"response_chunk","data":"aGk=","id":"r1","last":false})",      // other order
      R"({"kind": "response_chunk","id":"r1","data":"aGk=","last":false})",     // a space
      R"({"kind":"response_chunk","id":"r\"1","data":"aGk=","last":false})",    // an escape
      R"({"kind":"response_chunk","id":"r1","data":"a\u0047k=","last":false})",
      R"({"kind":"response_chunk","id":"r1","data":"aGk=","last":false} )",     // trailing text
      R"({"kind":"response_chunk","id":"r1","data":"aGk=","last":0})",
      R"({"kind":"response_chunk","id":"r1","data":"aGk=","last":false,"x":1})",
      R"({"kind":"response_chunk","id":"r1","data":"aGk=")",                    // cut short
      R"({"kind":"response_head","id":"r1","status":200,"headers":[]})",
      "\xC3\xA9",
  };
  for (const char* text : others) EXPECT_FALSE(read_chunk_frame(text)) << text;
}

}  // namespace
}  // namespace vireon::standin
