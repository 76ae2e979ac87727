#include "storage/files.hpp"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vireon::storage {
namespace fs = std::filesystem;
namespace {

bool names_directory(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Closes a descriptor once; the owner of an open file.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the failure.
  int close() {
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

IoStatus write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::os(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok{};
}

int fchmod_retrying(int fd, mode_t mode) {
  while (::fchmod(fd, mode) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Where the bytes really go: through a symbolic link to the file it names.
fs::path resolve_target(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::error_code ec;
  auto resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

fs::path temporary_name(const fs::path& target) {
  static std::atomic<unsigned long> counter{0};
  auto name =
      fmt::format(".{}.{}-{}.tmp", target.filename().string(), static_cast<long>(::getpid()), counter.fetch_add(1));
  return target.parent_path() / name;
}

// fsync; on macOS first F_FULLFSYNC, because there fsync leaves the bytes in the drive's own
// cache, where a power cut could lose them while the rename that follows survives. A file system
// that does not take F_FULLFSYNC gets the plain fsync. 0 or -1 with errno, as fsync.
int flush_to_storage(int fd) {
#ifdef F_FULLFSYNC
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd);
}

void sync_directory(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  flush_to_storage(fd);  // best effort: the rename has happened already
  ::close(fd);
}

}  // namespace

IoStatus create_dir_all(const fs::path& dir) {
  if (dir.empty()) return Ok{};
  if (::mkdir(dir.c_str(), 0777) == 0) return Ok{};
  int err = errno;
  if (err == ENOENT) {
    auto parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
      if (auto s = create_dir_all(parent); !s) return s;
    }
    if (::mkdir(dir.c_str(), 0777) == 0) return Ok{};
    err = errno;
  }
  if (names_directory(dir)) return Ok{};
  return unexpected(IoError::os(err));
}

IoResult<std::string> read_file(const fs::path& path) {
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return unexpected(IoError::os(errno));
  Fd fd(raw);
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::os(errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

IoStatus write_file_atomic(const fs::path& path, std::string_view bytes, WriteMode mode, struct stat* written) {
  if (auto parent = path.parent_path(); !parent.empty()) {
    if (auto s = create_dir_all(parent); !s) return s;
  }
  const fs::path target = resolve_target(path);

  std::optional<mode_t> wanted;
  if (mode.exact_mode) {
    wanted = static_cast<mode_t>(*mode.exact_mode);
  } else if (struct stat st{}; ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    wanted = st.st_mode & 07777;  // a replaced file keeps its mode
  }

  const fs::path temp = temporary_name(target);
  int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, wanted ? 0600 : 0666);
  if (raw < 0) return unexpected(IoError::os(errno));
  Fd fd(raw);
  auto fail = [&](int err) -> IoStatus {
    ::unlink(temp.c_str());
    return unexpected(IoError::os(err));
  };

  if (auto s = write_all(fd.get(), bytes); !s) return fail(s.error().code);
  if (wanted) {
    if (int err = fchmod_retrying(fd.get(), *wanted); err != 0) return fail(err);
  }
  if (flush_to_storage(fd.get()) != 0) return fail(errno);
  if (written && ::fstat(fd.get(), written) != 0) return fail(errno);
  if (int err = fd.close(); err != 0) return fail(err);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
  sync_directory(target.parent_path());
  return Ok{};
}

IoStatus write_private_file(const fs::path& path, std::string_view bytes) {
  return write_file_atomic(path, bytes, WriteMode{0600});
}

}  // namespace vireon::storage
