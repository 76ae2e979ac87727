#pragma once
// Reading a whole file in the tests.
#include <filesystem>
#include <string>

namespace vireon::testing {

// The whole content of a file, byte for byte (empty when it cannot be read).
std::string file_text(const std::filesystem::path& path);

}  // namespace vireon::testing
