#pragma once
// The table of files compiled into the executable, sorted by path in byte order.
#include <span>
#include <string_view>

namespace vireon::assets {

struct EmbeddedFile {
  std::string_view path;  // relative, '/'-separated, no leading '/'
  std::string_view bytes;
  std::string_view sha256;  // lower-case hex digest of the bytes
};

const std::span<const EmbeddedFile> embedded_files();

}  // namespace vireon::assets
