#include "forwarding/request_id.hpp"

#include <sys/random.h>
#include <sys/types.h>  // first: older macOS forms of sys/random.h use its types without including it

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace vireon::forwarding {
namespace {

// Random bytes come from the system a few kB at a time and are handed out 16 per id, so an id
// costs no system call of its own. Bytes handed out are wiped from the supply.
class RandomSupply {
 public:
  void take(unsigned char* out, std::size_t n) {
    if (bytes_.size() - used_ < n) refill();
    std::memcpy(out, bytes_.data() + used_, n);
    std::memset(bytes_.data() + used_, 0, n);
    used_ += n;
  }

 private:
  // getentropy (POSIX; Linux and macOS alike) gives at most 256 bytes a call and never a part.
  void refill() {
    constexpr std::size_t kMostPerCall = 256;
    for (std::size_t at = 0; at < bytes_.size(); at += kMostPerCall) {
      if (::getentropy(bytes_.data() + at, std::min(kMostPerCall, bytes_.size() - at)) != 0)
        throw std::system_error(errno, std::generic_category(), "getentropy");
    }
    used_ = 0;
  }

  std::array<unsigned char, 4096> bytes_{};
  std::size_t used_ = bytes_.size();
};

}  // namespace

std::string make_request_id() {
  thread_local RandomSupply supply;  // one per thread: no lock
  std::array<unsigned char, 16> b{};
  supply.take(b.data(), b.size());
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(36, '-');
  std::size_t pos = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++pos;  // the hyphens
    id[pos++] = kHex[b[i] >> 4];
    id[pos++] = kHex[b[i] & 0x0f];
  }
  return id;
}

}  // namespace vireon::forwarding
