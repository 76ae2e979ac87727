#include "storage/json_files.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/utf8.hpp"
#include "json/document.hpp"
#include "storage/files.hpp"

namespace vireon::storage {
namespace fs = std::filesystem;
namespace {

json::Uint128 modified_ms(const struct stat& st) {
#ifdef __APPLE__
  const auto& t = st.st_mtimespec;
#else
  const auto& t = st.st_mtim;
#endif
  if (t.tv_sec < 0) return 0;
  return static_cast<json::Uint128>(t.tv_sec) * 1000 + static_cast<json::Uint128>(t.tv_nsec / 1'000'000);
}

JsonFileEntry entry_from(std::string name, const struct stat& st) {
  return {std::move(name), static_cast<std::uint64_t>(st.st_size), modified_ms(st)};
}

// The stem of a name with the extension "json", or none.
std::optional<std::string_view> json_stem(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  if (name.substr(dot + 1) != "json") return {};
  return name.substr(0, dot);
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

IoResult<std::vector<JsonFileEntry>> list_json_files(const fs::path& dir) {
  std::vector<JsonFileEntry> entries;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return entries;
  std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.c_str()));
  if (!handle) return unexpected(IoError::os(errno));
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(handle.get());
    if (e == nullptr) {
      if (errno != 0) return unexpected(IoError::os(errno));
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    auto stem = json_stem(name);
    if (!stem || !is_valid_utf8(*stem)) continue;
    struct stat est {};
    if (::lstat((dir / std::string(name)).c_str(), &est) != 0) return unexpected(IoError::os(errno));
    entries.push_back(entry_from(std::string(*stem), est));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const JsonFileEntry& a, const JsonFileEntry& b) { return a.modified_ms > b.modified_ms; });
  return entries;
}

IoResult<nlohmann::json> read_json_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return unexpected(std::move(bytes).error());
  auto doc = json::parse_document(*bytes);
  if (!doc) return unexpected(IoError::other(doc.error().text()));
  return std::move(*doc);
}

IoStatus write_json_pretty(const fs::path& path, const nlohmann::json& value) {
  return write_file_atomic(path, json::dump(value, json::Style::Pretty));
}

IoResult<JsonFileEntry> write_json_pretty_entry(const std::string& name, const fs::path& path,
                                                const nlohmann::json& value) {
  struct stat st {};
  if (auto s = write_file_atomic(path, json::dump(value, json::Style::Pretty), {}, &st); !s)
    return unexpected(s.error());
  return entry_from(name, st);
}

IoStatus remove_file_if_exists(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Ok{};
  return unexpected(IoError::os(errno));
}

}  // namespace vireon::storage
