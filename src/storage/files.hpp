#pragma once
// File-system primitives of the stores, all reporting operating-system errors as IoError.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "storage/io_error.hpp"

namespace vireon::storage {

// Creates the directory and every missing ancestor (mode 0777 less the file-creation mask);
// directories that exist already are accepted.
IoStatus create_dir_all(const std::filesystem::path& dir);

// The whole content of a file.
IoResult<std::string> read_file(const std::filesystem::path& path);

struct WriteMode {
  // Exactly these permission bits (private files: 0600); none keeps the mode of the file being
  // replaced, or gives a new file 0666 less the file-creation mask.
  std::optional<unsigned> exact_mode;
};

// Writes a whole file: parent directories are created first, the bytes go to a temporary file
// in the same directory, which is flushed to disk, given its mode and then renamed over the
// target. A failure leaves the target as it was and removes the temporary file. A target that
// is a symbolic link is written through (the file it names is replaced). When `written` is given it
// receives the status of the file as written, taken before the file gets its name, so that a
// removal or another save of the same target right after cannot change what it says.
IoStatus write_file_atomic(const std::filesystem::path& path, std::string_view bytes, WriteMode mode = {},
                           struct stat* written = nullptr);

// A file that only its owner may read and write (mode 0600, also over a wider existing file).
IoStatus write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vireon::storage
